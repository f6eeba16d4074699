#include "components/vt/VtFastPath.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include <vterm.h>

#include "base/Utf8.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {

constexpr char Esc = '\x1b';
constexpr char Can = '\x18';
// Longer sequences are hostile or broken and are dropped.
constexpr std::size_t MaxSequence = 256;
// ESC ( ) * + name the sets G0..G3.
constexpr const char *Designators = "()*+";

using Utf8::sequenceLength;

// How many bytes at the end of [bytes, bytes + length) start a UTF-8 sequence that is not complete.
std::size_t incompleteTail(const char *bytes, std::size_t length)
{
    for (std::size_t back = 1; back <= 3 && back <= length; ++back) {
        auto c = static_cast<unsigned char>(bytes[length - back]);
        if ((c & 0xC0) == 0x80)
            continue;
        int need = sequenceLength(c);
        return need > static_cast<int>(back) ? back : 0;
    }
    return 0;
}

bool isPrintableAscii(unsigned char c) { return c >= 0x20 && c < 0x7f; }

void setIndexed(VtColor &c, int index)
{
    c.kind = VtColor::Kind::Indexed;
    c.index = static_cast<std::uint8_t>(index);
    c.r = c.g = c.b = 0;
}

// A cell of the pen, as the two 8-byte halves the stores below write. Built from the pen's fields
// in registers: a cell assembled in memory by narrow stores and read back whole at once stalls on
// the read, which the stores cannot be forwarded to.
struct CellWords {
    std::uint64_t low; // ch, fg.kind, fg.index, fg.r, fg.g
    std::uint64_t high; // fg.b, bg, attrs, width
};

static_assert(sizeof(VtCell) == 16 && offsetof(VtCell, ch) == 0 && offsetof(VtCell, fg) == 4
        && offsetof(VtCell, bg) == 9 && offsetof(VtCell, attrs) == 14 && offsetof(VtCell, width) == 15,
    "cell layout the words assume");
#if defined(__BYTE_ORDER__)
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the words put the first byte lowest");
#endif
static_assert(sizeof(VtColor) == 5 && offsetof(VtColor, kind) == 0 && offsetof(VtColor, index) == 1
        && offsetof(VtColor, r) == 2 && offsetof(VtColor, g) == 3 && offsetof(VtColor, b) == 4,
    "colour layout the words assume");

// Forced inline (here and below): called from the flood loop, where a call costs as much as the work.
#define TESSALY_INLINE inline __attribute__((always_inline))

TESSALY_INLINE CellWords cellWords(const VtModel::Impl::Pen &pen)
{
    auto u = [](auto v) { return static_cast<std::uint64_t>(v); };
    const VtColor &f = pen.fg;
    const VtColor &b = pen.bg;
    return { u(f.kind) << 32 | u(f.index) << 40 | u(f.r) << 48 | u(f.g) << 56,
        u(f.b) | u(b.kind) << 8 | u(b.index) << 16 | u(b.r) << 24 | u(b.g) << 32 | u(b.b) << 40
            | u(pen.attrs) << 48 | u(1) << 56 };
}

// Cells of the pen holding the bytes of `text`: the pen's cell is one register, each cell that
// register with its character put in, stored whole.
TESSALY_INLINE void putAscii(VtCell *cells, const char *text, std::size_t n, const CellWords &pen)
{
    const auto *bytes = reinterpret_cast<const unsigned char *>(text);
#if defined(__SSE2__)
    const __m128i cell = _mm_set_epi64x(static_cast<long long>(pen.high), static_cast<long long>(pen.low));
    auto put = [&](std::size_t j) {
        _mm_storeu_si128(reinterpret_cast<__m128i *>(cells + j), _mm_or_si128(cell, _mm_cvtsi32_si128(bytes[j])));
    };
    std::size_t j = 0;
    for (; j + 4 <= n; j += 4) {
        put(j);
        put(j + 1);
        put(j + 2);
        put(j + 3);
    }
    for (; j < n; ++j)
        put(j);
#else
    for (std::size_t j = 0; j < n; ++j) {
        const std::uint64_t first = pen.low | bytes[j];
        auto *out = reinterpret_cast<char *>(cells + j);
        std::memcpy(out, &first, 8);
        std::memcpy(out + 8, &pen.high, 8);
    }
#endif
}

