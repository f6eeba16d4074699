#pragma once

#include <QDialog>
#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>

#include "FakeUi.h"
#include "app/DesktopParts.h"
#include "app/frmMain.h"
#include "components/ui/QtUi.h"
#include "components/vt/VtWidget.h"
#include "connect/frmConnect.h"

// What the end-to-end tests of the whole client share: a start directory of their own, the
// connect dialog answered with the first world, and the terminal's text.
namespace ClientHarness {

// Makes a temporary directory the current one, with `worlds` as its worlds.txt and a copy of the
// shipped sounds; the previous directory comes back when it goes.
class StartDirectory {
public:
    explicit StartDirectory(const QByteArray &worlds)
        : m_previous(QDir::currentPath())
    {
        QDir::setCurrent(m_dir.path());
        QFile file(QStringLiteral("worlds.txt"));
        if (file.open(QIODevice::WriteOnly))
            file.write(worlds);
        const QDir sounds(qEnvironmentVariable("TESSALY_SOURCE_DIR") + QStringLiteral("/start/sounds"));
        QDir().mkpath(QStringLiteral("sounds"));
        for (const QString &name : sounds.entryList(QDir::Files))
            QFile::copy(sounds.filePath(name), QStringLiteral("sounds/") + name);
    }
    ~StartDirectory() { QDir::setCurrent(m_previous); }
    QString filePath(const QString &name) const { return m_dir.filePath(name); }

private:
    QTemporaryDir m_dir;
    QString m_previous;
};

// For FakePrompts::dialogScript: picks the first world and presses Connect.
inline int connectToFirstWorld(QDialog &dialog)
{
    auto &connect = static_cast<frmConnect &>(dialog);
    connect.List1->setCurrentRow(0);
    connect.Command1->click();
    return dialog.result();
}

// The real client, shown, with its dialogs answered by `prompts` (connecting to the first world
// unless the test scripts them otherwise); the event loop and pointer are Qt's own.
struct Client {
    Client()
    {
        prompts.dialogScript = connectToFirstWorld;
        window.show();
    }
    FakePrompts prompts;
    QtEventPump pump;
    QtMousePointer pointer;
    frmMain window { desktopParts(prompts, pump, pointer) };
};

// The text of the terminal's rows, empty while no terminal window is loaded.
inline QString screenText(const frmMain &window)
{
    auto *vt = window.terminalWindow() ? qobject_cast<VtWidget *>(window.terminalWindow()->Vt1) : nullptr;
    return vt ? vt->visibleText() : QString();
}

} // namespace ClientHarness
