#include "VtPainter.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include <QGlyphRun>
#include <QPainter>

#include "components/vt/VtFont.h"
#include "components/vt/VtText.h"

namespace {

constexpr std::uint8_t kFontAttrs = VtAttr::Bold | VtAttr::Italic;
constexpr std::uint8_t kDrawnAttrs = VtAttr::Bold | VtAttr::Italic | VtAttr::Underline | VtAttr::Strike;

// The classic PC text colours, which is what MUD artwork is usually drawn for, with the dark
// ones lightened until each reads on the black screen (a contrast of at least 4.5 to 1): the
// PC's dark blue, red, magenta and grey are hard to make out on black.
constexpr QRgb kBasic[16] = {
    0x000000, 0xe03c3c, 0x00aa00, 0xc06a10, 0x4b6bff, 0xcc44cc, 0x00aaaa, 0xaaaaaa, //
    0x767676, 0xff5555, 0x55ff55, 0xffff55, 0x8c8cff, 0xff55ff, 0x55ffff, 0xffffff, //
};

// Light box-drawing characters, as the DEC line-drawing set gives them: drawn as lines through the
// whole cell so frames join up whatever the font's glyphs and the line spacing.
enum : std::uint8_t { Up = 1, Down = 2, Left = 4, Right = 8 };
std::uint8_t boxArms(char32_t ch)
{
    switch (ch) {
    case U'\u2500':
        return Left | Right;
    case U'\u2502':
        return Up | Down;
    case U'\u250c':
        return Right | Down;
    case U'\u2510':
        return Left | Down;
    case U'\u2514':
        return Up | Right;
    case U'\u2518':
        return Up | Left;
    case U'\u251c':
        return Up | Down | Right;
    case U'\u2524':
        return Up | Down | Left;
    case U'\u252c':
        return Left | Right | Down;
    case U'\u2534':
        return Left | Right | Up;
    case U'\u253c':
        return Up | Down | Left | Right;
    default:
        return 0;
    }
}

bool before(int rowA, int colA, int rowB, int colB) { return rowA < rowB || (rowA == rowB && colA < colB); }

bool inSelection(const VtView &v, int row, int col)
{
    return !before(row, col, v.selStartRow, v.selStartCol) && before(row, col, v.selEndRow, v.selEndCol);
}

void appendChar(QString &text, char32_t ch)
{
    if (ch < 0x10000 && !VtText::isCluster(ch))
        text.append(QChar(static_cast<char16_t>(ch)));
    else
        VtText::append(text, ch);
}

QColor mixed(const QColor &a, const QColor &b)
{
    return QColor((a.red() + b.red()) / 2, (a.green() + b.green()) / 2, (a.blue() + b.blue()) / 2);
}

} // namespace

struct VtPainter::Run {
    int col = 0;
    int cells = 0;
    QString text;
    QColor fg, bg;
    std::uint8_t attrs = 0;
    bool single = false; // a wide or non-ASCII glyph, placed on its own cell
};

VtViewRow VtViewRow::of(const VtModel &model, int scrollOffset, int viewRow)
{
    VtViewRow r;
    r.load(model, scrollOffset, viewRow);
    return r;
}

void VtViewRow::load(const VtModel &model, int scrollOffset, int viewRow)
{
    const long long sb = static_cast<long long>(model.scrollbackCount());
    const long long index = sb - scrollOffset + viewRow;
    if (index < 0) {
        cells.clear();
    } else if (index < sb) {
        model.copyScrollbackLine(static_cast<std::size_t>(index), cells);
    } else {
        const VtRow &row = model.screenRow(static_cast<int>(index - sb));
        cells.assign(row.begin(), row.end());
    }
}

QString VtViewRow::text() const { return VtModel::textOf(cells); }

void VtPainter::setFont(const QFont &font, const QPaintDevice *device, int lineSpacingPx)
{
    const VtFont::Cell cell = VtFont::measure(font, device);
    m_spacing = std::max(0, lineSpacingPx);
    m_cellWidth = cell.widthPx;
    m_cellHeight = cell.heightPx + m_spacing;
    m_ascent = cell.ascentPx;
    for (int i = 0; i < 4; ++i) {
        QFont f = font;
        if (i & 1)
            f.setBold(true);
        f.setItalic((i & 2) != 0);
        m_fonts[i] = VtFont::onGrid(f, m_cellWidth, device);
        m_metrics[i] = QFontMetrics(m_fonts[i], device);
        m_raw[i] = QRawFont::fromFont(m_fonts[i]);
        QChar ascii[0x7f - 0x20];
        for (int c = 0x20; c < 0x7f; ++c)
            ascii[c - 0x20] = QChar(c);
        int found = 0x7f - 0x20;
        if (!m_raw[i].isValid() || !m_raw[i].glyphIndexesForChars(ascii, found, m_asciiGlyphs[i], &found))
            std::fill(std::begin(m_asciiGlyphs[i]), std::end(m_asciiGlyphs[i]), 0);
        m_fallbacks[i] = VtFont::fallbackFor(f, m_cellWidth, cell.heightPx, device);
        m_fallbackMetrics[i] = QFontMetricsF(m_fallbacks[i], device);
    }
}

