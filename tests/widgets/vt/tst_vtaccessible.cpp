// Assistive technology reads the terminal in-process, through Qt's accessibility interfaces, and is
// told of new output as inserted text.
#include <QAccessible>
#include <QTest>

#include "components/vt/VtAccessible.h"
#include "components/vt/VtModel.h"
#include "components/vt/VtWidget.h"
#include "widgets/vt/VtTestUtil.h"

class VtAccessibleTest : public QObject {
    Q_OBJECT
private slots:
    void exposesTheVisibleTextAsATerminal();
    void offsetsMapToCells();
    void selectionIsSharedBothWays();
    void scrolledBackTheCaretEndsThePageShown();
    void changesAreToldAsInsertedOrReplacedText_data();
    void changesAreToldAsInsertedOrReplacedText();
    void aMarkedPromptIsALineOfItsOwn();
};

void VtAccessibleTest::exposesTheVisibleTextAsATerminal()
{
    VtWidget w;
    w.setRows(4);
    writeUtf8(
        w, "You are in a dark room.\r\n\x1b[1;31mA troll\x1b[0m is here.\r\n\xe6\xbc\xa2\xe5\xad\x97 ok");
    QAccessibleInterface *a = QAccessible::queryAccessibleInterface(&w);
    QVERIFY(a);
    QCOMPARE(a->role(), QAccessible::Terminal);
    QAccessibleTextInterface *text = a->textInterface();
    QVERIFY(text);
    const QString want = QStringLiteral("You are in a dark room.\nA troll is here.\n\u6f22\u5b57 ok\n");
    QCOMPARE(text->characterCount(), int(want.size()));
    QCOMPARE(text->text(0, text->characterCount()), want);
    QCOMPARE(text->text(24, 31), QStringLiteral("A troll"));
    QCOMPARE(a->text(QAccessible::Value), want);
    // The cursor sits after "ok" on the third row.
    QCOMPARE(text->cursorPosition(), int(want.indexOf(QLatin1String("ok")) + 2));
}

void VtAccessibleTest::offsetsMapToCells()
{
    VtWidget w;
    w.resize(w.sizeHint());
    writeUtf8(w, "ab\r\n\xe6\xbc\xa2z");
    QAccessibleTextInterface *text = QAccessible::queryAccessibleInterface(&w)->textInterface();
    const int cw = w.CellWidth(), ch = w.CellHeight();
    // "ab\n" then the wide character (two cells) and "z" at the fourth cell... third column.
    QCOMPARE(text->characterRect(1), QRect(w.mapToGlobal(QPoint(cw, 0)), QSize(cw, ch)));
    QCOMPARE(text->characterRect(4), QRect(w.mapToGlobal(QPoint(2 * cw, ch)), QSize(cw, ch)));
    QCOMPARE(text->offsetAtPoint(w.mapToGlobal(QPoint(2 * cw + 1, ch + 1))), 4);
    QCOMPARE(text->offsetAtPoint(w.mapToGlobal(QPoint(-5, -5))), -1);
}

void VtAccessibleTest::selectionIsSharedBothWays()
{
    VtWidget w;
    writeUtf8(w, "take this\r\nand that");
    QAccessibleTextInterface *text = QAccessible::queryAccessibleInterface(&w)->textInterface();
    QCOMPARE(text->selectionCount(), 0);
    w.selectCells(0, 5, 1, 3);
    QCOMPARE(text->selectionCount(), 1);
    int start = -1, end = -1;
    text->selection(0, &start, &end);
    QCOMPARE(text->text(start, end), QStringLiteral("this\nand"));
    text->setSelection(0, 10, 18);
    QCOMPARE(w.selectedText(), QStringLiteral("and that"));
    text->removeSelection(0);
    QCOMPARE(text->selectionCount(), 0);
}

// A screen reader speaks a view change that ends at the caret: scrolled back, that is the end of
// the page shown, where reading goes on.
void VtAccessibleTest::scrolledBackTheCaretEndsThePageShown()
{
    VtWidget w;
    w.setRows(4);
    for (int i = 1; i <= 12; ++i)
        writeUtf8(w, QStringLiteral("line %1\r\n").arg(i).toUtf8());
    QAccessibleTextInterface *text = QAccessible::queryAccessibleInterface(&w)->textInterface();
    w.scrollView(4);
    QVERIFY(w.visibleText().startsWith(QLatin1String("line 6")));
    QCOMPARE(text->cursorPosition(), text->characterCount());
}

