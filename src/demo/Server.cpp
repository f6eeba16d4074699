#include "Server.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "Connection.h"

namespace demo {

namespace {

    constexpr int kListenBacklog = 64;
    constexpr std::size_t kReadChunkBytes = 4096;

    void log(const std::string &text) { std::fprintf(stderr, "tessaly-demo-world: %s\n", text.c_str()); }

    std::string connectionName(PlayerId id) { return "connection " + std::to_string(id); }

} // namespace

Server::Server(const ServerLimits &limits)
    : m_limits(limits)
    , m_world(*this)
{
}

Server::~Server()
{
    // Connections go first: their destructors close their sockets.
    m_connections.clear();
    if (m_listenFd >= 0)
        ::close(m_listenFd);
}

bool Server::listen(std::uint16_t port, std::string &error)
{
    m_listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (m_listenFd < 0) {
        error = std::strerror(errno);
        return false;
    }
    // A restarted world must not wait out the previous run's TIME_WAIT connections.
    const int yes = 1;
    ::setsockopt(m_listenFd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(m_listenFd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
        || ::listen(m_listenFd, kListenBacklog) != 0) {
        error = std::strerror(errno);
        ::close(m_listenFd);
        m_listenFd = -1;
        return false;
    }
    return true;
}

std::uint16_t Server::port() const
{
    sockaddr_in address {};
    socklen_t length = sizeof address;
    if (m_listenFd < 0 || ::getsockname(m_listenFd, reinterpret_cast<sockaddr *>(&address), &length) != 0)
        return 0;
    return ntohs(address.sin_port);
}

int Server::run(const volatile std::sig_atomic_t &stopRequested, const sigset_t *waitMask)
{
    std::vector<pollfd> polled;
    std::vector<PlayerId> ids;
    while (!stopRequested) {
        polled.assign(1, pollfd { m_listenFd, POLLIN, 0 });
        ids.clear();
        for (const auto &[id, connection] : m_connections) {
            short events = connection->closing() ? 0 : POLLIN;
            if (connection->hasOutput())
                events |= POLLOUT;
            polled.push_back(pollfd { connection->fd(), events, 0 });
            ids.push_back(id);
        }
        const int timeoutMs = pollTimeoutMs();
        timespec timeout { timeoutMs / 1000, (timeoutMs % 1000) * 1000000L };
        if (::ppoll(polled.data(), polled.size(), timeoutMs < 0 ? nullptr : &timeout, waitMask) < 0) {
            if (errno == EINTR)
                continue;
            log(std::string("waiting for clients failed: ") + std::strerror(errno));
            return 1;
        }
        for (std::size_t i = 0; i < ids.size(); ++i) {
            const auto found = m_connections.find(ids[i]);
            // A connection polled this round may have been dropped while another was served.
            if (found != m_connections.end() && (polled[i + 1].revents & (POLLIN | POLLHUP | POLLERR)))
                readFrom(ids[i], *found->second);
        }
        if (polled[0].revents & POLLIN)
            acceptClients();
        flushAll();
        endFinished();
    }
    shutDown();
    return 0;
}

void Server::send(PlayerId id, const std::string &text)
{
    const auto found = m_connections.find(id);
    if (found != m_connections.end())
        found->second->sendText(text);
}

void Server::setEcho(PlayerId id, bool serverEchoes)
{
    const auto found = m_connections.find(id);
    if (found != m_connections.end())
        found->second->setEcho(serverEchoes);
}

void Server::disconnect(PlayerId id)
{
    const auto found = m_connections.find(id);
    if (found != m_connections.end())
        found->second->closeAfterFlush(Connection::Clock::now() + m_limits.closeGrace);
}

void Server::acceptClients()
{
    for (;;) {
        sockaddr_in peer {};
        socklen_t length = sizeof peer;
        const int fd = ::accept4(
            m_listenFd, reinterpret_cast<sockaddr *>(&peer), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            // EAGAIN ends the batch; anything else (a client gone before we took it, no
            // descriptors left) is that client's problem, and the next round tries again.
            if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR && errno != ECONNABORTED)
                log(std::string("accepting a client failed: ") + std::strerror(errno));
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            return;
        }
        if (m_connections.size() >= m_limits.maxConnections) {
            refuse(fd);
            continue;
        }
        const PlayerId id = m_nextId++;
        auto connection = std::make_unique<Connection>(fd, m_limits.outputCapBytes, m_limits.lineCapBytes);
        connection->start();
        m_connections.emplace(id, std::move(connection));
        log(connectionName(id) + " opened");
        m_world.connected(id);
    }
}

void Server::refuse(int fd)
{
    static const char kFull[] = "Emberfall is full just now; please try again later.\r\n";
    // Best effort: a client that cannot take one short line at once gets nothing.
    [[maybe_unused]] const ssize_t sent = ::send(fd, kFull, sizeof kFull - 1, MSG_NOSIGNAL | MSG_DONTWAIT);
    ::close(fd);
    log("refused a connection: " + std::to_string(m_limits.maxConnections) + " already open");
}

void Server::readFrom(PlayerId id, Connection &connection)
{
    if (connection.closing())
        return;
    char buffer[kReadChunkBytes];
    const ssize_t received = ::recv(connection.fd(), buffer, sizeof buffer, 0);
    if (received == 0) {
        drop(id, "closed by the client");
        return;
    }
    if (received < 0) {
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
            drop(id, std::string("read failed: ") + std::strerror(errno));
        return;
    }
    std::vector<Line> lines;
    connection.receive(buffer, static_cast<std::size_t>(received), lines);
    if (const auto size = connection.takeWindowSize())
        m_world.windowResized(id, size->first, size->second);
    for (const Line &line : lines) {
        // After quit, or once its output overflowed, the rest of what it sent is not acted on.
        if (connection.closing() || !connection.failure().empty())
            break;
        m_world.lineTyped(id, line);
    }
}

void Server::flushAll()
{
    for (auto &entry : m_connections) {
        if (entry.second->failure().empty())
            entry.second->flush();
    }
}

void Server::endFinished()
{
    // Dropping one player tells the others, which can overflow another slow client; go on
    // until a pass finds nothing more to end.
    for (bool again = true; again;) {
        again = false;
        const auto now = Connection::Clock::now();
        for (const auto &[id, connection] : m_connections) {
            std::string reason = connection->failure();
            if (reason.empty() && connection->closing()
                && (!connection->hasOutput() || now >= connection->closeDeadline()))
                reason = connection->hasOutput() ? "closed with output left unsent" : "closed";
            if (!reason.empty()) {
                drop(id, reason);
                again = true;
                break;
            }
        }
    }
}

void Server::drop(PlayerId id, const std::string &reason)
{
    const auto found = m_connections.find(id);
    if (found == m_connections.end())
        return;
    const std::string terminal = found->second->terminalType();
    m_connections.erase(found);
    log(connectionName(id) + " ended: " + reason + (terminal.empty() ? "" : " (terminal " + terminal + ")"));
    m_world.disconnected(id);
}

int Server::pollTimeoutMs() const
{
    int timeoutMs = -1;
    const auto now = Connection::Clock::now();
    for (const auto &[id, connection] : m_connections) {
        if (!connection->closing())
            continue;
        const auto left
            = std::chrono::duration_cast<std::chrono::milliseconds>(connection->closeDeadline() - now);
        const int ms = static_cast<int>(std::max<long long>(0, left.count() + 1));
        timeoutMs = timeoutMs < 0 ? ms : std::min(timeoutMs, ms);
    }
    return timeoutMs;
}

void Server::shutDown()
{
    for (auto &[id, connection] : m_connections) {
        connection->sendText("\r\nEmberfall fades away: the world is shutting down.\r\n");
        connection->flush();
    }
    m_connections.clear();
}

} // namespace demo
