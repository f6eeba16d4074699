// Key presses and what the terminal raises for them, in both echo modes.
#include <cstdlib>

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QSignalSpy>
#include <QTest>

#include "components/vt/VtModel.h"
#include "components/vt/VtWidget.h"
#include "widgets/vt/VtTestUtil.h"

namespace {

struct Press {
    Qt::Key key;
    Qt::KeyboardModifiers mods;
    const char *text; // what the event carries, as a keyboard would give it
};

void press(VtWidget &w, const Press &p)
{
    QKeyEvent e(QEvent::KeyPress, p.key, p.mods, QString::fromUtf8(p.text));
    QCoreApplication::sendEvent(&w, &e);
}

} // namespace

Q_DECLARE_METATYPE(QList<Press>)

class VtWidgetKeysTest : public QObject {
    Q_OBJECT
private slots:
    void serverEchoSendsEachKeyAsTyped_data();
    void serverEchoSendsEachKeyAsTyped();
    void applicationCursorKeysSendSs3();
    void applicationKeypadSendsSs3_data();
    void applicationKeypadSendsSs3();
    void localEchoSendsALineOnEnterAndShowsIt_data();
    void localEchoSendsALineOnEnterAndShowsIt();
    void serverEchoStartingSendsThePendingLine();
    void passwordTypedWhileServerEchoesIsNotShown();
    void shiftPageKeysScrollInsteadOfSending();
    void terminalKeysWinOverWindowShortcuts();
    void pasteTypesTheClipboardLineByLine();
    void inputMethodTextIsTyped();
};

void VtWidgetKeysTest::serverEchoSendsEachKeyAsTyped_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("mods");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("sent");
    const int none = Qt::NoModifier, ctrl = Qt::ControlModifier, alt = Qt::AltModifier;
    auto row = [](const char *name, int key, int mods, const char *text, const char *sent) {
        QTest::newRow(name) << key << mods << QString::fromUtf8(text) << QString::fromUtf8(sent);
    };
    row("letter", Qt::Key_A, none, "a", "a");
    row("capital", Qt::Key_A, Qt::ShiftModifier, "A", "A");
    row("non-ASCII", Qt::Key_Eacute, none, "é", "é");
    row("Enter sends CR", Qt::Key_Return, none, "\r", "\r");
    row("keypad Enter sends CR", Qt::Key_Enter, Qt::KeypadModifier, "\r", "\r");
    row("Backspace sends DEL", Qt::Key_Backspace, none, "\b", "\x7f");
    row("Tab", Qt::Key_Tab, none, "\t", "\t");
    row("Shift+Tab", Qt::Key_Backtab, Qt::ShiftModifier, "", "\x1b[Z");
    row("Escape", Qt::Key_Escape, none, "\x1b", "\x1b");
    row("Up", Qt::Key_Up, none, "", "\x1b[A");
    row("Down", Qt::Key_Down, none, "", "\x1b[B");
    row("Right", Qt::Key_Right, none, "", "\x1b[C");
    row("Left", Qt::Key_Left, none, "", "\x1b[D");
    row("Home", Qt::Key_Home, none, "", "\x1b[H");
    row("End", Qt::Key_End, none, "", "\x1b[F");
    row("Insert", Qt::Key_Insert, none, "", "\x1b[2~");
    row("Delete", Qt::Key_Delete, none, "", "\x1b[3~");
    row("Page Up", Qt::Key_PageUp, none, "", "\x1b[5~");
    row("Page Down", Qt::Key_PageDown, none, "", "\x1b[6~");
    row("F1", Qt::Key_F1, none, "", "\x1bOP");
    row("F4", Qt::Key_F4, none, "", "\x1bOS");
    row("F5", Qt::Key_F5, none, "", "\x1b[15~");
    row("F12", Qt::Key_F12, none, "", "\x1b[24~");
    row("F13", Qt::Key_F13, none, "", "\x1b[25~");
    row("F20", Qt::Key_F20, none, "", "\x1b[34~");
    row("Ctrl+C", Qt::Key_C, ctrl, "\x03", "\x03");
    row("Ctrl+I is Tab", Qt::Key_I, ctrl, "\t", "\t");
    row("Ctrl+M is CR", Qt::Key_M, ctrl, "\r", "\r");
    row("Ctrl+[ is ESC", Qt::Key_BracketLeft, ctrl, "\x1b", "\x1b");
    row("Ctrl+] is GS", Qt::Key_BracketRight, ctrl, "\x1d", "\x1d");
    row("Ctrl+? is DEL", Qt::Key_Question, ctrl | Qt::ShiftModifier, "\x7f", "\x7f");
    row("Alt+x prefixes ESC", Qt::Key_X, alt, "x", "\x1bx");
    const QString nul(QChar(0));
    QTest::newRow("Ctrl+Space is NUL") << int(Qt::Key_Space) << ctrl << QString() << nul;
    QTest::newRow("Ctrl+@ is NUL") << int(Qt::Key_At) << int(ctrl | Qt::ShiftModifier) << QString() << nul;
    QTest::newRow("Ctrl+2 is NUL") << int(Qt::Key_2) << ctrl << QString() << nul;
    QTest::newRow("Ctrl+Alt+Space prefixes ESC")
        << int(Qt::Key_Space) << int(ctrl | alt) << QString() << QStringLiteral("\x1b") + nul;
    const int keypad = Qt::KeypadModifier;
    row("keypad 0", Qt::Key_0, keypad, "0", "0");
    row("keypad 9", Qt::Key_9, keypad, "9", "9");
    row("keypad period", Qt::Key_Period, keypad, ".", ".");
    row("keypad plus", Qt::Key_Plus, keypad, "+", "+");
    row("keypad minus", Qt::Key_Minus, keypad, "-", "-");
    row("keypad star", Qt::Key_Asterisk, keypad, "*", "*");
    row("keypad slash", Qt::Key_Slash, keypad, "/", "/");
    row("keypad comma", Qt::Key_Comma, keypad, ",", ",");
    row("keypad without Num Lock is the cursor key", Qt::Key_End, keypad, "", "\x1b[F");
}

