// The demo world: a small MUD on 127.0.0.1 for trying the client and for its end-to-end tests.

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "Rooms.h"
#include "Server.h"

namespace {

volatile std::sig_atomic_t stopRequested = 0;

void requestStop(int) { stopRequested = 1; }

void usage(std::FILE *to)
{
    std::fprintf(to,
        "Usage: tessaly-demo-world [--port N] [--sounds DIR]\n"
        "  --port N      listen on 127.0.0.1 port N (default 7000; 0 picks a free port)\n"
        "  --sounds DIR  check that DIR holds the tunes and effects the world asks for\n");
}

bool parsePort(const char *text, std::uint16_t &port)
{
    char *end = nullptr;
    errno = 0;
    const long value = std::strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || value < 0 || value > 65535)
        return false;
    port = static_cast<std::uint16_t>(value);
    return true;
}

// The client plays the sounds, not the world; a missing file is only worth a warning here.
void checkSounds(const std::string &folder)
{
    std::error_code error;
    if (!std::filesystem::is_directory(folder, error)) {
        std::fprintf(stderr, "tessaly-demo-world: warning: %s is not a folder\n", folder.c_str());
        return;
    }
    for (const std::string &file : demo::soundFiles()) {
        if (!std::filesystem::exists(std::filesystem::path(folder) / file, error))
            std::fprintf(stderr, "tessaly-demo-world: warning: %s has no %s\n", folder.c_str(), file.c_str());
    }
}

// Stop signals stay blocked except while the server waits, so one arriving between the
// check of the flag and the wait cannot be missed. Returns the mask to wait with.
sigset_t installSignals()
{
    std::signal(SIGPIPE, SIG_IGN);
    struct sigaction action { };
    action.sa_handler = requestStop;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGTERM);
    sigaddset(&stops, SIGINT);
    sigset_t waitMask;
    sigprocmask(SIG_BLOCK, &stops, &waitMask);
    sigdelset(&waitMask, SIGTERM);
    sigdelset(&waitMask, SIGINT);
    return waitMask;
}

} // namespace

int main(int argc, char **argv)
{
    std::uint16_t port = 7000;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            usage(stdout);
            return 0;
        }
        if ((arg == "--port" || arg == "--sounds") && i + 1 < argc) {
            const char *value = argv[++i];
            if (arg == "--sounds") {
                checkSounds(value);
            } else if (!parsePort(value, port)) {
                std::fprintf(stderr, "tessaly-demo-world: not a port number: %s\n", value);
                return 2;
            }
            continue;
        }
        std::fprintf(stderr, "tessaly-demo-world: unknown or incomplete option: %s\n", arg.c_str());
        usage(stderr);
        return 2;
    }

    const sigset_t waitMask = installSignals();
    demo::Server server;
    std::string error;
    if (!server.listen(port, error)) {
        std::fprintf(
            stderr, "tessaly-demo-world: cannot listen on 127.0.0.1:%u: %s\n", unsigned(port), error.c_str());
        return 1;
    }
    std::printf("listening on %u\n", unsigned(server.port()));
    std::fflush(stdout);
    return server.run(stopRequested, &waitMask);
}
