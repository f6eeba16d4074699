#include <QApplication>

#include <cstdio>
#include <cstdlib>

#include "app/DesktopParts.h"
#include "components/ui/QtUi.h"

namespace {

// Qt's own message for a missing display ends in an abort that suggests reinstalling; a player
// started from a text console or an ssh session without X forwarding deserves the real reason.
bool hasDisplay()
{
    const auto set = [](const char *name) {
        const char *value = std::getenv(name);
        return value && *value;
    };
    return set("DISPLAY") || set("WAYLAND_DISPLAY") || set("QT_QPA_PLATFORM");
}

} // namespace

int main(int argc, char **argv)
{
    if (!hasDisplay()) {
        std::fputs("tessaly: needs a graphical desktop session, and neither DISPLAY nor WAYLAND_DISPLAY is "
                   "set.\nStart it from a terminal in your desktop (or over ssh -X).\n",
            stderr);
        return 1;
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tessaly"));
    QApplication::setApplicationVersion(QStringLiteral(TESSALY_VERSION));

    QtPrompts prompts;
    QtEventPump pump;
    QtMousePointer pointer;
    frmMain window(desktopParts(prompts, pump, pointer));
    // Maximised, so the terminal window, sized for the screen, fits the document area.
    window.showMaximized();
    return app.exec();
}
