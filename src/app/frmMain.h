#pragma once

#include <functional>
#include <memory>

#include <QMainWindow>
#include <QPointer>

#include "components/media/SoundVolume.h"
#include "components/telnet/TelnetSession.h"
#include "connect/frmConnect.h"
#include "session/SessionLog.h"
#include "terminal/frmTelnet.h"

class QAction;
class QMdiArea;
class QMenu;
class EventPump;
class MousePointer;
class Prompts;
class QtStatusBar;
class SessionHandlers;

// The main window: a document area holding the terminal window, the menus, the status bar and
// the one telnet session with its handlers. Construction is its load.
class frmMain : public QMainWindow {
    Q_OBJECT
    Q_PROPERTY(qint32 hdc READ hdc)
public:
    struct Parts {
        std::unique_ptr<TelnetSession> telnet; // Telnet1
        Prompts *prompts = nullptr;
        EventPump *pump = nullptr;
        MousePointer *pointer = nullptr;
        std::function<void()> showAbout;
        // Sets how loud every player sounds; null where nothing plays.
        std::function<void(const SoundVolume &)> setVolume;
        frmTelnet::Parts terminalParts;
    };

    explicit frmMain(Parts parts, QWidget *parent = nullptr);
    ~frmMain() override;

    // What the tests observe: the session, the status bar, whether Host > Connect... is
    // enabled, the start directory and whether the next activation opens the connect dialog.
    TelnetSession &telnet() const { return *Telnet1; }
    const QtStatusBar &statusLine() const { return *StatusBar1; }
    bool connectEnabled() const;
    QString startDirectory() const { return StartDirectory; }
    bool showsConnectOnActivate() const { return ShowConnectOnActivate; }
    void setShowConnectOnActivate(bool show) { ShowConnectOnActivate = show; }

    // The terminal window while loaded, else null; the connect dialog likewise.
    frmTelnet *terminalWindow() const;
    frmConnect *connectDialog() const { return m_connect; }

    void mnuConnect_Click();
    // Host > Start Log... / Stop Log.
    void mnuLog_Click();
    const SessionLog &sessionLog() const { return m_log; }
    // Host > Sound: the volume set, which is also remembered for the next run.
    SoundVolume soundVolume() const { return m_volume; }
    // 0 cascade, 1 tile horizontally, 2 tile vertically, 3 arrange icons.
    void Arrange(int code);
    // The window's left and top edges in twips centred on a screen; negative when it is larger.
    static QPointF centredTwips(float screenWidth, float screenHeight, float windowWidth, float windowHeight);
    qint32 hdc();

protected:
    bool event(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void createMenus();
    void Form_Load();
    void Form_Activate();
    void mnuExit_Click();
    void mnuHelpAbout_Click();
    void showTerminalWindow();
    void rebuildWindowMenu();
    void showLogState();
    void createSoundMenu(QMenu *host);
    // Sets, remembers and announces the volume; `what` says what changed.
    void changeVolume(const SoundVolume &volume, const QString &what);
    void showVolumeState();
    // Asks the terminal window to close; false when the user refused.
    bool unloadTerminalWindow();

    bool ShowConnectOnActivate = false;
    QString StartDirectory;
    // Declared before m_parts: the session is taken out of the parts first.
    std::unique_ptr<TelnetSession> Telnet1;
    QtStatusBar *StatusBar1;
    QMdiArea *mdiArea;
    QAction *mnuConnect = nullptr;
    QAction *mnuLog = nullptr;
    SessionLog m_log;
    SoundVolume m_volume;
    QAction *mnuMute = nullptr;
    QAction *mnuMusicLouder = nullptr;
    QAction *mnuMusicSofter = nullptr;
    QAction *mnuEffectsLouder = nullptr;
    QAction *mnuEffectsSofter = nullptr;

    Parts m_parts;
    SessionHandlers *m_handlers;
    QMenu *m_windowMenu = nullptr;
    QList<QAction *> m_windowListActions;
    QPointer<frmTelnet> m_telnetWindow;
    QPointer<frmConnect> m_connect;
    bool m_activationRequested = false;
};
