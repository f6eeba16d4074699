#include "TcpStream.h"

#include "TlsKnownHosts.h"
#include "TlsModule.h"

#include <QPointer>
#include <QSocketNotifier>

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "tls/TlsModuleApi.h"

namespace {

constexpr std::size_t kWriteChunk = 64 * 1024;

} // namespace

TcpStream::TcpStream(QObject *parent)
    : QObject(parent)
    , m_lookup(this, [this](const HostLookup::Answer &answer) { onLookedUp(answer); })
{
}

TcpStream::~TcpStream() { abort(); }

void TcpStream::setTls(bool on, CertificateQuestion question, const QString &knownHostsPath)
{
    m_tls = on;
    m_question = std::move(question);
    m_knownHostsPath = knownHostsPath;
}

QString TcpStream::encryption() const
{
    return m_ssl && m_connected ? QString::fromStdString(m_ssl->protocol()) : QString();
}

void TcpStream::connectToHost(const QString &host, quint16 port)
{
    abort();
    m_host = host;
    m_port = port;
    m_end = End::Open;
    m_error.clear();
    m_lastError = 0;
    QString missing;
    m_tlsLibrary = m_tls ? TlsModule::library(&missing) : nullptr;
    if (m_tls && !m_tlsLibrary) {
        const quint64 attempt = m_attempt;
        const QString description = tr("The secure connection could not be set up: %1.").arg(missing);
        QMetaObject::invokeMethod(
            this,
            [this, attempt, description] {
                if (attempt == m_attempt)
                    emit connectFailed(ConnectError::TlsFailed, description);
            },
            Qt::QueuedConnection);
        return;
    }
    m_lookup.start(host);
}

void TcpStream::onLookedUp(const HostLookup::Answer &answer)
{
    m_addresses = answer.addresses;
    if (!answer.error.isEmpty() || m_addresses.isEmpty()) {
        emit connectFailed(ConnectError::HostNotFound,
            answer.error.isEmpty() ? tr("No address found for %1").arg(m_host) : answer.error);
        return;
    }
    connectNext();
}