// Text [at, len) into `line` from `col` up to the right margin at most; at the margin a wrap is
// left pending, or without wrapping what does not fit lands on the last column, the last byte
// winning.
TESSALY_INLINE void putSegment(VtRow &line, int cols, const VtModel::Impl &model, bool autoWrap,
    const CellWords &words, const char *text, std::size_t len, std::size_t &at, int &col, bool &phantom)
{
    const std::size_t k = std::min(len - at, static_cast<std::size_t>(cols - col));
    putAscii(line.data() + col, text + at, k, words);
    at += k;
    col += static_cast<int>(k);
    if (col < cols)
        return;
    col = cols - 1;
    if (autoWrap) {
        phantom = true;
    } else if (at < len) {
        line[static_cast<std::size_t>(col)] = model.penCell(static_cast<unsigned char>(text[len - 1]));
        at = len;
    }
}

// The parameters of an SGR from its first parameter byte up to the first byte that is not a
// digit, ';' or ':', and the numbers as the fast path takes them: a missing one is -1, and
// `simple` is false where they are not for it (a sub-parameter, more than 15 separators, a
// number past 9999).
struct SgrParams {
    std::size_t length = 0;
    std::size_t sequence = 0; // wholeSgr(): the whole sequence's length, 0 for none
    int args[16];
    int argc = 0;
    bool simple = true;
};

// Counts in locals, not in the result: the loop runs for every SGR of a flood.
inline SgrParams readSgrParams(const char *p, std::size_t n)
{
    SgrParams params;
    std::size_t i = 0;
    int argc = 0;
    int cur = -1;
    bool simple = true;
    for (; i < n; ++i) {
        const char d = p[i];
        if (d >= '0' && d <= '9') {
            cur = (cur < 0 ? 0 : cur) * 10 + (d - '0');
            if (cur > 9999) {
                simple = false;
                cur = 9999;
            }
        } else if (d == ';') {
            if (argc < 15)
                params.args[argc++] = cur;
            else
                simple = false;
            cur = -1;
        } else if (d == ':') {
            simple = false;
        } else {
            break;
        }
    }
    params.args[argc++] = cur;
    params.length = i;
    params.argc = argc;
    params.simple = simple;
    return params;
}

// The SGR that [p, p + n) starts with, whole (ESC "[" parameters "m", under 26 bytes): its
// numbers, and its length in `sequence`, 0 when it starts none.
TESSALY_INLINE SgrParams wholeSgr(const char *p, std::size_t n)
{
    if (n < 3 || p[0] != Esc || p[1] != '[' || (p[2] >= 0x3c && p[2] <= 0x3f))
        return SgrParams();
    SgrParams params = readSgrParams(p + 2, n - 2);
    const std::size_t j = 2 + params.length;
    if (j < n && p[j] == 'm' && j < 2 + 24)
        params.sequence = j + 1;
    return params;
}

void appendNumber(std::string &out, int n)
{
    char buf[16];
    int len = std::snprintf(buf, sizeof buf, "%d", n);
    out.append(buf, static_cast<std::size_t>(len));
}

void appendColor(std::string &out, const VtColor &c, int base)
{
    if (c.kind == VtColor::Kind::Default)
        return;
    out += ';';
    appendNumber(out, base);
    if (c.kind == VtColor::Kind::Indexed) {
        out += ";5;";
        appendNumber(out, c.index);
        return;
    }
    out += ";2;";
    appendNumber(out, c.r);
    out += ';';
    appendNumber(out, c.g);
    out += ';';
    appendNumber(out, c.b);
}

void appendCup(std::string &out, int row, int col)
{
    out += "\x1b[";
    appendNumber(out, row + 1);
    out += ';';
    appendNumber(out, col + 1);
    out += 'H';
}

} // namespace

VtFastPath::VtFastPath(VtModel::Impl &model)
    : m(model)
{
    m_seq.reserve(64);
}

void VtFastPath::setEnabled(bool on)
{
    sync();
    m_enabled = on;
    updateEligible();
}

void VtFastPath::write(const char *bytes, std::size_t length)
{
    if (!m_held.empty()) {
        // Complete the held sequence from the front of this write, or give up on it at the first
        // byte that cannot continue it (libvterm then shows the replacement character).
        std::size_t need = static_cast<std::size_t>(sequenceLength(static_cast<unsigned char>(m_held[0])));
        std::size_t i = 0;
        while (m_held.size() < need && i < length && (static_cast<unsigned char>(bytes[i]) & 0xC0) == 0x80)
            m_held.push_back(bytes[i++]);
        if (m_held.size() < need && i == length)
            return;
        std::string head;
        head.swap(m_held);
        feed(head.data(), head.size());
        bytes += i;
        length -= i;
    }
    std::size_t tail = incompleteTail(bytes, length);
    m_held.assign(bytes + length - tail, tail);
    feed(bytes, length - tail);
}

