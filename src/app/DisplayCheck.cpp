#include "DisplayCheck.h"

#include <cstdlib>

#include <X11/Xlib.h>

namespace {

const char *variable(const char *name)
{
    const char *value = std::getenv(name);
    return value && *value ? value : nullptr;
}

} // namespace

std::string missingDisplayReason()
{
    if (variable("QT_QPA_PLATFORM") || variable("WAYLAND_DISPLAY"))
        return {};
    const char *name = variable("DISPLAY");
    if (!name)
        return "Tessaly needs a graphical desktop session, and neither DISPLAY nor WAYLAND_DISPLAY is set.\n"
               "Start it from a terminal in your desktop (or over ssh -X).";
    // Qt would abort here with advice to reinstall; the real cause is an X server out of reach.
    if (Display *display = XOpenDisplay(name)) {
        XCloseDisplay(display);
        return {};
    }
    return std::string("Tessaly cannot reach the X display \"") + name
        + "\" (is the desktop session still running, and may this user use it?).";
}
