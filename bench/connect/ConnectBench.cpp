// Hostile world lists in a real start directory: how long reading takes, how long the connect
// dialog takes until it has painted once, and how long it then takes to answer a key.
// Usage: bench_connect [rounds]   (QT_QPA_PLATFORM=offscreen when there is no display)
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QListWidget>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <functional>

#include "connect/WorldList.h"
#include "connect/frmConnect.h"

namespace {

struct WorldFile {
    const char *name;
    std::function<QByteArray()> bytes;
};

QByteArray repeatedCharacter(char32_t c, qsizetype bytes)
{
    const QByteArray one = QString::fromUcs4(&c, 1).toUtf8();
    return one.repeated(bytes / one.size());
}

double ms(const QElapsedTimer &timer) { return double(timer.nsecsElapsed()) / 1e6; }

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int rounds = argc > 1 ? qMax(1, atoi(argv[1])) : 3;
    const QByteArray tail = "\nOld Keep|127.0.0.1:7000\n";
    const WorldFile files[] = {
        { "name of 1 MiB letters",
            [&] { return QByteArray((1 << 20) - 64, 'a') + "|127.0.0.1:7000" + tail; } },
        { "name of 1 MiB unrenderable characters",
            [&] { return repeatedCharacter(0x10FFFD, (1 << 20) - 64) + "|127.0.0.1:7000" + tail; } },
        { "entry of 3 MiB, no bar", [&] { return QByteArray(3 << 20, 'b') + tail; } },
        { "4 million commas", [&] { return QByteArray(4000000, ',') + tail; } },
        { "100 names of 1 MiB",
            [&] {
                QByteArray out;
                for (int i = 0; i < 100; ++i)
                    out += QByteArray((1 << 20) - 1, char('a' + i % 26)) + '\n';
                return out;
            } },
    };

    QTemporaryDir dir;
    const QString previous = QDir::currentPath();
    QDir::setCurrent(dir.path());
    std::printf("%-40s %10s %12s %10s %7s\n", "worlds.txt", "read ms", "shown ms", "key ms", "listed");
    for (const WorldFile &file : files) {
        {
            QFile out(QStringLiteral("worlds.txt"));
            if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(file.bytes()) < 0)
                return 1;
        }
        double readMs = 0, shownMs = 0, keyMs = 0;
        int listed = 0;
        for (int round = 0; round < rounds; ++round) {
            QElapsedTimer timer;
            timer.start();
            listed = int(WorldList::readFile(QStringLiteral("worlds.txt")).size());
            readMs += ms(timer);

            timer.restart();
            frmConnect dialog({});
            dialog.show();
            if (!QTest::qWaitForWindowExposed(&dialog))
                return 1;
            // A paint of the list is what laid out every name.
            dialog.List1->viewport()->repaint();
            shownMs += ms(timer);

            timer.restart();
            dialog.List1->setFocus();
            QTest::keyClick(dialog.List1, Qt::Key_End);
            dialog.List1->viewport()->repaint();
            keyMs += ms(timer);
        }
        std::printf("%-40s %10.1f %12.1f %10.1f %7d\n", file.name, readMs / rounds, shownMs / rounds,
            keyMs / rounds, listed);
    }
    QDir::setCurrent(previous);
    return 0;
}
