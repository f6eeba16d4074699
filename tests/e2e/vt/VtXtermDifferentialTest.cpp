// The screen model's text against xterm's, for what tmux is known to do otherwise: each case
// runs in an xterm on an Xvfb of the test's own, and xterm prints its screen (media copy, CSI i)
// through a printer command into a file, which is compared with the model's rows. Skipped, with
// the reason, when xterm or Xvfb is missing.
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <QFile>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include "components/vt/VtModel.h"
#include "e2e/Spawn.h"

namespace {

constexpr int kRows = 10;
constexpr int kCols = 40;

using e2e::spawn;
using e2e::stopGroup;

// An Xvfb of the test's own, on the display it picks itself.
class Display {
public:
    Display()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty()
            || QStandardPaths::findExecutable(QStringLiteral("xterm")).isEmpty())
            return;
        int fds[2];
        if (pipe(fds) != 0)
            return;
        m_pid
            = spawn({ "Xvfb", "-displayfd", "1", "-screen", "0", "800x600x24", "-nolisten", "tcp" }, fds[1]);
        close(fds[1]);
        pollfd p { fds[0], POLLIN, 0 };
        char c;
        while (poll(&p, 1, 10000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n')
            m_number += c;
        close(fds[0]);
    }
    ~Display() { stopGroup(m_pid); }
    bool ok() const { return !m_number.empty(); }
    const std::string &number() const { return m_number; }

private:
    pid_t m_pid = -1;
    std::string m_number;
};

Display &display()
{
    static Display d;
    return d;
}

// What xterm shows of `bytes`, row by row, trailing blanks trimmed; empty when it printed nothing.
QStringList xtermScreen(const std::string &bytes)
{
    QTemporaryDir dir;
    const QString input = dir.filePath(QStringLiteral("case.bin"));
    const QString printed = dir.filePath(QStringLiteral("screen.txt"));
    QFile file(input);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    file.write(bytes.data(), static_cast<qint64>(bytes.size()));
    file.write("\x1b[i"); // print the screen
    file.close();
    setenv("DISPLAY", (":" + display().number()).c_str(), 1);
    // The printer is closed after each print, so the file is whole once the printer command ends.
    // Its printer writes in the locale's encoding: UTF-8 whatever the machine's locale is.
    const pid_t xterm = spawn({ "env", "LC_ALL=C.UTF-8", "xterm", "-u8", "-hold", "-geometry",
        std::to_string(kCols) + "x" + std::to_string(kRows), "-xrm",
        "XTerm*printerCommand: cat > '" + printed.toStdString() + ".part' && mv '" + printed.toStdString()
            + ".part' '" + printed.toStdString() + "'",
        "-xrm", "XTerm*printAttributes: 0", "-xrm", "XTerm*printerAutoClose: true", "-e", "cat",
        input.toStdString() });
    QStringList rows;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!QFile::exists(printed) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    e2e::stopGroup(xterm);
    QFile out(printed);
    if (!out.open(QIODevice::ReadOnly))
        return {};
    rows = QString::fromUtf8(out.readAll()).split(QLatin1Char('\n'));
    for (QString &r : rows) {
        while (r.endsWith(QLatin1Char(' ')) || r.endsWith(QLatin1Char('\r')))
            r.chop(1);
    }
    while (rows.size() > kRows)
        rows.removeLast();
    return rows;
}

struct Case {
    const char *name;
    const char *bytes;
};

void PrintTo(const Case &c, std::ostream *os) { *os << c.name; }

class XtermDifferentialTest : public testing::TestWithParam<Case> { };

TEST_P(XtermDifferentialTest, ModelShowsTheTextXtermShows)
{
    if (!display().ok())
        GTEST_SKIP() << "xterm or Xvfb is not installed, or Xvfb does not start";
    const std::string bytes = GetParam().bytes;
    const QStringList want = xtermScreen(bytes);
    ASSERT_EQ(want.size(), kRows) << "xterm printed no screen";
    VtModel model(kRows, kCols);
    model.write(bytes.data(), bytes.size());
    for (int r = 0; r < kRows; ++r)
        EXPECT_EQ(model.rowText(r).toStdString(), want[r].toStdString()) << "row " << r;
}

const Case kCases[] = {
    { "forward tab", "\x1b[2Ia\x1b[Zb" },
    { "united kingdom set", "\x1b(A#\x1b(B#" },
    { "repeat wraps at the margin", "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\x1b[5b" },
    { "repeat of an accented letter", "caf\xc3\xa9\x1b[2b" },
    // And two that tmux agrees with, to show the printed screen is read right.
    { "line drawing", "\x1b(0lqk\r\nx x\r\nmqj\x1b(B" },
    { "cursor up stops at the margin", "\x1b[3;6r\x1b[5;1H\x1b[9AU\x1b[r" },
};

INSTANTIATE_TEST_SUITE_P(WhereTmuxDiffers, XtermDifferentialTest, testing::ValuesIn(kCases));

} // namespace