void VtWidgetKeysTest::applicationKeypadSendsSs3_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("sent");
    auto row = [](const char *name, int key, const char *text, const char *sent) {
        QTest::newRow(name) << key << QString::fromUtf8(text) << QString::fromUtf8(sent);
    };
    row("keypad 0", Qt::Key_0, "0", "\x1bOp");
    row("keypad 1", Qt::Key_1, "1", "\x1bOq");
    row("keypad 9", Qt::Key_9, "9", "\x1bOy");
    row("keypad star", Qt::Key_Asterisk, "*", "\x1bOj");
    row("keypad plus", Qt::Key_Plus, "+", "\x1bOk");
    row("keypad comma", Qt::Key_Comma, ",", "\x1bOl");
    row("keypad minus", Qt::Key_Minus, "-", "\x1bOm");
    row("keypad period", Qt::Key_Period, ".", "\x1bOn");
    row("keypad slash", Qt::Key_Slash, "/", "\x1bOo");
    row("keypad Enter", Qt::Key_Enter, "\r", "\x1bOM");
    row("main keyboard digit stays a digit", -Qt::Key_1, "1", "1");
}

// Both ways in: the host's DECKPAM and the terminal's own option.
void VtWidgetKeysTest::applicationKeypadSendsSs3()
{
    QFETCH(int, key);
    QFETCH(QString, text);
    QFETCH(QString, sent);
    const Qt::KeyboardModifiers mods = key < 0 ? Qt::NoModifier : Qt::KeypadModifier;
    const QByteArray typed = text.toUtf8();
    for (bool byHost : { true, false }) {
        VtWidget w;
        w.setServerEchoes(true);
        if (byHost) {
            writeUtf8(w, "\x1b=");
            w.flushPending();
        } else
            w.setApplicationKeypad(true);
        TypedRecorder spy(&w);
        press(w, { Qt::Key(std::abs(key)), mods, typed.constData() });
        QCOMPARE(spy.sent, QStringList { sent });
    }
}

void VtWidgetKeysTest::serverEchoSendsEachKeyAsTyped()
{
    QFETCH(int, key);
    QFETCH(int, mods);
    QFETCH(QString, text);
    QFETCH(QString, sent);
    VtWidget w;
    w.setServerEchoes(true);
    TypedRecorder spy(&w);
    press(w, { Qt::Key(key), Qt::KeyboardModifiers(mods), text.toUtf8().constData() });
    QCOMPARE(spy.sent, QStringList { sent });
    w.flushPending();
    QCOMPARE(w.visibleText().trimmed(), QString()); // nothing echoed
}

