#include "VtFont.h"

#include <algorithm>
#include <cmath>

#include <QFontDatabase>
#include <QFontMetrics>
#include <QFontMetricsF>

namespace {

struct StandIn {
    const char *name;
    const char *family;
};
// The names the terminal window asks for come from another platform; these draw them here.
constexpr StandIn kStandIns[] = {
    { "VT220_ascii", "Glass TTY VT220" },
    { "Lucida Console", "DejaVu Sans Mono" },
};

constexpr double kMinPoints = 1.0;
constexpr double kMaxPoints = 200.0;

QFontMetricsF metricsOn(const QFont &font, const QPaintDevice *device)
{
    return device ? QFontMetricsF(font, device) : QFontMetricsF(font);
}

} // namespace

namespace VtFont {

QString familyFor(const QString &name)
{
    if (!name.isEmpty() && QFontDatabase::hasFamily(name))
        return name;
    for (const auto &s : kStandIns) {
        const QString family = QString::fromLatin1(s.family);
        if (name.compare(QLatin1String(s.name), Qt::CaseInsensitive) == 0 && QFontDatabase::hasFamily(family))
            return family;
    }
    return QFontDatabase::systemFont(QFontDatabase::FixedFont).family();
}

QFont make(const QString &name, double points, bool bold)
{
    QFont font(familyFor(name));
    font.setStyleHint(QFont::TypeWriter, QFont::PreferDefault);
    font.setFixedPitch(true);
    font.setKerning(false);
    if (!std::isfinite(points) || points < kMinPoints)
        points = kMinPoints;
    font.setPointSizeF(std::min(points, kMaxPoints));
    font.setBold(bold);
    return font;
}

Cell measure(const QFont &font, const QPaintDevice *device)
{
    const QFontMetricsF fm = metricsOn(font, device);
    Cell cell;
    // Rounded up: a cell narrower than the glyphs would make neighbours overlap.
    cell.widthPx = std::max(1, static_cast<int>(std::ceil(fm.horizontalAdvance(QLatin1Char('W')) - 0.01)));
    cell.ascentPx = std::max(1, static_cast<int>(std::ceil(fm.ascent())));
    cell.heightPx = std::max(cell.ascentPx + 1, static_cast<int>(std::ceil(fm.ascent() + fm.descent())));
    return cell;
}

QFont fallbackFor(const QFont &font, int cellWidthPx, int cellHeightPx, const QPaintDevice *device)
{
    const QString dejaVu = QStringLiteral("DejaVu Sans Mono");
    QFont f(QFontDatabase::hasFamily(dejaVu) ? dejaVu
                                             : QFontDatabase::systemFont(QFontDatabase::FixedFont).family());
    f.setBold(font.bold());
    f.setItalic(font.italic());
    f.setKerning(false);
    for (int px = std::max(1, cellHeightPx); px > 1; --px) {
        f.setPixelSize(px);
        const QFontMetricsF fm = metricsOn(f, device);
        if (fm.height() <= cellHeightPx + 0.5 && fm.horizontalAdvance(QLatin1Char('W')) <= cellWidthPx + 0.5)
            return f;
    }
    f.setPixelSize(1);
    return f;
}

QFont onGrid(QFont font, int cellWidthPx, const QPaintDevice *device)
{
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0);
    const qreal advance = metricsOn(font, device).horizontalAdvance(QLatin1Char('W'));
    font.setLetterSpacing(QFont::AbsoluteSpacing, cellWidthPx - advance);
    return font;
}

} // namespace VtFont
