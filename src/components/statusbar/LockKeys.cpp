#include "LockKeys.h"

#include <QGuiApplication>
#include <QKeyEvent>

namespace {

bool isLockKey(const QKeyEvent &event)
{
    return event.key() == Qt::Key_CapsLock || event.key() == Qt::Key_NumLock;
}

} // namespace

// X11 headers last and only here: they define None, Bool and Status as macros.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace {

Display *qtDisplay()
{
    auto *x11 = qApp ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    // Under the offscreen platform the interface exists but has no display.
    return x11 ? x11->display() : nullptr;
}

// The modifier that Num Lock locks: Mod2 in every keymap in use, but the keymap says.
unsigned int numLockMask(Display *display)
{
    static const unsigned int mask = [display] {
        const unsigned int m = XkbKeysymToModifiers(display, XK_Num_Lock);
        return m ? m : static_cast<unsigned int>(Mod2Mask);
    }();
    return mask;
}

} // namespace

namespace LockKeys {

State read()
{
    State state;
    Display *display = qtDisplay();
    if (!display)
        return state;
    numLockMask(display);
    unsigned int indicators = 0;
    if (XkbGetIndicatorState(display, XkbUseCoreKbd, &indicators) != Success)
        return state;
    // Xkb's default map puts Caps Lock on indicator 0 and Num Lock on indicator 1.
    state.caps = indicators & 0x01u;
    state.num = indicators & 0x02u;
    state.known = true;
    return state;
}

std::optional<State> fromKeyEvent(const QKeyEvent &event)
{
    if (isLockKey(event))
        return std::nullopt;
    // A key event that did not come from the X server (synthesised, or another platform) has no
    // native scan code.
    Display *display = qtDisplay();
    if (!display || event.nativeScanCode() == 0)
        return std::nullopt;
    const unsigned int mods = event.nativeModifiers();
    State state;
    state.caps = mods & LockMask;
    state.num = mods & numLockMask(display);
    state.known = true;
    return state;
}

} // namespace LockKeys
