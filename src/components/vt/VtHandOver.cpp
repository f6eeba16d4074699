#include "components/vt/VtFastPath.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <vterm.h>

// The hand-over to libvterm, and the sequences rewritten before it where libvterm 0.1.4 would
// get them wrong.

namespace {

void appendColor(std::string &out, const VtColor &c, int base)
{
    if (c.kind == VtColor::Kind::Default)
        return;
    out += ';';
    VtFastPath::appendNumber(out, base);
    if (c.kind == VtColor::Kind::Indexed) {
        out += ";5;";
        VtFastPath::appendNumber(out, c.index);
        return;
    }
    out += ";2;";
    VtFastPath::appendNumber(out, c.r);
    out += ';';
    VtFastPath::appendNumber(out, c.g);
    out += ';';
    VtFastPath::appendNumber(out, c.b);
}

void appendCup(std::string &out, int row, int col)
{
    out += "\x1b[";
    VtFastPath::appendNumber(out, row + 1);
    out += ';';
    VtFastPath::appendNumber(out, col + 1);
    out += 'H';
}

} // namespace

void VtFastPath::appendNumber(std::string &out, int n)
{
    char buf[16];
    int len = std::snprintf(buf, sizeof buf, "%d", n);
    out.append(buf, static_cast<std::size_t>(len));
}

void VtFastPath::textThroughLibvterm(const char *p, std::size_t n)
{
    // libvterm 0.1.4's DEC special graphics give y and z as U+2A7D and U+2A7E; a VT100 draws
    // less-than-or-equal and greater-than-or-equal. Those two are handed over as the characters
    // themselves, each in a write of its own: libvterm reads a whole write in the set its first
    // byte picks.
    // A single shift applies to the first character alone, which libvterm takes as it comes.
    std::size_t i = 0;
    if (m_singleShift != 0 && n > 0) {
        handOver(p, 1);
        i = 1;
    }
    if (m_charset[m_shift] != '0') {
        handOver(p + i, n - i);
        return;
    }
    while (i < n) {
        std::size_t j = i;
        while (j < n && p[j] != 'y' && p[j] != 'z')
            ++j;
        if (j > i)
            handOver(p + i, j - i);
        if (j < n)
            handOver(p[j] == 'y' ? "\xe2\x89\xa4" : "\xe2\x89\xa5", 3);
        i = j + 1;
    }
}

void VtFastPath::verticalMove(char final, long count)
{
    // libvterm 0.1.4 moves the cursor up and down without regard to the scroll region; a VT100
    // stops at the margin when the cursor starts inside the region (or above it, going down).
    const int rows = m.screen().rows();
    const int row = m.cursorRow();
    const int bottom = m_regionBottom < 0 ? rows : std::min(m_regionBottom, rows);
    const int n = static_cast<int>(std::clamp<long>(count, 1, rows));
    const bool up = final == 'A' || final == 'F';
    const int target = up ? std::max(row >= m_regionTop ? m_regionTop : 0, row - n)
                          : std::min(row < bottom ? bottom - 1 : rows - 1, row + n);
    std::string out;
    if (target != row) {
        out = "\x1b[";
        appendNumber(out, std::abs(target - row));
        out += final;
    } else if (final == 'E' || final == 'F') {
        out = "\r";
    } else {
        // No move, but a pending wrap ends as with any cursor move.
        out = "\x1b[";
        appendNumber(out, m.cursorCol() + 1);
        out += 'G';
    }
    handOver(out.data(), out.size());
}

void VtFastPath::saveOrRestore(bool save)
{
    handOver(save ? "\x1b"
                    "7"
                  : "\x1b"
                    "8",
        2);
    save ? saveState() : restoreState();
}

void VtFastPath::saveState()
{
    m_saved.pen = m.pen();
    std::memcpy(m_saved.charset, m_charset, sizeof m_charset);
    m_saved.shift = m_shift;
}