void VtFastPath::feed(const char *bytes, std::size_t length)
{
    std::size_t i = 0;
    while (i < length) {
        switch (m_scan) {
        case Scan::Ground:
            i += ground(bytes + i, length - i);
            break;
        case Scan::String:
        case Scan::StringEscape:
            i += stringBytes(bytes + i, length - i);
            break;
        default:
            sequenceByte(bytes[i++]);
            break;
        }
    }
}

std::size_t VtFastPath::ground(const char *p, std::size_t n)
{
    auto c = static_cast<unsigned char>(p[0]);
    if (isPrintableAscii(c))
        return m_doubleWidthSeen || !textMayGoFast() ? asciiRun(p, n) : flood(p, n);
    if (c >= 0x80)
        return highRun(p, n);
    if (c == static_cast<unsigned char>(Esc)) {
        // SGR whole in this write goes to libvterm as it stands, without gathering it.
        // The numbers are read on the way to the sequence's end.
        const SgrParams sgr = wholeSgr(p, n);
        if (sgr.sequence > 0) {
            if (m_enabled && sgr.simple && applySgr(sgr.args, sgr.argc))
                m_penDirty = true;
            else
                penThroughLibvterm(p, sgr.sequence);
            return sgr.sequence;
        }
        m_seq.assign(1, Esc);
        m_scan = Scan::Escape;
        return 1;
    }
    control(static_cast<char>(c));
    return 1;
}

// Length of the run of printable ASCII at the start of [p, p + n).
static TESSALY_INLINE std::size_t printableRun(const char *p, std::size_t n)
{
    std::size_t len = 0;
#ifdef __SSE2__
    // Sixteen bytes at a time: as signed bytes, controls and everything from 0x80 are below 0x20.
    const __m128i space = _mm_set1_epi8(0x20);
    const __m128i del = _mm_set1_epi8(0x7f);
    while (len + 16 <= n) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + len));
        int stop = _mm_movemask_epi8(_mm_or_si128(_mm_cmplt_epi8(v, space), _mm_cmpeq_epi8(v, del)));
        if (stop != 0)
            return len + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(stop)));
        len += 16;
    }
#endif
    while (len < n && isPrintableAscii(static_cast<unsigned char>(p[len])))
        ++len;
    return len;
}

std::size_t VtFastPath::asciiRun(const char *p, std::size_t n)
{
    std::size_t len = printableRun(p, n);
    if (textMayGoFast())
        fastText(p, len);
    else
        handOff(p, len);
    return len;
}

std::size_t VtFastPath::highRun(const char *p, std::size_t n)
{
    std::size_t len = 1;
    while (len < n && static_cast<unsigned char>(p[len]) >= 0x80)
        ++len;
    // libvterm decodes broken UTF-8 differently depending on where its writes begin; given only
    // well-formed text it cannot, so each byte that starts no valid character becomes U+FFFD here.
    std::string &out = m_scratch;
    out.clear();
    std::size_t i = 0;
    while (i < len) {
        auto c = static_cast<unsigned char>(p[i]);
        int need = sequenceLength(c);
        bool ok = need > 0 && i + static_cast<std::size_t>(need) <= len;
        for (int k = 1; ok && k < need; ++k) {
            auto b = static_cast<unsigned char>(p[i + static_cast<std::size_t>(k)]);
            ok = k == 1 ? Utf8::validSecond(c, b) : Utf8::isContinuation(b);
        }
        if (ok && c == 0xC2 && static_cast<unsigned char>(p[i + 1]) < 0xA0) {
            // A C1 control spelt in UTF-8: libvterm 0.1.4 takes it for a glyph of width -1 and
            // walks the cursor off the left edge.
            out += "\xef\xbf\xbd";
            i += 2;
        } else if (ok) {
            out.append(p + i, static_cast<std::size_t>(need));
            i += static_cast<std::size_t>(need);
        } else {
            out += "\xef\xbf\xbd";
            ++i;
        }
    }
    std::string text;
    text.swap(out);
    handOff(text.data(), text.size());
    m_scratch.swap(text);
    return len;
}

