#pragma once

#include <functional>

#include <QObject>
#include <QString>

// The one telnet session of the program. Events come on the UI thread; a handler
// may let waiting events run, so every member must tolerate being re-entered.
class TelnetSession : public QObject {
    Q_OBJECT
public:
    enum State : int { Closed = 0, Connecting = 1, Connected = 2, Closing = 3 };

    using QObject::QObject;

    // Starts a session; progress and failure come as stateChanged() and error().
    virtual void connectToHost(const QString &host, qint32 port) = 0;
    // Moves all text received so far into `text`; returns its length in characters (0 when none).
    virtual qint32 receive(QString &text) = 0;
    // Sends `text` unchanged (in the character set the world uses, "\r" going out as CR LF); does
    // nothing unless connected.
    virtual void send(QString &text) = 0;
    // Sends the terminal's answer to a query as send() does, except that it is dropped without a
    // word while the server is not reading: the server asked for it and gets it only if it listens.
    virtual void sendAnswer(QString &text) = 0;
    // Ends the session; harmless in every state.
    virtual void close() = 0;
    virtual int state() const = 0;
    // The host name as the user gave it, and the numeric address actually connected ("" before).
    virtual QString peerHostName() const = 0;
    virtual QString peerAddress() const = 0;
    virtual qint32 peerPort() const = 0;
    // True while the server has agreed to echo what the user types (telnet ECHO option).
    virtual bool serverEchoes() const = 0;
    // The terminal's real size, told to the world in place of the stored default: at once while
    // connected (when it agreed to hear it) and at every later connect. Both at least 1.
    virtual void setWindowSize(int columns, int rows) = 0;

    // TLS for the next connectToHost(), off until asked for. Sessions that cannot do TLS
    // ignore it.
    virtual void setSecure(bool secure) { Q_UNUSED(secure); }
    virtual bool isSecure() const { return false; }
    // The protocol that encrypts the connected session ("TLSv1.3"); empty while it is plain.
    virtual QString encryption() const { return QString(); }
    // Asked, with the connection held, when a world's certificate is neither vouched for by
    // the system's authorities nor the one accepted before for its host and port: "host:port",
    // the SHA-256 fingerprint as "AB:CD:...", and what the verifier found wrong. True accepts it
    // and it is remembered; without a question such a certificate is refused.
    using CertificateQuestion
        = std::function<bool(const QString &world, const QString &fingerprint, const QString &problem)>;
    virtual void setCertificateQuestion(CertificateQuestion question) { Q_UNUSED(question); }

signals:
    void stateChanged();
    void dataArrival();
    void error(qint32 number, const QString &description);
    void serverEchoChanged(bool echoes);
    // The text received so far ends with a prompt that the world marked as such (GA or EOR),
    // and all of it has been given out by receive(): once for each prompt, after the
    // dataArrival() that gave out the prompt's text.
    void promptReceived();
};
