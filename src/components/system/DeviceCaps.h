#pragma once

#include <QtGlobal>

class QScreen;
class QWidget;

// Device-context handles for our windows, and capability queries over Qt's screen metrics.
namespace display {

// A handle standing for `window`, to be handed out as the window's `hdc` property. The same
// window keeps the same handle for its lifetime; the handle dies with the window. 0 for null.
qint32 hdcFor(QWidget *window);

// The screen the window behind `hdc` is on at the moment of the call; null for 0, an unknown
// handle or a window that is gone.
QScreen *screenForHdc(qint32 hdc);

// The capability `index` (HORZRES, VERTRES, BITSPIXEL, LOGPIXELSX, LOGPIXELSY) of `screen`:
// sizes in device pixels, dots per inch as the effective figure (logical dots per inch times
// the device pixel ratio, rounded half to even: 120 on a 125 % desktop). 0 for a null screen or
// any other index.
qint32 screenCaps(const QScreen *screen, qint32 index);

// screenCaps of the screen behind `hdc`.
qint32 GetDeviceCaps(qint32 hdc, qint32 index);

} // namespace display
