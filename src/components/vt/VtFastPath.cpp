#include "components/vt/VtFastPath.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include <QList>
#include <QString>

#include <vterm.h>

#include "app/Utf8.h"
#include "components/vt/VtInputGuard.h"
#include "components/vt/VtSgr.h"
#include "components/vt/VtText.h"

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

bool isPrintableAscii(unsigned char c) { return c >= 0x20 && c < 0x7f; }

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
        _mm_storeu_si128(
            reinterpret_cast<__m128i *>(cells + j), _mm_or_si128(cell, _mm_cvtsi32_si128(bytes[j])));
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

// The SGR that [p, p + n) starts with, whole (ESC "[" parameters "m"): its numbers, and in
// `sequence` its length, 0 when it starts none.
struct WholeSgr {
    VtSgrParams params;
    std::size_t sequence = 0;
};

TESSALY_INLINE WholeSgr wholeSgr(const char *p, std::size_t n)
{
    WholeSgr sgr;
    if (n < 3 || p[0] != Esc || p[1] != '[' || (p[2] >= 0x3c && p[2] <= 0x3f))
        return sgr;
    sgr.params = vtReadSgrParams(p + 2, n - 2);
    const std::size_t j = 2 + sgr.params.length;
    if (j < n && p[j] == 'm')
        sgr.sequence = j + 1;
    return sgr;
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
    std::size_t tail = VtInputGuard::incompleteTail(bytes, length);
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
        const WholeSgr sgr = wholeSgr(p, n);
        if (sgr.sequence > 0) {
            m.applySgr(sgr.params);
            m_penDirty = true;
            m_last.clear();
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
        textThroughLibvterm(p, len);
    m_last.assign(1, p[len - 1]);
    return len;
}

std::size_t VtFastPath::highRun(const char *p, std::size_t n)
{
    std::size_t len = 1;
    while (len < n && static_cast<unsigned char>(p[len]) >= 0x80)
        ++len;
    std::string &out = m_scratch;
    VtInputGuard::wellFormedText(p, len, out);
    std::string text;
    text.swap(out);
    handOver(text.data(), text.size());
    noteLastCharacter(text);
    m_scratch.swap(text);
    return len;
}

bool VtFastPath::textMayGoFast() const
{
    if (!m_eligible || m_decoderDirty || m_phantomUnknown)
        return false;
    if (!m_doubleWidthSeen)
        return true;
    const VTermLineInfo *info = vterm_state_get_lineinfo(m.state, m.cursorRow());
    return !info || !info->doublewidth;
}

void VtFastPath::fastText(const char *p, std::size_t n)
{
    VtScreenRing &ring = m.writableScreen();
    const int cols = ring.cols();
    const CellWords words = cellWords(m.pen());
    int row = m.cursorRow();
    int col = m.cursorCol();
    int top = row;
    std::size_t i = 0;
    while (i < n) {
        if (m_phantom) {
            // Marked before the line feed, which moves marks up with a scroll.
            m.markRows(top, row + 1);
            lineFeed();
            row = top = m.cursorRow();
            col = 0;
            const VTermLineInfo *info = m_doubleWidthSeen ? vterm_state_get_lineinfo(m.state, row) : nullptr;
            if (info && info->doublewidth) {
                m.setCursor(m.cursorRow(), 0);
                m.markRows(row, row + 1);
                handOver(p + i, n - i);
                return;
            }
        }
        putSegment(ring.line(row), cols, m, m_autoWrap, words, p, n, i, col, m_phantom);
    }
    bool atMargin
        = m_phantom || (!m_autoWrap && col == cols - 1 && m.cursorCol() + static_cast<int>(n) >= cols);
    m_glyphRow = row;
    m_glyphCol = atMargin ? cols - 1 : col - 1;
    m_glyph = p[n - 1];
    m_glyphPen = m.pen();
    m_glyphPending = true;
    m_movedSinceGlyph = false;
    m_dirty = true;
    m.markRows(top, row + 1);
    m.setCursor(row, col);
}

// What a flood is made of, one token after another with the cursor, the wrap and the pen's cell in
// locals: runs of printable ASCII, simple SGRs, CR and LF. Leaves the model as the token by token
// path would (the damage marked is the same union of rows), and stops, consuming nothing more, at
// the first byte that path would treat otherwise. Entered at printable text, with text eligible
// for the fast path and no line of another width ever asked for.
std::size_t VtFastPath::flood(const char *p, std::size_t n)
{
    VtScreenRing &ring = m.writableScreen();
    const int rows = ring.rows();
    const int cols = ring.cols();
    int row = m.cursorRow();
    int col = m.cursorCol();
    bool phantom = m_phantom;
    CellWords words = cellWords(m.pen());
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
    char last = 0; // the character REP would repeat, 0 for none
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
            m_glyphPen = m.pen();
            movedSinceText = false;
            last = text[len - 1];
            i += len;
            continue;
        }
        if (c == '\r') {
            mark(row, row + 1);
            col = 0;
            phantom = false;
            movedSinceText = true;
            last = 0;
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
            last = 0;
            ++i;
            continue;
        }
        if (c != static_cast<unsigned char>(Esc))
            break;
        const WholeSgr sgr = wholeSgr(p + i, n - i);
        if (sgr.sequence == 0)
            break;
        m.applySgr(sgr.params);
        words = cellWords(m.pen());
        penChanged = true;
        last = 0;
        i += sgr.sequence;
    }
    flushMarks();
    m.setCursor(row, col);
    m_phantom = phantom;
    m_glyphPending = true;
    m_movedSinceGlyph = movedSinceText;
    if (last)
        m_last.assign(1, last);
    else
        m_last.clear();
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
    if (m.cursorRow() + 1 >= m.screen().rows()) {
        m.scrollRows(0, m.screen().rows(), 1);
        return;
    }
    m.markRows(m.cursorRow(), m.cursorRow() + 2);
    m.setCursor(m.cursorRow() + 1, m.cursorCol());
}

