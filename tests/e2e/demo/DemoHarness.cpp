#include "DemoHarness.h"

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace demotest {

namespace {

    using Clock = std::chrono::steady_clock;

    constexpr unsigned char IAC = 255, DONT = 254, DO = 253, WONT = 252, WILL = 251, SB = 250, SE = 240;
    constexpr unsigned char OPT_ECHO = 1, OPT_TTYPE = 24, OPT_NAWS = 31;

    int msUntil(Clock::time_point deadline)
    {
        const auto left
            = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        return left < 0 ? 0 : static_cast<int>(left);
    }

    std::string optionName(unsigned char option)
    {
        switch (option) {
        case OPT_ECHO:
            return "ECHO";
        case OPT_TTYPE:
            return "TTYPE";
        case OPT_NAWS:
            return "NAWS";
        default:
            return std::to_string(option);
        }
    }

    // Reads "listening on N" from the server's stdout within the deadline.
    std::uint16_t readPort(int fd, Clock::time_point deadline)
    {
        std::string line;
        while (line.find('\n') == std::string::npos) {
            pollfd p { fd, POLLIN, 0 };
            if (::poll(&p, 1, msUntil(deadline)) <= 0)
                return 0;
            char buffer[256];
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n <= 0)
                return 0;
            line.append(buffer, static_cast<std::size_t>(n));
        }
        const std::string prefix = "listening on ";
        if (line.compare(0, prefix.size(), prefix) != 0)
            return 0;
        return static_cast<std::uint16_t>(std::stoi(line.substr(prefix.size())));
    }

} // namespace

DemoServer::DemoServer()
{
    int out[2];
    if (::pipe(out) != 0)
        return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addclose(&actions, out[1]);
    char program[] = TESSALY_DEMO_WORLD_PATH;
    char portOption[] = "--port";
    char anyPort[] = "0";
    char *argv[] = { program, portOption, anyPort, nullptr };
    if (posix_spawn(&m_pid, program, &actions, nullptr, argv, environ) != 0)
        m_pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (m_pid > 0)
        m_port = readPort(out[0], Clock::now() + kWait);
    ::close(out[0]);
}

DemoServer::~DemoServer()
{
    if (m_pid > 0 && !m_reaped)
        stop();
}

bool DemoServer::running()
{
    if (m_pid <= 0 || m_reaped)
        return false;
    int status = 0;
    if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
        m_reaped = true;
        return false;
    }
    return true;
}

long DemoServer::residentKib() const
{
    std::ifstream status("/proc/" + std::to_string(m_pid) + "/status");
    std::string key;
    while (status >> key) {
        if (key == "VmRSS:") {
            long kib = -1;
            status >> kib;
            return kib;
        }
        status.ignore(1 << 16, '\n');
    }
    return -1;
}

int DemoServer::stop()
{
    if (m_pid <= 0 || m_reaped)
        return -1;
    ::kill(m_pid, SIGTERM);
    int status = 0;
    const pid_t reaped = ::waitpid(m_pid, &status, 0);
    m_reaped = true;
    return reaped == m_pid ? status : -1;
}

DemoClient::DemoClient(std::uint16_t port, Telnet telnet, int columns, int receiveBufferBytes)
    : m_telnet(telnet)
    , m_columns(columns)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return;
    if (receiveBufferBytes > 0)
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBufferBytes, sizeof receiveBufferBytes);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        ::close(fd);
        return;
    }
    m_fd = fd;
}

DemoClient::~DemoClient()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool DemoClient::send(const std::string &bytes, std::chrono::milliseconds timeout)
{
    const auto deadline = Clock::now() + timeout;
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        std::size_t now = 0;
        if (!sendSome(bytes.substr(sent), now))
            return false;
        sent += now;
        if (sent == bytes.size())
            break;
        pollfd p { m_fd, POLLOUT, 0 };
        if (::poll(&p, 1, msUntil(deadline)) <= 0)
            return false;
    }
    return true;
}

bool DemoClient::sendSome(const std::string &bytes, std::size_t &sent)
{
    sent = 0;
    if (m_fd < 0)
        return false;
    const ssize_t n = ::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n >= 0) {
        sent = static_cast<std::size_t>(n);
        return true;
    }
    return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
}

