#include <QApplication>

#include <cstdio>

#include "app/DesktopParts.h"
#include "app/DisplayCheck.h"
#include "components/ui/QtUi.h"

int main(int argc, char **argv)
{
    if (const std::string reason = missingDisplayReason(); !reason.empty()) {
        std::fprintf(stderr, "%s\n", reason.c_str());
        return 1;
    }
    // The terminal draws its own native window; its ancestors must be native too, but their
    // siblings (menu bar, status bar, scroll bars) need not be.
    QApplication::setAttribute(Qt::AA_DontCreateNativeWidgetSiblings);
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
