#!/usr/bin/env python3
"""Side-by-side flood: the same coloured world text, one client after another.

Each client gets a fresh flood world on loopback. TCP back-pressure makes the world's send time
the client's reading rate, but a client may read fast and draw late, so a client counts as done
only when it and its renderer (Xvfb for Tessaly, the tmux server for the terminal clients) have
gone quiet. Started by scripts/flood-bench.sh, which builds what it needs first.
"""
import argparse
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

TICK = os.sysconf("SC_CLK_TCK")
SAMPLE_S = 0.1
QUIET_WINDOW_S = 1.5
QUIET_CPU_FRACTION = 0.08  # of one core, summed over the client and its renderer (a blinking
# cursor and its repaints stay below it)
LIMIT_S = 900
MB = 1024 * 1024


def children_of(pid):
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
            if int(fields[1]) == pid:
                found.append(int(entry))
        except OSError:
            pass
    return found


def tree(pid):
    pids, todo = [], [pid]
    while todo:
        p = todo.pop()
        pids.append(p)
        todo.extend(children_of(p))
    return pids


# Threads that play a tune the flood asked for: they stay busy as long as the tune lasts, which is
# playback and not the processing of the flood, so they count in the CPU total but not in "quiet".
AUDIO_THREADS = ("SDLAudio", "fluidsynth")


def cpu_seconds(pid):
    """(all CPU seconds of the process, the same without its audio threads)."""
    total = steady = 0.0
    try:
        tasks = os.listdir(f"/proc/{pid}/task")
    except OSError:
        return 0.0, 0.0
    for task in tasks:
        try:
            with open(f"/proc/{pid}/task/{task}/stat") as f:
                head, tail = f.read().rsplit(")", 1)
            fields = tail.split()
            seconds = (int(fields[11]) + int(fields[12])) / TICK
        except (OSError, ValueError, IndexError):
            continue
        total += seconds
        if not head.split("(", 1)[1].startswith(AUDIO_THREADS):
            steady += seconds
    return total, steady


def status_kb(pid, key):
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith(key + ":"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


class Flood:
    """One flood world: started before the client, it reports the port and the send times."""

    def __init__(self, exe, total):
        self.proc = subprocess.Popen([exe, "serve", str(total)], stdout=subprocess.PIPE, text=True)
        line = self.proc.stdout.readline().split()
        if len(line) != 2 or line[0] != "port":
            raise RuntimeError("the flood world did not start")
        self.port = int(line[1])
        self.sent = None
        os.set_blocking(self.proc.stdout.fileno(), False)

    def poll(self):
        if self.sent is None:
            line = self.proc.stdout.readline()
            if line.startswith("sent"):
                _, total, start, end = line.split()
                self.sent = (int(total), float(start), float(end))
        return self.sent

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(5)
            except subprocess.TimeoutExpired:
                self.proc.kill()


def finished(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0] in ("Z", "X")
    except OSError:
        return True


def measure(name, flood, client_pid, renderer_pids, from_zero=False):
    """Samples CPU and memory until the flood is sent and everything has gone quiet."""
    started = time.time()
    cpu_at_start = None
    last_busy = None
    history = []
    peak_kb = 0
    while True:
        now = time.time()
        pids = tree(client_pid) if client_pid else []
        client = [cpu_seconds(p) for p in pids]
        renderer = [cpu_seconds(p) for p in renderer_pids]
        client_cpu = sum(c[0] for c in client)
        renderer_cpu = sum(c[0] for c in renderer)
        steady_cpu = sum(c[1] for c in client) + sum(c[1] for c in renderer)
        peak_kb = max(peak_kb, sum(status_kb(p, "VmRSS") for p in pids))
        if pids:
            peak_kb = max(peak_kb, status_kb(client_pid, "VmHWM"))
        sent = flood.poll()
        if cpu_at_start is None:
            cpu_at_start = (0.0, 0.0) if from_zero else (client_cpu, renderer_cpu)
        history.append((now, steady_cpu))
        while history and history[0][0] < now - QUIET_WINDOW_S:
            history.pop(0)
        busy = len(history) > 1 and (history[-1][1] - history[0][1]) / max(
            now - history[0][0], 1e-6) > QUIET_CPU_FRACTION
        # A sample in which the client or renderer ran for a quarter of the time is work on the flood.
        if len(history) > 1 and (history[-1][1] - history[-2][1]) / max(now - history[-2][0], 1e-6) > 0.25:
            last_busy = now
        exited = client_pid and finished(client_pid)
        if sent and (exited or (not busy and now - sent[2] >= QUIET_WINDOW_S)):
            break
        if now - started > LIMIT_S:
            print(f"{name}: gave up after {LIMIT_S} s", file=sys.stderr)
            break
        time.sleep(SAMPLE_S)
    total, start, end = sent if sent else (0, started, time.time())
    # The raw reader is done when the last byte is read, which is when the last send returns.
    done = end if from_zero else max(end, last_busy or end)
    return {
        "name": name,
        "bytes": total,
        "send_s": end - start,
        "done_s": done - start,
        "client_cpu": client_cpu - cpu_at_start[0],
        "renderer_cpu": renderer_cpu - cpu_at_start[1],
        "peak_kb": peak_kb,
    }


def run_raw(args):
    flood = Flood(args.flood, args.bytes)
    reader = subprocess.Popen([args.flood, "read", str(flood.port), str(args.bytes)])
    try:
        return measure("raw reader", flood, reader.pid, [], from_zero=True)
    finally:
        reader.wait()
        flood.stop()


def free_display():
    for n in range(90, 200):
        if not os.path.exists(f"/tmp/.X11-unix/X{n}") and not os.path.exists(f"/tmp/.X{n}-lock"):
            return n
    raise RuntimeError("no free X display number")


def wait_for_window(display, title, limit_s=30):
    env = dict(os.environ, DISPLAY=display)
    deadline = time.time() + limit_s
    while time.time() < deadline:
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", f"^{title}$"], env=env,
                               capture_output=True, text=True).stdout.split()
        if found:
            return found[0]
        time.sleep(0.1)
    raise RuntimeError(f"no window named {title}")