int VtPainter::fallbackIndex(std::uint8_t attrs) const
{
    return ((attrs & VtAttr::Bold) ? 1 : 0) | ((attrs & VtAttr::Italic) ? 2 : 0);
}

const QFont &VtPainter::glyphFont(char32_t ch, std::uint8_t attrs) const
{
    const int i = fallbackIndex(attrs);
    const char32_t base = VtText::base(ch);
    if (base < 0x80 || m_metrics[i].inFontUcs4(static_cast<uint>(base)))
        return m_fonts[i];
    return m_fallbacks[i];
}

const QFont &VtPainter::fontFor(std::uint8_t attrs) const
{
    return m_fonts[((attrs & VtAttr::Bold) ? 1 : 0) | ((attrs & VtAttr::Italic) ? 2 : 0)];
}

QRgb VtPainter::paletteRgb(int index)
{
    if (index < 0 || index > 255)
        return kBasic[7];
    if (index < 16)
        return kBasic[index];
    if (index < 232) {
        static constexpr int kLevels[6] = { 0, 95, 135, 175, 215, 255 };
        const int i = index - 16;
        return qRgb(kLevels[i / 36], kLevels[(i / 6) % 6], kLevels[i % 6]);
    }
    const int grey = 8 + 10 * (index - 232);
    return qRgb(grey, grey, grey);
}

QColor VtPainter::resolve(const VtColor &c, bool foreground, bool bold, bool screenReversed) const
{
    switch (c.kind) {
    case VtColor::Kind::Indexed:
        return QColor(paletteRgb(c.index));
    case VtColor::Kind::Rgb:
        return QColor(c.r, c.g, c.b);
    case VtColor::Kind::Default:
        break;
    }
    if (foreground != screenReversed)
        return bold && m_bold.isValid() && !screenReversed ? m_bold : m_fore;
    return m_back;
}

void VtPainter::paint(QPainter &p, const VtViewRow *lines, int topRow, int count, bool reverseVideo,
    const VtView &view, int widthPx) const
{
    const bool screenReversed = reverseVideo != view.inverted;
    const QColor blank = screenReversed ? m_fore : m_back;
    for (int i = 0; i < count; ++i) {
        const int row = topRow + i;
        paintRow(p, lines[i], screenReversed, view, row);
        const int usedPx = lines[i].size() * m_cellWidth;
        if (usedPx < widthPx)
            p.fillRect(usedPx, row * m_cellHeight, widthPx - usedPx, m_cellHeight, blank);
    }
    if (view.cursorShown && view.cursorRow >= topRow && view.cursorRow < topRow + count)
        drawCursor(p, view);
}

void VtPainter::paintRow(
    QPainter &p, const VtViewRow &line, bool screenReversed, const VtView &view, int row) const
{
    const bool blockCursorRow
        = view.cursorShown && !view.cursorHollow && view.cursorStyle == 0 && view.cursorRow == row;
    const int y = row * m_cellHeight;
    const int n = line.size();
    Run run;
    auto flush = [&] {
        if (run.cells)
            drawRun(p, run, y);
        run = Run();
    };
    for (int col = 0; col < n; ++col) {
        const VtCell &c = line.at(col);
        if (c.ch == VtCell::WideRight)
            continue; // covered by its left half
        const int width = (c.width == 2 && col + 1 < n) ? 2 : 1;
        const bool bold = (c.attrs & VtAttr::Bold) != 0;
        QColor fg = resolve(c.fg, true, bold, screenReversed);
        QColor bg = resolve(c.bg, false, false, screenReversed);
        const bool reversed = (c.attrs & VtAttr::Reverse) != 0;
        const bool cursorHere = blockCursorRow && view.cursorCol == col;
        const bool reverse = (reversed != inSelection(view, row, col)) != cursorHere;
        if (reverse)
            std::swap(fg, bg);
        if (c.attrs & VtAttr::Faint)
            fg = mixed(fg, bg);
        const bool concealed = (c.attrs & VtAttr::Conceal) != 0;
        if (concealed)
            fg = bg;
        const char32_t ch = c.ch ? c.ch : U' ';
        const bool simple = width == 1 && ch >= 0x20 && ch < 0x7f;
        const std::uint8_t attrs = concealed ? 0 : c.attrs & kDrawnAttrs;
        if (!(simple && run.cells && !run.single && fg == run.fg && bg == run.bg && attrs == run.attrs)) {
            flush();
            run.col = col;
            run.fg = fg;
            run.bg = bg;
            run.attrs = attrs;
            run.single = !simple;
        }
        appendChar(run.text, ch);
        run.cells += width;
        if (run.single)
            flush();
    }
    flush();
}

