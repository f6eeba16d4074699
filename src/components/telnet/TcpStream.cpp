#include "TcpStream.h"

#include <QHostInfo>
#include <QSocketNotifier>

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

} // namespace

TcpStream::TcpStream(QObject *parent)
    : QObject(parent)
{
}

TcpStream::~TcpStream() { abort(); }

void TcpStream::connectToHost(const QString &host, quint16 port)
{
    abort();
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
    m_connected = true;
    m_addresses.clear();
    const int on = 1;
    ::setsockopt(m_fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    m_readNotifier = new QSocketNotifier(m_fd, QSocketNotifier::Read, this);
    connect(m_readNotifier, &QSocketNotifier::activated, this, &TcpStream::readyRead);
    m_writeNotifier = new QSocketNotifier(m_fd, QSocketNotifier::Write, this);
    m_writeNotifier->setEnabled(!m_out.isEmpty());
    connect(m_writeNotifier, &QSocketNotifier::activated, this, [this] { writeSome(false); });
    emit connected();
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

qint64 TcpStream::read(char *data, qint64 size)
{
    if (m_end != End::Open)
        return -1;
    if (!m_connected)
        return 0;
    for (;;) {
        const ssize_t n = ::recv(m_fd, data, std::size_t(size), MSG_DONTWAIT);
        if (n > 0) {
            // A world whose server waits for our acknowledgement before sending the rest of a
            // reply (Nagle's rule) would otherwise wait out the delayed ACK, about 40 ms, at every
            // two-part reply. Linux forgets the flag, so it is set again after each read.
            const int on = 1;
            ::setsockopt(m_fd, IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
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
        const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, MSG_DONTWAIT);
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
    qint64 written = 0;
    while (!m_out.isEmpty() && m_end == End::Open && (all || written == 0)) {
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
    m_connected = false;
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}
