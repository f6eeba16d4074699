#pragma once

#include <QColor>
#include <QFont>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QPointF>
#include <QRawFont>

#include <vector>

#include "components/vt/VtModel.h"

class QPainter;
class QPaintDevice;

// What the widget shows beside the model's cells. Rows are view rows: 0 is the top of what is
// shown, which is the top of the screen unless the view is scrolled back.
struct VtView {
    int scrollOffset = 0; // lines scrolled back, 0..scrollbackCount()
    // Selected cells from (startRow, startCol) up to, not including, (endRow, endCol), in view rows;
    // empty when equal. Rows may lie outside the view.
    int selStartRow = 0, selStartCol = 0, selEndRow = 0, selEndCol = 0;
    bool cursorShown = false;
    int cursorRow = 0, cursorCol = 0;
    int cursorStyle = 0; // 0 block, 1 underline, 2 bar
    bool cursorHollow = false; // the widget has no focus
    bool inverted = false; // the visual bell
};

// One row of what is shown, copied from the model: a screen row or a decoded scrollback line.
struct VtViewRow {
    VtRow cells; // empty above the oldest line kept
    int size() const { return static_cast<int>(cells.size()); }
    const VtCell &at(int col) const { return cells[static_cast<std::size_t>(col)]; } // col < size()
    static VtViewRow of(const VtModel &model, int scrollOffset, int viewRow);
    // The same into this row, whose storage is reused.
    void load(const VtModel &model, int scrollOffset, int viewRow);
    QString text() const; // wide right halves skipped, trailing blanks trimmed
};

// Paints rows of the model with a QPainter; keeps only fonts, cell geometry and colours.
class VtPainter {
public:
    // `device` gives the resolution the glyphs are measured for (the widget).
    void setFont(const QFont &font, const QPaintDevice *device, int lineSpacingPx);
    int cellWidthPx() const { return m_cellWidth; }
    int cellHeightPx() const { return m_cellHeight; }

    void setForeColor(const QColor &c) { m_fore = c; }
    void setBackColor(const QColor &c) { m_back = c; }
    // Bold text in the default colour; invalid: the normal text colour.
    void setBoldColor(const QColor &c) { m_bold = c; }
    QColor foreColor() const { return m_fore; }
    QColor backColor() const { return m_back; }
    QColor boldColor() const { return m_bold; }

    // Paints `count` view rows from `topRow`, `lines[i]` being row `topRow + i` (taken from the
    // model beforehand) and `reverseVideo` the model's; what lies right of the rows' cells is
    // filled with the background.
    void paint(QPainter &p, const VtViewRow *lines, int topRow, int count, bool reverseVideo,
        const VtView &view, int widthPx) const;

    // The colour of a cell colour as drawn; `foreground` picks which default applies.
    QColor resolve(const VtColor &c, bool foreground, bool bold, bool screenReversed) const;
    // The 256-colour palette: 16 basic colours, a 6x6x6 cube, 24 greys.
    static QRgb paletteRgb(int index);
    // The font a cell's character is drawn with: the terminal's font, or where that lacks the
    // glyph, a stand-in sized to fit the cell.
    const QFont &glyphFont(char32_t ch, std::uint8_t attrs) const;

private:
    struct Run;
    void paintRow(QPainter &p, const VtViewRow &line, bool screenReversed, const VtView &view, int row) const;
    void drawRun(QPainter &p, const Run &run, int y) const;
    bool drawPlain(QPainter &p, const Run &run, int x, int baseline) const;
    void drawCursor(QPainter &p, const VtView &view) const;
    const QFont &fontFor(std::uint8_t attrs) const;
    int fallbackIndex(std::uint8_t attrs) const;

    QFont m_fonts[4]; // normal, bold, italic, bold italic
    QFontMetrics m_metrics[4] { QFontMetrics(QFont()), QFontMetrics(QFont()), QFontMetrics(QFont()),
        QFontMetrics(QFont()) };
    // The glyphs of printable ASCII in each of m_fonts, looked up once: plain text is then placed
    // on the grid as it is, instead of being shaped again at every paint (most of a row's cost).
    QRawFont m_raw[4];
    quint32 m_asciiGlyphs[4][0x7f - 0x20] = {};
    mutable std::vector<quint32> m_runGlyphs;
    mutable std::vector<QPointF> m_runPositions;
    QFont m_fallbacks[4];
    QFontMetricsF m_fallbackMetrics[4] { QFontMetricsF(QFont()), QFontMetricsF(QFont()),
        QFontMetricsF(QFont()), QFontMetricsF(QFont()) };
    int m_cellWidth = 8;
    int m_cellHeight = 16;
    int m_ascent = 12;
    int m_spacing = 0;
    QColor m_fore { 192, 192, 192 };
    QColor m_back { Qt::black };
    QColor m_bold;
};
