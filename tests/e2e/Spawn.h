#pragma once

// Starting the real programs the end-to-end tests drive (X servers, buses, screen readers,
// reference terminals) the same way everywhere.

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

#include <QtGlobal>

namespace e2e {

// Starts `argv` with stdin and stdout on /dev/null (stdout on `outFd` when given; `keepFd` stays
// open in the child), in its own process group so that what it starts in turn is stopped with it.
// Its stderr goes to /dev/null unless TESSALY_E2E_VERBOSE is set.
inline pid_t spawn(const std::vector<std::string> &argv, int outFd = -1, int keepFd = -1)
{
    const pid_t pid = fork();
    if (pid != 0)
        return pid;
    setpgid(0, 0);
    const int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(outFd >= 0 ? outFd : null, 1);
    if (!qEnvironmentVariableIsSet("TESSALY_E2E_VERBOSE"))
        dup2(null, 2);
    for (int fd = 3; fd < 256; ++fd) {
        if (fd != keepFd && fd != outFd)
            close(fd);
    }
    std::vector<char *> args;
    for (const auto &a : argv)
        args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
}

// Runs `argv` to its end; true when it exited with status 0.
inline bool runsOk(const std::vector<std::string> &argv)
{
    const pid_t pid = spawn(argv);
    int status = 0;
    return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Stops a process started by spawn() together with its group, and reaps it.
inline void stopGroup(pid_t pid)
{
    if (pid > 0) {
        kill(-pid, SIGTERM);
        waitpid(pid, nullptr, 0);
    }
}

// One line from `fd` within `timeoutMs`; empty on timeout or end.
inline std::string readLine(int fd, int timeoutMs)
{
    std::string line;
    pollfd p { fd, POLLIN, 0 };
    while (poll(&p, 1, timeoutMs) > 0) {
        char c;
        if (read(fd, &c, 1) != 1 || c == '\n')
            break;
        line += c;
    }
    return line;
}

// Starts a program that reports readiness by a line on the descriptor put for "%fd" in `argv`
// (its stdout when `asStdout`), and returns that line; empty when none came within `timeoutMs`.
inline std::string startWithPipe(std::vector<std::string> argv, pid_t *pid, bool asStdout, int timeoutMs)
{
    int fds[2];
    if (pipe(fds) != 0)
        return {};
    for (auto &a : argv) {
        const auto at = a.find("%fd");
        if (at != std::string::npos)
            a.replace(at, 3, asStdout ? "1" : std::to_string(fds[1]));
    }
    *pid = asStdout ? spawn(argv, fds[1]) : spawn(argv, -1, fds[1]);
    close(fds[1]);
    const std::string line = readLine(fds[0], timeoutMs);
    close(fds[0]);
    return line;
}

// Starts an Xvfb of its own with one screen of `screen` ("800x600x24") and points the xcb
// platform at it; its pid, or -1 when it did not start. Stop it with stopGroup().
inline pid_t startPrivateXvfb(const std::string &screen)
{
    pid_t pid = -1;
    const std::string number = startWithPipe(
        { "Xvfb", "-displayfd", "%fd", "-nolisten", "tcp", "-screen", "0", screen }, &pid, false, 20000);
    if (number.empty()) {
        stopGroup(pid);
        return -1;
    }
    setenv("DISPLAY", (":" + number).c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    return pid;
}

} // namespace e2e
