#include <QtTest>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include "connect/frmConnect.h"

class frmConnectTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir dir;
    QString previous;

    void writeWorlds(const QByteArray &content)
    {
        QFile file(dir.filePath(QStringLiteral("worlds.txt")));
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
    }

private slots:
    void init()
    {
        previous = QDir::currentPath();
        QDir::setCurrent(dir.path());
        QFile::remove(QStringLiteral("worlds.txt"));
    }
    void cleanup() { QDir::setCurrent(previous); }

    void designAndFocus()
    {
        frmConnect dialog({});
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Vellmoor Server"));
        QCOMPARE(dialog.txtHost->text(), QStringLiteral("localhost"));
        QCOMPARE(dialog.txtPort->text(), QStringLiteral("7000"));
        QCOMPARE(dialog.lblHost->text(), QStringLiteral("World:"));
        QCOMPARE(dialog.lblPort->text(), QStringLiteral("Port:"));
        QCOMPARE(dialog.Command1->text(), QStringLiteral("Connect"));
        QVERIFY(!(dialog.windowFlags() & Qt::WindowMinMaxButtonsHint));
        QTRY_COMPARE(QApplication::focusWidget(), dialog.txtHost);
        // Tab order: host, port, Connect, the list, then TLS.
        const QList<QWidget *> order { dialog.txtPort, dialog.Command1, dialog.List1, dialog.chkSecure,
            dialog.txtHost };
        for (QWidget *next : order) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), next);
        }
        QVERIFY(dialog.Command1->isDefault());
    }

    void missingFileGivesAnEmptyListAndDefaultFields()
    {
        frmConnect dialog({});
        QCOMPARE(dialog.List1->count(), 0);
        QCOMPARE(dialog.txtHost->text(), QStringLiteral("localhost"));
    }

    void choosingWorldsFillsBothFields()
    {
        writeWorlds("Old Keep|192.0.2.10:7000\nHostOnly|keep.example\nNoAddress\nOld Keep|198.51.100.1:23\n");
        frmConnect dialog({});
        QCOMPARE(dialog.List1->count(), 4);
        dialog.txtHost->setText(QStringLiteral("typed.by.hand"));
        dialog.List1->setCurrentRow(0);
        QCOMPARE(dialog.txtHost->text(), QStringLiteral("192.0.2.10"));
        QCOMPARE(dialog.txtPort->text(), QStringLiteral("7000"));
        dialog.List1->setCurrentRow(1);
        QCOMPARE(dialog.txtHost->text(), QStringLiteral("keep.example"));
        QCOMPARE(dialog.txtPort->text(), QString());
        dialog.List1->setCurrentRow(2);
        QCOMPARE(dialog.txtHost->text(), QString());
        QCOMPARE(dialog.txtPort->text(), QString());
        // The same name twice: each entry selects its own address.
        dialog.List1->setCurrentRow(3);
        QCOMPARE(dialog.txtHost->text(), QStringLiteral("198.51.100.1"));
        QCOMPARE(dialog.List1->item(3)->data(Qt::UserRole).toInt(), 4);
    }

    // A world marked "tls://" ticks Secure; every other line means what it always did.
    void tlsWorldsTickSecure()
    {
        writeWorlds(
            "Safe Keep|tls://keep.example:4443\nOld Keep|192.0.2.10:7000\nCase|TLS://case.example:992\n"
            "Third field|plain.example:23|tls\n");
        frmConnect dialog({});
        const struct {
            int row;
            const char *host;
            const char *port;
            bool secure;
        } rows[] = { { 0, "keep.example", "4443", true }, { 1, "192.0.2.10", "7000", false },
            { 2, "case.example", "992", true }, { 3, "plain.example", "23", false } };
        for (const auto &r : rows) {
            dialog.List1->setCurrentRow(r.row);
            QCOMPARE(dialog.txtHost->text(), QString::fromLatin1(r.host));
            QCOMPARE(dialog.txtPort->text(), QString::fromLatin1(r.port));
            QCOMPARE(dialog.secureChosen(), r.secure);
        }
        // The player's own choice for a typed address.
        QTest::keyClick(dialog.chkSecure, Qt::Key_Space);
        QVERIFY(dialog.secureChosen());
        QCOMPARE(dialog.chkSecure->text(), QStringLiteral("Secure (TLS)"));
    }

    // The list has a current world once entered, so a screen reader names one, but nothing is
    // chosen until the player moves or clicks: the fields keep what they hold.
    void enteringTheListLeavesTheFieldsUntilAWorldIsChosen()
    {
        writeWorlds("Demo World|127.0.0.1:4000\nOld Keep|192.0.2.10:7000\n");
        frmConnect dialog({});
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        dialog.List1->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(dialog.List1->hasFocus());
        QCOMPARE(dialog.List1->currentRow(), 0);
        QVERIFY(dialog.List1->selectedItems().isEmpty());
        QCOMPARE(dialog.txtHost->text(), QStringLiteral("localhost"));
        QCOMPARE(dialog.txtPort->text(), QStringLiteral("7000"));
        // Down from the current first world reaches the second, not the first.
        QTest::keyClick(dialog.List1, Qt::Key_Down);
        QCOMPARE(dialog.txtHost->text(), QStringLiteral("192.0.2.10"));
        QTest::keyClick(dialog.List1, Qt::Key_Up);
        QCOMPARE(dialog.txtHost->text(), QStringLiteral("127.0.0.1"));
        QCOMPARE(dialog.txtPort->text(), QStringLiteral("4000"));
    }

    void connectHidesThenShowsTheTerminal()
    {
        bool dialogHiddenFirst = false;
        frmConnect *self = nullptr;
        frmConnect dialog([&] { dialogHiddenFirst = self && self->isHidden(); });
        self = &dialog;
        dialog.show();
        QTest::keyClick(dialog.txtPort, Qt::Key_Return);
        QVERIFY(dialogHiddenFirst);
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QCOMPARE(dialog.txtHost->text(), QStringLiteral("localhost")); // kept for the next showing
    }

    void escapeClosesLikeTheCloseBox()
    {
        bool shown = false;
        frmConnect dialog([&] { shown = true; });
        dialog.show();
        QTest::keyClick(dialog.txtHost, Qt::Key_Escape);
        QVERIFY(dialog.isHidden());
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        QVERIFY(!shown);
    }
};

QTEST_MAIN(frmConnectTest)
#include "frmConnectTest.moc"