void VtFastPath::control(char c)
{
    m_last.clear();
    // libvterm 0.1.4 keeps a pending wrap through a line feed that scrolls (the cursor stays put)
    // though one that moves the cursor down ends it; such a line feed is left to libvterm.
    bool wrapThroughScroll = c == '\n' && (m_phantom || m_phantomUnknown) && !m_newLine
        && m.cursorRow() + 1 >= m.screen().rows();
    if ((c == '\r' || c == '\n') && m_eligible && !wrapThroughScroll) {
        if (c == '\n')
            lineFeed();
        if (c == '\r' || m_newLine) {
            m.markRows(m.cursorRow(), m.cursorRow() + 1);
            m.setCursor(m.cursorRow(), 0);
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
    handOver(&c, 1);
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
    if (m_seq.size() != 2 || final != '[')
        m_last.clear();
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
    } else if (VtInputGuard::startsHiddenSequence(m_seq)) {
        m_scan = Scan::Ground;
        return;
    }
    m_scan = Scan::Ground;
    std::string intermediates = m_seq.substr(1, m_seq.size() - 2);
    handOver(m_seq.data(), m_seq.size());
    if (intermediates.empty()) {
        switch (final) {
        case 'c':
            resetModes();
            m.resetTabs(m.screen().cols());
            break;
        case '7':
            saveState();
            break;
        case '8':
            restoreState();
            break;
        case 'H':
            m.setTab(m.cursorCol(), true);
            break;
        case 'n':
        case 'o':
            m_shift = final == 'n' ? 2 : 3;
            break;
        case 'N':
        case 'O':
            m_singleShift = final == 'N' ? 2 : 3;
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
    const VtInputGuard::Csi csi = VtInputGuard::readCsi(s);
    if (!csi.wellFormed)
        return;
    const char leader = csi.leader;
    const std::string &intermediates = csi.intermediates;
    const long *args = csi.args;
    const int argc = csi.argc;
    const char final = s.back();
    const bool plain = leader == 0 && intermediates.empty();
    if (final == 'b' && plain) {
        // REP never reaches libvterm: 0.1.4 loops for ever repeating a character of width 0.
        repeat(args[0]);
        return;
    }
    m_last.clear();
    if (final == 'm') {
        // The pen is the SGR reader's alone, and libvterm's cursor plays no part in it.
        if (plain)
            pen(s.data(), s.size());
        return;
    }
    if (!csi.safe)
        return;
    if (plain && (final == 'u' || (final == 's' && !m_lrMargins))) {
        // The save and restore of the cursor that DOS-era programs (and many worlds' status
        // lines) use; with left and right margins on, CSI s sets those instead.
        saveOrRestore(final == 's');
        return;
    }
    if (plain && std::strchr("ABEF", final)) {
        verticalMove(final, args[0]);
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
            handOver(one.data(), one.size());
        }
    } else {
        handOver(s.data(), s.size());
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
        const int rows = m.screen().rows();
        long top = arg(0, 1);
        long bottom = arg(1, rows);
        m_regionSet = top > 1 || bottom < rows;
        m_regionBottomGiven = argc > 1 && args[1] >= 0;
        // The margins as libvterm keeps them: a bottom not named follows the screen's last row,
        // and margins that leave no room are no margins.
        m_regionTop = static_cast<int>(std::clamp<long>(top - 1, 0, rows));
        m_regionBottom = m_regionBottomGiven ? static_cast<int>(std::min<long>(bottom, rows)) : -1;
        if (m_regionTop == 0 && m_regionBottom == rows)
            m_regionBottom = -1;
        if ((m_regionBottom < 0 ? rows : m_regionBottom) <= m_regionTop) {
            m_regionTop = 0;
            m_regionBottom = -1;
        }
    } else if (leader == 0 && final == 'g') {
        long which = arg(0, 0);
        if (which == 3)
            m.clearTabs();
        else if (which == 0)
            m.setTab(m.cursorCol(), false);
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
            else if (leader == '?' && (args[k] == 1048 || args[k] == 1049))
                on ? saveState() : restoreState();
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

void VtFastPath::pen(const char *sequence, std::size_t length)
{
    // `sequence` is CSI ... m. Only text written past libvterm uses the pen before libvterm next
    // acts, so libvterm is told of it then (syncPen), not at every change.
    m.applySgr(vtReadSgrParams(sequence + 2, length - 3));
    m_penDirty = true;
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

void VtFastPath::noteLastCharacter(const std::string &text)
{
    // REP repeats a character that stands alone in one cell; tmux does the same and leaves wide
    // characters and combining marks unrepeated.
    m_last.clear();
    std::size_t start = text.size();
    while (start > 0 && (static_cast<unsigned char>(text[start - 1]) & 0xC0) == 0x80)
        --start;
    if (start == 0)
        return;
    --start;
    const QString decoded
        = QString::fromUtf8(text.data() + start, static_cast<qsizetype>(text.size() - start));
    const char32_t cp = decoded.isEmpty() ? 0 : decoded.toUcs4().value(0);
    const VtRow &line = m.writableScreen().line(m.cursorRow());
    for (int col : { m.cursorCol() - 1, m.cursorCol() }) {
        if (col < 0 || col >= m.screen().cols())
            continue;
        const VtCell &cell = line[static_cast<std::size_t>(col)];
        if (cell.ch == cp && cell.width == 1) {
            m_last = text.substr(start);
            return;
        }
    }
}

void VtFastPath::repeat(long count)
{
    if (m_last.empty())
        return;
    const std::string one = m_last;
    // A screen's worth is as much as a repeat can show.
    const long most = static_cast<long>(m.screen().rows()) * m.screen().cols();
    const long n = std::clamp<long>(count, 1, most);
    std::string text;
    text.reserve(one.size() * static_cast<std::size_t>(n));
    for (long k = 0; k < n; ++k)
        text += one;
    feed(text.data(), text.size());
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
        // combining character would join are libvterm's own.
        appendCup(out, m_glyphRow, m_glyphCol);
        appendPen(out, m_glyphPen);
        out += m_glyph;
        appendPen(out, m.pen());
        m_penDirty = false;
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
    m_singleShift = 0;
    m_regionTop = 0;
    m_regionBottom = -1;
    m_saved = Saved();
}

void VtFastPath::updateEligible()
{
    m_eligible = m_enabled && !m_unknownModes && m.onPrimary() && !m_regionSet && !m_insert && !m_lrMargins
        && m_shift == 0 && m_charset[0] == 'B' && m_singleShift == 0;
}
