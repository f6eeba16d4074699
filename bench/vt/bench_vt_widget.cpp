// Feeds the same generated flood of coloured MUD text (lines of 60-100 characters with several SGR
// codes each, 4 KB writes) through the shown terminal widget with painting on, through the screen
// model alone, through libvterm's parser alone and through libvterm's own screen layer, and prints
// MB/s for each and the widget's peak memory with a full scrollback.
//
//   bench_vt_widget [--mb 50] [--rows 30] [--cols 80] [--pages 300] [--only widget|model|parser|screen]
// Run it with QT_QPA_PLATFORM=offscreen where there is no display.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <string>

#include <vterm.h>

#include <QApplication>
#include <QEvent>
#include <QTimer>

#include "components/vt/VtModel.h"
#include "components/vt/VtWidget.h"

namespace {

constexpr std::size_t kChunk = 4096;

struct Options {
    double mb = 50;
    int rows = 30;
    int cols = 80;
    int pages = 300;
    std::string only; // one of widget, model, parser, screen; empty runs all
};

Options parse(int argc, char **argv)
{
    Options o;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string k = argv[i];
        if (k == "--only") {
            o.only = argv[i + 1];
            continue;
        }
        const double v = std::atof(argv[i + 1]);
        if (k == "--mb")
            o.mb = v;
        else if (k == "--rows")
            o.rows = static_cast<int>(v);
        else if (k == "--cols")
            o.cols = static_cast<int>(v);
        else if (k == "--pages")
            o.pages = static_cast<int>(v);
    }
    return o;
}

std::string generate(std::size_t bytes)
{
    static const char *const words[]
        = { "the", "troll", "swings", "at", "you", "with", "a", "rusty", "axe", "gold", "coins", "lie",
              "here", "north", "south", "gate", "guard", "says", "hello", "adventurer", "dark", "forest",
              "path", "leads", "east", "HP:", "120/140", "MV:", "88", "exp", "tavern", "ale", "sword" };
    static const char *const sgr[] = { "\x1b[0m", "\x1b[1;31m", "\x1b[32m", "\x1b[1;33m", "\x1b[34m",
        "\x1b[35;1m", "\x1b[36m", "\x1b[1;37m", "\x1b[38;5;208m", "\x1b[0;1m", "\x1b[4m", "\x1b[22;39m" };
    std::mt19937 rng(20261218);
    std::string out;
    out.reserve(bytes + 256);
    while (out.size() < bytes) {
        const std::size_t target = 60 + rng() % 41;
        std::size_t visible = 0;
        while (visible < target) {
            if (rng() % 4 == 0)
                out += sgr[rng() % (sizeof sgr / sizeof *sgr)];
            const char *w = words[rng() % (sizeof words / sizeof *words)];
            const std::size_t n = std::strlen(w);
            if (visible + n + 1 > target)
                break;
            out += w;
            out += ' ';
            visible += n + 1;
        }
        out += "\x1b[0m\r\n";
    }
    out.resize(bytes);
    return out;
}

double seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

long statusKb(const char *field)
{
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(field, 0) == 0)
            return std::atol(line.c_str() + std::strlen(field));
    }
    return 0;
}

void report(const char *what, std::size_t bytes, double secs)
{
    std::printf("%-34s %8.1f MB/s  (%.2f s)\n", what, bytes / 1e6 / secs, secs);
}

