#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

#include <QByteArray>
#include <QElapsedTimer>
#include <QRegion>
#include <QString>
#include <QStringList>
#include <QTimer>

#include "components/vt/Terminal.h"
#include "components/vt/VtLineEditor.h"
#include "components/vt/VtPainter.h"
#include "components/vt/VtSharedModel.h"

class QMenu;
class VtModel;
class VtXWindow;
struct VtKeyAction;

// The terminal on libvterm: the model parses and keeps the cells, the painter draws them, and this
// widget turns keys, mouse and timers into calls on both. Changes are painted at the next turn of the
// event loop after a quiet spell, and at most once a frame (16 ms, or the repaint cap when shorter)
// while they keep coming; never inside WriteText.
//
// Large writes (a flood's reads) are parsed on a thread of their own while the next one arrives;
// the model is reached only through VtSharedModel's settled or held access: everything that reads
// the model waits for those writes first, except the paint and the taking of damage, which hold
// the model as far as it has come (the paint is made again once it has caught up).
//
// Scrollback: the mouse wheel and Shift+PageUp / Shift+PageDown show older lines; new output returns
// the view to the bottom. Selection with the left mouse button; Ctrl+Shift+C or the context menu
// copies it, Ctrl+Shift+V or Shift+Insert pastes as if typed.
class VtWidget : public Terminal {
    Q_OBJECT
public:
    explicit VtWidget(QWidget *parent = nullptr);
    ~VtWidget() override;

    void setColumns(int columns) override;
    int Columns() const override;
    void setRows(int rows) override; // 1..500
    int Rows() const override;
    int CellWidth() const override;
    int CellHeight() const override;
    // Entries that are not column numbers of the screen are ignored; read back from the screen.
    void setTabStops(const QString &columns) override;
    QString TabStops() const override;

    void setFontName(const QString &name) override;
    void setFontBold(bool bold) override;
    void setFontSize(double points) override; // below 1 taken as 1, above 200 as 200
    QString fontName() const override { return m_fontName; }
    double fontSize() const override { return m_fontPoints; }
    bool fontBold() const override { return m_fontBold; }
    // The family actually drawing fontName() (a stand-in when that font is missing).
    QString drawnFontFamily() const;

    void setBackColor(const QColor &colour) override;
    void setForeColor(const QColor &colour) override;
    QColor BackColor() const override;
    QColor ForeColor() const override;

    double leftTwips() const override;
    double topTwips() const override;
    double widthTwips() const override;
    double heightTwips() const override;
    void setWidthTwips(double width) override;
    void setHeightTwips(double height) override;
    void moveTwips(double left, double top, double width, double height) override;

    void WriteText(QString &text) override;
    // Remembers where the prompt ends (the cursor); nothing when the cursor starts its row.
    void markPrompt() override;
    void ClearScreen() override;

    // The terminal window's options, in the order it sets them:
    void setAnswerback(const QString &text) override; // sent in reply to ENQ; empty sends nothing
    void setNewLineMode(bool on) override; // LF also returns the carriage; Enter sends CR LF
    void setReverseVideo(bool on) override; // the whole screen drawn in reverse video
    void setAutoWrap(bool on) override; // text reaching the right margin wraps
    void setCursorVisible(bool on) override; // off: the cursor is never drawn
    void setRepaintCapMs(int ms) override; // longest a change waits to be painted, 1..1000
    void setBoldColor(const QColor &colour) override; // bold text in the default colour; invalid: ForeColor
    void setScrollbackPages(int pages) override; // lines kept: pages x Rows(), pages 0..1000
    void setCursorStyle(int style) override; // 0 block, 1 underline, 2 bar; others taken as 0
    void setBellMode(int mode) override; // 0 flash, 1 beep, 2 ignore; others taken as 0
    void setLineSpacingPx(int px) override; // extra pixels in each row, 0..50
    void setApplicationKeypad(bool on) override; // keypad digits, signs and Enter send ESC O p..y, ESC O M
    void setApplicationCursorKeys(bool on) override; // arrows send ESC O A..D
    // Each phase of the blink (shown, hidden) lasts this many tenths of a second, 0..100; 0 steady.
    void setCursorBlinkTenths(int tenths) override;
    void setServerEchoes(bool echoes) override;

