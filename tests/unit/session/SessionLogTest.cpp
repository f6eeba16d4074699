#include <gtest/gtest.h>

#include <csignal>

#include <sys/resource.h>

#include <QFile>
#include <QTemporaryDir>

#include "PrintTo.h"
#include "session/SessionLog.h"

namespace {

// "^" stands for ESC in the cases, to keep them readable.
QString esc(const char *text)
{
    QString s = QString::fromUtf8(text);
    s.replace(QLatin1Char('^'), QChar(0x1B));
    return s;
}

struct PlainCase {
    const char *name;
    const char *text;
    const char *plain;
};

class SessionLogPlain : public testing::TestWithParam<PlainCase> { };

TEST_P(SessionLogPlain, StripsSequencesWholeAndCutAtEveryPoint)
{
    const PlainCase &c = GetParam();
    const QString text = esc(c.text);
    int state = 0;
    EXPECT_EQ(SessionLog::plainText(text, state), QString::fromUtf8(c.plain));
    EXPECT_EQ(state, 0);
    // A read may end anywhere inside a sequence: the next one carries on from it.
    for (qsizetype cut = 1; cut < text.size(); ++cut) {
        int split = 0;
        QString joined = SessionLog::plainText(QStringView(text).left(cut), split);
        joined += SessionLog::plainText(QStringView(text).mid(cut), split);
        EXPECT_EQ(joined, QString::fromUtf8(c.plain)) << "cut at " << cut;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, SessionLogPlain,
    testing::Values(PlainCase { "plain", "You see a road.\r\n", "You see a road.\n" },
        PlainCase { "colours", "^[1;31mRed^[0m and ^[38;5;208morange^[m\r\n", "Red and orange\n" },
        PlainCase { "cursor and erase", "^[2J^[Htop^[K^[?25l", "top" },
        PlainCase { "window title, BEL and ST",
            "^]0;title\x07"
            "a^]2;x^\\b",
            "ab" },
        PlainCase { "device control string", "^P$q m^\\after", "after" },
        PlainCase { "charset and keypad", "^(B^=^>x^#8", "x" },
        PlainCase { "C1 CSI",
            "\xc2\x9b"
            "1mx",
            "x" },
        PlainCase { "controls",
            "a\x07\x08"
            "b\tc\x7f"
            "d\x0e",
            "ab\tcd" },
        PlainCase { "UTF-8 text kept", "Fjörð — 火 🐉", "Fjörð — 火 🐉" },
        PlainCase { "cancel ends a sequence",
            "^[12\x18"
            "x",
            "x" }),
    [](const testing::TestParamInfo<PlainCase> &param) {
        std::string name = param.param.name;
        for (char &ch : name)
            ch = std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
        return name;
    });

QString readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

TEST(SessionLogFile, FramedByTimeStampsInUtf8)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.log"));
    {
        QFile old(path);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("old content\n");
    }
    SessionLog log;
    QString error;
    ASSERT_TRUE(log.start(path, error)) << error.toStdString();
    log.write(esc("^[1mDrag\xc3\xb6n^[0m\r\n^[3"));
    log.write(esc("1mRoars.\r\n"));
    log.stop();
    const QStringList lines = readAll(path).split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 6) << readAll(path).toStdString();
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("--- Log started 2"))) << lines[0].toStdString();
    EXPECT_EQ(lines[1], QStringLiteral("Dragön"));
    EXPECT_EQ(lines[2], QStringLiteral("Roars."));
    EXPECT_EQ(lines[3], QString());
    EXPECT_TRUE(lines[4].startsWith(QStringLiteral("--- Log stopped 2"))) << lines[4].toStdString();
    EXPECT_FALSE(log.isOpen());
    // Stopping twice writes nothing more.
    log.stop();
    EXPECT_EQ(readAll(path).split(QLatin1Char('\n')).size(), 6);
}

TEST(SessionLogFile, FailuresSayWhy)
{
    SessionLog log;
    QString error;
    EXPECT_FALSE(log.start(QStringLiteral("/nonexistent-folder/a.log"), error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(log.isOpen());

    error.clear();
    EXPECT_FALSE(log.start(QStringLiteral("/dev/full"), error));
    EXPECT_TRUE(error.contains(QStringLiteral("space"), Qt::CaseInsensitive)) << error.toStdString();

    // A file that may not grow past 200 bytes: the log opens, and a later write fails.
    QTemporaryDir dir;
    QString failure;
    int failures = 0;
    log.onFailure = [&](const QString &message) {
        failure = message;
        ++failures;
    };
    ASSERT_TRUE(log.start(dir.filePath(QStringLiteral("b.log")), error));
    rlimit saved {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto previous = signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = 200;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    log.write(QString(300, QLatin1Char('x')));
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, previous);
    EXPECT_EQ(failures, 1);
    EXPECT_FALSE(failure.isEmpty());
    EXPECT_FALSE(log.isOpen());
    log.write(QStringLiteral("more"));
    EXPECT_EQ(failures, 1);
}

} // namespace