bool VtFastPath::textMayGoFast() const
{
    if (!m_eligible || m_decoderDirty || m_phantomUnknown)
        return false;
    if (!m_doubleWidthSeen)
        return true;
    const VTermLineInfo *info = vterm_state_get_lineinfo(m.state, m.cursorRow);
    return !info || !info->doublewidth;
}

void VtFastPath::fastText(const char *p, std::size_t n)
{
    VtScreenRing &ring = *m.screen;
    const int cols = ring.cols();
    const CellWords words = cellWords(m.pen);
    int row = m.cursorRow;
    int col = m.cursorCol;
    int top = row;
    std::size_t i = 0;
    while (i < n) {
        if (m_phantom) {
            // Marked before the line feed, which moves marks up with a scroll.
            m.markRows(top, row + 1);
            lineFeed();
            row = top = m.cursorRow;
            col = 0;
            const VTermLineInfo *info = m_doubleWidthSeen ? vterm_state_get_lineinfo(m.state, row) : nullptr;
            if (info && info->doublewidth) {
                m.cursorCol = 0;
                m.markRows(row, row + 1);
                handOff(p + i, n - i);
                return;
            }
        }
        putSegment(ring.line(row), cols, m, m_autoWrap, words, p, n, i, col, m_phantom);
    }
    bool atMargin
        = m_phantom || (!m_autoWrap && col == cols - 1 && m.cursorCol + static_cast<int>(n) >= cols);
    m_glyphRow = row;
    m_glyphCol = atMargin ? cols - 1 : col - 1;
    m_glyph = p[n - 1];
    m_glyphPen = m.pen;
    m_glyphPending = true;
    m_movedSinceGlyph = false;
    m_dirty = true;
    m.markRows(top, row + 1);
    m.cursorRow = row;
    m.cursorCol = col;
}

// What a flood is made of, one token after another with the cursor, the wrap and the pen's cell in
// locals: runs of printable ASCII, simple SGRs, CR and LF. Leaves the model as the token by token
// path would (the damage marked is the same union of rows), and stops, consuming nothing more, at
// the first byte that path would treat otherwise. Entered at printable text, with text eligible
// for the fast path and no line of another width ever asked for.
std::size_t VtFastPath::flood(const char *p, std::size_t n)
{
    VtScreenRing &ring = *m.screen;
    const int rows = ring.rows();
    const int cols = ring.cols();
    int row = m.cursorRow;
    int col = m.cursorCol;
    bool phantom = m_phantom;
    CellWords words = cellWords(m.pen);
    // Rows touched since the last scroll, marked at once before the next one and at the end.
    int markTop = 0, markBottom = 0;
    auto mark = [&](int top, int bottom) {
        if (markTop == markBottom) {
            markTop = top;
            markBottom = bottom;
            return;
        }
        markTop = std::min(markTop, top);
        markBottom = std::max(markBottom, bottom);
    };
    auto flushMarks = [&] {
        if (markTop != markBottom)
            m.markRows(markTop, markBottom);
        markTop = markBottom = 0;
    };
    auto feedLine = [&] {
        phantom = false;
        if (row + 1 >= rows) {
            flushMarks();
            m.scrollRows(0, rows, 1);
            return;
        }
        mark(row, row + 2);
        ++row;
    };
    bool movedSinceText = false;
    bool penChanged = false;
    std::size_t i = 0;
    while (i < n) {
        const auto c = static_cast<unsigned char>(p[i]);
        if (isPrintableAscii(c)) {
            const std::size_t len = printableRun(p + i, n - i);
            const char *text = p + i;
            const int startCol = col;
            int top = row;
            std::size_t at = 0;
            while (at < len) {
                if (phantom) {
                    mark(top, row + 1);
                    feedLine();
                    top = row;
                    col = 0;
                }
                putSegment(ring.line(row), cols, m, m_autoWrap, words, text, len, at, col, phantom);
            }
            mark(top, row + 1);
            const bool atMargin
                = phantom || (!m_autoWrap && col == cols - 1 && startCol + static_cast<int>(len) >= cols);
            m_glyphRow = row;
            m_glyphCol = atMargin ? cols - 1 : col - 1;
            m_glyph = text[len - 1];
            m_glyphPen = m.pen;
            movedSinceText = false;
            i += len;
            continue;
        }
        if (c == '\r') {
            mark(row, row + 1);
            col = 0;
            phantom = false;
            movedSinceText = true;
            ++i;
            continue;
        }
        if (c == '\n') {
            // A pending wrap kept through a scroll, and line feeds that also return, are the
            // token path's.
            if (m_newLine || (phantom && row + 1 >= rows))
                break;
            feedLine();
            movedSinceText = true;
            ++i;
            continue;
        }
        if (c != static_cast<unsigned char>(Esc))
            break;
        const SgrParams sgr = wholeSgr(p + i, n - i);
        if (sgr.sequence == 0 || !sgr.simple || !applySgr(sgr.args, sgr.argc))
            break;
        words = cellWords(m.pen);
        penChanged = true;
        i += sgr.sequence;
    }
    flushMarks();
    m.cursorRow = row;
    m.cursorCol = col;
    m_phantom = phantom;
    m_glyphPending = true;
    m_movedSinceGlyph = movedSinceText;
    m_dirty = true;
    if (penChanged)
        m_penDirty = true;
    return i;
}