void VtPainter::drawRun(QPainter &p, const Run &run, int y) const
{
    const int x = run.col * m_cellWidth;
    const int w = run.cells * m_cellWidth;
    p.fillRect(x, y, w, m_cellHeight, run.bg);
    const int baseline = y + m_spacing / 2 + m_ascent;
    const std::uint8_t arms = run.single && run.text.size() == 1 ? boxArms(run.text.at(0).unicode()) : 0;
    if (arms) {
        const int thick = std::max(1, m_cellWidth / 8);
        const int cx = x + (m_cellWidth - thick) / 2;
        const int cy = y + (m_cellHeight - thick) / 2;
        if (arms & Left)
            p.fillRect(x, cy, cx - x + thick, thick, run.fg);
        if (arms & Right)
            p.fillRect(cx, cy, x + m_cellWidth - cx, thick, run.fg);
        if (arms & Up)
            p.fillRect(cx, y, thick, cy - y + thick, run.fg);
        if (arms & Down)
            p.fillRect(cx, cy, thick, y + m_cellHeight - cy, run.fg);
    } else if (run.single && !run.text.isEmpty() && !run.text.trimmed().isEmpty()) {
        const char32_t first = run.text.at(0).isHighSurrogate() && run.text.size() > 1
            ? QChar::surrogateToUcs4(run.text.at(0), run.text.at(1))
            : run.text.at(0).unicode();
        const QFont &font = glyphFont(first, run.attrs);
        if (&font == &fontFor(run.attrs & kFontAttrs)) {
            p.setFont(font);
            p.setPen(run.fg);
            p.drawText(QPointF(x, baseline), run.text);
        } else {
            // A glyph the terminal's font lacks: drawn from the stand-in font sized to the cell,
            // centred in it and kept inside it, so the grid stays as it is.
            const int fallback = fallbackIndex(run.attrs);
            const QFontMetricsF &fm = m_fallbackMetrics[fallback];
            const qreal advance = fm.horizontalAdvance(run.text);
            const qreal left = x + std::max<qreal>(0, (w - advance) / 2);
            const qreal top = y + m_spacing / 2.0 + (m_cellHeight - m_spacing - fm.height()) / 2;
            p.save();
            p.setClipRect(x, y, w, m_cellHeight);
            p.setFont(font);
            p.setPen(run.fg);
            p.drawText(QPointF(left, top + fm.ascent()), run.text);
            p.restore();
        }
    } else if (!run.text.trimmed().isEmpty() && !drawPlain(p, run, x, baseline)) {
        p.setFont(fontFor(run.attrs & kFontAttrs));
        p.setPen(run.fg);
        p.drawText(QPointF(x, baseline), run.text);
    }
    if (run.attrs & VtAttr::Underline)
        p.fillRect(x, std::min(baseline + 1, y + m_cellHeight - 1), w, 1, run.fg);
    if (run.attrs & VtAttr::Strike)
        p.fillRect(x, baseline - m_ascent / 3, w, 1, run.fg);
}

// A run of printable ASCII, each character on its own cell. False when the font lacks one of them
// (drawn through the font's fallbacks then).
bool VtPainter::drawPlain(QPainter &p, const Run &run, int x, int baseline) const
{
    const int f = fallbackIndex(run.attrs);
    m_runGlyphs.clear();
    m_runPositions.clear();
    for (int i = 0; i < run.text.size(); ++i) {
        const char16_t c = run.text.at(i).unicode();
        if (c == u' ')
            continue;
        const quint32 glyph = c > 0x20 && c < 0x7f ? m_asciiGlyphs[f][c - 0x20] : 0;
        if (glyph == 0)
            return false;
        m_runGlyphs.push_back(glyph);
        m_runPositions.emplace_back(i * m_cellWidth, 0);
    }
    QGlyphRun glyphs;
    glyphs.setRawFont(m_raw[f]);
    glyphs.setRawData(m_runGlyphs.data(), m_runPositions.data(), static_cast<int>(m_runGlyphs.size()));
    p.setPen(run.fg);
    p.drawGlyphRun(QPointF(x, baseline), glyphs);
    return true;
}

void VtPainter::drawCursor(QPainter &p, const VtView &view) const
{
    const QRect cell(view.cursorCol * m_cellWidth, view.cursorRow * m_cellHeight, m_cellWidth, m_cellHeight);
    const QColor colour = m_fore;
    if (view.cursorHollow) {
        p.setPen(colour);
        p.setBrush(Qt::NoBrush);
        p.drawRect(cell.adjusted(0, 0, -1, -1));
    } else if (view.cursorStyle == 1) {
        p.fillRect(cell.left(), cell.bottom() - 1, cell.width(), 2, colour);
    } else if (view.cursorStyle == 2) {
        p.fillRect(cell.left(), cell.top(), 2, cell.height(), colour);
    }
}