void VtFastPath::restoreState()
{
    // libvterm 0.1.4 restores the cursor and the pen it knows of, but neither the character sets
    // nor faint and concealed text: those are put back here, after libvterm's own restore.
    m.setPen(m_saved.pen);
    m_penDirty = true;
    std::string out;
    for (int g = 0; g < 4; ++g) {
        const char want = m_saved.charset[g] == '%' ? 'B' : m_saved.charset[g];
        if (m_charset[g] != want) {
            out += Esc;
            out += Designators[g];
            out += want;
        }
        m_charset[g] = want;
    }
    if (m_shift != m_saved.shift) {
        static const char *const shifts[] = { "\x0f", "\x0e", "\x1bn", "\x1bo" };
        out += shifts[m_saved.shift];
        m_shift = m_saved.shift;
    }
    if (!out.empty())
        handOver(out.data(), out.size());
    updateEligible();
}

void VtFastPath::handOver(const char *bytes, std::size_t length)
{
    sync();
    m.input(bytes, length);
    reload();
    m_singleShift = 0;
    m_decoderDirty = false;
}

void VtFastPath::appendPen(std::string &out, const VtModel::Impl::Pen &pen) const
{
    out += "\x1b[0";
    if (pen.attrs & VtAttr::Bold)
        out += ";1";
    if (pen.attrs & VtAttr::Italic)
        out += ";3";
    if (pen.underline == 1)
        out += ";4";
    else if (pen.underline == 2)
        out += ";21";
    else if (pen.underline == 3)
        out += ";4:3";
    if (pen.attrs & VtAttr::Blink)
        out += ";5";
    if (pen.attrs & VtAttr::Reverse)
        out += ";7";
    if (pen.attrs & VtAttr::Strike)
        out += ";9";
    if (pen.font > 0) {
        out += ';';
        appendNumber(out, 10 + pen.font);
    }
    // Colours after bold: set by number they are taken as they are, never brightened again.
    appendColor(out, pen.fg, 38);
    appendColor(out, pen.bg, 48);
    out += 'm';
}

void VtFastPath::syncPen()
{
    if (!m_penDirty)
        return;
    m_penDirty = false;
    std::string &out = m_scratch;
    out.clear();
    appendPen(out, m.pen());
    m.input(out.data(), out.size());
}

void VtFastPath::sync()
{
    if (!m_dirty) {
        syncPen();
        return;
    }
    m_dirty = false;
    std::string &out = m_scratch;
    out.clear();
    if (m_glyphPending && !m_movedSinceGlyph) {
        // The last glyph goes through libvterm again, so that its pending wrap and what a
        // combining character would join are libvterm's own. It is drawn with its own pen: the
        // model's pen is that pen meanwhile, since libvterm's pen callbacks change only what
        // libvterm knows of it (faint and concealed text would otherwise pass from one to the other).
        const VtModel::Impl::Pen current = m.pen();
        m.setPen(m_glyphPen);
        appendCup(out, m_glyphRow, m_glyphCol);
        appendPen(out, m_glyphPen);
        out += m_glyph;
        m.input(out.data(), out.size());
        out.clear();
        m.setPen(current);
        m_penDirty = true;
    } else if (m_glyphPending) {
        // libvterm joins a combining character to the last glyph it wrote whenever the cursor
        // stands just past where that glyph was, even after a line feed scrolled it away. It is
        // told of the glyph without drawing it, so that it joins what it would have joined had
        // it seen every byte.
        const int row = m.cursorRow();
        const int col = m.cursorCol();
        appendCup(out, m_glyphRow, m_glyphCol);
        out += m_glyph;
        m.inputQuietly(out.data(), out.size());
        out.clear();
        appendCup(out, row, col);
    } else {
        appendCup(out, m.cursorRow(), m.cursorCol());
    }
    m_glyphPending = false;
    m.input(out.data(), out.size());
    syncPen();
    reload();
}

void VtFastPath::reload()
{
    VTermPos pos;
    vterm_state_get_cursorpos(m.state, &pos);
    m.setCursor(pos.row, pos.col);
    m_phantom = false;
    // A wide character leaves its wrap pending one column before the margin.
    m_phantomUnknown = pos.col >= m.screen().cols() - 2;
}
