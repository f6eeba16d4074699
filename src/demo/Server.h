#pragma once

#include "World.h"

#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace demo {

class Connection;

// Limits that keep one misbehaving client from hurting the others or the process.
struct ServerLimits {
    std::size_t maxConnections = 64;
    std::size_t outputCapBytes = 256 * 1024; // queued for one client before it is dropped
    std::size_t lineCapBytes = 512; // longest line a player may type
    std::chrono::milliseconds closeGrace { 3000 }; // for a quitting client to take its farewell
};

// The demo world's network side: a non-blocking socket per client, one poll loop, telnet per
// connection, and World for everything said.
class Server final : public WorldOutput {
public:
    explicit Server(const ServerLimits &limits = {});
    ~Server() override;
    Server(const Server &) = delete;
    Server &operator=(const Server &) = delete;

    // Listens on 127.0.0.1:`port` (0 picks a free port). On failure returns false with `error` set.
    bool listen(std::uint16_t port, std::string &error);
    // The port actually listened on; 0 before listen().
    std::uint16_t port() const;
    // Serves until `stopRequested` becomes non-zero. The wait uses `waitMask` (ppoll), so a stop
    // signal kept blocked elsewhere is taken only while the loop sleeps, and never lost.
    // Returns 0 on a requested stop, 1 when waiting failed.
    int run(const volatile std::sig_atomic_t &stopRequested, const sigset_t *waitMask);

    void send(PlayerId id, const std::string &text) override;
    void setEcho(PlayerId id, bool serverEchoes) override;
    void disconnect(PlayerId id) override;

private:
    void acceptClients();
    void refuse(int fd);
    void readFrom(PlayerId id, Connection &connection);
    void flushAll();
    void endFinished();
    void drop(PlayerId id, const std::string &reason);
    int pollTimeoutMs() const;
    void shutDown();

    ServerLimits m_limits;
    int m_listenFd = -1;
    PlayerId m_nextId = 1;
    std::map<PlayerId, std::unique_ptr<Connection>> m_connections;
    World m_world;
};

} // namespace demo
