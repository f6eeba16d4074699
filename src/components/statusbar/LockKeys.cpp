#include "LockKeys.h"

#include <QGuiApplication>

// X11 headers last and only here: they define None, Bool and Status as macros.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>

namespace {

Display *qtDisplay()
{
    auto *x11 = qApp ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    // Under the offscreen platform the interface exists but has no display.
    return x11 ? x11->display() : nullptr;
}

} // namespace

namespace LockKeys {

State read()
{
    State state;
    Display *display = qtDisplay();
    if (!display)
        return state;
    unsigned int indicators = 0;
    if (XkbGetIndicatorState(display, XkbUseCoreKbd, &indicators) != Success)
        return state;
    // Xkb's default map puts Caps Lock on indicator 0 and Num Lock on indicator 1.
    state.caps = indicators & 0x01u;
    state.num = indicators & 0x02u;
    state.known = true;
    return state;
}

} // namespace LockKeys
