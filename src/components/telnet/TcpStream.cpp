#include "TcpStream.h"

#include "TlsKnownHosts.h"

#include <QHostInfo>
#include <QPointer>
#include <QSocketNotifier>

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <climits>
#include <csignal>
#include <mutex>

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

constexpr std::size_t kWriteChunk = 64 * 1024;

// OpenSSL's own socket writes raise SIGPIPE on a connection the world has dropped; the error
// that write returns says the same without ending the program.
void ignoreBrokenPipes()
{
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction current { };
        if (::sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_DFL)
            std::signal(SIGPIPE, SIG_IGN);
    });
}

QString tlsErrors()
{
    QStringList reasons;
    while (const unsigned long code = ERR_get_error()) {
        char text[256];
        ERR_error_string_n(code, text, sizeof text);
        const char *reason = ERR_reason_error_string(code);
        reasons << QString::fromUtf8(reason ? reason : text);
    }
    return reasons.isEmpty() ? QString() : reasons.join(QStringLiteral("; "));
}

} // namespace

TcpStream::TcpStream(QObject *parent)
    : QObject(parent)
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
    return m_ssl && m_connected ? QString::fromLatin1(SSL_get_version(m_ssl)) : QString();
}

void TcpStream::connectToHost(const QString &host, quint16 port)
{
    abort();
    m_host = host;
    m_port = port;
    m_end = End::Open;
    m_error.clear();
    m_lastError = 0;
    m_lookupId = QHostInfo::lookupHost(host, this, &TcpStream::onLookedUp);
}

void TcpStream::onLookedUp(const QHostInfo &info)
{
    if (info.lookupId() != m_lookupId)
        return;
    m_lookupId = -1;
    m_addresses = info.addresses();
    if (info.error() != QHostInfo::NoError || m_addresses.isEmpty()) {
        emit connectFailed(ConnectError::HostNotFound, info.errorString());
        return;
    }
    connectNext();
}

// Each address in turn until one takes the connection; the last one's error is the answer.
void TcpStream::connectNext()
{
    while (!m_addresses.isEmpty()) {
        const QHostAddress address = m_addresses.takeFirst();
        sockaddr_storage storage {};
        socklen_t length = 0;
        if (address.protocol() == QAbstractSocket::IPv6Protocol) {
            auto *in6 = reinterpret_cast<sockaddr_in6 *>(&storage);
            in6->sin6_family = AF_INET6;
            in6->sin6_port = htons(m_port);
            const Q_IPV6ADDR bytes = address.toIPv6Address();
            std::memcpy(&in6->sin6_addr, &bytes, sizeof bytes);
            in6->sin6_scope_id = address.scopeId().toUInt();
            length = sizeof *in6;
        } else {
            auto *in4 = reinterpret_cast<sockaddr_in *>(&storage);
            in4->sin_family = AF_INET;
            in4->sin_port = htons(m_port);
            in4->sin_addr.s_addr = htonl(address.toIPv4Address());
            length = sizeof *in4;
        }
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
    ignoreBrokenPipes();
    ERR_clear_error();
    SSL_CTX *context = SSL_CTX_new(TLS_client_method());
    if (!context) {
        failTls(ConnectError::TlsFailed, tlsErrors());
        return;
    }
    SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION);
    // The system's authorities (SSL_CERT_FILE and SSL_CERT_DIR may name others). The verdict is
    // read after the handshake, so that a certificate they do not vouch for can be put to the player.
    SSL_CTX_set_default_verify_paths(context);
    SSL_CTX_set_verify(context, SSL_VERIFY_NONE, nullptr);
    // Many worlds close the connection without TLS's closing message: that is an end, not an error.
    SSL_CTX_set_options(context, SSL_OP_IGNORE_UNEXPECTED_EOF);
    m_ssl = SSL_new(context);
    SSL_CTX_free(context);
    if (!m_ssl) {
        failTls(ConnectError::TlsFailed, tlsErrors());
        return;
    }
    SSL_set_mode(m_ssl, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    SSL_set_fd(m_ssl, m_fd);
    const QByteArray host = m_host.trimmed().toUtf8();
    if (QHostAddress(m_host.trimmed()).isNull()) {
        SSL_set_tlsext_host_name(m_ssl, host.constData());
        SSL_set1_host(m_ssl, host.constData());
    } else {
        X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(m_ssl), host.constData());
    }
    m_readNotifier = new QSocketNotifier(m_fd, QSocketNotifier::Read, this);
    connect(m_readNotifier, &QSocketNotifier::activated, this, &TcpStream::continueHandshake);
    m_writeNotifier = new QSocketNotifier(m_fd, QSocketNotifier::Write, this);
    connect(m_writeNotifier, &QSocketNotifier::activated, this, &TcpStream::continueHandshake);
    continueHandshake();
}

