#pragma once

#include <QStringList>

#include "components/vt/Terminal.h"

// Logs every setting and call as "Name=value" lines in order, keeps what was written, and
// answers read-backs from what was set (or from values the test forces).
class FakeTerminal : public Terminal {
    Q_OBJECT
public:
    using Terminal::Terminal;

    void setColumns(int columns) override;
    int Columns() const override { return m_forcedColumns ? m_forcedColumns : m_columns; }
    void setRows(int rows) override;
    int Rows() const override { return m_rows; }
    int CellWidth() const override { return cellWidthPx; }
    int CellHeight() const override { return cellHeightPx; }
    void setTabStops(const QString &columns) override;
    QString TabStops() const override { return m_tabStops; }
    void setFontName(const QString &name) override;
    void setFontBold(bool bold) override;
    void setFontSize(double points) override;
    QString fontName() const override { return m_fontName; }
    double fontSize() const override { return m_fontSize; }
    bool fontBold() const override { return m_fontBold; }
    void setBackColor(const QColor &colour) override;
    void setForeColor(const QColor &colour) override;
    QColor BackColor() const override { return m_back; }
    QColor ForeColor() const override { return m_fore; }
    double leftTwips() const override { return m_left; }
    double topTwips() const override { return m_top; }
    double widthTwips() const override { return m_width; }
    double heightTwips() const override { return m_height; }
    void setWidthTwips(double width) override;
    void setHeightTwips(double height) override;
    void moveTwips(double left, double top, double width, double height) override;
    void WriteText(QString &text) override;
    void ClearScreen() override;
    void markPrompt() override;
    void setAnswerback(const QString &text) override;
    void setNewLineMode(bool on) override;
    void setReverseVideo(bool on) override;
    void setAutoWrap(bool on) override;
    void setCursorVisible(bool on) override;
    void setRepaintCapMs(int ms) override;
    void setBoldColor(const QColor &colour) override;
    void setScrollbackPages(int pages) override;
    void setCursorStyle(int style) override;
    void setBellMode(int mode) override;
    void setLineSpacingPx(int px) override;
    void setApplicationKeypad(bool on) override;
    void setApplicationCursorKeys(bool on) override;
    void setCursorBlinkTenths(int tenths) override;
    void setServerEchoes(bool echoes) override;

    // Raises TypedData as a user's typing would.
    void type(const QString &text);
    // Raises AnswerData as a query of the host would.
    void answer(const QString &text);

    QStringList log;
    QStringList written;
    int cellWidthPx = 10;
    int cellHeightPx = 20;
    // A read-back of Columns other than what was set (0: what was set).
    int m_forcedColumns = 0;
    bool serverEchoes = false;

private:
    void record(const QString &line) { log << line; }
    int m_columns = 80;
    int m_rows = 24;
    QString m_tabStops;
    QString m_fontName = QStringLiteral("VT220_ascii");
    double m_fontSize = 12;
    bool m_fontBold = false;
    QColor m_back;
    QColor m_fore;
    double m_left = 0, m_top = 0, m_width = 0, m_height = 0;
};
