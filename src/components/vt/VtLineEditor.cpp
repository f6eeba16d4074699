#include "VtLineEditor.h"

#include <algorithm>

namespace {

QByteArray shownBytes(QString text)
{
    text.replace(QLatin1Char('\t'), QLatin1Char(' '));
    return text.toUtf8();
}

QByteArray csi(int count, char final) { return "\x1b[" + QByteArray::number(count) + final; }

bool isMark(char32_t c)
{
    const QChar::Category category = QChar::category(c);
    return category == QChar::Mark_NonSpacing || category == QChar::Mark_Enclosing;
}

char32_t codePointAt(const QString &text, int index)
{
    const QChar c = text.at(index);
    if (c.isHighSurrogate() && index + 1 < text.size() && text.at(index + 1).isLowSurrogate())
        return QChar::surrogateToUcs4(c, text.at(index + 1));
    return c.unicode();
}

int codePointBefore(const QString &text, int index)
{
    if (index >= 2 && text.at(index - 1).isLowSurrogate() && text.at(index - 2).isHighSurrogate())
        return index - 2;
    return index - 1;
}

// The start of the character before `index`, with the marks that sit on it.
int characterBefore(const QString &text, int index)
{
    while (index > 0) {
        index = codePointBefore(text, index);
        if (!isMark(codePointAt(text, index)))
            break;
    }
    return std::max(index, 0);
}

int codePointAfter(const QString &text, int index)
{
    if (index + 1 < text.size() && text.at(index).isHighSurrogate() && text.at(index + 1).isLowSurrogate())
        return index + 2;
    return index + 1;
}

} // namespace

int VtLineEditor::cellWidth(char32_t c)
{
    // A tab is shown as one blank: a tab stop's width would depend on where the line starts.
    if (c == u'\t')
        return 1;
    if (c < 0x20 || (c >= 0x7f && c < 0xa0))
        return 0;
    if (c == 0xad)
        return 1;
    if (isMark(c) || QChar::category(c) == QChar::Other_Format || (c >= 0x1160 && c <= 0x11ff))
        return 0;
    // The East Asian wide and full-width ranges the terminal's screen gives two cells.
    const bool wide = (c >= 0x1100 && c <= 0x115f) || c == 0x2329 || c == 0x232a
        || (c >= 0x2e80 && c <= 0xa4cf && c != 0x303f) || (c >= 0xac00 && c <= 0xd7a3)
        || (c >= 0xf900 && c <= 0xfaff) || (c >= 0xfe10 && c <= 0xfe19) || (c >= 0xfe30 && c <= 0xfe6f)
        || (c >= 0xff00 && c <= 0xff60) || (c >= 0xffe0 && c <= 0xffe6) || (c >= 0x1f300 && c <= 0x1f64f)
        || (c >= 0x1f900 && c <= 0x1f9ff) || (c >= 0x20000 && c <= 0x2fffd) || (c >= 0x30000 && c <= 0x3fffd);
    return wide ? 2 : 1;
}

int VtLineEditor::cellWidth(QStringView text)
{
    int cells = 0;
    for (const char32_t c : text.toUcs4())
        cells += cellWidth(c);
    return cells;
}

void VtLineEditor::setScreen(int column, int cols)
{
    m_cols = std::max(1, cols);
    if (m_shown.isEmpty() || !m_shownKnown) {
        m_startColumn = std::clamp(column, 0, m_cols - 1);
        m_shown.clear();
        m_shownCursor = 0;
        m_wrapPending = false;
        m_shownKnown = true;
    }
}

int VtLineEditor::boundaryBefore(int index) const { return characterBefore(m_line, index); }

int VtLineEditor::boundaryAfter(int index) const
{
    index = codePointAfter(m_line, index);
    while (index < m_line.size() && isMark(codePointAt(m_line, index)))
        index = codePointAfter(m_line, index);
    return std::min<int>(index, m_line.size());
}

QByteArray VtLineEditor::insert(const QString &text)
{
    if (text.isEmpty())
        return {};
    const QString line = m_line.left(m_cursor) + text + m_line.mid(m_cursor);
    return show(line, m_cursor + static_cast<int>(text.size()));
}

QByteArray VtLineEditor::backspace()
{
    if (m_cursor == 0)
        return {};
    const int from = boundaryBefore(m_cursor);
    return show(m_line.left(from) + m_line.mid(m_cursor), from);
}

QByteArray VtLineEditor::deleteForward()
{
    if (atEnd())
        return {};
    const int to = boundaryAfter(m_cursor);
    return show(m_line.left(m_cursor) + m_line.mid(to), m_cursor);
}

QByteArray VtLineEditor::left()
{
    return m_cursor == 0 ? QByteArray() : show(m_line, boundaryBefore(m_cursor));
}

QByteArray VtLineEditor::right() { return atEnd() ? QByteArray() : show(m_line, boundaryAfter(m_cursor)); }

QByteArray VtLineEditor::home() { return show(m_line, 0); }

QByteArray VtLineEditor::end() { return show(m_line, static_cast<int>(m_line.size())); }

