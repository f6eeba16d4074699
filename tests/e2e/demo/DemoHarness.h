#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace demotest {

// Long enough for a sanitizer build on a busy machine; a passing wait returns at once.
constexpr std::chrono::milliseconds kWait { 20000 };

// The real tessaly-demo-world binary, started on a free port and stopped with SIGTERM.
class DemoServer {
public:
    DemoServer();
    ~DemoServer();
    DemoServer(const DemoServer &) = delete;
    DemoServer &operator=(const DemoServer &) = delete;

    // 0 when the server did not start or did not say its port in time.
    std::uint16_t port() const { return m_port; }
    pid_t pid() const { return m_pid; }
    bool running();
    // Resident memory in KiB from /proc/<pid>/status; -1 when it cannot be read.
    long residentKib() const;
    // Sends SIGTERM and waits; the exit status as waitpid gives it, -1 on failure.
    int stop();

private:
    pid_t m_pid = -1;
    std::uint16_t m_port = 0;
    bool m_reaped = false;
};

// A raw TCP client that speaks just enough telnet to look like a player's client, or (Ignore)
// none at all, like netcat. Every wait is bounded by a deadline; nothing sleeps.
class DemoClient {
public:
    enum class Telnet { Answer, Ignore };

    // `receiveBufferBytes` > 0 shrinks the socket's receive buffer before connecting.
    explicit DemoClient(
        std::uint16_t port, Telnet telnet = Telnet::Answer, int columns = 80, int receiveBufferBytes = 0);
    ~DemoClient();
    DemoClient(const DemoClient &) = delete;
    DemoClient &operator=(const DemoClient &) = delete;

    bool isConnected() const { return m_fd >= 0; }
    // Writes all of `bytes` or fails: false once the server has gone or closed this connection.
    bool send(const std::string &bytes, std::chrono::milliseconds timeout = kWait);
    // Writes what the socket takes without waiting; false when the connection has failed.
    bool sendSome(const std::string &bytes, std::size_t &sent);
    // Reads until `text` shows up after the previous match; true when it did in time.
    bool waitFor(const std::string &text, std::chrono::milliseconds timeout = kWait);
    // Reads until the server closes the connection; true when it did in time.
    bool waitForClose(std::chrono::milliseconds timeout = kWait);
    // Logs in with `name` and any password and waits for the first prompt.
    bool login(const std::string &name);
    // Closes at once; with `reset` the server sees a connection reset rather than an end.
    void hangUp(bool reset = false);

    // Everything received so far with telnet commands taken out.
    const std::string &text() const { return m_text; }
    // Telnet commands received, as "DO TTYPE", "SB TTYPE SEND", "WILL ECHO" ...; each with the
    // length of text() when it arrived, to check the order against the text.
    struct Command {
        std::string name;
        std::size_t textOffset;
    };
    const std::vector<Command> &commands() const { return m_commands; }
    bool sawCommand(const std::string &name) const;

private:
    bool readSome(std::chrono::steady_clock::time_point deadline);
    void parse(const unsigned char *data, std::size_t size);
    void onCommand(unsigned char verb, unsigned char option);
    void onSubnegotiation();
    void reply(const std::string &bytes);

    int m_fd = -1;
    Telnet m_telnet;
    int m_columns;
    bool m_closedByServer = false;
    std::string m_text;
    std::size_t m_matchEnd = 0;
    std::vector<Command> m_commands;
    enum class State { Data, Iac, Verb, Sub, SubIac } m_state = State::Data;
    unsigned char m_verb = 0;
    std::string m_sub;
};

} // namespace demotest
