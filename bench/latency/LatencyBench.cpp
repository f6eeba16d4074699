// What a player feels, measured from outside on a real X server: keys go in through XTest, the
// screen is polled with MIT-SHM GetImage, and a world of our own on loopback sends lines and
// echoes keys. Each client runs on an Xvfb of its own (no window manager: the bench places and
// focuses the windows itself); rounds of every client are interleaved, so a busy neighbour on
// the machine slows all of them alike. Then the connected clients are left alone and their
// wakeups, CPU and memory read from /proc.
//
//   bench_latency [--tessaly PATH] [--sounds DIR] [--clients tessaly,tf,tf-large,tintin]
//                 [--rounds N] [--keys N] [--lines N] [--idle-s S] [--starts N] [--quick]
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point t0)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

void sleepMs(double ms)
{
    std::this_thread::sleep_for(std::chrono::microseconds(static_cast<long>(ms * 1000)));
}

// Every process group started here, so that a failure leaves none behind.
std::vector<pid_t> g_started;

[[noreturn]] void fail(const std::string &what)
{
    std::fprintf(stderr, "bench_latency: %s\n", what.c_str());
    for (pid_t pid : g_started)
        kill(-pid, SIGKILL);
    std::exit(1);
}

// ---- processes -------------------------------------------------------------------------------