def run_tessaly(args):
    n = free_display()
    display = f":{n}"
    xvfb = subprocess.Popen(["Xvfb", display, "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    start_dir = tempfile.mkdtemp(prefix="tessaly-flood-")
    flood = Flood(args.flood, args.bytes)
    client = None
    try:
        deadline = time.time() + 10
        while not os.path.exists(f"/tmp/.X11-unix/X{n}") and time.time() < deadline:
            time.sleep(0.05)
        with open(os.path.join(start_dir, "worlds.txt"), "w") as f:
            f.write(f"Flood|127.0.0.1:{flood.port}\n")
        shutil.copytree(os.path.join(args.source, "start", "sounds"), os.path.join(start_dir, "sounds"))
        env = dict(os.environ, DISPLAY=display, SDL_AUDIODRIVER="dummy", QT_QPA_PLATFORM="xcb")
        client = subprocess.Popen([args.tessaly], cwd=start_dir, env=env,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        dialog = wait_for_window(display, args.dialog_title)
        xenv = dict(os.environ, DISPLAY=display)
        # The host field has the focus; the dialog's Enter presses Connect. Keys go through the
        # server's focus (not --window): a press sent one way and its release another leaves the
        # server repeating Enter into the terminal once the dialog has gone.
        subprocess.run(["xdotool", "windowfocus", "--sync", dialog], env=xenv, capture_output=True)
        subprocess.run(["xdotool", "key", "ctrl+a"], env=xenv)
        subprocess.run(["xdotool", "type", "127.0.0.1"], env=xenv)
        subprocess.run(["xdotool", "key", "Tab", "ctrl+a"], env=xenv)
        subprocess.run(["xdotool", "type", str(flood.port)], env=xenv)
        # No window manager maximises the main window here: make it fill the screen, so the
        # terminal, sized for the screen, is wholly in view.
        main = wait_for_window(display, "Gravewind")
        subprocess.run(["xdotool", "windowmove", main, "0", "0", "windowsize", main, "1280", "1024"], env=xenv)
        subprocess.run(["xdotool", "windowfocus", "--sync", dialog], env=xenv, capture_output=True)
        subprocess.run(["xdotool", "key", "Return"], env=xenv)
        result = measure("Tessaly", flood, client.pid, [xvfb.pid])
        if args.screenshot:
            # What the screen showed when Tessaly was counted done, to check it drew the flood.
            subprocess.run(f"xwd -root -silent -display {display} | convert xwd:- {args.screenshot}",
                           shell=True, check=False)
        return result
    finally:
        if client:
            client.kill()
            client.wait()
        flood.stop()
        xvfb.terminate()
        xvfb.wait()
        shutil.rmtree(start_dir, ignore_errors=True)


def run_in_tmux(name, command_for_port, args):
    """A terminal client in a detached tmux pane of 80 x 24; tmux's server is its renderer."""
    flood = Flood(args.flood, args.bytes)
    socket_name = f"tessaly-flood-{os.getpid()}"
    home = tempfile.mkdtemp(prefix="flood-home-")
    env = dict(os.environ, HOME=home, TERM="xterm-256color")
    tmux = ["tmux", "-L", socket_name, "-f", "/dev/null"]
    try:
        subprocess.run(tmux + ["new-session", "-d", "-x", "80", "-y", "24", command_for_port(flood.port)],
                       env=env, check=True)
        info = subprocess.run(tmux + ["display-message", "-p", "#{pid} #{pane_pid}"], env=env,
                              capture_output=True, text=True, check=True).stdout.split()
        server_pid, pane_pid = int(info[0]), int(info[1])
        return measure(name, flood, pane_pid, [server_pid])
    finally:
        subprocess.run(tmux + ["kill-server"], env=env, capture_output=True)
        flood.stop()
        shutil.rmtree(home, ignore_errors=True)


def report(results, args):
    print()
    print(f"Flood of {args.bytes / MB:.0f} MB (MB = 2^20 bytes) on loopback; CPU is the client's plus its renderer's.")
    header = f"{'client':<12} {'MB/s':>9} {'done s':>8} {'send s':>8} {'CPU s/50MB':>11} {'(client+renderer)':>18} {'peak MB':>8}"
    print(header)
    print("-" * len(header))
    scale = 50 * MB / max(args.bytes, 1)
    for r in results:
        r["mbps"] = r["bytes"] / MB / max(r["done_s"], 1e-6)
        cpu = (r["client_cpu"] + r["renderer_cpu"]) * scale
        split = f"{r['client_cpu'] * scale:.2f}+{r['renderer_cpu'] * scale:.2f}"
        print(f"{r['name']:<12} {r['mbps']:>9.1f} {r['done_s']:>8.2f} {r['send_s']:>8.2f} {cpu:>11.2f} "
              f"{split:>18} {r['peak_kb'] / 1024:>8.1f}")
    ours = next((r for r in results if r["name"] == "Tessaly"), None)
    others = [r for r in results if r["name"] not in ("Tessaly", "raw reader")]
    if ours and others:
        print()
        for r in others:
            theirs = r["client_cpu"] + r["renderer_cpu"]
            mine = ours["client_cpu"] + ours["renderer_cpu"]
            print(f"Tessaly against {r['name']}: {ours['mbps'] / max(r['mbps'], 1e-6):.1f}x the rate, "
                  f"{mine / max(theirs, 1e-6):.2f}x the CPU, "
                  f"{ours['peak_kb'] / max(r['peak_kb'], 1):.1f}x the peak memory")
    raw = next((r for r in results if r["name"] == "raw reader"), None)
    if ours and raw:
        print(f"Tessaly / raw reader: {ours['mbps'] / max(raw['mbps'], 1e-6):.3f} of the floor")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--tessaly", required=True)
    parser.add_argument("--flood", required=True, help="the tessaly-flood program")
    parser.add_argument("--source", required=True, help="the source tree, for start/sounds")
    parser.add_argument("--bytes", type=int, default=50 * MB)
    parser.add_argument("--dialog-title", default="Vellmoor Server")
    parser.add_argument("--only", default="raw,tessaly,tintin,tf")
    parser.add_argument("--screenshot", help="save Tessaly's screen at the end to this PNG")
    args = parser.parse_args()
    args.tessaly, args.flood, args.source = (os.path.abspath(p) for p in (args.tessaly, args.flood, args.source))
    if args.screenshot:
        args.screenshot = os.path.abspath(args.screenshot)
    wanted = args.only.split(",")
    results = []
    tintin = shutil.which("tt++") or shutil.which("/usr/games/tt++")
    tf = shutil.which("tf5") or shutil.which("tf")
    if "raw" in wanted:
        results.append(run_raw(args))
    if "tessaly" in wanted:
        results.append(run_tessaly(args))
    if "tintin" in wanted and tintin:
        results.append(run_in_tmux("TinTin++", lambda port: f"{tintin} -e '#session flood 127.0.0.1 {port}'", args))
    if "tf" in wanted and tf:
        results.append(run_in_tmux("TinyFugue", lambda port: f"{tf} -f/dev/null 127.0.0.1 {port}", args))
    for r in results:
        print(f"{r['name']}: {r['bytes']} bytes, done after {r['done_s']:.2f} s", file=sys.stderr)
    report(results, args)


if __name__ == "__main__":
    signal.signal(signal.SIGINT, signal.default_int_handler)
    main()