void VtFastPath::lineFeed()
{
    // Rows only: the caller places the column.
    m_phantom = false;
    m_movedSinceGlyph = true;
    m_dirty = true;
    if (m.cursorRow + 1 >= m.screen->rows()) {
        m.scrollRows(0, m.screen->rows(), 1);
        return;
    }
    m.markRows(m.cursorRow, m.cursorRow + 2);
    ++m.cursorRow;
}

void VtFastPath::control(char c)
{
    // libvterm 0.1.4 keeps a pending wrap through a line feed that scrolls (the cursor stays put)
    // though one that moves the cursor down ends it; such a line feed is left to libvterm.
    bool wrapThroughScroll
        = c == '\n' && (m_phantom || m_phantomUnknown) && !m_newLine && m.cursorRow + 1 >= m.screen->rows();
    if ((c == '\r' || c == '\n') && m_eligible && !wrapThroughScroll) {
        if (c == '\n')
            lineFeed();
        if (c == '\r' || m_newLine) {
            m.markRows(m.cursorRow, m.cursorRow + 1);
            m.cursorCol = 0;
            m_phantom = false;
            m_movedSinceGlyph = true;
            m_dirty = true;
        }
        // libvterm would have placed the cursor itself; its pending wrap is gone with the move.
        m_phantomUnknown = false;
        return;
    }
    if (c == '\x0e')
        m_shift = 1;
    else if (c == '\x0f')
        m_shift = 0;
    handOff(&c, 1);
    updateEligible();
}

void VtFastPath::sequenceByte(char c)
{
    auto u = static_cast<unsigned char>(c);
    if (c == Can || c == '\x1a') {
        m_scan = Scan::Ground;
        return;
    }
    if (c == Esc) {
        m_seq.assign(1, Esc);
        m_scan = Scan::Escape;
        return;
    }
    if (u == 0x00 || u == 0x7f)
        return; // libvterm skips these inside sequences too
    if (u < 0x20) {
        // Controls inside a sequence act at once and leave the sequence going.
        control(c);
        return;
    }
    if (u >= 0x80 || m_seq.size() >= MaxSequence) {
        // Broken or hostile: dropped whole, since libvterm 0.1.4 is not safe with every such
        // sequence (overlong argument lists overrun it).
        m_scan = Scan::Ground;
        return;
    }
    m_seq.push_back(c);
    if (m_scan == Scan::Escape) {
        if (u >= 0x30)
            dispatchEscape();
        return;
    }
    if (u >= 0x40)
        dispatchCsi();
}

void VtFastPath::dispatchEscape()
{
    char final = m_seq.back();
    if (m_seq.size() == 2) {
        switch (final) {
        case '[':
            m_scan = Scan::Csi;
            return;
        case ']':
        case 'P':
        case 'X':
        case '^':
        case '_':
            // Control strings never reach libvterm. What 0.1.4 does with them is nothing the
            // screen shows (titles are ignored here) or harmful: it answers settings queries in
            // device control strings and crashes on some malformed ones, executes controls inside
            // them behind the scanner's back, and prints the body of SOS, PM and APC as text.
            m_scan = Scan::String;
            return;
        default:
            break;
        }
    } else if (final == '[' || final == ']' || final == 'P') {
        // libvterm 0.1.4 drops the intermediates and starts a control sequence or string here,
        // so what follows would be read one way by the scanner and another by libvterm (a REP
        // slipping past as text, say). A VT320 ignores the sequence; so does the model.
        m_scan = Scan::Ground;
        return;
    }
    m_scan = Scan::Ground;
    std::string intermediates = m_seq.substr(1, m_seq.size() - 2);
    handOff(m_seq.data(), m_seq.size());
    if (intermediates.empty()) {
        switch (final) {
        case 'c':
            resetModes();
            m.resetTabs(m.screen->cols());
            break;
        case 'H':
            if (m.cursorCol >= 0 && m.cursorCol < static_cast<int>(m.tabs.size()))
                m.tabs[static_cast<std::size_t>(m.cursorCol)] = true;
            break;
        case 'n':
        case 'o':
            m_shift = final == 'n' ? 2 : 3;
            break;
        case 'N':
        case 'O':
            m_singleShift = true;
            break;
        default:
            break;
        }
    } else {
        // Double width and height lines (ESC # 3, 4, 6) live in libvterm's line info: looked up
        // for every run of text from the first on.
        if (intermediates.find('#') != std::string::npos)
            m_doubleWidthSeen = true;
        // A set named with more than one byte is never plain ASCII.
        if (const char *g = std::strchr(Designators, intermediates[0]))
            m_charset[g - Designators] = intermediates.size() == 1 ? final : '%';
    }
    updateEligible();
}

