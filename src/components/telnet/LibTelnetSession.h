#pragma once

#include "TcpStream.h"
#include "TelnetSession.h"

#include <QByteArray>
#include <QString>

#include <memory>

class QTimer;
class TelnetProtocol;

// The stored settings of the session, in the order the main window keeps them.
struct TelnetSettings {
    // Sends typed text at once instead of letting TCP gather small writes (TCP_NODELAY).
    bool lowDelay = true;
    // Name lookup and connect together must finish within this many milliseconds; 0 or less
    // leaves it to the system.
    qint32 connectTimeoutMs = 30000;
    // Answer to the server's terminal-type question.
    QString terminalType = QStringLiteral("vt320");
    // "rows,columns" reported for the window size; an unreadable value means 24,80.
    QString windowSize = QStringLiteral("24,80");
    // Lets the server compress its output (MCCP2).
    bool acceptCompression = true;
    // Not a stored setting: tells worlds that a screen reader reads the terminal (MTTS), only
    // when the player asks for it.
    bool tellScreenReader = false;
    // Not a stored setting: the most bytes kept unsent while the server does not read (> 0);
    // answers and protocol replies may fill half of it.
    qint64 sendBufferLimitBytes = 1 << 20;
    // Not a stored setting: where the certificates accepted for TLS worlds are kept (empty:
    // the file in the user's configuration folder).
    QString knownTlsHostsPath;
};

// Error numbers of LibTelnetSession::error(). The description is a sentence for the player.
namespace TelnetErrors {
enum Number : qint32 {
    // Only a warning, the session stays open: the server has stopped reading, more than
    // sendBufferLimitBytes wait to go out, and the typed text that would not fit was
    // dropped whole. Raised once until everything waiting has gone out. Answers and protocol
    // replies are dropped without it once half of sendBufferLimitBytes waits.
    SendBufferFull = 0,
    ConnectionRefused = 1, // nothing listens on the port
    HostNotFound = 2, // the name does not resolve (or is empty)
    ConnectTimeout = 3, // no connection within connectTimeoutMs
    ConnectionReset = 4, // the server or the network broke the connection off
    NetworkUnreachable = 5, // no route to the network or host
    InvalidPort = 6, // port outside 1 to 65535
    CorruptData = 7, // the compressed stream from the server cannot be read
    NetworkFailure = 8, // any other socket failure; the description is the system's
    TlsFailure = 9, // the secure connection could not be set up (the world speaks no TLS there)
    CertificateRefused = 10, // the certificate changed, or the player did not accept it
};
}

// The real session: a TcpStream for the connection, libtelnet for the protocol (through
// TelnetProtocol). Every state change is signalled. Errors are posted to the event loop, never
// raised inside connectToHost(), and each but SendBufferFull is followed by the closed state.
// Received text is announced by one dataArrival() per batch, also posted, so a handler that
// lets events run never nests inside the socket's own signal; text is never lost, doubled or
// reordered by such nesting.
class LibTelnetSession : public TelnetSession {
    Q_OBJECT
public:
    explicit LibTelnetSession(const TelnetSettings &settings = {}, QObject *parent = nullptr);
    ~LibTelnetSession() override;

    // A session still open is closed first (with its state changes).
    void connectToHost(const QString &host, qint32 port) override;
    qint32 receive(QString &text) override;
    void send(QString &text) override;
    void sendAnswer(QString &text) override;
    // Writes what the socket takes at once, then drops the connection: it never waits.
    void close() override;
    int state() const override { return m_state; }
    QString peerHostName() const override { return m_host; }
    QString peerAddress() const override { return m_address; }
    qint32 peerPort() const override { return m_port; }
    bool serverEchoes() const override { return m_serverEchoes; }
    void setWindowSize(int columns, int rows) override;
    void setSecure(bool secure) override { m_secure = secure; }
    bool isSecure() const override { return m_secure; }
    QString encryption() const override;
    void setCertificateQuestion(CertificateQuestion question) override
    {
        m_certificateQuestion = std::move(question);
    }

    // Bytes waiting in the socket's send buffer (for tests of back-pressure).
    qint64 pendingSendBytes() const;

private:
    void setState(int state);
    void setEcho(bool echoes);
    bool collect();
    void startSocket();
    void onConnected();
    void onConnectFailed(TcpStream::ConnectError code, const QString &description);
    void onReadyRead();
    void onWriteFailed();
    // Takes how the stream ended into m_peerEnd.
    void takeStreamEnd();
    void remoteClosed();
    void checkPeerEnd();
    void onBytesWritten();
    bool readAvailable();
    // Another turn for compressed input that waits to be inflated.
    void readAgainSoon();
    void writeOut(const QByteArray &bytes, bool typed);
    qint64 sendLimit() const;
    void announce();
    bool promptPending() const;
    void deliver(quint64 generation);
    void finishRemoteClose(quint64 generation);
    void fail(quint64 generation, qint32 number, const QString &description);
    void postFailure(qint32 number, const QString &description);
    void discardInput();
    void dropSocket();

    TelnetSettings m_settings;
    enum class PeerEnd { Open, Closed, Reset, Failed };

    TcpStream *m_stream = nullptr;
    QTimer *m_connectTimer = nullptr;
    std::unique_ptr<TelnetProtocol> m_protocol;
    QByteArray m_readBuffer;
    QString m_received;
    qsizetype m_carried = 0; // of m_received, lent to the protocol while it reads
    bool m_readAgainQueued = false;
    QString m_host;
    QString m_address;
    qint32 m_port = 0;
    int m_state = Closed;
    bool m_serverEchoes = false;
    bool m_secure = false;
    CertificateQuestion m_certificateQuestion;
    quint64 m_promptsTold = 0; // of the protocol's prompt marks, those signalled
    // The terminal's size once it exists (columns, rows); before, the stored setting.
    int m_columns = 0;
    int m_rows = 0;
    bool m_announced = false;
    bool m_closing = false;
    bool m_overflowReported = false;
    PeerEnd m_peerEnd = PeerEnd::Open;
    QString m_readError;
    // Bumped by every connect and close; posted work of an older session does nothing.
    quint64 m_generation = 0;
};
