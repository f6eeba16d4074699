#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// The line the player edits while the world does not echo: the text, a cursor in it, the lines
// sent before in this session to recall, and the bytes that show each change on the terminal.
//
// The line is shown from the column where its first character went, wrapping at the screen's
// width; every change is drawn with relative cursor moves, so text scrolling up under it does not
// matter. Text from the world in between makes the shown line unknown (`forgetShown`): the next
// change draws the whole line afresh where the cursor stands.
class VtLineEditor {
public:
    static constexpr int kHistoryLimit = 500;

    QString line() const { return m_line; }
    // In UTF-16 units, on a character's boundary.
    int cursor() const { return m_cursor; }
    bool atEnd() const { return m_cursor == m_line.size(); }
    const QStringList &history() const { return m_history; }

    // Where the line starts and how wide the screen is; `column` is the cursor's column while
    // the line is still empty.
    void setScreen(int column, int cols);
    // The world wrote to the terminal: what is shown of the line is no longer known.
    void forgetShown() { m_shownKnown = false; }

    // Each returns the bytes that show the change (empty when nothing changed).
    QByteArray insert(const QString &text);
    QByteArray backspace();
    QByteArray deleteForward();
    QByteArray left();
    QByteArray right();
    QByteArray home();
    QByteArray end();
    // An earlier line from the history, and back towards the line being typed.
    QByteArray previous();
    QByteArray next();

    // Enter: the line goes (and into the history when not empty and not the same as the last
    // one); the editor starts a new line. `echo` gets the bytes that move the cursor past the
    // end of the shown line.
    QString take(QByteArray &echo);
    // Forgets the line being typed (it went out otherwise), keeping the history.
    void clearLine();

    // Cells a character takes on the terminal: 0, 1 or 2.
    static int cellWidth(char32_t c);
    static int cellWidth(QStringView text);

private:
    // Shows `line` with the cursor at `cursor` in place of what is shown now.
    QByteArray show(const QString &line, int cursor);
    QByteArray moveTo(int cell);
    // Cells from the line's start to `index`, and the bytes that draw `line` from `from` on
    // with `cells` counting on; both as the terminal lays out wide characters at a row's end.
    int cellsTo(const QString &line, int index) const;
    QByteArray drawn(const QString &line, int from, int &cells) const;
    int boundaryBefore(int index) const;
    int boundaryAfter(int index) const;

    QString m_line;
    int m_cursor = 0;
    QStringList m_history;
    int m_historyIndex = 0; // m_history.size() while on the line being typed
    QString m_draft; // the line being typed, kept while the history is browsed

    // What the terminal shows: the line from m_startColumn, the cursor m_shownCursor cells into
    // it; after writing up to a row's last cell the cursor waits there to wrap.
    int m_cols = 80;
    int m_startColumn = 0;
    QString m_shown;
    int m_shownCursor = 0;
    bool m_wrapPending = false;
    bool m_shownKnown = true;
};