void VtFastPath::dispatchCsi()
{
    m_scan = Scan::Ground;
    const std::string &s = m_seq;
    std::size_t i = 2;
    char leader = 0;
    if (i < s.size() && s[i] >= 0x3c && s[i] <= 0x3f)
        leader = s[i++];
    long args[16];
    int argc = 0;
    long cur = -1;
    // libvterm takes a sub-parameter (after ':') for an argument of its own everywhere but in SGR.
    for (; i < s.size() && s[i] >= 0x30 && s[i] <= 0x3b; ++i) {
        char c = s[i];
        if (c >= '0' && c <= '9') {
            cur = (cur < 0 ? 0 : cur) * 10 + (c - '0');
            if (cur > 100000)
                cur = 100000;
        } else if (c == ';' || c == ':') {
            if (argc < 16)
                args[argc++] = cur;
            cur = -1;
        }
    }
    if (argc < 16)
        args[argc++] = cur;
    std::string intermediates;
    for (; i + 1 < s.size() && s[i] >= 0x20 && s[i] <= 0x2f; ++i)
        intermediates += s[i];
    // A leader byte past the start, or a parameter after an intermediate: libvterm 0.1.4 gives
    // up on the sequence there and prints the rest as text, where a VT320 ignores all of it.
    if (i + 1 != s.size())
        return;
    char final = s.back();
    // libvterm 0.1.4 writes past its argument array beyond 16 numbers: such a sequence is dropped.
    if (std::count(s.begin(), s.end(), ';') + std::count(s.begin(), s.end(), ':') >= 16)
        return;
    if (final == 'm' && leader == 0 && intermediates.empty()) {
        // The pen is all SGR changes, and libvterm's cursor plays no part in it.
        pen(s.data(), s.size());
        return;
    }
    if (final == 'b' && leader == 0 && intermediates.empty()) {
        // REP: libvterm 0.1.4 loops for ever repeating a character of width 0 (none written yet,
        // or a lone combining mark). A VT320 has no REP, so the host gets no repeat at all.
        return;
    }
    if ((final == 'h' || final == 'l') && intermediates.empty() && argc > 1) {
        // libvterm 0.1.4 sets or resets only the first mode of a list; a VT320 does them all.
        for (int k = 0; k < argc; ++k) {
            if (args[k] < 0)
                continue;
            std::string one = "\x1b[";
            if (leader)
                one += leader;
            appendNumber(one, static_cast<int>(args[k]));
            one += final;
            handOff(one.data(), one.size());
        }
    } else {
        handOff(s.data(), s.size());
    }
    track(final, leader, intermediates, args, argc);
    updateEligible();
}

void VtFastPath::track(char final, char leader, const std::string &intermediates, const long *args, int argc)
{
    if (!intermediates.empty()) {
        if (final == 'p' && intermediates == "!" && leader == 0) {
            resetModes();
            m_unknownModes = true;
        }
        return;
    }
    auto arg = [&](int k, long def) { return k < argc && args[k] >= 0 ? args[k] : def; };
    if (leader == 0 && final == 'r') {
        long top = arg(0, 1);
        long bottom = arg(1, m.screen->rows());
        m_regionSet = top > 1 || bottom < m.screen->rows();
        m_regionBottomGiven = argc > 1 && args[1] >= 0;
    } else if (leader == 0 && final == 'g') {
        long which = arg(0, 0);
        if (which == 3)
            m.tabs.assign(m.tabs.size(), false);
        else if (which == 0 && m.cursorCol >= 0 && m.cursorCol < static_cast<int>(m.tabs.size()))
            m.tabs[static_cast<std::size_t>(m.cursorCol)] = false;
    } else if (final == 'h' || final == 'l') {
        bool on = final == 'h';
        for (int k = 0; k < argc; ++k) {
            if (leader == '?' && args[k] == 7)
                m_autoWrap = on;
            else if (leader == '?' && args[k] == 69)
                m_lrMargins = on;
            else if (leader == 0 && args[k] == 4)
                m_insert = on;
            else if (leader == 0 && args[k] == 20)
                m_newLine = on;
        }
    }
}