class PaintCounter : public QObject {
public:
    int paints = 0;

protected:
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

// Chunks arrive one per turn of the event loop, as from a socket, so the repaint timers run
// between them exactly as in a session.
void benchWidget(const std::string &data, const Options &o)
{
    VtWidget w;
    w.setRows(o.rows);
    w.setColumns(o.cols);
    w.setScrollbackPages(o.pages);
    w.resize(w.sizeHint());
    w.show();
    PaintCounter counter;
    w.installEventFilter(&counter);
    QCoreApplication::processEvents();
    const long rssBefore = statusKb("VmRSS:");
    std::size_t at = 0;
    const auto start = std::chrono::steady_clock::now();
    QTimer feeder;
    QObject::connect(&feeder, &QTimer::timeout, [&] {
        const std::size_t n = std::min(kChunk, data.size() - at);
        QString text = QString::fromUtf8(data.data() + at, static_cast<qsizetype>(n));
        w.WriteText(text);
        at += n;
        if (at >= data.size()) {
            feeder.stop();
            w.flushPending();
            QCoreApplication::processEvents(); // the last paint
            QCoreApplication::quit();
        }
    });
    feeder.start(0);
    QCoreApplication::exec();
    const double secs = seconds(start);
    report("widget (WriteText, painting on)", data.size(), secs);
    const std::size_t lines = w.model().scrollbackCount();
    std::printf("%-34s %8d paints (%.0f a second)\n", "", counter.paints, counter.paints / secs);
    std::printf("%-34s %8zu lines kept in %.2f MB (%.0f bytes a line)\n", "scrollback", lines,
        w.model().scrollbackBytes() / 1e6, lines ? double(w.model().scrollbackBytes()) / lines : 0.0);
    std::printf("%-34s %8.1f MB (RSS %.1f MB before the flood, %.1f MB after)\n", "peak memory (VmHWM)",
        statusKb("VmHWM:") / 1024.0, rssBefore / 1024.0, statusKb("VmRSS:") / 1024.0);
}

void benchModel(const std::string &data, const Options &o)
{
    VtModel model(o.rows, o.cols);
    model.setScrollbackLimit(static_cast<std::size_t>(o.pages) * o.rows);
    const auto start = std::chrono::steady_clock::now();
    for (std::size_t at = 0; at < data.size(); at += kChunk) {
        model.write(data.data() + at, std::min(kChunk, data.size() - at));
        (void)model.takeDamage();
    }
    report("screen model alone", data.size(), seconds(start));
}

struct VTermFree {
    void operator()(VTerm *vt) const { vterm_free(vt); }
};

void benchParser(const std::string &data, const Options &o)
{
    std::unique_ptr<VTerm, VTermFree> vt(vterm_new(o.rows, o.cols));
    vterm_set_utf8(vt.get(), 1);
    // The text callback takes printable bytes up to the next control, as libvterm's state layer
    // does; taking the whole buffer would swallow every escape sequence unparsed.
    static const VTermParserCallbacks callbacks = {
        [](const char *bytes, size_t len, void *) {
            size_t i = 0;
            while (i < len && static_cast<unsigned char>(bytes[i]) >= 0x20 && bytes[i] != 0x7f)
                ++i;
            return static_cast<int>(i);
        },
        [](unsigned char, void *) { return 1; },
        [](const char *, size_t, void *) { return 1; },
        [](const char *, const long[], int, const char *, char, void *) { return 1; },
        [](const char *, size_t, void *) { return 1; },
        [](const char *, size_t, void *) { return 1; },
        [](int, int, void *) { return 1; },
    };
    vterm_parser_set_callbacks(vt.get(), &callbacks, nullptr);
    const auto start = std::chrono::steady_clock::now();
    for (std::size_t at = 0; at < data.size(); at += kChunk)
        vterm_input_write(vt.get(), data.data() + at, std::min(kChunk, data.size() - at));
    report("libvterm parser alone", data.size(), seconds(start));
}

void benchVTermScreen(const std::string &data, const Options &o)
{
    std::unique_ptr<VTerm, VTermFree> vt(vterm_new(o.rows, o.cols));
    vterm_set_utf8(vt.get(), 1);
    VTermScreen *screen = vterm_obtain_screen(vt.get());
    vterm_screen_reset(screen, 1);
    const auto start = std::chrono::steady_clock::now();
    for (std::size_t at = 0; at < data.size(); at += kChunk) {
        vterm_input_write(vt.get(), data.data() + at, std::min(kChunk, data.size() - at));
        vterm_screen_flush_damage(screen);
    }
    report("libvterm screen layer", data.size(), seconds(start));
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const Options o = parse(argc, argv);
    const std::string data = generate(static_cast<std::size_t>(o.mb * 1e6));
    std::printf("%.0f MB of coloured MUD text in %zu-byte writes, %d x %d, scrollback %d screens\n",
        data.size() / 1e6, kChunk, o.rows, o.cols, o.pages);
    auto wanted = [&](const char *phase) { return o.only.empty() || o.only == phase; };
    if (wanted("widget"))
        benchWidget(data, o);
    if (wanted("model"))
        benchModel(data, o);
    if (wanted("parser"))
        benchParser(data, o);
    if (wanted("screen"))
        benchVTermScreen(data, o);
    return 0;
}
