#pragma once

#include "TextUtil.h"

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

struct telnet_t;
union telnet_event_t;

namespace demo {

// One client socket with its telnet state, its partly typed line and the output it has not yet
// taken. Owns the descriptor. Nothing here grows without bound: the line is capped by
// LineReader, and output beyond the cap marks the connection failed instead of being queued.
class Connection {
public:
    using Clock = std::chrono::steady_clock;

    // `fd` is a connected, non-blocking socket.
    Connection(int fd, std::size_t outputCapBytes, std::size_t lineCapBytes);
    ~Connection();
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    int fd() const { return m_fd; }

    // Opens the negotiation: asks for the terminal type and the window size.
    void start();
    // Runs received bytes through telnet; the lines they complete are appended to `lines`.
    void receive(const char *data, std::size_t size, std::vector<Line> &lines);
    // Queues text for the client, with telnet's escaping.
    void sendText(const std::string &text);
    // Offers or withdraws echoing by the server (WILL / WONT ECHO).
    void setEcho(bool serverEchoes);
    // Writes as much queued output as the socket takes now; on a socket error (the client gone)
    // sets failure() and returns false.
    bool flush();
    bool hasOutput() const { return m_out.size() > m_outStart; }

    // The window size (columns, rows) the client reported since the last call, if any.
    std::optional<std::pair<int, int>> takeWindowSize();
    // The terminal type the client announced; empty until it did.
    const std::string &terminalType() const { return m_terminalType; }

    // Why the connection must be dropped; empty while it is healthy.
    const std::string &failure() const { return m_failure; }
    // Stops reading; the connection ends when its output is gone or at `deadline`.
    void closeAfterFlush(Clock::time_point deadline);
    bool closing() const { return m_closing; }
    Clock::time_point closeDeadline() const { return m_closeDeadline; }

private:
    static void onTelnetEvent(telnet_t *telnet, telnet_event_t *event, void *self);
    void handle(const telnet_event_t &event);
    void queue(const char *data, std::size_t size);

    struct TelnetFree {
        void operator()(telnet_t *telnet) const;
    };

    int m_fd;
    std::size_t m_outputCapBytes;
    LineReader m_reader;
    std::unique_ptr<telnet_t, TelnetFree> m_telnet;
    std::vector<Line> *m_receivedLines = nullptr; // set only while receive() runs
    std::string m_out;
    std::size_t m_outStart = 0; // bytes of m_out already written
    std::optional<std::pair<int, int>> m_windowSize;
    std::string m_terminalType;
    std::string m_failure;
    bool m_closing = false;
    Clock::time_point m_closeDeadline {};
};

} // namespace demo