// Each address in turn until one takes the connection; the last one's error is the answer.
void TcpStream::connectNext()
{
    while (!m_addresses.isEmpty()) {
        const HostAddress address = m_addresses.takeFirst();
        sockaddr_storage storage {};
        const socklen_t length = address.toSockaddr(m_port, storage);
        if (length == 0)
            continue;
        m_fd = ::socket(storage.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (m_fd < 0) {
            m_lastError = errno;
            continue;
        }
        m_peer = address;
        int rc = 0;
        do
            rc = ::connect(m_fd, reinterpret_cast<const sockaddr *>(&storage), length);
        while (rc < 0 && errno == EINTR);
        if (rc == 0 || errno == EINPROGRESS) {
            // Writable once the connect has ended either way; an immediate success is told
            // from there too, so that nothing is signalled from inside connectToHost().
            m_writeNotifier = new QSocketNotifier(m_fd, QSocketNotifier::Write, this);
            connect(m_writeNotifier, &QSocketNotifier::activated, this, &TcpStream::onConnectReady);
            return;
        }
        m_lastError = errno;
        closeDescriptor();
    }
    failConnect(m_lastError);
}

void TcpStream::onConnectReady()
{
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(m_fd, SOL_SOCKET, SO_ERROR, &error, &length) < 0)
        error = errno;
    delete m_writeNotifier;
    m_writeNotifier = nullptr;
    if (error != 0) {
        m_lastError = error;
        closeDescriptor();
        connectNext();
        return;
    }
    m_addresses.clear();
    const int on = 1;
    ::setsockopt(m_fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    if (m_tls) {
        startTls();
        return;
    }
    becomeConnected();
}

void TcpStream::becomeConnected()
{
    m_connected = true;
    m_readNotifier = new QSocketNotifier(m_fd, QSocketNotifier::Read, this);
    connect(m_readNotifier, &QSocketNotifier::activated, this, &TcpStream::readyRead);
    m_writeNotifier = new QSocketNotifier(m_fd, QSocketNotifier::Write, this);
    m_writeNotifier->setEnabled(!m_out.isEmpty());
    connect(m_writeNotifier, &QSocketNotifier::activated, this, [this] { writeSome(false); });
    emit connected();
}

void TcpStream::startTls()
{
    std::string why;
    const QString host = m_host.trimmed();
    const HostAddress literal = HostAddress::fromString(host);
    m_ssl = m_tlsLibrary->connect(m_fd,
        (literal.isNull() ? host : literal.toString().section(QLatin1Char('%'), 0, 0)).toStdString(),
        !literal.isNull(), why);
    if (!m_ssl) {
        failTls(ConnectError::TlsFailed, QString::fromStdString(why));
        return;
    }
    m_readNotifier = new QSocketNotifier(m_fd, QSocketNotifier::Read, this);
    connect(m_readNotifier, &QSocketNotifier::activated, this, &TcpStream::continueHandshake);
    m_writeNotifier = new QSocketNotifier(m_fd, QSocketNotifier::Write, this);
    connect(m_writeNotifier, &QSocketNotifier::activated, this, &TcpStream::continueHandshake);
    continueHandshake();
}

void TcpStream::continueHandshake()
{
    const tessalytls::Result step = m_ssl->handshake();
    if (step.status == tessalytls::Status::Done) {
        finishHandshake();
        return;
    }
    if (step.status == tessalytls::Status::WantRead || step.status == tessalytls::Status::WantWrite) {
        m_readNotifier->setEnabled(step.status == tessalytls::Status::WantRead);
        m_writeNotifier->setEnabled(step.status == tessalytls::Status::WantWrite);
        return;
    }
    QString reason = QString::fromStdString(step.message);
    if (reason.isEmpty())
        reason = step.errorNumber != 0 ? qt_error_string(step.errorNumber)
                                       : tr("the world closed the connection");
    failTls(ConnectError::TlsFailed, tr("The secure connection could not be set up: %1.").arg(reason));
}

void TcpStream::finishHandshake()
{
    delete m_readNotifier;
    m_readNotifier = nullptr;
    delete m_writeNotifier;
    m_writeNotifier = nullptr;
    const tessalytls::PeerCertificate certificate = m_ssl->peerCertificate();
    if (!certificate.present) {
        failTls(ConnectError::CertificateRefused,
            tr("The world %1:%2 showed no certificate.").arg(m_host).arg(m_port));
        return;
    }
    const QByteArray sha256 = QByteArray::fromStdString(certificate.sha256);
    if (!certificate.verified) {
        const QString world = m_host.trimmed() + QLatin1Char(':') + QString::number(m_port);
        TlsKnownHosts known(m_knownHostsPath);
        switch (known.check(m_host, m_port, sha256)) {
        case TlsKnownHosts::Match::Same:
            break;
        case TlsKnownHosts::Match::Changed:
            failTls(ConnectError::CertificateRefused,
                tr("The certificate of %1 has changed since you accepted it, so the connection was refused: "
                   "someone may be listening in between. Its fingerprint is now SHA-256 %2. If the world "
                   "says "
                   "it has a new certificate, remove the line for %1 from %3 and connect again.")
                    .arg(world, TlsKnownHosts::fingerprintText(sha256), known.path()));
            return;
        case TlsKnownHosts::Match::Unknown: {
            const UnknownCertificate unknown { m_host.trimmed(), m_port, sha256,
                QString::fromStdString(certificate.problem) };
            // The question may run the event loop: the stream may be aborted or reused meanwhile.
            const quint64 attempt = m_attempt;
            QPointer<TcpStream> self(this);
            const bool accepted = m_question && m_question(unknown);
            if (!self || m_attempt != attempt)
                return;
            if (!accepted) {
                failTls(ConnectError::CertificateRefused,
                    tr("The certificate of %1 was not accepted; the connection was closed.").arg(world));
                return;
            }
            QString error;
            if (!known.remember(m_host, m_port, sha256, &error))
                qWarning("known TLS hosts not saved to %s: %s", qPrintable(known.path()), qPrintable(error));
            break;
        }
        }
    }
    becomeConnected();
}

void TcpStream::failTls(ConnectError error, const QString &description)
{
    closeDescriptor();
    emit connectFailed(error, description);
}

void TcpStream::postReadyRead()
{
    if (m_readyReadPosted)
        return;
    m_readyReadPosted = true;
    const quint64 attempt = m_attempt;
    QMetaObject::invokeMethod(
        this,
        [this, attempt] {
            m_readyReadPosted = false;
            if (attempt == m_attempt && m_connected)
                emit readyRead();
        },
        Qt::QueuedConnection);
}

void TcpStream::failConnect(int errorNumber)
{
    switch (errorNumber) {
    case ECONNREFUSED:
        emit connectFailed(ConnectError::Refused, tr("Connection refused"));
        break;
    case ENETUNREACH:
        emit connectFailed(ConnectError::Unreachable, tr("Network unreachable"));
        break;
    case EHOSTUNREACH:
        emit connectFailed(ConnectError::Unreachable, tr("Host unreachable"));
        break;
    case ETIMEDOUT:
        emit connectFailed(ConnectError::TimedOut, tr("Connection timed out"));
        break;
    default:
        emit connectFailed(ConnectError::Other, qt_error_string(errorNumber));
        break;
    }
}

void TcpStream::setLowDelay(bool on)
{
    const int value = on ? 1 : 0;
    if (m_fd >= 0)
        ::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &value, sizeof value);
}

