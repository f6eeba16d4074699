#include "components/vt/VtFastPath.h"

#include <algorithm>
#include <cstddef>

#include <vterm.h>

#include "components/vt/VtCellWriter.h"
#include "components/vt/VtSgr.h"

// The fast path's writer: text written straight into the ring, past libvterm.

std::size_t VtFastPath::asciiRun(const char *p, std::size_t n)
{
    std::size_t len = VtCellWriter::printableRun(p, n);
    if (textMayGoFast())
        fastText(p, len);
    else
        textThroughLibvterm(p, len);
    m_last.assign(1, p[len - 1]);
    return len;
}

void VtFastPath::fastText(const char *p, std::size_t n)
{
    VtScreenRing &ring = m.writableScreen();
    const int cols = ring.cols();
    const VtCellWriter::CellWords words = VtCellWriter::cellWords(m.pen());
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
        VtCellWriter::putSegment(ring.lineWithText(row), cols, m, m_autoWrap, words, p, n, i, col, m_phantom);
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
    VtCellWriter::CellWords words = VtCellWriter::cellWords(m.pen());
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
        if (VtCellWriter::isPrintableAscii(c)) {
            const std::size_t len = VtCellWriter::printableRun(p + i, n - i);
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
                VtCellWriter::putSegment(
                    ring.lineWithText(row), cols, m, m_autoWrap, words, text, len, at, col, phantom);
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
        const VtWholeSgr sgr = vtWholeSgr(p + i, n - i);
        if (sgr.sequence == 0)
            break;
        m.applySgr(sgr.params);
        words = VtCellWriter::cellWords(m.pen());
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