void VtWidgetKeysTest::applicationCursorKeysSendSs3()
{
    VtWidget w;
    w.setServerEchoes(true);
    w.setApplicationCursorKeys(true);
    TypedRecorder spy(&w);
    press(w, { Qt::Key_Up, Qt::NoModifier, "" });
    QCOMPARE(spy.sent, QStringList { QStringLiteral("\x1bOA") });
}

void VtWidgetKeysTest::localEchoSendsALineOnEnterAndShowsIt_data()
{
    QTest::addColumn<QList<Press>>("presses");
    QTest::addColumn<QStringList>("sent");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("pending");
    const auto none = Qt::NoModifier;
    const Press enter { Qt::Key_Return, none, "\r" };
    const Press bs { Qt::Key_Backspace, none, "\b" };
    QTest::newRow("a line") << QList<Press> { { Qt::Key_L, none, "l" }, { Qt::Key_O, none, "o" },
        { Qt::Key_O, none, "o" }, { Qt::Key_K, none, "k" }, enter }
                            << QStringList { QStringLiteral("look\r") } << QStringLiteral("look")
                            << QString();
    QTest::newRow("Backspace edits the unsent line")
        << QList<Press> { { Qt::Key_N, none, "n" }, { Qt::Key_X, none, "x" }, bs, bs, bs,
               { Qt::Key_S, none, "s" }, enter }
        << QStringList { QStringLiteral("s\r") } << QStringLiteral("s") << QString();
    QTest::newRow("keypad digits join the line")
        << QList<Press> { { Qt::Key_4, Qt::KeypadModifier, "4" }, { Qt::Key_Plus, Qt::KeypadModifier, "+" },
               { Qt::Key_2, Qt::KeypadModifier, "2" }, bs, { Qt::Key_1, Qt::KeypadModifier, "1" }, enter }
        << QStringList { QStringLiteral("4+1\r") } << QStringLiteral("4+1") << QString();
    QTest::newRow("empty Enter still sends CR")
        << QList<Press> { enter } << QStringList { QStringLiteral("\r") } << QString() << QString();
    QTest::newRow("a wide character erased takes both cells")
        << QList<Press> { { Qt::Key_A, none, "a" }, { Qt::Key_unknown, none, "\u6f22" }, bs }
        << QStringList {} << QStringLiteral("a") << QStringLiteral("a");
    QTest::newRow("keys without characters go at once, unshown")
        << QList<Press> { { Qt::Key_N, none, "n" }, { Qt::Key_PageUp, none, "" }, { Qt::Key_F1, none, "" } }
        << QStringList { QStringLiteral("\x1b[5~"), QStringLiteral("\x1bOP") } << QStringLiteral("n")
        << QStringLiteral("n");
}

void VtWidgetKeysTest::localEchoSendsALineOnEnterAndShowsIt()
{
    QFETCH(QList<Press>, presses);
    QFETCH(QStringList, sent);
    QFETCH(QString, shown);
    QFETCH(QString, pending);
    VtWidget w;
    TypedRecorder spy(&w);
    for (const Press &p : presses)
        press(w, p);
    QCOMPARE(spy.sent, sent);
    QCOMPARE(w.viewRowText(0), shown);
    QCOMPARE(w.pendingLine(), pending);
}

void VtWidgetKeysTest::serverEchoStartingSendsThePendingLine()
{
    VtWidget w;
    TypedRecorder spy(&w);
    press(w, { Qt::Key_A, Qt::NoModifier, "a" });
    press(w, { Qt::Key_B, Qt::NoModifier, "b" });
    QCOMPARE(spy.sent.size(), 0);
    w.setServerEchoes(true);
    press(w, { Qt::Key_C, Qt::NoModifier, "c" });
    QCOMPARE(spy.sent, (QStringList { QStringLiteral("ab"), QStringLiteral("c") }));
    QCOMPARE(w.pendingLine(), QString());
}

