// The whole receiving path under a flood: a server thread sends coloured MUD text with sound
// markup every few lines over loopback; the real client (telnet session, markup cut, terminal with
// painting, players on SDL's dummy driver) takes it all. Prints MB/s and peak memory.
//
//   bench_session_flood [megabytes [lines per tune change]]   (defaults 50 and 20000)
//   QT_QPA_PLATFORM=offscreen is used when there is no display.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <random>
#include <string>

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include "FakeUi.h"
#include "app/DesktopParts.h"
#include "components/statusbar/QtStatusBar.h"
#include "components/ui/QtUi.h"
#include "e2e/ClientHarness.h"

namespace {

// A room change in a flood: each one loads a MIDI file with its soundfont.
std::size_t kTuneEveryLines = 20000;

std::string floodText(std::size_t bytes)
{
    static const char *words[]
        = { "the", "dragon", "sword", "gleams", "in", "torchlight", "while", "goblins", "scurry", "across",
              "damp", "stones", "of", "ancient", "halls", "and", "distant", "thunder", "rolls" };
    static const char *colours[] = { "\x1b[31m", "\x1b[1;32m", "\x1b[33m", "\x1b[1;34m", "\x1b[35m",
        "\x1b[36m", "\x1b[1;37m", "\x1b[0m" };
    static const char *effects[] = { "step", "door", "bell", "coin" };
    static const char *tunes[] = { "town", "tavern", "forest", "crypt" };
    std::mt19937 rng(42);
    std::string out;
    out.reserve(bytes + 256);
    std::size_t line = 0;
    while (out.size() < bytes) {
        const std::size_t length = 60 + rng() % 41;
        const std::size_t start = out.size();
        while (out.size() - start < length) {
            if (rng() % 4 == 0)
                out += colours[rng() % 8];
            out += words[rng() % 19];
            out += ' ';
        }
        out += "\x1b[0m\r\n";
        if (++line % 5 == 0)
            out += std::string("\x1b[[") + effects[rng() % 4] + ";1]";
        // Tunes change with the room, far less often than effects.
        if (line % kTuneEveryLines == 0)
            out += std::string("\x1b[{") + tunes[rng() % 4] + ";0}";
    }
    return out;
}

// Listens first, then forks: the child makes the flood text, sends it to the one client that
// connects and exits, so the client's peak memory is its own. Blocking sends: the client sets the pace.
int startFloodServer(std::size_t bytes, int &port)
{
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0
        || ::listen(listener, 1) != 0)
        return -1;
    socklen_t len = sizeof addr;
    ::getsockname(listener, reinterpret_cast<sockaddr *>(&addr), &len);
    port = ntohs(addr.sin_port);
    // The child says when its text is ready, so the client's clock starts with the flood itself.
    int ready[2];
    if (::pipe(ready) != 0)
        return -1;
    const pid_t child = ::fork();
    if (child != 0) {
        ::close(listener);
        ::close(ready[1]);
        char byte;
        const bool started = ::read(ready[0], &byte, 1) == 1;
        ::close(ready[0]);
        return started ? child : -1;
    }
    ::close(ready[0]);
    const std::string data = floodText(bytes);
    if (::write(ready[1], "r", 1) != 1)
        ::_exit(1);
    ::close(ready[1]);
    const int fd = ::accept(listener, nullptr, nullptr);
    std::size_t sent = 0;
    while (fd >= 0 && sent < data.size()) {
        const ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            break;
        sent += static_cast<std::size_t>(n);
    }
    ::_exit(0);
}

double threadCpuSeconds()
{
    rusage usage {};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec
        + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

long peakRssKiB()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("SDL_AUDIODRIVER"))
        qputenv("SDL_AUDIODRIVER", "dummy");
    const std::size_t megabytes = argc > 1 ? std::stoul(argv[1]) : 50;
    if (argc > 2)
        kTuneEveryLines = std::stoul(argv[2]);
    int port = 0;
    const pid_t server = startFloodServer(megabytes << 20, port);
    if (server < 0) {
        std::perror("flood server");
        return 1;
    }
    QApplication app(argc, argv);

    qputenv("TESSALY_SOURCE_DIR", TESSALY_SOURCE_DIR);
    const ClientHarness::StartDirectory start("Flood|127.0.0.1:" + QByteArray::number(port) + "\n");

    QElapsedTimer timer;
    double cpuAtStart = 0;
    FakePrompts prompts;
    prompts.dialogScript = [&timer, &cpuAtStart](QDialog &dialog) {
        timer.start();
        cpuAtStart = threadCpuSeconds();
        return ClientHarness::connectToFirstWorld(dialog);
    };
    QtEventPump pump;
    QtMousePointer pointer;
    frmMain window(desktopParts(prompts, pump, pointer));
    window.resize(1280, 1024);
    window.show();

    // The server's close reaches the client after every byte before it: the session is done. The
    // clock stops there; quitting closes the windows and the players, which is no part of the flood.
    QTimer poll;
    double seconds = 0;
    double cpu = 0;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (seconds == 0 && window.terminalWindow() && window.terminalWindow()->isHidden()) {
            seconds = timer.nsecsElapsed() / 1e9;
            cpu = threadCpuSeconds() - cpuAtStart;
            app.quit();
        }
    });
    poll.start(5);
    app.exec();
    ::waitpid(server, nullptr, 0);
    const double mb = static_cast<double>(megabytes);
    std::printf("whole path (socket, telnet, markup, terminal painting): %.1f MB in %.2f s = %.1f MB/s\n", mb,
        seconds, mb / seconds);
    std::printf("UI thread CPU: %.2f s (%.0f%% of the time)\n", cpu, 100 * cpu / seconds);
    std::printf("peak memory of the client: %.1f MB\n", peakRssKiB() / 1024.0);
    return 0;
}