void VtAccessibleTest::changesAreToldAsInsertedOrReplacedText_data()
{
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<QStringList>("after");
    QTest::addColumn<int>("scrolled");
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("position");
    QTest::addColumn<QString>("removed");
    QTest::addColumn<QString>("inserted");
    const int none = int(VtTextChange::Kind::None), insert = int(VtTextChange::Kind::Insert),
              update = int(VtTextChange::Kind::Update);
    auto rows = [](std::initializer_list<const char *> r) {
        QStringList out;
        for (const char *s : r)
            out << QString::fromUtf8(s);
        return out;
    };
    QTest::newRow("first output") << QStringList {} << rows({ "Welcome", "", "" }) << 0 << insert << 0 << ""
                                  << "Welcome";
    QTest::newRow("a line grows") << rows({ "Welcome", "", "" }) << rows({ "Welcome back.", "A troll", "" })
                                  << 0 << insert << 7 << ""
                                  << " back.\nA troll";
    QTest::newRow("nothing new") << rows({ "a", "b" }) << rows({ "a", "b" }) << 0 << none << 0 << ""
                                 << "";
    QTest::newRow("lines scrolled off are not repeated")
        << rows({ "one", "two", "three" }) << rows({ "three", "four", "five" }) << 2 << insert << 6 << ""
        << "four\nfive";
    QTest::newRow("a status line above the end changes")
        << rows({ "HP 10", "prompt>" }) << rows({ "HP 9", "prompt>" }) << 0 << update << 3 << "10"
        << "9";
    QTest::newRow("the screen is cleared")
        << rows({ "a", "b" }) << rows({ "", "" }) << 0 << update << 0 << "a\nb"
        << "";
}

void VtAccessibleTest::changesAreToldAsInsertedOrReplacedText()
{
    QFETCH(QStringList, before);
    QFETCH(QStringList, after);
    QFETCH(int, scrolled);
    QFETCH(int, kind);
    QFETCH(int, position);
    QFETCH(QString, removed);
    QFETCH(QString, inserted);
    const VtTextChange c = VtAccessible::changeBetween(before, after, scrolled);
    QCOMPARE(int(c.kind), kind);
    if (c.kind == VtTextChange::Kind::None)
        return;
    QCOMPARE(c.position, position);
    QCOMPARE(c.removed, removed);
    QCOMPARE(c.inserted, inserted);
}

// What follows a prompt on its row, the world's next line or the player's typing, is read as a
// new line inserted after it, so that a screen reader neither merges it with the prompt nor
// reads the prompt again.
void VtAccessibleTest::aMarkedPromptIsALineOfItsOwn()
{
    VtWidget w;
    w.setRows(3);
    writeUtf8(w, "You see a rat.\r\nHP 20> ");
    w.markPrompt();
    QAccessibleTextInterface *text = QAccessible::queryAccessibleInterface(&w)->textInterface();
    const QString prompt = QStringLiteral("You see a rat.\nHP 20>\n");
    QCOMPARE(w.visibleText(), prompt + QStringLiteral("\n"));
    QCOMPARE(text->cursorPosition(), int(prompt.size()));
    QStringList before;
    for (int r = 0; r < w.Rows(); ++r)
        before << w.accessibleRowText(r);

    writeUtf8(w, "A rat arrives.");
    QCOMPARE(w.visibleText(), prompt + QStringLiteral("A rat arrives.\n"));
    QStringList after;
    for (int r = 0; r < w.Rows(); ++r)
        after << w.accessibleRowText(r);
    const VtTextChange change = VtAccessible::changeBetween(before, after, 0);
    QCOMPARE(int(change.kind), int(VtTextChange::Kind::Insert));
    QCOMPARE(change.position, int(prompt.size()));
    QCOMPARE(change.inserted, QStringLiteral("A rat arrives."));
    QCOMPARE(text->cursorPosition(), int(prompt.size() + 14));
    // Offsets still find their cells on both sides of the break.
    int start = -1, end = -1;
    text->setSelection(0, int(prompt.size()) - 7, int(prompt.size()) + 5);
    QCOMPARE(w.selectedText(), QStringLiteral("HP 20> A rat"));
    text->selection(0, &start, &end);
    QCOMPARE(text->text(start, end), QStringLiteral("HP 20>\nA rat"));

    // The mark moves up with its row and goes when the row is written over.
    writeUtf8(w, "\r\nnext\r\nlast");
    QCOMPARE(w.visibleText(), QStringLiteral("HP 20>\nA rat arrives.\nnext\nlast"));
    writeUtf8(w, "\x1b[1;1H\x1b[2KHP 19> A rat bites.");
    QCOMPARE(w.visibleText(), QStringLiteral("HP 19> A rat bites.\nnext\nlast"));
}

QTEST_MAIN(VtAccessibleTest)
#include "tst_vtaccessible.moc"
