#include "frmMain.h"

#include <QAction>
#include <QCloseEvent>
#include <QDateTime>
#include <QDir>
#include <QEvent>
#include <QGuiApplication>
#include <QIcon>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QSettings>
#include <QShortcut>

#include "app/MenuKeys.h"
#include "app/mdiArrange.h"
#include "base/Twips.h"
#include "components/statusbar/QtStatusBar.h"
#include "components/telnet/TelnetSession.h"
#include "components/ui/Prompts.h"
#include "connect/frmConnect.h"
#include "session/SessionHandlers.h"

namespace {

constexpr double kClientWidthTwips = 12192;
constexpr double kClientHeightTwips = 8544;
const QString kCaption = QStringLiteral("Gravewind");
const QString kTitle = QStringLiteral("Tessaly");

} // namespace

frmMain::frmMain(Parts parts, QWidget *parent)
    : QMainWindow(parent)
    , Telnet1(std::move(parts.telnet))
    , StatusBar1(new QtStatusBar(this))
    , mdiArea(new QMdiArea(this))
    , m_parts(std::move(parts))
{
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(kCaption);
    QIcon icon;
    icon.addFile(QStringLiteral(":/app/tessaly-32.png"), QSize(32, 32));
    icon.addFile(QStringLiteral(":/app/tessaly-16.png"), QSize(16, 16));
    setWindowIcon(icon);

    mdiArea->setBackground(QColor(0, 0, 64));
    setCentralWidget(mdiArea);
    setStatusBar(StatusBar1);
    Telnet1->setObjectName(QStringLiteral("Telnet1"));
    createMenus();
    qApp->installEventFilter(new MenuKeys(this));

    const QScreen *screen = Twips::screenOf(this);
    resize(Twips::toPixelsX(kClientWidthTwips, screen),
        Twips::toPixelsY(kClientHeightTwips, screen) + menuBar()->sizeHint().height()
            + StatusBar1->sizeHint().height());
    Form_Load();

    m_handlers = new SessionHandlers(
        SessionHandlers::Context { *Telnet1, *m_parts.pump, *m_parts.prompts, *m_parts.pointer, *StatusBar1,
            [this]() -> SessionWindow * { return terminalWindow(); },
            [this](bool enabled) { mnuConnect->setEnabled(enabled); }, StartDirectory, kTitle },
        this);
    connect(Telnet1.get(), &TelnetSession::dataArrival, m_handlers, &SessionHandlers::Telnet1_DataArrival);
    connect(Telnet1.get(), &TelnetSession::stateChanged, m_handlers, &SessionHandlers::Telnet1_StateChanged);
    connect(Telnet1.get(), &TelnetSession::error, m_handlers, &SessionHandlers::Telnet1_Error);
    m_handlers->setLog(&m_log);
    Telnet1->setCertificateQuestion(
        [this](const QString &world, const QString &fingerprint, const QString &problem) {
            const QString text
                = tr("The certificate of %1 is not vouched for by an authority this system trusts "
                     "(%2).\n\nSHA-256 fingerprint:\n%3\n\nIf the world publishes this fingerprint, "
                     "the connection is private. Accept the certificate and remember it for %1?")
                      .arg(world, problem, fingerprint);
            return m_parts.prompts->message(text, kTitle, QMessageBox::Yes | QMessageBox::No,
                       QMessageBox::Warning, QMessageBox::No)
                == QMessageBox::Yes;
        });
    m_log.onFailure = [this](const QString &reason) {
        StatusBar1->setStatusText(tr("Log stopped: cannot write %1: %2").arg(m_log.path(), reason));
        showLogState();
    };
}

frmMain::~frmMain()
{
    // Children go after this body, the session among them: its last events must not reach the
    // handlers of a window that is half destroyed.
    disconnect(Telnet1.get(), nullptr, m_handlers, nullptr);
    delete m_telnetWindow;
    Telnet1.reset();
    delete m_connect;
    m_handlers->setLog(nullptr);
    m_log.stop();
}

