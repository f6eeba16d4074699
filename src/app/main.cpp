#include <QApplication>

#include "app/DesktopParts.h"
#include "components/ui/QtUi.h"

int main(int argc, char **argv)
{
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
