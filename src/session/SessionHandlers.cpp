#include "SessionHandlers.h"

#include <utility>

#include <QLocale>
#include <QScopedValueRollback>
#include <QTime>

#include "base/FreedMemory.h"
#include "components/media/MediaPlayer.h"
#include "components/statusbar/StatusBar.h"
#include "components/telnet/TelnetSession.h"
#include "components/ui/EventPump.h"
#include "components/ui/MousePointer.h"
#include "components/ui/Prompts.h"
#include "components/vt/Terminal.h"
#include "session/Markup.h"
#include "session/Playback.h"
#include "session/SessionLog.h"
#include "session/SessionWindow.h"

namespace {

QString timeOfDay()
{
    const QLocale locale = QLocale::system();
    // The long format's time zone is noise in a status line; the seconds are not.
    QString format = locale.timeFormat(QLocale::LongFormat);
    format.remove(QLatin1Char('t'));
    return locale.toString(QTime::currentTime(), format.trimmed());
}

} // namespace

SessionHandlers::SessionHandlers(Context context, QObject *parent)
    : QObject(parent)
    , m(std::move(context))
{
}

QString SessionHandlers::stateWord(int state)
{
    if (state == TelnetSession::Closed)
        return QStringLiteral("CLOSED");
    if (state == TelnetSession::Closing)
        return QStringLiteral("CLOSING");
    if (state == TelnetSession::Connected)
        return QStringLiteral("CONNECTED");
    if (state == TelnetSession::Connecting)
        return QStringLiteral("CONNECTING");
    return QStringLiteral("UNKNOWN");
}

void SessionHandlers::Telnet1_DataArrival()
{
    struct Depth {
        int &depth;
        explicit Depth(int &d)
            : depth(++d)
        {
        }
        ~Depth() { --depth; }
    } depth(m_dataDepth);
    QString chunk;
    if (m.telnet.receive(chunk) <= 0)
        return;
    std::optional<Markup::Result> cut = Markup::cut(chunk);
    if (!cut)
        return;
    SessionWindow *window = m.window();
    if (!window)
        return;
    // The text is let go before waiting events run: each nested arrival would otherwise keep a
    // flood's chunk or two alive while the ones around it wait.
    chunk = QString();
    QString text = std::move(cut->text);
    if (m_log)
        m_log->write(text);
    window->terminal().WriteText(text);
    text = QString();

    if (!cut->musicName.isEmpty()) {
        pumpUnlessNestedTooDeep();
        // Waiting events may have unloaded the window.
        window = m.window();
        if (!window)
            return;
        PlayMusic(window->musicPlayer(), cut->musicName, m.startDirectory, m.status);
    }
    if (!cut->soundName.isEmpty()) {
        pumpUnlessNestedTooDeep();
        window = m.window();
        if (!window)
            return;
        PlaySoundEffect(window->soundPlayer(), cut->soundName, cut->flag, m.startDirectory, m.status);
    }
}

void SessionHandlers::pumpUnlessNestedTooDeep()
{
    if (m_dataDepth < kMaxDataNesting)
        m.pump.processPending();
}

void SessionHandlers::Telnet1_StateChanged()
{
    const int state = m.telnet.state();
    const QString word = stateWord(state);
    if (state == TelnetSession::Connected) {
        m.setConnectEnabled(false);
        if (SessionWindow *window = m.window()) {
            window->terminal().setEnabled(true);
            // Typing goes to the terminal from the moment it can be sent.
            window->terminal().setFocus();
            playWelcomeSound(*window);
            window->musicPlayer().setTag(QString());
        }
        m.pointer.setDefault();
        // What the start, the connect dialog and the name's lookup freed, before the session
        // settles in.
        returnFreedMemory();
    }
    m.status.setStatusText(summary(word));
    if (m.telnet.state() == TelnetSession::Closed) {
        m.setConnectEnabled(true);
        SessionWindow *window = m.window();
        if (window)
            window->terminal().ClearScreen();
        m.telnet.close();
        if (window)
            window->hideWindow();
    }
}

void SessionHandlers::Telnet1_Error(qint32 number, const QString &description)
{
    const QString text = QString::number(number) + QStringLiteral(" - ") + description;
    m.status.setStatusText(QStringLiteral("telnet #") + text);
    // The box runs the event loop: a warning that comes while one is open stays in the status
    // line, where the player sees it anyway, instead of stacking a box on the first.
    if (number == 0 && m_warningOpen)
        return;
    {
        const QScopedValueRollback<bool> open(m_warningOpen, m_warningOpen || number == 0);
        m.prompts.message(text, m.title, QMessageBox::Ok, QMessageBox::NoIcon, QMessageBox::Ok);
    }
    if (number == 0)
        return;
    // The message box ran the event loop: the window may be gone by now.
    SessionWindow *window = m.window();
    if (window)
        window->terminal().ClearScreen();
    m.telnet.close();
    const QString caption = window ? window->caption() : QStringLiteral("Telnet");
    m.status.setStatusText(caption + QStringLiteral(" -- connection closed."));
    if (window)
        window->hideWindow();
}

void SessionHandlers::playWelcomeSound(SessionWindow &window)
{
    MediaPlayer &player = window.soundPlayer();
    player.setDeviceType(QStringLiteral("WaveAudio"));
    player.setNotify(false);
    player.setWait(false);
    // Relative on purpose: resolved against the current directory, not the start directory.
    player.setFileName(QStringLiteral("sounds/dungeon.wav"));
    player.setCommand(QStringLiteral("Open"));
    player.setCommand(QStringLiteral("Play"));
}

QString SessionHandlers::summary(const QString &word) const
{
    QString text = m.telnet.peerHostName() + QStringLiteral(" (") + m.telnet.peerAddress()
        + QStringLiteral(") #") + QString::number(m.telnet.peerPort()) + QLatin1Char(' ') + word
        + QStringLiteral(" at ") + timeOfDay();
    const QString encryption = m.telnet.encryption();
    if (m.telnet.state() == TelnetSession::Connected && !encryption.isEmpty())
        text += QStringLiteral(", encrypted (%1)").arg(encryption);
    return text;
}
