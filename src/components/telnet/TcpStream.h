#pragma once

#include <functional>
#include <memory>

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

#include "HostAddress.h"
#include "HostLookup.h"

class QSocketNotifier;
namespace tessalytls {
class Connection;
class Library;
struct Result;
}

// One TCP connection on a non-blocking descriptor that this object alone owns, reads and writes:
// the name lookup, the connect (each address of the name in turn), reading on demand and
// writing from a buffer as the socket takes it. The end of the stream says how it ended: a reset
// is told from an orderly close (Qt's sockets report both as a close). Nothing is signalled from
// inside a call.
class TcpStream : public QObject {
    Q_OBJECT
public:
    enum class ConnectError {
        HostNotFound,
        Refused,
        Unreachable,
        TimedOut,
        Other,
        TlsFailed,
        CertificateRefused
    };

    // A world's certificate that the system's authorities do not vouch for and that is not the
    // one accepted before for its host and port.
    struct UnknownCertificate {
        QString host;
        quint16 port = 0;
        QByteArray sha256;
        QString problem; // the verifier's words for what is wrong with it
    };
    // Asked with the connection held; true goes on and remembers the certificate.
    using CertificateQuestion = std::function<bool(const UnknownCertificate &)>;
    enum class End { Open, Closed, Reset, Failed };

    explicit TcpStream(QObject *parent = nullptr);
    ~TcpStream() override;

    // Looks `host` up and connects to `port`; connected() or connectFailed() follows.
    void connectToHost(const QString &host, quint16 port);
    bool isConnected() const { return m_connected; }
    HostAddress peerAddress() const { return m_peer; }
    // TLS over the connection for the next connectToHost(), verified against the system's
    // authorities (and the host name), else against the certificates the player accepted, kept
    // in `knownHostsPath` (empty: the default file). connected() comes once the handshake is
    // done; a failed one, a changed certificate or one the question refuses is connectFailed(),
    // and so is a TLS module (TlsModule) that cannot be loaded, before any connection is made.
    void setTls(bool on, CertificateQuestion question = {}, const QString &knownHostsPath = QString());
    // The TLS protocol of the connection ("TLSv1.3"), empty when it is not encrypted.
    QString encryption() const;

    // Sends small writes at once (TCP_NODELAY) or not; keep-alive is always on.
    void setLowDelay(bool on);

    // Reads what is there, at most `size` bytes, without waiting: the count read, 0 when nothing
    // is there now, -1 when the stream has ended (end() says how).
    qint64 read(char *data, qint64 size);
    End end() const { return m_end; }
    // The system's words for a failed read or write.
    QString errorString() const { return m_error; }
    // Reads and drops up to `limit` bytes of waiting input.
    void discardInput(qint64 limit);

    // Queues `bytes`; they go out as the socket takes them.
    void write(const QByteArray &bytes);
    qint64 bytesToWrite() const { return m_out.size(); }
    // Writes what the socket takes now, without waiting.
    void flush();

    // Closes the descriptor at once, dropping what is unsent; no signal follows.
    void abort();

signals:
    void connected();
    void connectFailed(TcpStream::ConnectError error, const QString &description);
    // Input is waiting, or the stream has ended: read() says which.
    void readyRead();
    void bytesWritten(qint64 bytes);
    // A write found the stream ended; end() and errorString() say how.
    void writeFailed();

private:
    void onLookedUp(const HostLookup::Answer &answer);
    void connectNext();
    void onConnectReady();
    void failConnect(int errorNumber);
    void writeSome(bool all);
    void endWith(int errorNumber);
    void closeDescriptor();
    void becomeConnected();
    void startTls();
    void continueHandshake();
    void finishHandshake();
    void failTls(ConnectError error, const QString &description);
    void postReadyRead();
    void failTransfer(const tessalytls::Result &result);
    void acknowledgeAtOnce();

    int m_fd = -1;
    quint16 m_port = 0;
    HostLookup m_lookup;
    QList<HostAddress> m_addresses;
    int m_lastError = 0;
    bool m_connected = false;
    HostAddress m_peer;
    QSocketNotifier *m_readNotifier = nullptr;
    QSocketNotifier *m_writeNotifier = nullptr;
    QByteArray m_out;
    End m_end = End::Open;
    QString m_error;

    QString m_host;
    bool m_tls = false;
    CertificateQuestion m_question;
    QString m_knownHostsPath;
    tessalytls::Library *m_tlsLibrary = nullptr; // loaded by connectToHost() when TLS is on
    std::unique_ptr<tessalytls::Connection> m_ssl;
    quint64 m_attempt = 0; // each connect and abort takes a new one
    bool m_readyReadPosted = false;
    bool m_readWantsWrite = false;
};