void VtWidgetKeysTest::passwordTypedWhileServerEchoesIsNotShown()
{
    VtWidget w;
    QString prompt = QStringLiteral("Password: ");
    w.WriteText(prompt);
    w.setServerEchoes(true);
    TypedRecorder spy(&w);
    press(w, { Qt::Key_S, Qt::NoModifier, "s" });
    press(w, { Qt::Key_E, Qt::NoModifier, "e" });
    press(w, { Qt::Key_C, Qt::NoModifier, "c" });
    press(w, { Qt::Key_Return, Qt::NoModifier, "\r" });
    QCOMPARE(spy.sent.join(QString()), QStringLiteral("sec\r"));
    w.flushPending();
    QCOMPARE(w.viewRowText(0), QStringLiteral("Password:"));
}

void VtWidgetKeysTest::shiftPageKeysScrollInsteadOfSending()
{
    VtWidget w;
    w.setRows(5);
    QString lines;
    for (int i = 0; i < 20; ++i)
        lines += QStringLiteral("line %1\r\n").arg(i);
    w.WriteText(lines);
    TypedRecorder spy(&w);
    press(w, { Qt::Key_PageUp, Qt::ShiftModifier, "" });
    QCOMPARE(w.scrollOffset(), 5);
    QCOMPARE(w.viewRowText(0), QStringLiteral("line 11"));
    press(w, { Qt::Key_PageDown, Qt::ShiftModifier, "" });
    QCOMPARE(w.scrollOffset(), 0);
    QCOMPARE(spy.sent.size(), 0);
}

void VtWidgetKeysTest::terminalKeysWinOverWindowShortcuts()
{
    QWidget window;
    QAction copyAction(QStringLiteral("Copy"), &window);
    copyAction.setShortcut(QKeySequence(Qt::CTRL | Qt::Key_C));
    window.addAction(&copyAction);
    QSignalSpy triggered(&copyAction, &QAction::triggered);
    auto *w = new VtWidget(&window);
    w->setServerEchoes(true);
    window.show();
    w->setFocus();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    TypedRecorder spy(w);
    QTest::keyClick(w, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(spy.sent, QStringList { QStringLiteral("\x03") });
    QCOMPARE(triggered.count(), 0);

    // But a bare F10 is the desktop's key for the menu bar: the window's shortcut gets it.
    QAction menuBarKey(QStringLiteral("Menu bar"), &window);
    menuBarKey.setShortcut(QKeySequence(Qt::Key_F10));
    window.addAction(&menuBarKey);
    QSignalSpy opened(&menuBarKey, &QAction::triggered);
    QTest::keyClick(w, Qt::Key_F10);
    QCOMPARE(opened.count(), 1);
    QCOMPARE(spy.sent, QStringList { QStringLiteral("\x03") });
    QTest::keyClick(w, Qt::Key_F10, Qt::ShiftModifier);
    QCOMPARE(spy.sent.size(), 2);
}

void VtWidgetKeysTest::pasteTypesTheClipboardLineByLine()
{
    VtWidget w;
    TypedRecorder spy(&w);
    QGuiApplication::clipboard()->setText(QStringLiteral("look\r\nsay hi\x1b[2J"));
    press(w, { Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier, "" });
    // Controls in the clipboard are not typed: a paste cannot send escape sequences.
    QCOMPARE(spy.sent, QStringList { QStringLiteral("look\r") });
    QCOMPARE(w.pendingLine(), QStringLiteral("say hi[2J"));
    w.setServerEchoes(true);
    spy.sent.clear();
    QGuiApplication::clipboard()->setText(QStringLiteral("north\n"));
    press(w, { Qt::Key_Insert, Qt::ShiftModifier, "" });
    QCOMPARE(spy.sent, (QStringList { QStringLiteral("north"), QStringLiteral("\r") }));
}

void VtWidgetKeysTest::inputMethodTextIsTyped()
{
    VtWidget w;
    w.setServerEchoes(true);
    TypedRecorder spy(&w);
    QInputMethodEvent composed(QString(), {});
    composed.setCommitString(QStringLiteral("\u00fc\u4e2d"));
    QCoreApplication::sendEvent(&w, &composed);
    QCOMPARE(spy.sent, QStringList { QStringLiteral("\u00fc\u4e2d") });
}

QTEST_MAIN(VtWidgetKeysTest)
#include "tst_vtwidgetkeys.moc"