void TcpStream::continueHandshake()
{
    ERR_clear_error();
    const int rc = SSL_connect(m_ssl);
    if (rc == 1) {
        finishHandshake();
        return;
    }
    const int error = SSL_get_error(m_ssl, rc);
    if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) {
        m_readNotifier->setEnabled(error == SSL_ERROR_WANT_READ);
        m_writeNotifier->setEnabled(error == SSL_ERROR_WANT_WRITE);
        return;
    }
    QString reason = tlsErrors();
    if (reason.isEmpty())
        reason = errno != 0 ? qt_error_string(errno) : tr("the world closed the connection");
    failTls(ConnectError::TlsFailed, tr("The secure connection could not be set up: %1.").arg(reason));
}

void TcpStream::finishHandshake()
{
    delete m_readNotifier;
    m_readNotifier = nullptr;
    delete m_writeNotifier;
    m_writeNotifier = nullptr;
    X509 *certificate = SSL_get1_peer_certificate(m_ssl);
    if (!certificate) {
        failTls(ConnectError::CertificateRefused,
            tr("The world %1:%2 showed no certificate.").arg(m_host).arg(m_port));
        return;
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    X509_digest(certificate, EVP_sha256(), digest, &length);
    X509_free(certificate);
    const QByteArray sha256(reinterpret_cast<const char *>(digest), int(length));
    const long verdict = SSL_get_verify_result(m_ssl);
    if (verdict != X509_V_OK) {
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
                QString::fromUtf8(X509_verify_cert_error_string(verdict)) };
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
        ERR_clear_error();
        errno = 0;
        const int n = SSL_read(m_ssl, data, int(std::min<qint64>(size, INT_MAX)));
        if (n > 0) {
            acknowledgeAtOnce();
            // Decrypted bytes held by TLS wake no notifier: they are asked for again.
            if (SSL_has_pending(m_ssl))
                postReadyRead();
            return n;
        }
        switch (SSL_get_error(m_ssl, n)) {
        case SSL_ERROR_WANT_READ:
            return 0;
        case SSL_ERROR_WANT_WRITE:
            m_readWantsWrite = true;
            if (m_writeNotifier)
                m_writeNotifier->setEnabled(true);
            return 0;
        case SSL_ERROR_ZERO_RETURN:
            m_end = End::Closed;
            return -1;
        case SSL_ERROR_SYSCALL:
            endWith(errno != 0 ? errno : EPIPE);
            return -1;
        default:
            m_end = End::Failed;
            m_error = tlsErrors();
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
        const ssize_t n = m_ssl ? SSL_read(m_ssl, buffer, int(sizeof buffer))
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
        ERR_clear_error();
        errno = 0;
        const int n
            = SSL_write(m_ssl, m_out.constData(), int(std::min(std::size_t(m_out.size()), kWriteChunk)));
        if (n > 0) {
            m_out.remove(0, qsizetype(n));
            written += n;
            continue;
        }
        const int error = SSL_get_error(m_ssl, n);
        if (error == SSL_ERROR_WANT_WRITE || error == SSL_ERROR_WANT_READ)
            break;
        if (error == SSL_ERROR_SYSCALL) {
            endWith(errno != 0 ? errno : EPIPE);
        } else {
            m_end = End::Failed;
            m_error = tlsErrors();
        }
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
    if (m_lookupId >= 0) {
        QHostInfo::abortHostLookup(m_lookupId);
        m_lookupId = -1;
    }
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
            SSL_shutdown(m_ssl);
        SSL_free(m_ssl);
        m_ssl = nullptr;
        ERR_clear_error();
    }
    m_readWantsWrite = false;
    m_connected = false;
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}