void frmMain::createMenus()
{
    QMenu *mnuHost = menuBar()->addMenu(tr("&Host"));
    mnuConnect = mnuHost->addAction(tr("&Connect..."), this, &frmMain::mnuConnect_Click);
    mnuConnect->setObjectName(QStringLiteral("mnuConnect"));
    mnuLog = mnuHost->addAction(QString(), this, &frmMain::mnuLog_Click);
    mnuLog->setObjectName(QStringLiteral("mnuLog"));
    showLogState();
    createSoundMenu(mnuHost);
    mnuHost->addSeparator()->setObjectName(QStringLiteral("mnuDesktop2"));
    mnuHost->addAction(tr("E&xit"), this, &frmMain::mnuExit_Click)->setObjectName(QStringLiteral("mnuExit"));

    m_windowMenu = menuBar()->addMenu(tr("&Window"));
    m_windowMenu->setObjectName(QStringLiteral("mnuWindow"));
    const struct {
        const char *name;
        QString caption;
        int code;
    } arrangements[] = {
        { "mnuTileH", tr("Tile &Horizontally"), 1 },
        { "mnuTileV", tr("Tile &Vertically"), 2 },
        { "mnuCascade", tr("&Cascade"), 0 },
        { "mnuIcon", tr("&Arrange Icons"), 3 },
    };
    for (const auto &a : arrangements) {
        const int code = a.code;
        m_windowMenu->addAction(a.caption, this, [this, code] { Arrange(code); })
            ->setObjectName(QString::fromLatin1(a.name));
    }
    connect(m_windowMenu, &QMenu::aboutToShow, this, &frmMain::rebuildWindowMenu);

    // Host has H; Help takes its second letter, so each menu opens with one Alt chord (a shared
    // letter would only cycle between the two).
    QMenu *mnuHelp = menuBar()->addMenu(tr("H&elp"));
    mnuHelp->setObjectName(QStringLiteral("mnuHelp"));
    // Help has no contents yet: the entries are shown, greyed out.
    for (const auto &[name, caption] :
        { std::pair { "mnuHelpContents", tr("&Contents...") }, std::pair { "mnuHelpIndex", tr("&Index...") },
            std::pair { "mnuHelpSearch", tr("&Search...") } }) {
        QAction *action = mnuHelp->addAction(caption);
        action->setObjectName(QString::fromLatin1(name));
        action->setEnabled(false);
    }
    mnuHelp->addSeparator()->setObjectName(QStringLiteral("mnuHelp2"));
    mnuHelp->addAction(tr("About Gravewind..."), this, &frmMain::mnuHelpAbout_Click)
        ->setObjectName(QStringLiteral("mnuHelpAbout"));
    mnuHost->setObjectName(QStringLiteral("mnuHost"));

    // The desktop's key for the menu bar: it opens the first menu, from anywhere in the window.
    auto *f10 = new QShortcut(QKeySequence(Qt::Key_F10), this);
    f10->setObjectName(QStringLiteral("menuBarKey"));
    connect(f10, &QShortcut::activated, this, [this, mnuHost] {
        menuBar()->setActiveAction(mnuHost->menuAction());
        // Opened with its first entry highlighted, as Alt+H opens it, so that entry is read.
        for (QAction *entry : mnuHost->actions()) {
            if (entry->isEnabled() && !entry->isSeparator()) {
                mnuHost->setActiveAction(entry);
                break;
            }
        }
    });
}

namespace {

QSettings settings() { return QSettings(QStringLiteral("Tessaly"), QStringLiteral("Tessaly")); }

SoundVolume storedVolume()
{
    const QSettings stored = settings();
    SoundVolume volume;
    volume.music = stored.value(QStringLiteral("sound/music"), SoundVolume::kMax).toInt();
    volume.effects = stored.value(QStringLiteral("sound/effects"), SoundVolume::kMax).toInt();
    volume.muted = stored.value(QStringLiteral("sound/muted"), false).toBool();
    return volume.clamped();
}

} // namespace