// A world whose server waits for our acknowledgement before sending the rest of a reply (Nagle's
// rule) would otherwise wait out the delayed ACK, about 40 ms, at every two-part reply. Linux
// forgets the flag, so it is set again after each read.
void TcpStream::acknowledgeAtOnce()
{
    const int on = 1;
    ::setsockopt(m_fd, IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
}

qint64 TcpStream::read(char *data, qint64 size)
{
    if (m_end != End::Open)
        return -1;
    if (!m_connected)
        return 0;
    if (m_ssl) {
        const tessalytls::Result result = m_ssl->read(data, std::size_t(std::max<qint64>(size, 0)));
        switch (result.status) {
        case tessalytls::Status::Done:
            acknowledgeAtOnce();
            // Decrypted bytes held by TLS wake no notifier: they are asked for again.
            if (m_ssl->hasPending())
                postReadyRead();
            return qint64(result.bytes);
        case tessalytls::Status::WantRead:
            return 0;
        case tessalytls::Status::WantWrite:
            m_readWantsWrite = true;
            if (m_writeNotifier)
                m_writeNotifier->setEnabled(true);
            return 0;
        case tessalytls::Status::Closed:
        case tessalytls::Status::SystemError:
        case tessalytls::Status::Failed:
            failTransfer(result);
            return -1;
        }
    }
    for (;;) {
        const ssize_t n = ::recv(m_fd, data, std::size_t(size), MSG_DONTWAIT);
        if (n > 0) {
            acknowledgeAtOnce();
            return n;
        }
        if (n == 0) {
            m_end = End::Closed;
            return -1;
        }
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return 0;
        endWith(errno);
        return -1;
    }
}

void TcpStream::discardInput(qint64 limit)
{
    char buffer[64 * 1024];
    for (qint64 dropped = 0; m_connected && dropped < limit;) {
        const ssize_t n = m_ssl ? ssize_t(m_ssl->read(buffer, sizeof buffer).bytes)
                                : ::recv(m_fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n <= 0)
            break;
        dropped += n;
    }
}

void TcpStream::write(const QByteArray &bytes)
{
    m_out += bytes;
    if (m_writeNotifier && m_connected && !m_out.isEmpty())
        m_writeNotifier->setEnabled(true);
}

void TcpStream::flush()
{
    if (m_connected)
        writeSome(true);
}

// One block a turn of the event loop unless flushing: a server that reads slowly then gets what
// the loop's pace lets through, not all that the system's buffers would take at once.
void TcpStream::writeSome(bool all)
{
    if (m_readWantsWrite) {
        m_readWantsWrite = false;
        postReadyRead();
    }
    qint64 written = 0;
    while (m_ssl && !m_out.isEmpty() && m_end == End::Open && (all || written == 0)) {
        const tessalytls::Result result
            = m_ssl->write(m_out.constData(), std::min(std::size_t(m_out.size()), kWriteChunk));
        if (result.status == tessalytls::Status::Done) {
            m_out.remove(0, qsizetype(result.bytes));
            written += qint64(result.bytes);
            continue;
        }
        if (result.status == tessalytls::Status::WantWrite || result.status == tessalytls::Status::WantRead)
            break;
        failTransfer(result);
        if (m_writeNotifier)
            m_writeNotifier->setEnabled(false);
        QMetaObject::invokeMethod(this, &TcpStream::writeFailed, Qt::QueuedConnection);
        return;
    }
    while (!m_ssl && !m_out.isEmpty() && m_end == End::Open && (all || written == 0)) {
        const ssize_t n = ::send(m_fd, m_out.constData(), std::min(std::size_t(m_out.size()), kWriteChunk),
            MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n > 0) {
            m_out.remove(0, qsizetype(n));
            written += n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        endWith(n < 0 ? errno : EPIPE);
        if (m_writeNotifier)
            m_writeNotifier->setEnabled(false);
        QMetaObject::invokeMethod(this, &TcpStream::writeFailed, Qt::QueuedConnection);
        return;
    }
    if (m_writeNotifier)
        m_writeNotifier->setEnabled(!m_out.isEmpty());
    if (written > 0)
        QMetaObject::invokeMethod(
            this, [this, written] { emit bytesWritten(written); }, Qt::QueuedConnection);
}

// How a TLS read or write that moved nothing ended the stream.
void TcpStream::failTransfer(const tessalytls::Result &result)
{
    switch (result.status) {
    case tessalytls::Status::Closed:
        m_end = End::Closed;
        return;
    case tessalytls::Status::SystemError:
        endWith(result.errorNumber != 0 ? result.errorNumber : EPIPE);
        return;
    default:
        m_end = End::Failed;
        m_error = QString::fromStdString(result.message);
        return;
    }
}

void TcpStream::endWith(int errorNumber)
{
    if (errorNumber == EPIPE) {
        m_end = End::Closed;
        return;
    }
    m_end = errorNumber == ECONNRESET ? End::Reset : End::Failed;
    m_error = qt_error_string(errorNumber);
}

void TcpStream::abort()
{
    ++m_attempt;
    m_lookup.abandon();
    m_addresses.clear();
    m_out.clear();
    closeDescriptor();
}

void TcpStream::closeDescriptor()
{
    // The notifiers go before the descriptor they watch.
    delete m_readNotifier;
    m_readNotifier = nullptr;
    delete m_writeNotifier;
    m_writeNotifier = nullptr;
    if (m_ssl) {
        // TLS's closing message, when the connection is up and takes it now; never waited for.
        if (m_connected)
            m_ssl->shutdown();
        m_ssl.reset();
    }
    m_readWantsWrite = false;
    m_connected = false;
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}
