#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "components/vt/VtModel.h"

// The SGR reader: what a "CSI ... m" does to the pen, as a pure function of the pen and the
// parameter bytes. Every SGR the host sends is read here (libvterm's own reader never sees one):
// libvterm 0.1.4 knows neither faint nor concealed text, ignores the colon forms of colours and
// reads a colour left unfinished from whatever an earlier sequence left in its argument array.
// Inline: the flood loop reads an SGR every few words.

// What text is written with.
struct VtPen {
    std::uint8_t attrs = 0; // VtAttr bits
    VtColor fg, bg;
    int underline = 0; // 0 off, 1 single, 2 double, 3 curly (libvterm's kinds, for the pen it is told)
    int font = 0; // 0 primary, 1..9 the alternative fonts of SGR 11..19
};

// The parameters of an SGR from its first parameter byte up to the first byte that is not a
// digit, ';' or ':'. A missing number is -1; `colon[k]` says that a ':' followed number k, so
// number k + 1 is a sub-parameter of it. Numbers past 9999 count as 9999; past 32 numbers the
// rest are not kept (`dropped`).
struct VtSgrParams {
    static constexpr int Max = 32;
    std::size_t length = 0; // parameter bytes read
    int args[Max];
    bool colon[Max];
    int argc = 0;
    bool dropped = false;
};

// Counts in locals, not in the result: this runs for every SGR of a flood.
inline VtSgrParams vtReadSgrParams(const char *p, std::size_t n)
{
    VtSgrParams params;
    std::size_t i = 0;
    int argc = 0;
    int cur = -1;
    for (; i < n; ++i) {
        const char d = p[i];
        if (d >= '0' && d <= '9') {
            cur = std::min((cur < 0 ? 0 : cur) * 10 + (d - '0'), 9999);
        } else if (d == ';' || d == ':') {
            if (argc < VtSgrParams::Max - 1) {
                params.colon[argc] = d == ':';
                params.args[argc++] = cur;
            } else {
                params.dropped = true;
            }
            cur = -1;
        } else {
            break;
        }
    }
    params.colon[argc] = false;
    params.args[argc++] = cur;
    params.length = i;
    params.argc = argc;
    return params;
}

namespace VtSgrDetail {

inline void setIndexed(VtColor &c, int index)
{
    c.kind = VtColor::Kind::Indexed;
    c.index = static_cast<std::uint8_t>(index);
    c.r = c.g = c.b = 0;
}

inline bool byteValue(int v) { return v >= 0 && v <= 255; }

// The colour after a 38 or 48 at `k`: 5;n, 2;r;g;b, or their colon forms 5:n, 2:r:g:b and
// 2:space:r:g:b (the space's number ignored). Returns the index of its last number, or -1 when
// the colour is unfinished or out of range; `c` is set only for a whole colour.
inline int readColour(const VtSgrParams &s, int k, VtColor &c)
{
    if (k + 1 >= s.argc)
        return -1;
    const int form = s.args[k + 1];
    if (s.colon[k]) {
        // The sub-parameters run to the first ';'.
        int end = k + 1;
        while (end + 1 < s.argc && s.colon[end])
            ++end;
        const int subs = end - k - 1; // numbers after the form
        if (form == 5 && subs >= 1 && byteValue(s.args[k + 2])) {
            setIndexed(c, s.args[k + 2]);
            return end;
        }
        if (form == 2 && (subs == 3 || subs >= 4)) {
            const int first = subs == 3 ? k + 2 : k + 3;
            const int r = s.args[first], g = s.args[first + 1], b = s.args[first + 2];
            if (!byteValue(r) || !byteValue(g) || !byteValue(b))
                return -1;
            c.kind = VtColor::Kind::Rgb;
            c.index = 0;
            c.r = static_cast<std::uint8_t>(r);
            c.g = static_cast<std::uint8_t>(g);
            c.b = static_cast<std::uint8_t>(b);
            return end;
        }
        return -1;
    }
    if (form == 5) {
        if (k + 2 >= s.argc || !byteValue(s.args[k + 2]))
            return -1;
        setIndexed(c, s.args[k + 2]);
        return k + 2;
    }
    if (form == 2) {
        if (k + 4 >= s.argc || !byteValue(s.args[k + 2]) || !byteValue(s.args[k + 3])
            || !byteValue(s.args[k + 4]))
            return -1;
        c.kind = VtColor::Kind::Rgb;
        c.index = 0;
        c.r = static_cast<std::uint8_t>(s.args[k + 2]);
        c.g = static_cast<std::uint8_t>(s.args[k + 3]);
        c.b = static_cast<std::uint8_t>(s.args[k + 4]);
        return k + 4;
    }
    return -1;
}

} // namespace VtSgrDetail

