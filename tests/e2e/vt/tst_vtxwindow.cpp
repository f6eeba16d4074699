// The terminal drawing its own X window, against a real X server (Xvfb started here): what the
// server shows must be what Qt's own painting of the same rows draws, however the lines came in
// and whatever covered the terminal meanwhile.
#include <QApplication>
#include <QScreen>
#include <QTest>

#include <csignal>
#include <cstdio>
#include <random>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "components/vt/VtWidget.h"
#include "widgets/vt/VtTestUtil.h"

namespace {

// Lines of several colours and lengths, with a settled paint, a forced one or none after each.
void writeLines(VtWidget &w, int count, unsigned seed)
{
    std::mt19937 random(seed);
    for (int i = 0; i < count; ++i) {
        writeUtf8(w,
            QStringLiteral("\x1b[3%1mline %2 %3\x1b[0m\r\n")
                .arg(i % 7 + 1)
                .arg(i)
                .arg(QString(int(random() % 40), QLatin1Char('#')))
                .toUtf8()
                .constData());
        switch (random() % 4) {
        case 0:
            QTRY_VERIFY(!w.paintPending());
            QCoreApplication::processEvents();
            break;
        case 1:
            w.repaint(); // a paint that finds the model ahead of the damage taken
            break;
        default:
            break;
        }
    }
}

void settle(VtWidget &w)
{
    QTRY_VERIFY(!w.paintPending());
    // The server answers the copies and reports what they could not fill; those rows are painted.
    for (int i = 0; i < 5; ++i) {
        QTest::qWait(20);
        QCoreApplication::processEvents();
    }
    QTRY_VERIFY(!w.paintPending());
}

QImage onScreen(VtWidget &w)
{
    return w.screen()->grabWindow(w.winId(), 0, 0, w.width(), w.height()).toImage().convertToFormat(
        QImage::Format_RGB32);
}

QImage painted(VtWidget &w) { return w.grab().toImage().convertToFormat(QImage::Format_RGB32); }

} // namespace

class VtXWindowTest : public QObject {
    Q_OBJECT

private slots:
    // Inside a parent, as in the terminal window: the widget is an X window of its own.
    void scrolledLinesOnScreenAreAFullPaint()
    {
        QWidget parent;
        parent.resize(900, 400);
        auto *w = new VtWidget(&parent);
        w->setRows(12);
        w->move(10, 10);
        parent.show();
        QVERIFY(QTest::qWaitForWindowExposed(&parent));
        QVERIFY(w->testAttribute(Qt::WA_PaintOnScreen));
        QVERIFY(w->internalWinId() != 0);
        writeLines(*w, 90, 7);
        writeUtf8(*w, "prompt> ");
        settle(*w);
        QCOMPARE(onScreen(*w), painted(*w));
    }

    // Rows written over in place, shorter, longer, on coloured blanks, with the cursor moving
    // about: a row's pixels are sent only as far as its ink goes, now or before.
    void rowsWrittenOverLeaveNothingBehind()
    {
        QWidget parent;
        parent.resize(900, 400);
        auto *w = new VtWidget(&parent);
        w->setRows(12);
        parent.show();
        QVERIFY(QTest::qWaitForWindowExposed(&parent));
        std::mt19937 random(5);
        for (int step = 0; step < 60; ++step) {
            const int row = int(random() % 12) + 1;
            const QString text(int(random() % 70), QLatin1Char('a' + char(step % 26)));
            switch (random() % 5) {
            case 0: // a shorter line over a longer one
                writeUtf8(*w, qPrintable(QStringLiteral("\x1b[%1H\x1b[K%2").arg(row).arg(text)));
                break;
            case 1: // blanks with a background
                writeUtf8(*w, qPrintable(QStringLiteral("\x1b[%1;%2H\x1b[4%3m\x1b[K\x1b[0m")
                                              .arg(row)
                                              .arg(random() % 60 + 1)
                                              .arg(random() % 7 + 1)));
                break;
            case 2: // the cursor alone, far to the right, then back
                writeUtf8(*w, qPrintable(QStringLiteral("\x1b[%1;%2H").arg(row).arg(random() % 80 + 1)));
                break;
            case 3: // erased from the cursor to the end of the screen
                writeUtf8(*w, qPrintable(QStringLiteral("\x1b[%1;%2H\x1b[J").arg(row).arg(random() % 40 + 1)));
                break;
            default: // text where the cursor is
                writeUtf8(*w, qPrintable(text));
                break;
            }
            if (step % 6 == 5) {
                settle(*w);
                QCOMPARE(onScreen(*w), painted(*w));
            }
        }
    }

    // Lines scroll while another window covers part of the terminal: the pixels copied from under
    // it were never drawn, and must be painted once it goes.
    void linesScrolledUnderAnotherWindowArePaintedWhenItGoes()
    {
        QWidget parent;
        parent.resize(900, 400);
        auto *w = new VtWidget(&parent);
        w->setRows(12);
        w->move(0, 0);
        parent.move(0, 0);
        parent.show();
        QVERIFY(QTest::qWaitForWindowExposed(&parent));
        writeLines(*w, 20, 3);
        settle(*w);

        QWidget cover;
        cover.setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
        cover.setAutoFillBackground(true);
        QPalette palette = cover.palette();
        palette.setColor(QPalette::Window, Qt::green);
        cover.setPalette(palette);
        // Over the middle rows, from the left edge to past the text.
        cover.setGeometry(QRect(w->mapToGlobal(QPoint(0, w->height() / 3)), QSize(w->width() / 2, w->height() / 3)));
        cover.show();
        QVERIFY(QTest::qWaitForWindowExposed(&cover));
        writeLines(*w, 40, 11);
        settle(*w);
        cover.hide();
        writeUtf8(*w, "prompt> ");
        settle(*w);
        QCOMPARE(onScreen(*w), painted(*w));
    }
};

// Starts a private Xvfb and runs the test on the xcb platform against it.
int main(int argc, char **argv)
{
    int fds[2];
    if (pipe(fds) != 0)
        return 1;
    const pid_t xvfb = fork();
    if (xvfb == 0) {
        const std::string fd = std::to_string(fds[1]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-screen", "0", "1024x768x24",
            static_cast<char *>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    char number[16] = {};
    const ssize_t n = read(fds[0], number, sizeof number - 1);
    close(fds[0]);
    if (n <= 0) {
        std::fprintf(stderr, "Xvfb did not start\n");
        return 1;
    }
    const std::string display = ":" + std::string(number, static_cast<size_t>(n - (number[n - 1] == '\n')));
    setenv("DISPLAY", display.c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    unsetenv("TESSALY_VT_BACKING_STORE");
    int status;
    {
        QApplication app(argc, argv);
        VtXWindowTest test;
        status = QTest::qExec(&test, argc, argv);
    }
    kill(xvfb, SIGTERM);
    waitpid(xvfb, nullptr, 0);
    return status;
}

#include "tst_vtxwindow.moc"