    // For the painter's readers (tests, accessibility): the model, settled, and what is shown of it.
    const VtModel &model() const { return *m_model.settled(); }
    const VtView &view() const { return m_view; }
    int scrollOffset() const { return m_view.scrollOffset; }
    // Scrolls the view back by `lines` (negative: forward), within the scrollback.
    void scrollView(int lines);
    // The text of the rows shown as a screen reader reads them, joined with "\n", each trimmed
    // on the right; a row holding a marked prompt breaks into two lines after the prompt.
    QString visibleText() const;
    QString viewRowText(int row) const;
    // viewRowText() with the break after a marked prompt, if the row holds one: the prompt
    // (trimmed), "\n", then what follows it without the blanks between.
    QString accessibleRowText(int row) const;
    // An offset in viewRowText(row) as it falls in accessibleRowText(row), and back; blanks
    // between the prompt and what follows fall on the start of the second line.
    int toAccessibleOffset(int row, int offset) const;
    int fromAccessibleOffset(int row, int offset) const;
    // The selected text, rows joined with "\n"; empty when nothing is selected.
    QString selectedText() const;
    // Selects view cells from (startRow, startCol) up to, not including, (endRow, endCol).
    void selectCells(int startRow, int startCol, int endRow, int endCol);
    void clearSelection();
    // The selection in view cells, start before end; false when nothing is selected. Rows may lie
    // outside the view when the selection reaches past it.
    bool selectionRange(int *startRow, int *startCol, int *endRow, int *endCol) const;
    void copySelection();
    // The context menu: Copy (enabled with a selection) and Paste. The caller owns it.
    QMenu *createContextMenu();
    // The line typed but not yet sent while echoing locally.
    QString pendingLine() const { return m_editor.line(); }
    // The lines sent while echoing locally, oldest first, for Up and Down to recall.
    QStringList lineHistory() const { return m_editor.history(); }
    // Paints now what is waiting for the timers (the timers then have nothing left).
    void flushPending();
    // Changes wait for the paint timer.
    bool paintPending() const { return m_paintTimer.isActive(); }
    // The blink timer runs: the cursor is shown in the focused terminal of the active window, and
    // a key or the focus came less than ten seconds ago.
    bool cursorBlinking() const { return m_blinkTimer.isActive(); }
    // Columns() x Rows() cells.
    QSize sizeHint() const override;

signals:
    // The visual bell rang (bell mode 0) or the audible one (mode 1).
    void bellRang();

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    // None while the terminal draws its own X window.
    QPaintEngine *paintEngine() const override;
    void keyPressEvent(QKeyEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void inputMethodEvent(QInputMethodEvent *event) override;
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;
    bool focusNextPrevChild(bool next) override;

private:
    void applyFont();
    void applyScrollbackLimit();
    void afterModelChange();
    void returnToBottom();
    void postWriterResults();
    void scheduleRepaint();
    void takeModelDamage();
    void repaintDamage();
    void noteScroll(long long shift);
    void scrollPixels(int rows);
    void updateRows(int top, int bottom);
    // Marks part of the widget to be painted again (all of it when empty).
    void invalidate(const QRect &rect = QRect());
    // The rows a paint of `rect` draws, copied from the model into m_paintLines.
    struct PaintRows {
        int top = 0;
        int bottom = 0;
        int gridBottom = 0; // pixels
        bool reverseVideo = false;
    };
    PaintRows loadPaintRows(const QRect &rect);
    // Draws the loaded rows [from, to) at their places in the widget.
    void drawPaintRows(QPainter &p, const PaintRows &rows, int from, int to);
    // Fills what lies below the grid between y0 and y1.
    void fillBelowGrid(QPainter &p, const PaintRows &rows, int y0, int y1);
    void paintToXWindow(const QRect &rect);
    void paintXWindowNow();
    void paintDue(); // the paint timer's work
    // The rows `rect` touches show pixels we cannot vouch for: they are sent whole next time.
    void forgetXPixels(const QRect &rect);
    int inkedWidth(const VtViewRow &line, int row) const;
    void announceNewText();
    // Scrolls the view as the player asked (paging keys, wheel) and tells assistive technology.
    void pageView(int lines);
    void announceView(const QString &before);
    void sendTyped(const QByteArray &bytes);
    void echoLocally(const QByteArray &bytes);
    // Plain cursor keys, Delete, Up and Down edit the line while it is echoed locally.
    bool editLine(const VtKeyAction &action);
    void handleKey(const VtKeyAction &action);
    void paste();
    void ringBell();
    void syncCursor();
    void updateBlink();
    void restartBlink();
    QPoint cellAt(const QPoint &pos) const;
    long long viewTop() const; // absolute line of view row 0

    VtSharedModel m_model;
    // On X11 the terminal is its own X window and sends its pixels itself; null elsewhere (and
    // with TESSALY_VT_BACKING_STORE=1), where Qt's backing store paints it. What waits to be
    // painted is kept here too, since a scroll moves it with the pixels.
    std::unique_ptr<VtXWindow> m_xwindow;
    QRegion m_xDirty;
    std::vector<std::uint32_t> m_strip; // a few rows of a paint, before they are sent
    // For each screen row, how far from the left the window's pixels may differ from the blank
    // background; INT_MAX where they are not known.
    std::vector<int> m_xInked;

    std::atomic<bool> m_resultsPosted { false }; // the writer's news is on its way to the GUI thread
    VtPainter m_painter;
    VtView m_view;
    QTimer m_paintTimer; // runs while changes wait to be painted
    QElapsedTimer m_sincePaint; // since the last paint was asked for
    QTimer m_blinkTimer;
    QTimer m_flashTimer;
    int m_capMs = 40;

    QString m_fontName = QStringLiteral("VT220_ascii");
    double m_fontPoints = 12;
    bool m_fontBold = false;
    int m_lineSpacingPx = 0;
    int m_scrollbackPages = 100;
    bool m_cursorOption = true;
    int m_blinkTenths = 0;
    bool m_blinkOn = true;
    bool m_hostShowsCursor = true; // as the model said at the last paint
    QElapsedTimer m_sinceBlinkStart; // since the last key or focus
    int m_bellMode = 0;
    bool m_serverEchoes = false;

    // Output of the model while a key is being translated goes to m_keyBytes; all other output
    // (answers to the host's queries) to m_answers, raised as AnswerData once the write has returned.
    bool m_translatingKey = false;
    QByteArray m_keyBytes;
    QByteArray m_answers;
    VtLineEditor m_editor;

    // Selection in absolute lines (0 the oldest scrollback line), moved as lines scroll.
    bool m_selecting = false;
    bool m_hasSelection = false;
    long long m_selAnchorLine = 0, m_selEndLine = 0;
    int m_selAnchorCol = 0, m_selEndCol = 0;

    std::size_t m_lastScrollback = 0;
    std::optional<VtDamage> m_pending; // damage taken but not yet painted
    std::vector<VtViewRow> m_paintLines; // the rows a paint draws, copied from the model
    int m_lastScrolled = 0; // rows the screen scrolled in the last damage taken
    bool m_pixelsAhead = false; // a paint drew rows the pending damage has yet to scroll
    int m_paintedCursorRow = 0;
    QStringList m_announced; // the rows last announced to assistive technology
    // Prompts the world marked: the absolute line, and the row's text up to the prompt's end
    // (trimmed), which must still be there for the mark to hold. The newest few are kept.
    struct PromptMark {
        long long line;
        QString text;
    };
    std::deque<PromptMark> m_prompts;
    // Where the prompt on view row `row` ends in its text, and the blanks after it; false when
    // the row holds no marked prompt (or no longer starts with it).
    bool promptBreak(int row, int *at, int *gap) const;
    bool m_bellPending = false;
    int m_wheelEighths = 0; // wheel movement not yet worth a line
};
