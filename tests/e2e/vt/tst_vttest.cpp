// vttest as a real peer: it runs in a pseudo-terminal, its output goes to WriteText and what the
// terminal raises through TypedData and AnswerData goes back to it, as a telnet session would carry
// both.
#include <csignal>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <QStandardPaths>
#include <QTest>

#include "components/vt/VtModel.h"
#include "components/vt/VtWidget.h"

namespace {

constexpr int kWaitMs = 15000;

// One vttest process on a 24 x 80 pseudo-terminal, joined to a terminal widget.
class VttestPeer {
public:
    explicit VttestPeer(VtWidget *terminal)
        : m_terminal(terminal)
    {
        struct winsize size = {};
        size.ws_row = 24;
        size.ws_col = 80;
        m_pid = forkpty(&m_master, nullptr, nullptr, &size);
        if (m_pid == 0) {
            setenv("TERM", "vt320", 1);
            execlp("vttest", "vttest", static_cast<char *>(nullptr));
            _exit(127);
        }
        if (m_pid < 0)
            return;
        m_notifier = std::make_unique<QSocketNotifier>(m_master, QSocketNotifier::Read);
        QObject::connect(m_notifier.get(), &QSocketNotifier::activated, [this] { readOutput(); });
        const auto toPeer = [this](QString &text) {
            const QByteArray bytes = text.toLatin1();
            for (qsizetype done = 0; done < bytes.size();) {
                const ssize_t n
                    = ::write(m_master, bytes.constData() + done, std::size_t(bytes.size() - done));
                if (n <= 0)
                    break;
                done += n;
            }
        };
        QObject::connect(terminal, &Terminal::TypedData, m_notifier.get(), toPeer);
        QObject::connect(terminal, &Terminal::AnswerData, m_notifier.get(), toPeer);
    }
    ~VttestPeer()
    {
        m_notifier.reset();
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
        if (m_master >= 0)
            close(m_master);
    }
    bool started() const { return m_pid > 0; }

private:
    void readOutput()
    {
        char buffer[4096];
        const ssize_t n = ::read(m_master, buffer, sizeof buffer);
        if (n <= 0) {
            m_notifier->setEnabled(false); // the child has gone: EIO from then on
            return;
        }
        QString text = QString::fromLatin1(buffer, n);
        m_terminal->WriteText(text);
    }

    VtWidget *m_terminal;
    int m_master = -1;
    pid_t m_pid = -1;
    std::unique_ptr<QSocketNotifier> m_notifier;
};

QString cellAt(const VtWidget &w, int row, int col)
{
    const char32_t ch = w.model().cell(row, col).ch;
    return ch ? QString::fromUcs4(&ch, 1) : QStringLiteral(" ");
}

void type(VtWidget &w, const char *keys)
{
    for (const char *k = keys; *k; ++k) {
        if (*k == '\r')
            QTest::keyClick(&w, Qt::Key_Return);
        else
            QTest::keyClicks(&w, QString(QLatin1Char(*k)));
    }
}

} // namespace

class VttestTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void menuIsShown();
    void cursorMovementFrameIsDrawn();
    void cursorMovementAutowrapKeepsTheMargins();
    void screenFeaturesWrapAndTabs();
    void characterSetsAreShownInBothShifts();

private:
    std::unique_ptr<VtWidget> m_w;
    std::unique_ptr<VttestPeer> m_peer;
};

void VttestTest::initTestCase()
{
    if (QStandardPaths::findExecutable(QStringLiteral("vttest")).isEmpty()) {
        // QSKIP itself trips clang's pedantic check on empty variadic arguments.
        QTest::qSkip("vttest is not installed", __FILE__, __LINE__);
        return;
    }
}

void VttestTest::init()
{
    m_w = std::make_unique<VtWidget>();
    m_w->setAutoWrap(true);
    m_w->setServerEchoes(true); // the pseudo-terminal's line discipline echoes
    m_w->resize(m_w->sizeHint());
    m_w->show();
    m_peer = std::make_unique<VttestPeer>(m_w.get());
    QVERIFY(m_peer->started());
    QTRY_VERIFY_WITH_TIMEOUT(m_w->viewRowText(20).contains(QLatin1String("Enter choice number")), kWaitMs);
}

