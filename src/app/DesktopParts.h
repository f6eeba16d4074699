#pragma once

#include "app/frmMain.h"

// The real components of the desktop program: the telnet session on a TCP socket, the libvterm
// terminal, the SDL players, the display-capabilities query and the About box. The seams for
// dialogs, waiting events and the pointer are the caller's, so tests can answer the dialogs.
frmMain::Parts desktopParts(Prompts &prompts, EventPump &pump, MousePointer &pointer);