// Applies the numbers to `pen` one after another. Codes it does not know, and the
// sub-parameters of those, are skipped; a colour that is unfinished or out of range ends the
// sequence there (what came before it stays applied). With `boldBright`, bold turns the eight
// basic colours into their bright forms at the time either is set, and nothing undoes that.
inline void vtApplySgr(VtPen &pen, const VtSgrParams &s, bool boldBright)
{
    using VtSgrDetail::setIndexed;
    for (int k = 0; k < s.argc; ++k) {
        // A missing number is 0.
        const int a = s.args[k] < 0 ? 0 : s.args[k];
        const bool hasSubs = s.colon[k];
        switch (a) {
        case 0:
            pen = VtPen();
            break;
        case 1:
            pen.attrs |= VtAttr::Bold;
            if (boldBright && pen.fg.kind == VtColor::Kind::Indexed && pen.fg.index < 8)
                pen.fg.index = static_cast<std::uint8_t>(pen.fg.index + 8);
            break;
        case 2:
            pen.attrs |= VtAttr::Faint;
            break;
        case 3:
            pen.attrs |= VtAttr::Italic;
            break;
        case 4: {
            // 4:0 off, 4:1 single, 4:2 double, 4:3 curly; dotted and dashed are drawn single.
            int kind = hasSubs && k + 1 < s.argc ? std::max(s.args[k + 1], 0) : 1;
            kind = kind == 0 ? 0 : kind == 2 ? 2 : kind == 3 ? 3 : 1;
            pen.underline = kind;
            pen.attrs = kind ? (pen.attrs | VtAttr::Underline) : (pen.attrs & ~VtAttr::Underline);
            break;
        }
        case 5:
        case 6:
            pen.attrs |= VtAttr::Blink;
            break;
        case 7:
            pen.attrs |= VtAttr::Reverse;
            break;
        case 8:
            pen.attrs |= VtAttr::Conceal;
            break;
        case 9:
            pen.attrs |= VtAttr::Strike;
            break;
        case 21:
            pen.underline = 2;
            pen.attrs |= VtAttr::Underline;
            break;
        case 22:
            pen.attrs &= ~(VtAttr::Bold | VtAttr::Faint);
            break;
        case 23:
            pen.attrs &= ~VtAttr::Italic;
            break;
        case 24:
            pen.underline = 0;
            pen.attrs &= ~VtAttr::Underline;
            break;
        case 25:
            pen.attrs &= ~VtAttr::Blink;
            break;
        case 27:
            pen.attrs &= ~VtAttr::Reverse;
            break;
        case 28:
            pen.attrs &= ~VtAttr::Conceal;
            break;
        case 29:
            pen.attrs &= ~VtAttr::Strike;
            break;
        case 38:
        case 48: {
            VtColor c = a == 38 ? pen.fg : pen.bg;
            const int last = VtSgrDetail::readColour(s, k, c);
            if (last < 0)
                return;
            (a == 38 ? pen.fg : pen.bg) = c;
            k = last;
            continue;
        }
        case 39:
            pen.fg = VtColor();
            break;
        case 49:
            pen.bg = VtColor();
            break;
        default:
            if (a >= 30 && a <= 37)
                setIndexed(pen.fg, a - 30 + (boldBright && (pen.attrs & VtAttr::Bold) ? 8 : 0));
            else if (a >= 40 && a <= 47)
                setIndexed(pen.bg, a - 40);
            else if (a >= 90 && a <= 97)
                setIndexed(pen.fg, a - 90 + 8);
            else if (a >= 100 && a <= 107)
                setIndexed(pen.bg, a - 100 + 8);
            else if (a >= 10 && a <= 19)
                pen.font = a - 10;
            break;
        }
        // Sub-parameters go with their code.
        while (k + 1 < s.argc && s.colon[k])
            ++k;
    }
}

// The SGR that [p, p + n) starts with, whole (ESC "[" parameters "m"): its numbers, and in
// `sequence` its length, 0 when it starts none. Forced inline: the flood loop asks at every ESC.
struct VtWholeSgr {
    VtSgrParams params;
    std::size_t sequence = 0;
};

inline __attribute__((always_inline)) VtWholeSgr vtWholeSgr(const char *p, std::size_t n)
{
    VtWholeSgr sgr;
    if (n < 3 || p[0] != '\x1b' || p[1] != '[' || (p[2] >= 0x3c && p[2] <= 0x3f))
        return sgr;
    sgr.params = vtReadSgrParams(p + 2, n - 2);
    const std::size_t j = 2 + sgr.params.length;
    if (j < n && p[j] == 'm')
        sgr.sequence = j + 1;
    return sgr;
}