pid_t spawn(const std::vector<std::string> &argv, const std::map<std::string, std::string> &env,
    const std::string &cwd = std::string(), bool quiet = true)
{
    const pid_t pid = fork();
    if (pid < 0)
        fail("fork failed");
    if (pid == 0) {
        setpgid(0, 0);
        for (const auto &[k, v] : env)
            setenv(k.c_str(), v.c_str(), 1);
        if (!cwd.empty() && chdir(cwd.c_str()) != 0)
            _exit(126);
        // BENCH_LATENCY_VERBOSE=1 lets the clients' own diagnostics through.
        if (quiet && !std::getenv("BENCH_LATENCY_VERBOSE")) {
            const int devnull = open("/dev/null", O_RDWR);
            dup2(devnull, 1);
            dup2(devnull, 2);
        }
        std::vector<char *> args;
        for (const auto &a : argv)
            args.push_back(const_cast<char *>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    g_started.push_back(pid);
    return pid;
}

void stop(pid_t pid)
{
    if (pid <= 0)
        return;
    kill(-pid, SIGTERM);
    for (int i = 0; i < 100; ++i) {
        if (waitpid(pid, nullptr, WNOHANG) == pid)
            return;
        sleepMs(20);
    }
    kill(-pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

std::vector<pid_t> processTree(pid_t root)
{
    std::map<pid_t, std::vector<pid_t>> children;
    if (DIR *proc = opendir("/proc")) {
        while (dirent *e = readdir(proc)) {
            const pid_t pid = static_cast<pid_t>(std::atoi(e->d_name));
            if (pid <= 0)
                continue;
            std::ifstream stat("/proc/" + std::string(e->d_name) + "/stat");
            std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
            const auto close = text.rfind(')');
            if (close == std::string::npos)
                continue;
            std::istringstream rest(text.substr(close + 2));
            std::string state;
            pid_t parent = 0;
            rest >> state >> parent;
            children[parent].push_back(pid);
        }
        closedir(proc);
    }
    std::vector<pid_t> all { root };
    for (std::size_t i = 0; i < all.size(); ++i)
        for (pid_t child : children[all[i]])
            all.push_back(child);
    return all;
}

// Times each thread was switched in, and nanoseconds it ran, per thread of the processes.
struct SchedSample {
    unsigned long long wakeups = 0;
    unsigned long long runNs = 0;
};
using SchedTotals = std::map<std::string, SchedSample>;

SchedTotals schedTotals(const std::vector<pid_t> &pids)
{
    SchedTotals totals;
    for (pid_t pid : pids) {
        const std::string dir = "/proc/" + std::to_string(pid) + "/task";
        DIR *tasks = opendir(dir.c_str());
        if (!tasks)
            continue;
        while (dirent *e = readdir(tasks)) {
            if (e->d_name[0] == '.')
                continue;
            std::ifstream f(dir + "/" + e->d_name + "/schedstat");
            unsigned long long run = 0, wait = 0, slices = 0;
            if (f >> run >> wait >> slices)
                totals[std::to_string(pid) + "/" + e->d_name] = { slices, run };
        }
        closedir(tasks);
    }
    return totals;
}

// What ran between two samples: a thread that started meanwhile counts whole, one that ended
// counts nothing of its last stretch (its figures went with it).
SchedSample schedBetween(const SchedTotals &a, const SchedTotals &b)
{
    SchedSample sum;
    for (const auto &[task, later] : b) {
        const auto earlier = a.find(task);
        const SchedSample from = earlier == a.end() ? SchedSample() : earlier->second;
        sum.wakeups += later.wakeups - std::min(later.wakeups, from.wakeups);
        sum.runNs += later.runNs - std::min(later.runNs, from.runNs);
    }
    return sum;
}

double rssMb(const std::vector<pid_t> &pids)
{
    double kb = 0;
    for (pid_t pid : pids) {
        std::ifstream f("/proc/" + std::to_string(pid) + "/status");
        std::string line;
        while (std::getline(f, line))
            if (line.rfind("VmRSS:", 0) == 0)
                kb += std::atof(line.c_str() + 6);
    }
    return kb / 1024;
}

// ---- the world -------------------------------------------------------------------------------

// One client's world: lines on demand, and an echo of what is typed while it says it echoes.
class World {
public:
    World()
    {
        m_listen = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr {};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (bind(m_listen, reinterpret_cast<sockaddr *>(&addr), len) != 0 || listen(m_listen, 1) != 0
            || getsockname(m_listen, reinterpret_cast<sockaddr *>(&addr), &len) != 0)
            fail("the world cannot listen");
        m_port = ntohs(addr.sin_port);
        m_thread = std::thread([this] { serve(); });
    }
    ~World()
    {
        m_stopping = true;
        shutdown(m_listen, SHUT_RDWR);
        close(m_listen);
        if (m_client >= 0)
            shutdown(m_client, SHUT_RDWR);
        m_thread.join();
        if (m_client >= 0)
            close(m_client);
    }
    int port() const { return m_port; }
    bool connected() const { return m_client.load() >= 0; }
    void send(const std::string &bytes)
    {
        const std::lock_guard<std::mutex> lock(m_sendMutex);
        const char *p = bytes.data();
        std::size_t left = bytes.size();
        while (left > 0) {
            const ssize_t n = ::send(m_client, p, left, MSG_NOSIGNAL);
            if (n <= 0)
                return;
            p += n;
            left -= static_cast<std::size_t>(n);
        }
    }
    void setEchoes(bool on)
    {
        m_echoes = on;
        send(on ? "\xff\xfb\x01" : "\xff\xfc\x01"); // IAC WILL / WONT ECHO
    }
    int linesReceived() const { return m_lines; }

private:
    void serve()
    {
        const int fd = accept(m_listen, nullptr, nullptr);
        if (fd < 0)
            return;
        const int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        m_client = fd;
        unsigned char buf[4096];
        enum { Data, Iac, Option, Sub, SubIac } state = Data;
        while (!m_stopping) {
            const ssize_t n = recv(fd, buf, sizeof buf, 0);
            if (n <= 0)
                return;
            std::string echo;
            for (ssize_t i = 0; i < n; ++i) {
                const unsigned char c = buf[i];
                switch (state) {
                case Iac:
                    state = c >= 0xfb && c <= 0xfe ? Option : c == 0xfa ? Sub : Data;
                    if (c != 0xff)
                        continue;
                    break;
                case Option:
                    state = Data;
                    continue;
                case Sub:
                    state = c == 0xff ? SubIac : Sub;
                    continue;
                case SubIac:
                    state = c == 0xf0 ? Data : Sub;
                    continue;
                case Data:
                    if (c == 0xff) {
                        state = Iac;
                        continue;
                    }
                    break;
                }
                if (c == '\n' || c == '\r')
                    ++m_lines;
                if (m_echoes && c != '\n' && c != 0)
                    echo += c == '\r' ? std::string("\r\n") : std::string(1, static_cast<char>(c));
            }
            if (!echo.empty())
                send(echo);
        }
    }

    int m_listen = -1;
    int m_port = 0;
    std::atomic<int> m_client { -1 };
    std::atomic<bool> m_stopping { false };
    std::atomic<bool> m_echoes { false };
    std::atomic<int> m_lines { 0 };
    std::mutex m_sendMutex;
    std::thread m_thread;
};

// ---- the X server ----------------------------------------------------------------------------

struct Rect {
    int x = 0, y = 0, w = 0, h = 0;
    bool empty() const { return w <= 0 || h <= 0; }
};

// Stopped from outside (a timeout, Ctrl+C): the servers and clients go too.
void onStopSignal(int)
{
    for (pid_t pid : g_started)
        kill(-pid, SIGKILL);
    _exit(1);
}

// Xlib's own handlers end the process without unwinding; this one also stops what was started.
int onXError(Display *display, XErrorEvent *event)
{
    char text[256] = {};
    XGetErrorText(display, event->error_code, text, sizeof text);
    fail(std::string("X error: ") + text);
}

int onXIOError(Display *) { fail("lost the X server"); }

class Screen {
public:
    Screen(int width, int height)
    {
        int fds[2];
        if (pipe(fds) != 0)
            fail("pipe");
        m_xvfb = fork();
        if (m_xvfb == 0) {
            setpgid(0, 0);
            const int devnull = open("/dev/null", O_RDWR);
            dup2(devnull, 1);
            dup2(devnull, 2);
            const std::string fd = std::to_string(fds[1]);
            const std::string geometry = std::to_string(width) + "x" + std::to_string(height) + "x24";
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-screen", "0",
                geometry.c_str(), static_cast<char *>(nullptr));
            _exit(127);
        }
        g_started.push_back(m_xvfb);
        close(fds[1]);
        char number[16] = {};
        const ssize_t n = read(fds[0], number, sizeof number - 1);
        close(fds[0]);
        if (n <= 0)
            fail("Xvfb did not start");
        m_name = ":" + std::string(number, static_cast<std::size_t>(n - (number[n - 1] == '\n')));
        m_display = XOpenDisplay(m_name.c_str());
        if (!m_display)
            fail("cannot open " + m_name);
        int event, error, major, minor;
        if (!XTestQueryExtension(m_display, &event, &error, &major, &minor) || !XShmQueryExtension(m_display))
            fail("the X server lacks XTest or MIT-SHM");
        m_root = DefaultRootWindow(m_display);
        m_width = width;
        m_height = height;
        // A window of our own to take the focus from the client, as another program would.
        m_elsewhere = XCreateSimpleWindow(m_display, m_root, width - 20, height - 20, 10, 10, 0, 0, 0);
        XMapWindow(m_display, m_elsewhere);
        XSync(m_display, False);
    }
    ~Screen()
    {
        for (auto &[key, shot] : m_shots) {
            XShmDetach(m_display, &shot->info);
            XDestroyImage(shot->image);
            shmdt(shot->info.shmaddr);
        }
        XCloseDisplay(m_display);
        stop(m_xvfb);
    }
    const std::string &name() const { return m_name; }
    Rect whole() const { return { 0, 0, m_width, m_height }; }

    // The pixels of `r` now, as bytes of 32-bit pixels row after row.
    std::vector<unsigned char> grab(const Rect &r)
    {
        return std::vector<unsigned char>(peek(r), peek(r) + bytes(r));
    }
    // Whether `r` still shows `before`.
    bool same(const Rect &r, const std::vector<unsigned char> &before)
    {
        return std::memcmp(peek(r), before.data(), before.size()) == 0;
    }
    // The first time after `t0` at which `r` no longer shows `before`, in ms; -1 after `limitMs`.
    double waitForChange(
        const Rect &r, const std::vector<unsigned char> &before, Clock::time_point t0, double limitMs = 2000)
    {
        // Not flat out: the X server has one thread, and polling it without a pause would delay
        // the very drawing being timed.
        while (msSince(t0) < limitMs) {
            if (!same(r, before))
                return msSince(t0);
            sleepMs(0.25);
        }
        return -1;
    }

    // The smallest rectangle holding every pixel that differs between two grabs of `r`.
    static Rect changed(
        const Rect &r, const std::vector<unsigned char> &a, const std::vector<unsigned char> &b)
    {
        int x0 = r.w, y0 = r.h, x1 = -1, y1 = -1;
        for (int y = 0; y < r.h; ++y)
            for (int x = 0; x < r.w; ++x) {
                const std::size_t i = (static_cast<std::size_t>(y) * r.w + x) * 4;
                if (std::memcmp(&a[i], &b[i], 3) != 0) {
                    x0 = std::min(x0, x);
                    x1 = std::max(x1, x);
                    y0 = std::min(y0, y);
                    y1 = std::max(y1, y);
                }
            }
        if (x1 < 0)
            return {};
        return { r.x + x0, r.y + y0, x1 - x0 + 1, y1 - y0 + 1 };
    }

    // The lowest run of pixel rows of `within` (a part of `r`) that changed, without a gap: the
    // row a key was typed into, not a status line above it that changed meanwhile.
    static Rect lowestRun(const Rect &within, const Rect &r, const std::vector<unsigned char> &a,
        const std::vector<unsigned char> &b)
    {
        const auto rowChanged = [&](int y) {
            const std::size_t from = (static_cast<std::size_t>(y - r.y) * r.w + (within.x - r.x)) * 4;
            return std::memcmp(&a[from], &b[from], static_cast<std::size_t>(within.w) * 4) != 0;
        };
        int bottom = within.y + within.h - 1;
        while (bottom > within.y && !rowChanged(bottom))
            --bottom;
        int top = bottom;
        // A glyph's rows may have a blank row between them (a dot over a stroke): a gap of a few
        // rows does not end the run.
        for (int y = bottom - 1, gap = 0; y >= within.y && gap <= 3; --y) {
            if (rowChanged(y)) {
                top = y;
                gap = 0;
            } else {
                ++gap;
            }
        }
        return { within.x, top, within.w, bottom - top + 1 };
    }

    void key(KeySym sym, bool shift = false, bool control = false)
    {
        const KeyCode code = XKeysymToKeycode(m_display, sym);
        const KeyCode shiftCode = XKeysymToKeycode(m_display, XK_Shift_L);
        const KeyCode controlCode = XKeysymToKeycode(m_display, XK_Control_L);
        if (shift)
            XTestFakeKeyEvent(m_display, shiftCode, True, CurrentTime);
        if (control)
            XTestFakeKeyEvent(m_display, controlCode, True, CurrentTime);
        XTestFakeKeyEvent(m_display, code, True, CurrentTime);
        XTestFakeKeyEvent(m_display, code, False, CurrentTime);
        if (control)
            XTestFakeKeyEvent(m_display, controlCode, False, CurrentTime);
        if (shift)
            XTestFakeKeyEvent(m_display, shiftCode, False, CurrentTime);
        XFlush(m_display);
    }
    void type(const std::string &text)
    {
        for (char c : text) {
            key(c == '.' ? XK_period : static_cast<KeySym>(c));
            sleepMs(5);
        }
    }

    // A viewable window whose name is `name` (any named top-level window when empty), or 0.
    Window find(const std::string &name) { return find(m_root, name); }
    Window waitFor(const std::string &name, double limitMs = 20000)
    {
        const auto t0 = Clock::now();
        while (msSince(t0) < limitMs) {
            if (Window w = find(name))
                return w;
            sleepMs(1);
        }
        fail("no window " + name + " on " + m_name);
    }
    Rect rectOf(Window w)
    {
        XWindowAttributes a;
        Window child;
        int x = 0, y = 0;
        if (!XGetWindowAttributes(m_display, w, &a))
            return {};
        XTranslateCoordinates(m_display, w, m_root, 0, 0, &x, &y, &child);
        Rect r { std::max(0, x), std::max(0, y), a.width, a.height };
        r.w = std::min(r.w, m_width - r.x);
        r.h = std::min(r.h, m_height - r.y);
        return r;
    }
    void place(Window w, int x, int y, int width, int height)
    {
        XMoveResizeWindow(m_display, w, x, y, static_cast<unsigned>(width), static_cast<unsigned>(height));
        XSync(m_display, False);
    }
    void focus(Window w)
    {
        XSetInputFocus(m_display, w, RevertToPointerRoot, CurrentTime);
        XSync(m_display, False);
    }
    void focusElsewhere() { focus(m_elsewhere); }

private:
    struct Shot {
        XShmSegmentInfo info {};
        XImage *image = nullptr;
    };
    static std::size_t bytes(const Rect &r) { return static_cast<std::size_t>(r.w) * r.h * 4; }
    const unsigned char *peek(const Rect &r)
    {
        const auto key = std::make_pair(r.w, r.h);
        auto it = m_shots.find(key);
        if (it == m_shots.end()) {
            // The image keeps a pointer to its segment's info: both stay where they are made.
            auto shot = std::make_unique<Shot>();
            shot->image = XShmCreateImage(m_display, DefaultVisual(m_display, 0), 24, ZPixmap, nullptr,
                &shot->info, static_cast<unsigned>(r.w), static_cast<unsigned>(r.h));
            if (!shot->image || shot->image->bytes_per_line != r.w * 4)
                fail("no shared image");
            shot->info.shmid = shmget(IPC_PRIVATE, bytes(r), IPC_CREAT | 0600);
            shot->info.shmaddr = shot->image->data = static_cast<char *>(shmat(shot->info.shmid, nullptr, 0));
            shot->info.readOnly = False;
            XShmAttach(m_display, &shot->info);
            XSync(m_display, False);
            shmctl(shot->info.shmid, IPC_RMID, nullptr);
            it = m_shots.emplace(key, std::move(shot)).first;
        }
        XShmGetImage(m_display, m_root, it->second->image, r.x, r.y, AllPlanes);
        return reinterpret_cast<const unsigned char *>(it->second->image->data);
    }
    Window find(Window parent, const std::string &name)
    {
        Window root, up, *children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(m_display, parent, &root, &up, &children, &count))
            return 0;
        Window found = 0;
        for (unsigned i = count; i-- > 0 && !found;) {
            XWindowAttributes a;
            if (!XGetWindowAttributes(m_display, children[i], &a) || a.map_state != IsViewable)
                continue;
            char *title = nullptr;
            if (XFetchName(m_display, children[i], &title) && title) {
                if (name.empty() ? children[i] != m_elsewhere : name == title)
                    found = children[i];
                XFree(title);
            }
            if (!found)
                found = find(children[i], name);
        }
        if (children)
            XFree(children);
        return found;
    }

    pid_t m_xvfb = -1;
    std::string m_name;
    Display *m_display = nullptr;
    Window m_root = 0;
    Window m_elsewhere = 0;
    int m_width = 0, m_height = 0;
    std::map<std::pair<int, int>, std::unique_ptr<Shot>> m_shots;
};

// ---- clients ---------------------------------------------------------------------------------

struct Options {
    std::string tessaly;
    std::string sounds;
    std::vector<std::string> clients { "tessaly", "tf", "tintin" };
    int rounds = 5;
    int keys = 24;
    int lines = 24;
    double idleS = 10;
    int starts = 5;
};

constexpr int kScreenW = 1280;
constexpr int kScreenH = 1024;

struct Samples {
    std::vector<double> ms;
    int lost = 0;
    void add(double v)
    {
        if (v < 0)
            ++lost;
        else
            ms.push_back(v);
    }
    double quantile(double q) const
    {
        if (ms.empty())
            return NAN;
        std::vector<double> s = ms;
        std::sort(s.begin(), s.end());
        const std::size_t i
            = std::min(s.size() - 1, static_cast<std::size_t>(std::ceil(q * s.size())) - (q > 0));
        return s[i];
    }
};

std::string tempDir(const char *prefix)
{
    std::string pattern = std::string("/tmp/") + prefix + "XXXXXX";
    if (!mkdtemp(pattern.data()))
        fail("mkdtemp");
    return pattern;
}

class Client {
public:
    Client(std::string name, const Options &options)
        : m_name(std::move(name))
        , m_options(options)
        , m_screen(kScreenW, kScreenH)
        , m_home(tempDir("bench-latency-"))
    {
    }
    virtual ~Client()
    {
        stop(m_pid);
        std::system(("rm -rf '" + m_home + "'").c_str());
    }
    const std::string &name() const { return m_name; }
    virtual bool worldEchoes() const
    {
        return false;
    } // whether the key measure with the world echoing applies

    // Starts the client against the world, fills its screen and finds where keys and lines land.
    void start()
    {
        launch();
        const auto t0 = Clock::now();
        while (!m_world.connected() && msSince(t0) < 20000)
            sleepMs(5);
        if (!m_world.connected())
            fail(m_name + " did not connect");
        std::string fill;
        for (int i = 0; i < 60; ++i)
            fill += "Welcome, line " + std::to_string(i) + " of the bench world's greeting.\r\n";
        m_world.send(fill);
        sleepMs(1500);
        calibrate();
    }

    // One round: keys echoed locally, keys echoed by the world, lines from the world.
    void round(Samples &localKeys, Samples &enterKeys, Samples &echoedKeys, Samples &lines)
    {
        m_screen.focus(m_focus);
        typeKeys(localKeys, &enterKeys);
        if (worldEchoes()) {
            m_world.setEchoes(true);
            sleepMs(200);
            typeKeys(echoedKeys, nullptr);
            m_world.setEchoes(false);
            sleepMs(200);
        }
        worldLines(lines);
    }

    struct Idle {
        double wakeupsPerS = 0;
        double cpuPercent = 0;
    };
    Idle idle(double seconds, bool focused)
    {
        if (focused)
            m_screen.focus(m_focus);
        else
            m_screen.focusElsewhere();
        // Focused: past the ten seconds a cursor blinks after the focus or a key.
        sleepMs(focused ? 11000 : 500);
        const std::vector<pid_t> pids = processTree(m_pid);
        const SchedTotals a = schedTotals(pids);
        const auto t0 = Clock::now();
        sleepMs(seconds * 1000);
        const SchedSample ran = schedBetween(a, schedTotals(pids));
        const double s = msSince(t0) / 1000;
        return { ran.wakeups / s, ran.runNs / 1e7 / s };
    }
    double rss() { return rssMb(processTree(m_pid)); }
    // Fills the client's history with `lines` lines and gives it time to take them.
    void floodHistory(int lines)
    {
        std::string text;
        for (int i = 0; i < lines; ++i) {
            text += "\x1b[1;3" + std::to_string(1 + i % 7) + "mHistory line " + std::to_string(i)
                + "\x1b[0m: the quick brown fox jumps over the lazy dog, again and again.\r\n";
            if (text.size() > 64 * 1024) {
                m_world.send(text);
                text.clear();
            }
        }
        m_world.send(text);
        sleepMs(3000);
    }

protected:
    virtual void launch() = 0;

    std::string m_name;
    const Options &m_options;
    Screen m_screen;
    World m_world;
    std::string m_home;
    pid_t m_pid = -1;
    Window m_focus = 0;
    Rect m_area; // where the client draws
    Rect m_keyBand; // the rows where typed keys show
    Rect m_lineBand; // the lowest part of the row a world's line lands on

private:
    void calibrate()
    {
        m_screen.focus(m_focus);
        sleepMs(200);
        const Rect all = m_screen.whole();
        auto before = m_screen.grab(all);
        m_screen.key('x');
        sleepMs(300);
        auto after = m_screen.grab(all);
        Rect key = Screen::changed(all, before, after);
        if (key.empty())
            fail(m_name + ": a typed key changed nothing on the screen");
        key = Screen::lowestRun(key, all, before, after);
        // And the row below: an input area of two rows (TinyFugue's) goes on in the second.
        m_keyBand = { m_area.x, key.y, m_area.w, std::min(2 * key.h, m_area.y + m_area.h - key.y) };
        m_screen.key(XK_BackSpace);
        sleepMs(300);
        before = m_screen.grab(all);
        m_world.send("A line from the world, to find where lines land.\r\n");
        sleepMs(300);
        after = m_screen.grab(all);
        // Only above the typed keys' rows: a blinking cursor there must not count.
        Rect above = all;
        above.h = m_keyBand.y;
        std::vector<unsigned char> b(before.begin(), before.begin() + static_cast<long>(above.h) * all.w * 4);
        std::vector<unsigned char> a(after.begin(), after.begin() + static_cast<long>(above.h) * all.w * 4);
        const Rect line = Screen::changed(above, b, a);
        if (line.empty())
            fail(m_name + ": a world's line changed nothing on the screen");
        const int h = std::min(line.h, std::max(4, key.h * 2 / 3));
        m_lineBand = { line.x, line.y + line.h - h, line.w, h };
        std::fprintf(stderr, "%s: keys show in %dx%d+%d+%d, lines in %dx%d+%d+%d\n", m_name.c_str(),
            m_keyBand.w, m_keyBand.h, m_keyBand.x, m_keyBand.y, m_lineBand.w, m_lineBand.h, m_lineBand.x,
            m_lineBand.y);
    }

    void typeKeys(Samples &keys, Samples *enter)
    {
        std::mt19937 random(static_cast<unsigned>(keys.ms.size() + 7));
        std::uniform_real_distribution<double> gap(40, 90);
        // Unmeasured: it starts the blink afresh, so that no blink falls inside the measures.
        m_screen.key('z');
        sleepMs(gap(random));
        for (int i = 0; i < m_options.keys; ++i) {
            const bool isEnter = i % 12 == 11;
            const auto before = m_screen.grab(m_keyBand);
            const auto t0 = Clock::now();
            m_screen.key(isEnter ? XK_Return : static_cast<KeySym>('a' + i % 26));
            const double ms = m_screen.waitForChange(m_keyBand, before, t0);
            if (isEnter) {
                if (enter)
                    enter->add(ms);
                sleepMs(150);
            } else {
                keys.add(ms);
            }
            sleepMs(gap(random));
        }
        m_screen.key(XK_Return);
        sleepMs(200);
    }

    void worldLines(Samples &lines)
    {
        std::mt19937 random(static_cast<unsigned>(lines.ms.size() + 11));
        std::uniform_real_distribution<double> gap(40, 90);
        for (int i = 0; i < m_options.lines; ++i) {
            const auto before = m_screen.grab(m_lineBand);
            // Lines of changing length and letters, so that each differs from the one before.
            const std::string text = std::string(i % 2 ? "The guard says: " : "You see ") + std::to_string(i)
                + std::string(static_cast<std::size_t>(10 + (i * 7) % 30), i % 2 ? 'm' : 'w') + "\r\n";
            const auto t0 = Clock::now();
            m_world.send(text);
            lines.add(m_screen.waitForChange(m_lineBand, before, t0));
            sleepMs(gap(random));
        }
    }
};

class TessalyClient : public Client {
public:
    using Client::Client;
    bool worldEchoes() const override { return true; }

    // Start to the connect dialog shown: from the program's start until its dialog shows what it
    // shows a second later, give or take the text cursor (a window is mapped before it is drawn,
    // and shows what lay under it until then).
    static double timeToDialog(Screen &screen, const Options &options, const std::string &dir)
    {
        const auto t0 = Clock::now();
        const pid_t pid = spawn({ options.tessaly }, environment(screen), dir);
        const Window dialog = screen.waitFor("Vellmoor Server");
        const Rect r = screen.rectOf(dialog);
        std::vector<std::pair<double, std::vector<unsigned char>>> frames;
        while (msSince(t0) < 20000) {
            const double at = msSince(t0);
            auto pixels = screen.grab(r);
            if (frames.empty() || pixels != frames.back().second)
                frames.emplace_back(at, std::move(pixels));
            if (at - frames.front().first > 1500)
                break;
            sleepMs(0.5);
        }
        stop(pid);
        const auto &last = frames.back().second;
        for (const auto &[at, pixels] : frames) {
            int differ = 0;
            for (std::size_t i = 0; i < pixels.size(); i += 4)
                differ += std::memcmp(&pixels[i], &last[i], 3) != 0;
            if (differ <= 64)
                return at;
        }
        return -1;
    }

    static std::map<std::string, std::string> environment(const Screen &screen)
    {
        return { { "DISPLAY", screen.name() }, { "QT_QPA_PLATFORM", "xcb" }, { "SDL_AUDIODRIVER", "dummy" } };
    }

    void startTimes(Samples &times)
    {
        const std::string dir = startDirectory();
        for (int i = 0; i < m_options.starts; ++i)
            times.add(timeToDialog(m_screen, m_options, dir));
    }

protected:
    std::string startDirectory()
    {
        const std::string dir = m_home + "/start";
        mkdir(dir.c_str(), 0700);
        std::ofstream(dir + "/worlds.txt") << "Bench|127.0.0.1:" << m_world.port() << "\n";
        if (!m_options.sounds.empty())
            symlink(m_options.sounds.c_str(), (dir + "/sounds").c_str());
        return dir;
    }

    void launch() override
    {
        m_pid = spawn({ m_options.tessaly }, environment(m_screen), startDirectory());
        const Window dialog = m_screen.waitFor("Vellmoor Server");
        // No window manager maximises the main window: it is made to fill the screen, so the
        // terminal, sized for the screen, is wholly in view.
        const Window main = m_screen.waitFor("Gravewind");
        m_screen.place(main, 0, 0, kScreenW, kScreenH);
        m_screen.focus(dialog);
        sleepMs(300);
        m_screen.key('a', false, true);
        m_screen.type("127.0.0.1");
        m_screen.key(XK_Tab);
        m_screen.key('a', false, true);
        m_screen.type(std::to_string(m_world.port()));
        m_screen.key(XK_Return);
        m_focus = main;
        m_area = m_screen.whole();
    }
};

// A terminal client in an xterm: 80 x 24 in xterm's own font, or as big as Tessaly's terminal on
// the bench's screen (1148 x 810 pixels), so that each scrolled line moves as many pixels.
class XtermClient : public Client {
public:
    XtermClient(std::string name, const Options &options,
        std::function<std::vector<std::string>(int)> command, bool tessalySize = false)
        : Client(std::move(name), options)
        , m_command(std::move(command))
        , m_look(tessalySize ? std::vector<std::string> { "-fa", "DejaVu Sans Mono", "-fs", "16", "-geometry",
                     "88x30+0+0" }
                             : std::vector<std::string> { "-geometry", "80x24+0+0" })
    {
    }

protected:
    void launch() override
    {
        std::vector<std::string> argv { "xterm" };
        argv.insert(argv.end(), m_look.begin(), m_look.end());
        for (const char *a : { "-title", "bench", "-e" })
            argv.emplace_back(a);
        for (const auto &a : m_command(m_world.port()))
            argv.push_back(a);
        m_pid = spawn(
            argv, { { "DISPLAY", m_screen.name() }, { "HOME", m_home }, { "TERM", "xterm" } }, m_home);
        m_focus = m_screen.waitFor("bench");
        m_area = m_screen.rectOf(m_focus);
    }

private:
    std::function<std::vector<std::string>(int)> m_command;
    std::vector<std::string> m_look;
};

std::string which(const std::vector<std::string> &names)
{
    for (const auto &n : names) {
        if (n.find('/') != std::string::npos) {
            if (access(n.c_str(), X_OK) == 0)
                return n;
            continue;
        }
        const char *path = std::getenv("PATH");
        std::istringstream dirs(path ? path : "");
        std::string dir;
        while (std::getline(dirs, dir, ':'))
            if (access((dir + "/" + n).c_str(), X_OK) == 0)
                return dir + "/" + n;
    }
    return {};
}

void row(const char *what, const std::vector<std::string> &cells)
{
    std::printf("%-44s", what);
    for (const auto &c : cells)
        std::printf(" %18s", c.c_str());
    std::printf("\n");
}

std::string medianP95(const Samples &s)
{
    if (s.ms.empty())
        return "-";
    char text[64];
    if (s.lost)
        std::snprintf(text, sizeof text, "%.1f / %.1f !%d", s.quantile(0.5), s.quantile(0.95), s.lost);
    else
        std::snprintf(text, sizeof text, "%.1f / %.1f", s.quantile(0.5), s.quantile(0.95));
    return text;
}

std::string fixed(double v, int decimals)
{
    if (std::isnan(v))
        return "-";
    char text[32];
    std::snprintf(text, sizeof text, "%.*f", decimals, v);
    return text;
}

} // namespace

int main(int argc, char **argv)
{
    Options options;
    const std::string self = argv[0];
    const std::string here = self.substr(0, self.rfind('/') + 1);
    options.tessaly = here + "../../tessaly";
    options.sounds = TESSALY_SOURCE_DIR "/start/sounds";
    const auto absolute = [](const std::string &path) {
        char *real = realpath(path.c_str(), nullptr);
        if (!real)
            fail("no " + path);
        const std::string result(real);
        std::free(real);
        return result;
    };
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const auto next = [&]() -> std::string {
            if (i + 1 >= argc)
                fail("missing value after " + a);
            return argv[++i];
        };
        if (a == "--tessaly")
            options.tessaly = next();
        else if (a == "--sounds")
            options.sounds = next();
        else if (a == "--clients") {
            options.clients.clear();
            std::istringstream list(next());
            for (std::string c; std::getline(list, c, ',');)
                options.clients.push_back(c);
        } else if (a == "--rounds")
            options.rounds = std::atoi(next().c_str());
        else if (a == "--keys")
            options.keys = std::atoi(next().c_str());
        else if (a == "--lines")
            options.lines = std::atoi(next().c_str());
        else if (a == "--idle-s")
            options.idleS = std::atof(next().c_str());
        else if (a == "--starts")
            options.starts = std::atoi(next().c_str());
        else if (a == "--quick") {
            options.clients = { "tessaly" };
            options.rounds = 1;
            options.keys = 12;
            options.lines = 12;
            options.idleS = 2;
            options.starts = 1;
        } else
            fail("unknown option " + a);
    }
    options.tessaly = absolute(options.tessaly);
    signal(SIGPIPE, SIG_IGN);
    signal(SIGTERM, onStopSignal);
    signal(SIGINT, onStopSignal);
    XSetErrorHandler(onXError);
    XSetIOErrorHandler(onXIOError);
    const std::string tf = which({ "tf5", "tf" });
    const std::string tintin = which({ "tt++", "/usr/games/tt++" });

    std::vector<std::unique_ptr<Client>> clients;
    for (const auto &c : options.clients) {
        if (c == "tessaly")
            clients.push_back(std::make_unique<TessalyClient>("Tessaly", options));
        else if ((c == "tf" || c == "tf-large") && !tf.empty())
            clients.push_back(std::make_unique<XtermClient>(
                c == "tf" ? "TinyFugue/xterm" : "TinyFugue/large xterm", options,
                [tf](int port) {
                    return std::vector<std::string> { tf, "-f/dev/null", "127.0.0.1", std::to_string(port) };
                },
                c == "tf-large"));
        else if (c == "tintin" && !tintin.empty())
            clients.push_back(std::make_unique<XtermClient>("TinTin++/xterm", options, [tintin](int port) {
                return std::vector<std::string> { tintin, "-e",
                    "#session bench 127.0.0.1 " + std::to_string(port) };
            }));
        else
            std::fprintf(stderr, "bench_latency: %s is not here, left out\n", c.c_str());
    }
    if (clients.empty())
        fail("no client to measure");

    std::vector<Samples> starts(clients.size());
    for (std::size_t i = 0; i < clients.size(); ++i)
        if (auto *t = dynamic_cast<TessalyClient *>(clients[i].get()))
            t->startTimes(starts[i]);
    for (auto &c : clients)
        c->start();

    std::vector<Samples> local(clients.size()), enter(clients.size()), echoed(clients.size()),
        lines(clients.size());
    for (int r = 0; r < options.rounds; ++r)
        for (std::size_t i = 0; i < clients.size(); ++i)
            clients[i]->round(local[i], enter[i], echoed[i], lines[i]);

    // Long enough after the last sound for an output that closes in silence to have closed.
    sleepMs(6000);
    std::vector<Client::Idle> idleActive, idleInactive;
    std::vector<double> rssIdle, rssFull;
    for (auto &c : clients) {
        idleInactive.push_back(c->idle(options.idleS, false));
        idleActive.push_back(c->idle(options.idleS, true));
        rssIdle.push_back(c->rss());
    }
    for (auto &c : clients) {
        c->floodHistory(10000);
        rssFull.push_back(c->rss());
    }

    std::vector<std::string> names;
    for (auto &c : clients)
        names.push_back(c->name());
    std::printf(
        "\nEach client on its own Xvfb %dx%d; keys by XTest, pixels by MIT-SHM GetImage every 0.25 ms.\n",
        kScreenW, kScreenH);
    std::printf("%d rounds of %d keys and %d world lines; median / p95 in ms (\"!N\": N never showed within "
                "2 s).\n\n",
        options.rounds, options.keys, options.lines);
    row("", names);
    const auto each = [&](const char *what, const std::function<std::string(std::size_t)> &cell) {
        std::vector<std::string> cells;
        for (std::size_t i = 0; i < clients.size(); ++i)
            cells.push_back(cell(i));
        row(what, cells);
    };
    each("key -> pixels, local echo", [&](std::size_t i) { return medianP95(local[i]); });
    each("Enter -> line moved, local echo", [&](std::size_t i) { return medianP95(enter[i]); });
    each("key -> pixels, the world echoes", [&](std::size_t i) { return medianP95(echoed[i]); });
    each("world's line -> pixels", [&](std::size_t i) { return medianP95(lines[i]); });
    each("start -> connect dialog drawn, median",
        [&](std::size_t i) { return fixed(starts[i].quantile(0.5), 0); });
    each("idle, window inactive: wakeups/s",
        [&](std::size_t i) { return fixed(idleInactive[i].wakeupsPerS, 1); });
    each("idle, window inactive: % of a core",
        [&](std::size_t i) { return fixed(idleInactive[i].cpuPercent, 3); });
    each("idle, focused, 11 s after the focus: wakeups/s",
        [&](std::size_t i) { return fixed(idleActive[i].wakeupsPerS, 1); });
    each("idle, focused, 11 s after: % of a core",
        [&](std::size_t i) { return fixed(idleActive[i].cpuPercent, 3); });
    each("RSS idle, MB", [&](std::size_t i) { return fixed(rssIdle[i], 1); });
    each("RSS after 10,000 lines of history, MB", [&](std::size_t i) { return fixed(rssFull[i], 1); });
    return 0;
}
