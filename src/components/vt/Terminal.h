#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

// The terminal emulator control of the terminal window: a VT320-style screen that shows what the
// host sends and reports what the user types. Geometry is in twips (1/1440 inch) of the parent's
// client area, converted with the shared twips helper; cell sizes are in pixels.
class Terminal : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;

    // 80 or 132; anything else is taken as 132.
    virtual void setColumns(int columns) = 0;
    virtual int Columns() const = 0;
    // Rows of the screen, 1 or more.
    virtual void setRows(int rows) = 0;
    virtual int Rows() const = 0;
    // Pixels of one character cell for the font actually drawn.
    virtual int CellWidth() const = 0;
    virtual int CellHeight() const = 0;
    // Comma-separated 1-based column numbers; they replace every tab stop.
    virtual void setTabStops(const QString &columns) = 0;
    virtual QString TabStops() const = 0;

    // Set one after another; the cell size follows each. A missing font is drawn with its stand-in.
    virtual void setFontName(const QString &name) = 0;
    virtual void setFontBold(bool bold) = 0;
    virtual void setFontSize(double points) = 0;
    virtual QString fontName() const = 0;
    virtual double fontSize() const = 0;
    virtual bool fontBold() const = 0;

    // Screen background and normal text colour.
    virtual void setBackColor(const QColor &colour) = 0;
    virtual void setForeColor(const QColor &colour) = 0;
    virtual QColor BackColor() const = 0;
    virtual QColor ForeColor() const = 0;

    virtual double leftTwips() const = 0;
    virtual double topTwips() const = 0;
    virtual double widthTwips() const = 0;
    virtual double heightTwips() const = 0;
    virtual void setWidthTwips(double width) = 0;
    virtual void setHeightTwips(double height) = 0;
    virtual void moveTwips(double left, double top, double width, double height) = 0;

    // Shows `text` at the cursor, acting on its control sequences. Never paints synchronously.
    virtual void WriteText(QString &text) = 0;
    // Empties the screen and homes the cursor.
    virtual void ClearScreen() = 0;
    // The text written so far ends with a prompt that the world marked as such: the screen
    // reader is given the prompt as a line of its own, apart from what follows it on its row.
    virtual void markPrompt() = 0;

    // Set once while the terminal window loads, in this order of declaration.
    virtual void setAnswerback(const QString &text) = 0;  // sent in reply to ENQ; empty sends nothing
    virtual void setNewLineMode(bool on) = 0;              // LF also returns the carriage
    virtual void setReverseVideo(bool on) = 0;             // whole screen in reverse video
    virtual void setAutoWrap(bool on) = 0;                 // text wraps at the right margin
    virtual void setCursorVisible(bool on) = 0;            // the cursor is drawn
    virtual void setRepaintCapMs(int ms) = 0;              // longest a change waits to be painted
    virtual void setBoldColor(const QColor &colour) = 0;   // bold text in the default colour
    virtual void setScrollbackPages(int pages) = 0;        // scrollback kept, in screens
    virtual void setCursorStyle(int style) = 0;            // 0 block, 1 underline, 2 bar
    virtual void setBellMode(int mode) = 0;                // 0 flash, 1 beep, 2 ignore
    virtual void setLineSpacingPx(int px) = 0;             // extra pixels between rows
    virtual void setApplicationKeypad(bool on) = 0;        // keypad sends application codes
    virtual void setApplicationCursorKeys(bool on) = 0;    // arrows send application codes
    virtual void setCursorBlinkTenths(int tenths) = 0;     // blink period in 0.1 s; 0 steady

    // While the server echoes, keys go out as typed and are not shown; otherwise the terminal
    // echoes locally and sends a line at a time on Enter.
    virtual void setServerEchoes(bool echoes) = 0;

signals:
    // What the user typed, ready to send.
    void TypedData(QString &text);
    // The terminal's own answer to a query of the host (cursor position, device attributes,
    // answerback), ready to send; it is never typed text.
    void AnswerData(QString &text);
    // Columns() or Rows() changed.
    void sizeChanged(int columns, int rows);
};