std::size_t VtFastPath::stringBytes(const char *p, std::size_t n)
{
    if (m_scan == Scan::StringEscape) {
        if (p[0] == '\\') {
            m_scan = Scan::Ground;
            return 1;
        }
        // ESC and something else ends the string unfinished and starts a new sequence.
        m_seq.assign(1, Esc);
        m_scan = Scan::Escape;
        return 0;
    }
    std::size_t len = 0;
    while (len < n && p[len] != Esc && p[len] != '\x07' && p[len] != Can && p[len] != '\x1a')
        ++len;
    if (len > 0)
        return len;
    m_scan = p[0] == Esc ? Scan::StringEscape : Scan::Ground;
    return 1;
}

// Whether every 38 and 48 in these SGR parameters is followed by a whole colour (5;n or
// 2;r;g;b, with ';' or ':'). libvterm 0.1.4 reads a missing colour from whatever the sequence
// before left in its argument array, so the same bytes would colour text differently by chance.
static bool coloursComplete(const char *p, std::size_t n)
{
    long args[32];
    int argc = 0;
    long cur = -1;
    for (std::size_t i = 0; i <= n; ++i) {
        if (i < n && p[i] >= '0' && p[i] <= '9') {
            cur = (cur < 0 ? 0 : cur) * 10 + (p[i] - '0');
            if (cur > 100000)
                cur = 100000;
            continue;
        }
        if (argc == 32)
            return false;
        args[argc++] = cur;
        cur = -1;
    }
    for (int k = 0; k < argc; ++k) {
        if (args[k] != 38 && args[k] != 48)
            continue;
        int need = k + 1 < argc && args[k + 1] == 5 ? 1 : k + 1 < argc && args[k + 1] == 2 ? 3 : -1;
        if (need < 0 || k + 1 + need >= argc)
            return false;
        for (int j = k + 2; j <= k + 1 + need; ++j)
            if (args[j] < 0)
                return false;
        k += 1 + need;
    }
    return true;
}

void VtFastPath::pen(const char *sequence, std::size_t length)
{
    // `sequence` is CSI ... m. Only the text written past libvterm uses the pen before libvterm
    // next acts, so libvterm is brought in step with it then (sync), not at every change.
    if (m_enabled && fastPen(sequence + 2, length - 3)) {
        m_penDirty = true;
        return;
    }
    penThroughLibvterm(sequence, length);
}

void VtFastPath::penThroughLibvterm(const char *sequence, std::size_t length)
{
    // libvterm 0.1.4 writes past its argument array beyond 16 numbers: such a sequence is dropped.
    if (std::count_if(sequence + 2, sequence + length - 1, [](char c) { return c == ';' || c == ':'; }) >= 16
        || !coloursComplete(sequence + 2, length - 3))
        return;
    syncPen();
    m.input(sequence, length);
}

bool VtFastPath::fastPen(const char *p, std::size_t n)
{
    const SgrParams params = readSgrParams(p, n);
    return params.length == n && params.simple && applySgr(params.args, params.argc);
}