QByteArray VtLineEditor::previous()
{
    if (m_historyIndex == 0)
        return {};
    if (m_historyIndex == m_history.size())
        m_draft = m_line;
    const QString &line = m_history.at(--m_historyIndex);
    return show(line, static_cast<int>(line.size()));
}

QByteArray VtLineEditor::next()
{
    if (m_historyIndex >= m_history.size())
        return {};
    ++m_historyIndex;
    const QString line = m_historyIndex == m_history.size() ? m_draft : m_history.at(m_historyIndex);
    return show(line, static_cast<int>(line.size()));
}

QString VtLineEditor::take(QByteArray &echo)
{
    echo = m_shownKnown ? moveTo(cellsTo(m_shown, static_cast<int>(m_shown.size()))) : QByteArray();
    echo += "\r\n";
    const QString line = m_line;
    if (!line.isEmpty() && (m_history.isEmpty() || m_history.last() != line)) {
        m_history.append(line);
        if (m_history.size() > kHistoryLimit)
            m_history.removeFirst();
    }
    clearLine();
    return line;
}

void VtLineEditor::clearLine()
{
    m_line.clear();
    m_cursor = 0;
    m_historyIndex = static_cast<int>(m_history.size());
    m_draft.clear();
    m_shown.clear();
    m_shownCursor = 0;
    m_wrapPending = false;
    m_shownKnown = true;
}

QByteArray VtLineEditor::show(const QString &line, int cursor)
{
    QByteArray out;
    if (!m_shownKnown) {
        // Drawn afresh where the cursor stands; what was shown before stays where it is.
        m_shown.clear();
        m_shownCursor = 0;
        m_wrapPending = false;
        m_shownKnown = true;
    }
    // Drawn again from the first character that differs (with the marks that sit on it).
    int same = 0;
    const int common = static_cast<int>(std::min(m_shown.size(), line.size()));
    while (same < common && m_shown.at(same) == line.at(same))
        ++same;
    if (same > 0 && same < line.size() && line.at(same).isLowSurrogate())
        --same;
    while (same > 0 && same < line.size() && isMark(codePointAt(line, same)))
        same = codePointBefore(line, same);
    if (same < line.size() || same < m_shown.size()) {
        const int from = cellsTo(line, same);
        out += moveTo(from);
        int reached = from;
        out += drawn(line, same, reached);
        const int oldEnd = cellsTo(m_shown, static_cast<int>(m_shown.size()));
        if (oldEnd > reached) {
            out += QByteArray(oldEnd - reached, ' ');
            reached = oldEnd;
        }
        if (reached > from) {
            m_shownCursor = reached;
            m_wrapPending = (m_startColumn + reached) % m_cols == 0;
        }
        m_shown = line;
    }
    m_line = line;
    m_cursor = cursor;
    out += moveTo(cellsTo(line, cursor));
    return out;
}

int VtLineEditor::cellsTo(const QString &line, int index) const
{
    int cells = 0;
    drawn(line.left(index), 0, cells);
    return cells;
}

QByteArray VtLineEditor::drawn(const QString &line, int from, int &cells) const
{
    QByteArray out;
    for (int i = from; i < line.size();) {
        const int next = codePointAfter(line, i);
        const char32_t c = codePointAt(line, i);
        const int width = cellWidth(c);
        // A wide character does not start in a row's last cell: the terminal takes it to the
        // next row, and the cell it skips is blanked so nothing from before shows there.
        if (width == 2 && m_cols > 1 && (m_startColumn + cells) % m_cols == m_cols - 1) {
            out += ' ';
            ++cells;
        }
        out += shownBytes(line.mid(i, next - i));
        cells += width;
        i = next;
    }
    return out;
}

QByteArray VtLineEditor::moveTo(int cell)
{
    if (cell == m_shownCursor)
        return {};
    QByteArray out;
    int row = (m_startColumn + m_shownCursor) / m_cols;
    if (m_wrapPending)
        --row;
    const int target = m_startColumn + cell;
    int targetRow = target / m_cols;
    int targetCol = target % m_cols;
    const int lineEnd = cellsTo(m_shown, static_cast<int>(m_shown.size()));
    const bool wrapAtEnd = cell == lineEnd && targetCol == 0 && cell > 0;
    QByteArray last;
    if (wrapAtEnd) {
        // The row below the line's end may not exist: the line's last character is written
        // again, which leaves the cursor waiting at the row's end as typing would.
        const int lastStart = characterBefore(m_shown, static_cast<int>(m_shown.size()));
        last = shownBytes(m_shown.mid(lastStart));
        const int lastTarget = m_startColumn + cellsTo(m_shown, lastStart);
        targetRow = lastTarget / m_cols;
        targetCol = lastTarget % m_cols;
    }
    if (targetRow < row)
        out += csi(row - targetRow, 'A');
    else if (targetRow > row)
        out += csi(targetRow - row, 'B');
    // From the row's start: where a cursor waiting to wrap stands differs between terminals.
    out += '\r';
    if (targetCol > 0)
        out += csi(targetCol, 'C');
    out += last;
    m_shownCursor = cell;
    m_wrapPending = wrapAtEnd;
    return out;
}
