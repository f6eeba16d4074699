#include <QApplication>

#include "about/frmAbout.h"
#include "app/frmMain.h"
#include "components/media/SdlMediaPlayer.h"
#include "components/telnet/LibTelnetSession.h"
#include "components/ui/QtUi.h"
#include "components/vt/VtWidget.h"
#include "display/clsScrRes.h"

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tessaly"));
    QApplication::setApplicationVersion(QStringLiteral(TESSALY_VERSION));

    QtPrompts prompts;
    QtEventPump pump;
    QtMousePointer pointer;
    frmMain::Parts parts;
    parts.telnet = new LibTelnetSession();
    parts.prompts = &prompts;
    parts.pump = &pump;
    parts.pointer = &pointer;
    parts.showAbout = [&prompts] { about::showAboutBox(prompts); };
    parts.terminalParts.makeTerminal = [](QWidget *parent) -> Terminal * { return new VtWidget(parent); };
    parts.terminalParts.makePlayer
        = [](QObject *parent) -> MediaPlayer * { return new SdlMediaPlayer(parent); };
    parts.terminalParts.makeScrRes = [](QObject *parent) -> QObject * { return new clsScrRes(parent); };
    parts.terminalParts.hdcFor = [](QWidget *window) { return display::hdcFor(window); };

    frmMain window(parts);
    window.show();
    return app.exec();
}