bool DemoClient::waitFor(const std::string &text, std::chrono::milliseconds timeout)
{
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        const auto at = m_text.find(text, m_matchEnd);
        if (at != std::string::npos) {
            m_matchEnd = at + text.size();
            return true;
        }
        if (!readSome(deadline))
            return false;
    }
}

bool DemoClient::waitForClose(std::chrono::milliseconds timeout)
{
    const auto deadline = Clock::now() + timeout;
    while (!m_closedByServer) {
        if (!readSome(deadline))
            return m_closedByServer;
    }
    return true;
}

bool DemoClient::login(const std::string &name)
{
    return waitFor("known? ") && send(name + "\r\n") && waitFor("Password") && send("anything\r\n")
        && waitFor("Welcome") && waitFor("> ");
}

void DemoClient::hangUp(bool reset)
{
    if (m_fd < 0)
        return;
    if (reset) {
        const linger abort { 1, 0 };
        ::setsockopt(m_fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    }
    ::close(m_fd);
    m_fd = -1;
}

bool DemoClient::sawCommand(const std::string &name) const
{
    for (const Command &command : m_commands) {
        if (command.name == name)
            return true;
    }
    return false;
}

bool DemoClient::readSome(Clock::time_point deadline)
{
    if (m_fd < 0 || m_closedByServer)
        return false;
    pollfd p { m_fd, POLLIN, 0 };
    if (::poll(&p, 1, msUntil(deadline)) <= 0)
        return false;
    unsigned char buffer[65536];
    const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
    if (n <= 0) {
        m_closedByServer = true;
        return false;
    }
    parse(buffer, static_cast<std::size_t>(n));
    return true;
}

void DemoClient::parse(const unsigned char *data, std::size_t size)
{
    for (std::size_t i = 0; i < size; ++i) {
        const unsigned char c = data[i];
        switch (m_state) {
        case State::Data:
            if (c == IAC)
                m_state = State::Iac;
            else
                m_text.push_back(static_cast<char>(c));
            break;
        case State::Iac:
            if (c == IAC) {
                m_text.push_back(static_cast<char>(c));
                m_state = State::Data;
            } else if (c >= WILL && c <= DONT) {
                m_verb = c;
                m_state = State::Verb;
            } else if (c == SB) {
                m_sub.clear();
                m_state = State::Sub;
            } else {
                m_state = State::Data;
            }
            break;
        case State::Verb:
            onCommand(m_verb, c);
            m_state = State::Data;
            break;
        case State::Sub:
            if (c == IAC)
                m_state = State::SubIac;
            else
                m_sub.push_back(static_cast<char>(c));
            break;
        case State::SubIac:
            if (c == SE) {
                onSubnegotiation();
                m_state = State::Data;
            } else {
                m_sub.push_back(static_cast<char>(c));
                m_state = State::Sub;
            }
            break;
        }
    }
}

void DemoClient::onCommand(unsigned char verb, unsigned char option)
{
    static const char *const verbs[] = { "WILL", "WONT", "DO", "DONT" };
    m_commands.push_back({ std::string(verbs[verb - WILL]) + " " + optionName(option), m_text.size() });
    if (m_telnet == Telnet::Ignore)
        return;
    const auto answer = [&](unsigned char how) { reply(std::string { char(IAC), char(how), char(option) }); };
    if (verb == DO && (option == OPT_TTYPE || option == OPT_NAWS)) {
        answer(WILL);
        if (option == OPT_NAWS) {
            reply(std::string { char(IAC), char(SB), char(OPT_NAWS), char(m_columns >> 8),
                char(m_columns & 0xFF), 0, 24, char(IAC), char(SE) });
        }
    } else if (verb == WILL && option == OPT_ECHO) {
        answer(DO);
    } else if (verb == WONT && option == OPT_ECHO) {
        answer(DONT);
    } else if (verb == DO || verb == DONT) {
        answer(WONT);
    } else {
        answer(DONT);
    }
}

void DemoClient::onSubnegotiation()
{
    if (m_sub.size() >= 2 && static_cast<unsigned char>(m_sub[0]) == OPT_TTYPE && m_sub[1] == 1) {
        m_commands.push_back({ "SB TTYPE SEND", m_text.size() });
        if (m_telnet == Telnet::Answer)
            reply(std::string { char(IAC), char(SB), char(OPT_TTYPE), 0 } + "vt320"
                + std::string { char(IAC), char(SE) });
    }
}

void DemoClient::reply(const std::string &bytes) { send(bytes); }

} // namespace demotest
