#pragma once

class QScreen;
class QWidget;

// Window geometry is kept in twips (1/1440 inch). Qt's geometry is in logical pixels, so the
// factor is 1440 over the screen's logical dots per inch, per direction (15 at 96 dpi).
namespace Twips {

double perPixelX(const QScreen *screen);
double perPixelY(const QScreen *screen);
// The screen the widget is on, or the primary screen before it is shown.
const QScreen *screenOf(const QWidget *widget);
// Twips to pixels, rounded half to even at the boundary to Qt.
int toPixelsX(double twips, const QScreen *screen);
int toPixelsY(double twips, const QScreen *screen);
double fromPixelsX(int pixels, const QScreen *screen);
double fromPixelsY(int pixels, const QScreen *screen);

} // namespace Twips
