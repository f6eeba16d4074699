// The terminal drawing its own X window, against a real X server (Xvfb started here): what the
// server shows must be what Qt's own painting of the same rows draws, however the lines came in
// and whatever covered the terminal meanwhile.
#include <QApplication>
#include <QScreen>
#include <QTest>

#include <cstdio>
#include <cstdlib>
#include <random>

#include "components/vt/VtWidget.h"
#include "e2e/Spawn.h"
#include "widgets/vt/VtTestUtil.h"

namespace {

void settle(VtWidget &w)
{
    settlePaint(w);
    // The server answers the copies and reports what they could not fill; those rows are painted.
    for (int i = 0; i < 5; ++i) {
        QTest::qWait(20);
        QCoreApplication::processEvents();
    }
    QTRY_VERIFY(!w.paintPending());
}

} // namespace

// A terminal of 12 rows inside a parent, as in the terminal window, shown at the screen's corner.
struct ShownTerminal {
    QWidget parent;
    VtWidget *w = new VtWidget(&parent);
    ShownTerminal()
    {
        parent.resize(900, 400);
        w->setRows(12);
        parent.show();
    }
};

class VtXWindowTest : public QObject {
    Q_OBJECT

private slots:
    // Inside a parent, as in the terminal window: the widget is an X window of its own.
    void scrolledLinesOnScreenAreAFullPaint()
    {
        ShownTerminal t;
        VtWidget *w = t.w;
        w->move(10, 10);
        QVERIFY(QTest::qWaitForWindowExposed(&t.parent));
        QVERIFY(w->testAttribute(Qt::WA_PaintOnScreen));
        QVERIFY(w->internalWinId() != 0);
        writeColouredLines(*w, 90, 7, 40);
        // Then a screenful moved by copies alone, each line painted before the next comes.
        for (int i = 0; i < 14; ++i) {
            writeUtf8(*w,
                qPrintable(QStringLiteral("\x1b[3%1m%2\r\n")
                               .arg(i % 7 + 1)
                               .arg(QString((i * 23) % 70, QLatin1Char('=')))));
            QTRY_VERIFY(!w->paintPending());
        }
        writeUtf8(*w, "prompt> ");
        settle(*w);
        QCOMPARE(shownPixels(*w), paintedPixels(*w));
    }

    // Rows written over in place, shorter, longer, on coloured blanks, with the cursor moving
    // about: a row's pixels are sent only as far as its ink goes, now or before.
    void rowsWrittenOverLeaveNothingBehind()
    {
        ShownTerminal t;
        VtWidget *w = t.w;
        QVERIFY(QTest::qWaitForWindowExposed(&t.parent));
        std::mt19937 random(5);
        for (int step = 0; step < 60; ++step) {
            const int row = int(random() % 12) + 1;
            const QString text(int(random() % 70), QLatin1Char('a' + char(step % 26)));
            switch (random() % 5) {
            case 0: // a shorter line over a longer one
                writeUtf8(*w, qPrintable(QStringLiteral("\x1b[%1H\x1b[K%2").arg(row).arg(text)));
                break;
            case 1: // blanks with a background
                writeUtf8(*w,
                    qPrintable(QStringLiteral("\x1b[%1;%2H\x1b[4%3m\x1b[K\x1b[0m")
                                   .arg(row)
                                   .arg(random() % 60 + 1)
                                   .arg(random() % 7 + 1)));
                break;
            case 2: // the cursor alone, far to the right, then back
                writeUtf8(*w, qPrintable(QStringLiteral("\x1b[%1;%2H").arg(row).arg(random() % 80 + 1)));
                break;
            case 3: // erased from the cursor to the end of the screen
                writeUtf8(
                    *w, qPrintable(QStringLiteral("\x1b[%1;%2H\x1b[J").arg(row).arg(random() % 40 + 1)));
                break;
            default: // text where the cursor is
                writeUtf8(*w, qPrintable(text));
                break;
            }
            if (step % 6 == 5) {
                settle(*w);
                QCOMPARE(shownPixels(*w), paintedPixels(*w));
            }
        }
    }

    // Lines scroll while another window covers part of the terminal: the pixels copied from under
    // it were never drawn, and must be painted once it goes.
    void linesScrolledUnderAnotherWindowArePaintedWhenItGoes()
    {
        ShownTerminal t;
        VtWidget *w = t.w;
        QVERIFY(QTest::qWaitForWindowExposed(&t.parent));
        writeColouredLines(*w, 20, 3, 40);
        settle(*w);

        QWidget cover;
        cover.setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
        cover.setAutoFillBackground(true);
        QPalette palette = cover.palette();
        palette.setColor(QPalette::Window, Qt::green);
        cover.setPalette(palette);
        // Over the middle rows, from the left edge to past the text.
        cover.setGeometry(
            QRect(w->mapToGlobal(QPoint(0, w->height() / 3)), QSize(w->width() / 2, w->height() / 3)));
        cover.show();
        QVERIFY(QTest::qWaitForWindowExposed(&cover));
        writeColouredLines(*w, 40, 11, 40);
        settle(*w);
        cover.hide();
        writeUtf8(*w, "prompt> ");
        settle(*w);
        QCOMPARE(shownPixels(*w), paintedPixels(*w));
    }
};

// Runs the test on the xcb platform against an Xvfb of its own.
int main(int argc, char **argv)
{
    const pid_t xvfb = e2e::startPrivateXvfb("1024x768x24");
    if (xvfb < 0) {
        std::fprintf(stderr, "Xvfb did not start\n");
        return 1;
    }
    unsetenv("TESSALY_VT_BACKING_STORE");
    int status;
    {
        QApplication app(argc, argv);
        VtXWindowTest test;
        status = QTest::qExec(&test, argc, argv);
    }
    e2e::stopGroup(xvfb);
    return status;
}

#include "tst_vtxwindow.moc"