void frmMain::createSoundMenu(QMenu *host)
{
    QMenu *sound = host->addMenu(tr("&Sound"));
    sound->setObjectName(QStringLiteral("mnuSound"));
    // Alt chords: the terminal passes every other key to the world.
    mnuMute = sound->addAction(tr("&Mute"), this, [this](bool muted) {
        SoundVolume volume = m_volume;
        volume.muted = muted;
        changeVolume(volume, muted ? tr("Sound muted") : tr("Sound on"));
    });
    mnuMute->setObjectName(QStringLiteral("mnuMute"));
    mnuMute->setCheckable(true);
    mnuMute->setShortcut(QKeySequence(Qt::ALT | Qt::Key_M));
    sound->addSeparator();
    const struct {
        QAction **action;
        const char *name;
        QKeySequence keys;
        bool music;
        int step;
    } steps[] = {
        { &mnuMusicLouder, "mnuMusicLouder", QKeySequence(Qt::ALT | Qt::Key_Up), true, SoundVolume::kStep },
        { &mnuMusicSofter, "mnuMusicSofter", QKeySequence(Qt::ALT | Qt::Key_Down), true,
            -SoundVolume::kStep },
        { &mnuEffectsLouder, "mnuEffectsLouder", QKeySequence(Qt::ALT | Qt::Key_PageUp), false,
            SoundVolume::kStep },
        { &mnuEffectsSofter, "mnuEffectsSofter", QKeySequence(Qt::ALT | Qt::Key_PageDown), false,
            -SoundVolume::kStep },
    };
    for (const auto &step : steps) {
        const bool music = step.music;
        const int change = step.step;
        *step.action = sound->addAction(QString(), this, [this, music, change] {
            SoundVolume volume = m_volume;
            (music ? volume.music : volume.effects) += change;
            volume = volume.clamped();
            const int now = music ? volume.music : volume.effects;
            QString what = (music ? tr("Music volume %1%") : tr("Effects volume %1%")).arg(now);
            if (volume.muted)
                what += tr(" (muted)");
            changeVolume(volume, what);
        });
        (*step.action)->setObjectName(QString::fromLatin1(step.name));
        (*step.action)->setShortcut(step.keys);
    }
    // The shortcuts work while the menu is closed, wherever the focus is in the window.
    addActions(sound->actions());
    m_volume = storedVolume();
    if (m_parts.setVolume)
        m_parts.setVolume(m_volume);
    showVolumeState();
}

void frmMain::changeVolume(const SoundVolume &volume, const QString &what)
{
    m_volume = volume;
    if (m_parts.setVolume)
        m_parts.setVolume(m_volume);
    QSettings stored = settings();
    stored.setValue(QStringLiteral("sound/music"), m_volume.music);
    stored.setValue(QStringLiteral("sound/effects"), m_volume.effects);
    stored.setValue(QStringLiteral("sound/muted"), m_volume.muted);
    showVolumeState();
    StatusBar1->setStatusText(what);
}

void frmMain::showVolumeState()
{
    mnuMute->setChecked(m_volume.muted);
    // The levels are in the entries' text, so that a screen reader reads them with the entry.
    mnuMusicLouder->setText(tr("Music &Louder (%1%)").arg(m_volume.music));
    mnuMusicSofter->setText(tr("Music &Softer (%1%)").arg(m_volume.music));
    mnuEffectsLouder->setText(tr("&Effects Louder (%1%)").arg(m_volume.effects));
    mnuEffectsSofter->setText(tr("E&ffects Softer (%1%)").arg(m_volume.effects));
}

