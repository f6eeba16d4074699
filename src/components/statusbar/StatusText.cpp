#include "StatusText.h"

#include "components/statusbar/StatusBar.h"

namespace {

StatusBar *g_statusBar = nullptr;

} // namespace

namespace modMain {

void SetStatusText(const QString &message)
{
    if (g_statusBar)
        g_statusBar->setStatusText(message);
}

void setStatusBar(StatusBar *bar) { g_statusBar = bar; }

} // namespace modMain