void VttestTest::cleanup()
{
    m_peer.reset();
    m_w.reset();
}

void VttestTest::menuIsShown()
{
    QVERIFY2(m_w->viewRowText(2).startsWith(QLatin1String("         VT100 test program, version")),
        qPrintable(m_w->visibleText()));
    QCOMPARE(m_w->viewRowText(4), QStringLiteral("         Choose test type:"));
    QCOMPARE(m_w->viewRowText(7), QStringLiteral("          1. Test of cursor movements"));
    QCOMPARE(m_w->viewRowText(18), QStringLiteral("          12. Modify test-parameters"));
    QCOMPARE(cellAt(*m_w, 20, 10), QStringLiteral("E"));
    // The cursor waits after the prompt.
    QCOMPARE(m_w->model().cursorRow(), 20);
    QCOMPARE(m_w->model().cursorCol(), int(m_w->viewRowText(20).size()) + 1);
}

void VttestTest::cursorMovementFrameIsDrawn()
{
    type(*m_w, "1\r");
    QTRY_VERIFY_WITH_TIMEOUT(m_w->viewRowText(13).contains(QLatin1String("Push <RETURN>")), kWaitMs);
    const QString stars(80, QLatin1Char('*'));
    QCOMPARE(m_w->viewRowText(0), stars);
    QCOMPARE(m_w->viewRowText(23), stars);
    QCOMPARE(m_w->viewRowText(1), QLatin1Char('*') + QString(78, QLatin1Char('+')) + QLatin1Char('*'));
    for (int row = 2; row < 22; ++row) {
        QCOMPARE(cellAt(*m_w, row, 0), QStringLiteral("*"));
        QCOMPARE(cellAt(*m_w, row, 1), QStringLiteral("+"));
        QCOMPARE(cellAt(*m_w, row, 78), QStringLiteral("+"));
        QCOMPARE(cellAt(*m_w, row, 79), QStringLiteral("*"));
    }
    QCOMPARE(m_w->viewRowText(8).mid(10, 60), QString(60, QLatin1Char('E')));
    QCOMPARE(m_w->viewRowText(15).mid(10, 60), QString(60, QLatin1Char('E')));
    for (int row = 9; row < 15; ++row) {
        QCOMPARE(cellAt(*m_w, row, 10), QStringLiteral("E"));
        QCOMPARE(cellAt(*m_w, row, 69), QStringLiteral("E"));
        QCOMPARE(cellAt(*m_w, row, 9), QStringLiteral(" "));
        QCOMPARE(cellAt(*m_w, row, 70), QStringLiteral(" "));
    }
    QCOMPARE(m_w->viewRowText(10).mid(10),
        QStringLiteral("E The screen should be cleared,  and have an unbroken bor- E        +*"));
}

void VttestTest::cursorMovementAutowrapKeepsTheMargins()
{
    type(*m_w, "1\r");
    QTRY_VERIFY_WITH_TIMEOUT(m_w->viewRowText(13).contains(QLatin1String("Push <RETURN>")), kWaitMs);
    // The frame again for 132 columns, drawn into the 80 the window keeps: its box of E's
    // reaches the right edge.
    type(*m_w, "\r");
    QTRY_VERIFY_WITH_TIMEOUT(cellAt(*m_w, 8, 75) == QLatin1String("E")
            && m_w->viewRowText(14).startsWith(QLatin1String("Push <RETURN>")),
        kWaitMs);
    // Letters written with controls between them inside a scroll region, wrapping at the
    // right margin; the column switch before it erased the frame.
    type(*m_w, "\r");
    QTRY_VERIFY_WITH_TIMEOUT(m_w->viewRowText(21).startsWith(QLatin1String("Push <RETURN>")), kWaitMs);
    QCOMPARE(m_w->viewRowText(0), QStringLiteral("Test of autowrap, mixing control and print characters."));
    QCOMPARE(m_w->viewRowText(1), QStringLiteral("The left/right margins should have letters in order:"));
    for (int row = 2; row < 20; ++row) {
        const QString text = m_w->viewRowText(row);
        QCOMPARE(text.size(), 80);
        QCOMPARE(text.at(0), QChar(u'I' + (row - 2)));
        QCOMPARE(text.at(79), QChar(u'i' + (row - 2)));
        QCOMPARE(text.mid(1, 78).trimmed(), QString());
    }
}

