#include "components/vt/VtFastPath.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include <vterm.h>

#include "base/Utf8.h"
#include "components/vt/VtCellWriter.h"
#include "components/vt/VtInputGuard.h"
#include "components/vt/VtSgr.h"
#include "components/vt/VtText.h"

namespace {

// Longer sequences are hostile or broken and are dropped.
constexpr std::size_t MaxSequence = 256;
// What DECCOLM does beside the width: margins reset (the cursor homed), the screen erased.
constexpr const char *kColumnModeReset = "\x1b[r\x1b[2J\x1b[H";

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
        std::size_t need
            = static_cast<std::size_t>(Utf8::sequenceLength(static_cast<unsigned char>(m_held[0])));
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
    if (VtCellWriter::isPrintableAscii(c))
        return m_doubleWidthSeen || !textMayGoFast() ? asciiRun(p, n) : flood(p, n);
    if (c >= 0x80)
        return highRun(p, n);
    if (c == static_cast<unsigned char>(Esc)) {
        // SGR whole in this write goes to libvterm as it stands, without gathering it.
        // The numbers are read on the way to the sequence's end.
        const VtWholeSgr sgr = vtWholeSgr(p, n);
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
            else if (leader == '?' && args[k] == 3)
                // DECCOLM: the width stays the window's, but as on a VT100 (and in xterm and tmux)
                // the screen is erased, the margins reset and the cursor homed; libvterm 0.1.4
                // does none of it, and programs (vttest among them) count on the erase.
                feed(kColumnModeReset, std::strlen(kColumnModeReset));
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
    // Well-formed here (the guard has been over it): the lead byte's bits, then six per byte.
    const auto lead = static_cast<unsigned char>(text[start]);
    const int length = Utf8::sequenceLength(lead);
    char32_t cp = length == 2 ? lead & 0x1Fu : length == 3 ? lead & 0x0Fu : lead & 0x07u;
    for (std::size_t k = start + 1; k < text.size(); ++k)
        cp = (cp << 6) | (static_cast<unsigned char>(text[k]) & 0x3Fu);
    const VtRow &line = m.screen().line(m.cursorRow());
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
    // At most a line's worth: five bytes from a hostile host must not become a screen of text
    // each, and a host gains little from more.
    const long n = std::clamp<long>(count, 1, m.screen().cols());
    std::string text;
    text.reserve(one.size() * static_cast<std::size_t>(n));
    for (long k = 0; k < n; ++k)
        text += one;
    feed(text.data(), text.size());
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
