#include "Twips.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include "base/Rounding.h"

namespace {

constexpr double kTwipsPerInch = 1440.0;
// Used when no screen exists at all (a headless start before the platform has one).
constexpr double kFallbackDpi = 96.0;

double dpiOr(double dpi) { return dpi > 0 ? dpi : kFallbackDpi; }

} // namespace

namespace Twips {

double perPixelX(const QScreen *screen)
{
    return kTwipsPerInch / dpiOr(screen ? screen->logicalDotsPerInchX() : 0);
}

double perPixelY(const QScreen *screen)
{
    return kTwipsPerInch / dpiOr(screen ? screen->logicalDotsPerInchY() : 0);
}

const QScreen *screenOf(const QWidget *widget)
{
    if (widget && widget->screen())
        return widget->screen();
    return QGuiApplication::primaryScreen();
}

int toPixelsX(double twips, const QScreen *screen)
{
    return static_cast<int>(roundHalfEven(twips / perPixelX(screen)));
}

int toPixelsY(double twips, const QScreen *screen)
{
    return static_cast<int>(roundHalfEven(twips / perPixelY(screen)));
}

double fromPixelsX(int pixels, const QScreen *screen) { return pixels * perPixelX(screen); }

double fromPixelsY(int pixels, const QScreen *screen) { return pixels * perPixelY(screen); }

} // namespace Twips