void VttestTest::screenFeaturesWrapAndTabs()
{
    type(*m_w, "2\r");
    QTRY_VERIFY_WITH_TIMEOUT(m_w->viewRowText(6).contains(QLatin1String("Test of WRAP AROUND")), kWaitMs);
    const QString stars(80, QLatin1Char('*'));
    for (int row = 0; row < 3; ++row)
        QCOMPARE(m_w->viewRowText(row), stars);
    QCOMPARE(m_w->viewRowText(3), QString());
    QCOMPARE(m_w->viewRowText(7), QStringLiteral("Push <RETURN>"));
    type(*m_w, "\r");
    QTRY_VERIFY_WITH_TIMEOUT(m_w->viewRowText(3).startsWith(QLatin1String("Test of TAB setting")), kWaitMs);
    // Both lines put a star every sixth column from column 7: one through tab stops set and
    // cleared by the host, one with plain spaces.
    for (int row = 0; row < 2; ++row) {
        for (int col = 0; col < 80; ++col)
            QCOMPARE(cellAt(*m_w, row, col), QString(col % 6 == 0 && col > 0 && col < 79 ? "*" : " "));
    }
}

void VttestTest::characterSetsAreShownInBothShifts()
{
    type(*m_w, "3\r");
    QTRY_VERIFY_WITH_TIMEOUT(
        m_w->visibleText().contains(QLatin1String("These are the installed character sets")), kWaitMs);
    auto rowOf = [&](const QString &title) {
        for (int row = 0; row < m_w->Rows(); ++row)
            if (m_w->viewRowText(row).startsWith(title))
                return row;
        return -1;
    };
    // Each set is shown twice on its rows: selected as G0 (shifted in) and as G1 (shifted out).
    auto shownTwice = [&](int row, const QString &glyphs) {
        const QString text = m_w->viewRowText(row);
        const int first = int(text.indexOf(glyphs));
        return first >= 0 && text.indexOf(glyphs, first + glyphs.size()) > first;
    };
    const int ascii = rowOf(QStringLiteral("Character set B"));
    QVERIFY2(ascii >= 0, qPrintable(m_w->visibleText()));
    QVERIFY(shownTwice(ascii + 3, QStringLiteral("`abcdefghijklmnopqrstuvwxyz{|}~")));
    const int british = rowOf(QStringLiteral("Character set A"));
    QVERIFY(british >= 0);
    QVERIFY2(shownTwice(british + 1, QString::fromUtf8("!\"\u00a3$%&'()*+,-./0123456789")),
        qPrintable(m_w->viewRowText(british + 1)));
    const int graphics = rowOf(QStringLiteral("Character set 0"));
    QVERIFY(graphics >= 0);
    QVERIFY2(
        shownTwice(graphics + 3,
            QString::fromUtf8("\u25c6\u2592\u2409\u240c\u240d\u240a\u00b0\u00b1\u2424\u240b\u2518\u2510\u250c"
                              "\u2514\u253c\u23ba\u23bb\u2500\u23bc\u23bd\u251c\u2524\u2534\u252c\u2502\u2264"
                              "\u2265\u03c0\u2260\u00a3\u00b7")),
        qPrintable(m_w->viewRowText(graphics + 3)));
    // The capitals of the graphics set are the ASCII ones.
    QVERIFY(shownTwice(graphics + 2, QStringLiteral("@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^")));
}

QTEST_MAIN(VttestTest)
#include "tst_vttest.moc"
