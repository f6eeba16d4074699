#include "FakeTerminal.h"

namespace {
QString onOff(bool on) { return on ? QStringLiteral("true") : QStringLiteral("false"); }
QString colour(const QColor &c)
{
    return QStringLiteral("%1,%2,%3").arg(c.red()).arg(c.green()).arg(c.blue());
}
QString number(double v) { return QString::number(v, 'g', 12); }
} // namespace

void FakeTerminal::setColumns(int columns)
{
    const bool changed = m_columns != columns;
    m_columns = columns;
    record(QStringLiteral("Columns=%1").arg(columns));
    if (changed)
        emit sizeChanged(Columns(), Rows());
}
void FakeTerminal::setRows(int rows)
{
    const bool changed = m_rows != rows;
    m_rows = rows;
    record(QStringLiteral("Rows=%1").arg(rows));
    if (changed)
        emit sizeChanged(Columns(), Rows());
}
void FakeTerminal::setTabStops(const QString &columns)
{
    m_tabStops = columns;
    record(QStringLiteral("TabStops=") + columns);
}
void FakeTerminal::setFontName(const QString &name)
{
    m_fontName = name;
    record(QStringLiteral("FontName=") + name);
}
void FakeTerminal::setFontBold(bool bold)
{
    m_fontBold = bold;
    record(QStringLiteral("FontBold=") + onOff(bold));
}
void FakeTerminal::setFontSize(double points)
{
    m_fontSize = points;
    record(QStringLiteral("FontSize=") + number(points));
}
void FakeTerminal::setBackColor(const QColor &c)
{
    m_back = c;
    record(QStringLiteral("BackColor=") + colour(c));
}
void FakeTerminal::setForeColor(const QColor &c)
{
    m_fore = c;
    record(QStringLiteral("ForeColor=") + colour(c));
}
void FakeTerminal::setWidthTwips(double width)
{
    m_width = width;
    record(QStringLiteral("Width=") + number(width));
}
void FakeTerminal::setHeightTwips(double height)
{
    m_height = height;
    record(QStringLiteral("Height=") + number(height));
}
void FakeTerminal::moveTwips(double left, double top, double width, double height)
{
    m_left = left;
    m_top = top;
    m_width = width;
    m_height = height;
    record(QStringLiteral("Move=%1,%2,%3,%4").arg(number(left), number(top), number(width), number(height)));
}
void FakeTerminal::WriteText(QString &text)
{
    written << text;
    record(QStringLiteral("WriteText=") + text);
}
void FakeTerminal::ClearScreen() { record(QStringLiteral("ClearScreen")); }
void FakeTerminal::markPrompt() { record(QStringLiteral("markPrompt")); }
void FakeTerminal::setAnswerback(const QString &text) { record(QStringLiteral("Answerback=") + text); }
void FakeTerminal::setNewLineMode(bool on) { record(QStringLiteral("NewLineMode=") + onOff(on)); }
void FakeTerminal::setReverseVideo(bool on) { record(QStringLiteral("ReverseVideo=") + onOff(on)); }
void FakeTerminal::setAutoWrap(bool on) { record(QStringLiteral("AutoWrap=") + onOff(on)); }
void FakeTerminal::setCursorVisible(bool on) { record(QStringLiteral("CursorVisible=") + onOff(on)); }
void FakeTerminal::setRepaintCapMs(int ms) { record(QStringLiteral("RepaintCapMs=%1").arg(ms)); }
void FakeTerminal::setBoldColor(const QColor &c) { record(QStringLiteral("BoldColor=") + colour(c)); }
void FakeTerminal::setScrollbackPages(int pages) { record(QStringLiteral("ScrollbackPages=%1").arg(pages)); }
void FakeTerminal::setCursorStyle(int style) { record(QStringLiteral("CursorStyle=%1").arg(style)); }
void FakeTerminal::setBellMode(int mode) { record(QStringLiteral("BellMode=%1").arg(mode)); }
void FakeTerminal::setLineSpacingPx(int px) { record(QStringLiteral("LineSpacingPx=%1").arg(px)); }
void FakeTerminal::setApplicationKeypad(bool on) { record(QStringLiteral("ApplicationKeypad=") + onOff(on)); }
void FakeTerminal::setApplicationCursorKeys(bool on)
{
    record(QStringLiteral("ApplicationCursorKeys=") + onOff(on));
}
void FakeTerminal::setCursorBlinkTenths(int tenths)
{
    record(QStringLiteral("CursorBlinkTenths=%1").arg(tenths));
}
void FakeTerminal::setServerEchoes(bool echoes)
{
    serverEchoes = echoes;
    record(QStringLiteral("ServerEchoes=") + onOff(echoes));
}
void FakeTerminal::type(const QString &text)
{
    QString copy = text;
    emit TypedData(copy);
}

void FakeTerminal::answer(const QString &text)
{
    QString copy = text;
    emit AnswerData(copy);
}
