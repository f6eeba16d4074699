#pragma once

#include <QString>

class StatusBar;

namespace modMain {

// Replaces the text of the status line. Does nothing until a status bar is registered.
void SetStatusText(const QString &message);
// The main window registers its bar at load and clears it (nullptr) when it goes away.
void setStatusBar(StatusBar *bar);

} // namespace modMain
