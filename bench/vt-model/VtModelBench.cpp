// Throughput and peak memory of the terminal's screen model beside libvterm's own layers, fed
// the same generated coloured MUD text in 4 KB writes. Each measurement runs in its own child
// process so that its peak memory is its own.
//
// Usage: bench_vt_model [megabytes, default 50]

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

#include <vterm.h>

#include "components/vt/VtModel.h"

namespace {

constexpr std::size_t WriteSize = 4096;

// Lines of 60-100 characters with several SGR changes each, as a busy MUD sends them.
std::string mudText(std::size_t bytes)
{
    static const char *const words[] = { "The", "orc", "warrior", "swings", "his", "axe", "at", "you", "and",
        "misses.", "You", "hit", "the", "goblin", "hard.", "Exits:", "north", "south", "east", "gold",
        "coins", "A", "dragon", "breathes", "fire!", "[HP:", "120/120]", "says,", "'Hail,", "traveller.'" };
    static const char *const pens[] = { "\x1b[0m", "\x1b[1;31m", "\x1b[32m", "\x1b[1;33m", "\x1b[34m",
        "\x1b[0;36m", "\x1b[1;37;44m", "\x1b[38;5;208m", "\x1b[38;2;200;120;40m", "\x1b[22;39;49m" };
    std::mt19937 rng(4);
    std::string out;
    out.reserve(bytes + 256);
    while (out.size() < bytes) {
        std::size_t width = 60 + rng() % 41;
        std::size_t visible = 0;
        int pensLeft = 3 + static_cast<int>(rng() % 4);
        while (visible < width) {
            if (pensLeft > 0 && rng() % 4 == 0) {
                out += pens[rng() % (sizeof pens / sizeof *pens)];
                --pensLeft;
            }
            const char *w = words[rng() % (sizeof words / sizeof *words)];
            std::size_t len = std::strlen(w);
            if (visible + len + 1 > width)
                len = width - visible;
            out.append(w, len);
            visible += len;
            if (visible < width) {
                out += ' ';
                ++visible;
            }
        }
        out += "\x1b[0m\r\n";
    }
    return out;
}

long statusKb(const char *field)
{
    FILE *f = std::fopen("/proc/self/status", "r");
    if (!f)
        return -1;
    char line[256];
    long kb = -1;
    std::size_t n = std::strlen(field);
    while (std::fgets(line, sizeof line, f)) {
        if (std::strncmp(line, field, n) == 0) {
            kb = std::atol(line + n + 1);
            break;
        }
    }
    std::fclose(f);
    return kb;
}

struct Result {
    double mbPerSecond;
    long peakKb;
};

// Runs `setup` then feeds the text through `feed` in a child; returns its speed and how far its
// peak resident memory rose above what it held before setup.
Result measure(
    const std::string &text, const std::function<std::function<void(const char *, std::size_t)>()> &setup)
{
    int fds[2];
    if (pipe(fds) != 0)
        return { 0, 0 };
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        long before = statusKb("VmRSS:");
        auto feed = setup();
        auto start = std::chrono::steady_clock::now();
        for (std::size_t i = 0; i < text.size(); i += WriteSize)
            feed(text.data() + i, std::min(WriteSize, text.size() - i));
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        Result r { static_cast<double>(text.size()) / 1e6 / seconds, statusKb("VmHWM:") - before };
        ssize_t written = ::write(fds[1], &r, sizeof r);
        _exit(written == static_cast<ssize_t>(sizeof r) ? 0 : 1);
    }
    close(fds[1]);
    Result r { 0, 0 };
    if (read(fds[0], &r, sizeof r) != static_cast<ssize_t>(sizeof r))
        r = { 0, 0 };
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return r;
}

// Takes text up to the next control byte, as libvterm's own text handler does.
int noText(const char *bytes, size_t len, void *)
{
    size_t i = 0;
    while (i < len && (static_cast<unsigned char>(bytes[i]) >= 0x20 || bytes[i] == 0))
        ++i;
    return static_cast<int>(i);
}
int noControl(unsigned char, void *) { return 1; }
int noEscape(const char *, size_t, void *) { return 1; }
int noCsi(const char *, const long[], int, const char *, char, void *) { return 1; }
int noString(const char *, size_t, void *) { return 1; }
int pushLine(int, const VTermScreenCell *, void *) { return 1; }

const VTermParserCallbacks parserOnly = { noText, noControl, noEscape, noCsi, noString, noString, nullptr };
const VTermScreenCallbacks screenCallbacks
    = { nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, pushLine, nullptr };

std::function<void(const char *, std::size_t)> feedVterm(VTerm *vt)
{
    return [vt](const char *b, std::size_t n) { vterm_input_write(vt, b, n); };
}

void report(const char *what, int rows, int cols, const Result &r)
{
    std::printf("%-34s %3dx%-3d %8.1f MB/s   peak +%6.1f MB\n", what, rows, cols, r.mbPerSecond,
        static_cast<double>(r.peakKb) / 1024.0);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    std::size_t megabytes = argc > 1 ? static_cast<std::size_t>(std::atol(argv[1])) : 50;
    if (megabytes == 0)
        megabytes = 50;
    const std::string text = mudText(megabytes * 1000 * 1000);
    std::printf("%zu MB of coloured MUD text in %zu-byte writes\n", text.size() / 1000000, WriteSize);
    const int sizes[][2] = { { 30, 80 }, { 60, 132 } };
    for (const auto &size : sizes) {
        int rows = size[0], cols = size[1];
        report("libvterm parser alone", rows, cols, measure(text, [&] {
            VTerm *vt = vterm_new(rows, cols);
            vterm_set_utf8(vt, 1);
            vterm_parser_set_callbacks(vt, &parserOnly, nullptr);
            return feedVterm(vt);
        }));
        report("libvterm screen layer", rows, cols, measure(text, [&] {
            VTerm *vt = vterm_new(rows, cols);
            vterm_set_utf8(vt, 1);
            VTermScreen *screen = vterm_obtain_screen(vt);
            vterm_screen_set_callbacks(screen, &screenCallbacks, nullptr);
            vterm_screen_reset(screen, 1);
            return feedVterm(vt);
        }));
        for (bool fast : { false, true }) {
            report(fast ? "model, fast path (10000 lines kept)" : "model, state layer only", rows, cols,
                measure(text, [&] {
                    auto *model = new VtModel(rows, cols);
                    model->setFastPathEnabled(fast);
                    return std::function<void(const char *, std::size_t)>(
                        [model](const char *b, std::size_t n) { model->write(b, n); });
                }));
        }
    }
    return 0;
}
