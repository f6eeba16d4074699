#pragma once

#include <functional>

#include <QObject>
#include <QString>

class EventPump;
class MousePointer;
class Prompts;
class SessionLog;
class SessionWindow;
class StatusBar;
class TelnetSession;

// The handlers of the telnet session's three events. They reach the terminal window only through
// `window()`, which is null while no terminal window is loaded: events that come then (the closed
// state after an unload, late data) are ignored.
class SessionHandlers : public QObject {
    Q_OBJECT
public:
    struct Context {
        TelnetSession &telnet;
        EventPump &pump;
        Prompts &prompts;
        MousePointer &pointer;
        StatusBar &status;
        std::function<SessionWindow *()> window;
        std::function<void(bool)> setConnectEnabled; // mnuConnect
        QString startDirectory;
        QString title; // the program's title, for message boxes
    };

    explicit SessionHandlers(Context context, QObject *parent = nullptr);

    void Telnet1_DataArrival();
    void Telnet1_StateChanged();
    void Telnet1_Error(qint32 number, const QString &description);

    // Where the world's text is logged as well as shown; null (the default) logs nothing.
    void setLog(SessionLog *log) { m_log = log; }

    // "CLOSED", "CONNECTING", "CONNECTED", "CLOSING" or "UNKNOWN".
    static QString stateWord(int state);

    // Data arrivals nest while waiting events run before playback. Under a flood every wait
    // finds the next chunk, so past this depth a handler plays without waiting: the stack and
    // the chunks held along it stay bounded.
    static constexpr int kMaxDataNesting = 4;

private:
    void playWelcomeSound(SessionWindow &window);
    QString summary(const QString &word) const;

    // Lets waiting events run unless the data arrivals are nested as deep as allowed.
    void pumpUnlessNestedTooDeep();

    Context m;
    int m_dataDepth = 0;
    SessionLog *m_log = nullptr;
    bool m_warningOpen = false; // the box of an error numbered 0 is open
};
