// tessaly-flood serve [BYTES]      listens on 127.0.0.1 (a free port, printed as "port N"), sends
//                                  BYTES of coloured world text with sound markup to the first
//                                  client and prints "sent BYTES START END" (seconds, wall clock)
//                                  when the last send returns; then keeps the connection open,
//                                  discarding what the client sends, until the client leaves.
// tessaly-flood read PORT BYTES    reads BYTES from 127.0.0.1:PORT and exits: the raw floor.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr long long kDefaultBytes = 50LL * 1024 * 1024;

double wallSeconds()
{
    timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// About a megabyte of text as a busy world sends it: room titles, exits, fights in colour, prompts,
// and a sound request every few lines (a tune now and then).
std::string floodText()
{
    static const char *const monsters[] = { "goblin", "cave troll", "grey wolf", "bandit", "skeleton" };
    static const char *const rooms[] = { "Forest Path", "Old Crypt", "Market Square", "Dungeon Stair" };
    static const char *const sounds[] = { "step", "coin", "door", "bell" };
    static const char *const tunes[] = { "forest", "crypt" };
    std::string text;
    text.reserve(1100 * 1024);
    char line[512];
    for (unsigned i = 0; text.size() < 1024 * 1024; ++i) {
        const char *monster = monsters[i % 5];
        int n;
        switch (i % 6) {
        case 0:
            n = std::snprintf(line, sizeof line, "\x1b[1;36m%s\x1b[0m\r\n", rooms[(i / 6) % 4]);
            break;
        case 1:
            n = std::snprintf(line, sizeof line,
                "  The trees lean close here and the ground is soft with needles; a path runs on.\r\n");
            break;
        case 2:
            n = std::snprintf(line, sizeof line, "\x1b[32m[Exits: north east south]\x1b[0m\r\n");
            break;
        case 3:
            n = std::snprintf(line, sizeof line, "\x1b[1;31mThe %s hits you for %u damage!\x1b[0m\r\n",
                monster, i % 37 + 1);
            break;
        case 4:
            n = std::snprintf(line, sizeof line, "You hit the \x1b[33m%s\x1b[0m.\x1b[[%s;0]\r\n", monster,
                sounds[(i / 6) % 4]);
            break;
        default:
            n = std::snprintf(line, sizeof line, "\x1b[1;37m<%uhp %um %umv>\x1b[0m %s%s%s\r\n", 100 + i % 50,
                80, 120 - i % 20, i % 300 == 5 ? "\x1b[{" : "", i % 300 == 5 ? tunes[(i / 300) % 2] : "",
                i % 300 == 5 ? ";0}" : "");
            break;
        }
        text.append(line, static_cast<std::size_t>(n));
    }
    return text;
}

int listenLoopback(int port)
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    const int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
        || listen(fd, 1) != 0) {
        std::perror("listen");
        std::exit(1);
    }
    return fd;
}

int serve(long long total)
{
    const int listener = listenLoopback(0);
    sockaddr_in bound {};
    socklen_t length = sizeof bound;
    getsockname(listener, reinterpret_cast<sockaddr *>(&bound), &length);
    std::printf("port %d\n", ntohs(bound.sin_port));
    std::fflush(stdout);

    const int client = accept(listener, nullptr, nullptr);
    if (client < 0) {
        std::perror("accept");
        return 1;
    }
    const double start = wallSeconds();
    const std::string text = floodText();
    long long sent = 0;
    while (sent < total) {
        const std::size_t offset = static_cast<std::size_t>(sent % static_cast<long long>(text.size()));
        const std::size_t want = static_cast<std::size_t>(
            std::min<long long>(static_cast<long long>(text.size() - offset), total - sent));
        const ssize_t n = send(client, text.data() + offset, want, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            std::fprintf(stderr, "send failed after %lld bytes: %s\n", sent, std::strerror(errno));
            return 1;
        }
        sent += n;
    }
    std::printf("sent %lld %.6f %.6f\n", sent, start, wallSeconds());
    std::fflush(stdout);
    // The client decides when it is done; answers to anything it sends are not needed.
    char sink[4096];
    while (recv(client, sink, sizeof sink, 0) > 0) { }
    close(client);
    return 0;
}

int readAll(int port, long long total)
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    if (fd < 0 || connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        std::perror("connect");
        return 1;
    }
    static char buffer[256 * 1024];
    long long got = 0;
    while (got < total) {
        const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += n;
    }
    close(fd);
    return got >= total ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    signal(SIGPIPE, SIG_IGN);
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "serve")
        return serve(argc > 2 ? std::atoll(argv[2]) : kDefaultBytes);
    if (mode == "read" && argc > 3)
        return readAll(std::atoi(argv[2]), std::atoll(argv[3]));
    std::fprintf(stderr, "usage: %s serve [BYTES] | read PORT BYTES\n", argv[0]);
    return 2;
}
