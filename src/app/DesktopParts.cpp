#include "DesktopParts.h"

#include "about/frmAbout.h"
#include "components/media/AudioDevice.h"
#include "components/media/SdlMediaPlayer.h"
#include "components/system/DeviceCaps.h"
#include "components/telnet/LibTelnetSession.h"
#include "components/vt/VtWidget.h"
#include "display/clsScrRes.h"

frmMain::Parts desktopParts(Prompts &prompts, EventPump &pump, MousePointer &pointer)
{
    frmMain::Parts parts;
    parts.telnet = std::make_unique<LibTelnetSession>();
    parts.prompts = &prompts;
    parts.pump = &pump;
    parts.pointer = &pointer;
    parts.showAbout = [&prompts] { about::showAboutBox(prompts); };
    parts.setVolume = [](const SoundVolume &volume) { AudioDevice::setVolume(volume); };
    parts.terminalParts.makeTerminal = [](QWidget *parent) -> Terminal * { return new VtWidget(parent); };
    parts.terminalParts.makePlayer
        = [](QObject *parent) -> MediaPlayer * { return new SdlMediaPlayer(parent); };
    parts.terminalParts.makeScrRes = [](QObject *parent) -> QObject * { return new clsScrRes(parent); };
    parts.terminalParts.hdcFor = [](QWidget *window) { return display::hdcFor(window); };
    return parts;
}