QPointF frmMain::centredTwips(float screenWidth, float screenHeight, float windowWidth, float windowHeight)
{
    return { (screenWidth - windowWidth) / 2.0f, (screenHeight - windowHeight) / 2.0f };
}

void frmMain::Form_Load()
{
    const QScreen *screen = Twips::screenOf(this);
    if (screen) {
        const QRect area = screen->geometry();
        const QSize outer = frameGeometry().size();
        const QPointF edge = centredTwips(static_cast<float>(Twips::fromPixelsX(area.width(), screen)),
            static_cast<float>(Twips::fromPixelsY(area.height(), screen)),
            static_cast<float>(Twips::fromPixelsX(outer.width(), screen)),
            static_cast<float>(Twips::fromPixelsY(outer.height(), screen)));
        move(area.left() + Twips::toPixelsX(edge.x(), screen),
            area.top() + Twips::toPixelsY(edge.y(), screen));
    }
    ShowConnectOnActivate = true;
    StartDirectory = QDir::currentPath();
}

qint32 frmMain::hdc() { return m_parts.terminalParts.hdcFor ? m_parts.terminalParts.hdcFor(this) : 0; }

void frmMain::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    // Without a window manager (Xvfb, offscreen) nothing activates a new window by itself.
    if (!m_activationRequested) {
        m_activationRequested = true;
        activateWindow();
    }
}

bool frmMain::event(QEvent *event)
{
    switch (event->type()) {
    case QEvent::WindowActivate:
        Form_Activate();
        break;
    case QEvent::WindowTitleChange:
        // A maximised child would have QMdiArea append its title; the caption never changes.
        if (windowTitle() != kCaption)
            setWindowTitle(kCaption);
        break;
    default:
        break;
    }
    return QMainWindow::event(event);
}

void frmMain::Form_Activate()
{
    if (!ShowConnectOnActivate)
        return;
    // Cleared first: closing the dialog activates this window again.
    ShowConnectOnActivate = false;
    // Queued, so the dialog's modal loop does not run inside the activation event.
    QMetaObject::invokeMethod(this, &frmMain::mnuConnect_Click, Qt::QueuedConnection);
}

bool frmMain::connectEnabled() const { return mnuConnect->isEnabled(); }

frmTelnet *frmMain::terminalWindow() const
{
    // An unloaded window lingers until its deferred deletion; it is gone for everyone else.
    return m_telnetWindow && !m_telnetWindow->isUnloaded() ? m_telnetWindow.data() : nullptr;
}

bool frmMain::unloadTerminalWindow()
{
    frmTelnet *window = terminalWindow();
    return !window || window->close();
}

void frmMain::mnuConnect_Click()
{
    // A refused close keeps the terminal window; the dialog opens all the same.
    unloadTerminalWindow();
    if (!m_connect)
        m_connect = new frmConnect([this] { showTerminalWindow(); });
    const int result = m_parts.prompts->showModal(*m_connect);
    // Closed by its close box (not hidden by Connect): unloaded, read afresh next time.
    if (m_connect && result != QDialog::Accepted && !m_connect->isVisible())
        delete m_connect;
}

void frmMain::showTerminalWindow()
{
    if (frmTelnet *loaded = terminalWindow()) {
        loaded->show();
        return;
    }
    // The terminal window connects as it loads.
    Telnet1->setSecure(m_connect && m_connect->secureChosen());
    frmTelnet::Links links { *Telnet1, *m_parts.prompts, *m_parts.pointer,
        [this] { return m_connect ? m_connect->hostText() : QString(); },
        [this] { return m_connect ? m_connect->portText() : QString(); },
        [this] {
            const QScreen *screen = Twips::screenOf(this);
            const QSize size = mdiArea->viewport()->size();
            return QSizeF(
                Twips::fromPixelsX(size.width(), screen), Twips::fromPixelsY(size.height(), screen));
        },
        [this](bool enabled) { mnuConnect->setEnabled(enabled); } };
    auto *window = new frmTelnet(m_parts.terminalParts, links);
    m_telnetWindow = window;
    mdiArea->addSubWindow(window);
    window->show();
    window->Form_Load();
}