bool VtFastPath::applySgr(const int *args, int argc)
{
    // The codes floods are made of, as libvterm 0.1.4 applies them (bold brightening the basic
    // colours when asked, at the time either is set and never undone); any other leaves the
    // whole sequence to libvterm.
    // Changed in place (a copy changed byte by byte and stored whole stalls on reading itself
    // back); put back as it was if a code turns out not to be one of these.
    const VtModel::Impl::Pen before = m.pen;
    VtModel::Impl::Pen &next = m.pen;
    const bool bright = m.boldHighBright;
    for (int k = 0; k < argc; ++k) {
        // A missing number is 0, except inside a colour, where it leaves the colour unfinished.
        const int a = args[k] < 0 ? 0 : args[k];
        switch (a) {
        case 0:
            next = VtModel::Impl::Pen();
            break;
        case 1:
            next.attrs |= VtAttr::Bold;
            if (bright && next.fg.kind == VtColor::Kind::Indexed && next.fg.index < 8)
                next.fg.index = static_cast<std::uint8_t>(next.fg.index + 8);
            break;
        case 4:
            next.attrs |= VtAttr::Underline;
            next.underline = 1;
            break;
        case 7:
            next.attrs |= VtAttr::Reverse;
            break;
        case 22:
            next.attrs &= ~VtAttr::Bold;
            break;
        case 24:
            next.attrs &= ~VtAttr::Underline;
            next.underline = 0;
            break;
        case 27:
            next.attrs &= ~VtAttr::Reverse;
            break;
        case 39:
            next.fg = VtColor();
            break;
        case 49:
            next.bg = VtColor();
            break;
        case 38:
        case 48: {
            VtColor &c = a == 38 ? next.fg : next.bg;
            if (k + 2 < argc && args[k + 1] == 5 && args[k + 2] >= 0 && args[k + 2] <= 255) {
                setIndexed(c, args[k + 2]);
                k += 2;
            } else if (k + 4 < argc && args[k + 1] == 2
                && std::min({ args[k + 2], args[k + 3], args[k + 4] }) >= 0
                && std::max({ args[k + 2], args[k + 3], args[k + 4] }) <= 255) {
                c.kind = VtColor::Kind::Rgb;
                c.index = 0;
                c.r = static_cast<std::uint8_t>(args[k + 2]);
                c.g = static_cast<std::uint8_t>(args[k + 3]);
                c.b = static_cast<std::uint8_t>(args[k + 4]);
                k += 4;
            } else {
                next = before;
                return false;
            }
            break;
        }
        default:
            if (a >= 30 && a <= 37)
                setIndexed(next.fg, a - 30 + (bright && (next.attrs & VtAttr::Bold) ? 8 : 0));
            else if (a >= 40 && a <= 47)
                setIndexed(next.bg, a - 40);
            else if (a >= 90 && a <= 97)
                setIndexed(next.fg, a - 90 + 8);
            else if (a >= 100 && a <= 107)
                setIndexed(next.bg, a - 100 + 8);
            else {
                next = before;
                return false;
            }
            break;
        }
    }
    return true;
}

void VtFastPath::handOff(const char *bytes, std::size_t length)
{
    sync();
    m.input(bytes, length);
    reload();
    m_singleShift = false;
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
    appendPen(out, m.pen);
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
        // combining character would join are libvterm's own.
        appendCup(out, m_glyphRow, m_glyphCol);
        appendPen(out, m_glyphPen);
        out += m_glyph;
        appendPen(out, m.pen);
        m_penDirty = false;
    } else if (m_glyphPending) {
        // libvterm joins a combining character to the last glyph it wrote whenever the cursor
        // stands just past where that glyph was, even after a line feed scrolled it away. It is
        // told of the glyph without drawing it, so that it joins what it would have joined had
        // it seen every byte.
        const int row = m.cursorRow;
        const int col = m.cursorCol;
        appendCup(out, m_glyphRow, m_glyphCol);
        out += m_glyph;
        m.quietGlyphs = true;
        m.input(out.data(), out.size());
        m.quietGlyphs = false;
        out.clear();
        appendCup(out, row, col);
    } else {
        appendCup(out, m.cursorRow, m.cursorCol);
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
    m.cursorRow = pos.row;
    m.cursorCol = pos.col;
    m_phantom = false;
    // A wide character leaves its wrap pending one column before the margin.
    m_phantomUnknown = pos.col >= m.screen->cols() - 2;
}

void VtFastPath::resized()
{
    // A bottom margin the host named stays where it was when the screen grows (libvterm keeps
    // the row), so a region that was the whole screen may no longer be.
    if (m_regionBottomGiven)
        m_regionSet = true;
    updateEligible();
}

void VtFastPath::resetModes()
{
    m_regionSet = m_insert = m_lrMargins = m_newLine = m_regionBottomGiven = false;
    m_autoWrap = true;
    m_unknownModes = false;
    for (char &c : m_charset)
        c = 'B';
    m_shift = 0;
    m_singleShift = false;
}

void VtFastPath::updateEligible()
{
    m_eligible = m_enabled && !m_unknownModes && m.screen == &m.primary && !m_regionSet && !m_insert
        && !m_lrMargins && m_shift == 0 && m_charset[0] == 'B' && !m_singleShift;
}