void frmMain::showLogState() { mnuLog->setText(m_log.isOpen() ? tr("Stop &Log") : tr("Start &Log...")); }

void frmMain::mnuLog_Click()
{
    if (m_log.isOpen()) {
        const QString path = m_log.path();
        m_log.stop();
        StatusBar1->setStatusText(tr("Log stopped: %1").arg(QDir::toNativeSeparators(path)));
        showLogState();
        return;
    }
    const QString suggested
        = QDir(StartDirectory)
              .filePath(QStringLiteral("session-%1.log")
                            .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd-HHmm"))));
    const QString path = m_parts.prompts->saveFileName(tr("Log the Session to"), suggested);
    if (path.isEmpty())
        return;
    QString error;
    if (m_log.start(path, error))
        StatusBar1->setStatusText(tr("Logging to %1").arg(QDir::toNativeSeparators(path)));
    else
        StatusBar1->setStatusText(tr("Cannot log to %1: %2").arg(QDir::toNativeSeparators(path), error));
    showLogState();
}

void frmMain::mnuExit_Click() { close(); }

void frmMain::closeEvent(QCloseEvent *event)
{
    if (!unloadTerminalWindow()) {
        event->ignore();
        return;
    }
    delete m_connect;
    event->accept();
}

void frmMain::mnuHelpAbout_Click()
{
    if (m_parts.showAbout)
        m_parts.showAbout();
}

void frmMain::Arrange(int code)
{
    QList<QMdiSubWindow *> open;
    QList<QMdiSubWindow *> minimised;
    for (QMdiSubWindow *w : mdiArea->subWindowList()) {
        if (w->isHidden())
            continue;
        (w->isMinimized() ? minimised : open).append(w);
    }
    const QRect area = mdiArea->viewport()->rect();
    switch (static_cast<mdiArrange::Arrangement>(code)) {
    case mdiArrange::Arrangement::Cascade:
        mdiArea->cascadeSubWindows();
        return;
    case mdiArrange::Arrangement::TileHorizontal: {
        const QVector<QRect> rects = mdiArrange::tileHorizontally(area, static_cast<int>(open.size()));
        for (int i = 0; i < rects.size(); ++i)
            open[i]->setGeometry(rects[i]);
        return;
    }
    case mdiArrange::Arrangement::TileVertical: {
        const QVector<QRect> rects = mdiArrange::tileVertically(area, static_cast<int>(open.size()));
        for (int i = 0; i < rects.size(); ++i)
            open[i]->setGeometry(rects[i]);
        return;
    }
    case mdiArrange::Arrangement::ArrangeIcons: {
        const QSize icon = minimised.isEmpty() ? QSize() : minimised.first()->minimumSizeHint();
        const QVector<QRect> rects = mdiArrange::arrangeIcons(area, icon, static_cast<int>(minimised.size()));
        for (int i = 0; i < rects.size(); ++i)
            minimised[i]->move(rects[i].topLeft());
        return;
    }
    }
}

void frmMain::rebuildWindowMenu()
{
    qDeleteAll(m_windowListActions);
    m_windowListActions.clear();
    const QList<QMdiSubWindow *> windows = mdiArea->subWindowList();
    if (windows.isEmpty())
        return;
    m_windowListActions << m_windowMenu->addSeparator();
    int number = 1;
    for (QMdiSubWindow *w : windows) {
        QAction *action
            = m_windowMenu->addAction(QStringLiteral("&%1 %2").arg(number++).arg(w->windowTitle()));
        action->setCheckable(true);
        action->setChecked(w == mdiArea->activeSubWindow());
        connect(action, &QAction::triggered, mdiArea, [this, w] { mdiArea->setActiveSubWindow(w); });
        m_windowListActions << action;
    }
}
