// What assistive technology reads of the status bar, through Qt's accessibility interfaces.
#include <QAccessible>
#include <QLabel>
#include <QTest>

#include "components/statusbar/QtStatusBar.h"

class StatusBarAccessibleTest : public QObject {
    Q_OBJECT
private slots:
    // Each panel is read as its text, with its tool tip as the description; the lock keys add
    // their state to the text.
    void panelsReadTheirTextAndState()
    {
        QtStatusBar bar;
        bar.show();
        bar.setStatusText(QStringLiteral("CONNECTED"));
        const struct {
            int panel;
            const char *description;
        } panels[] = { { 1, "Status display panel" }, { 2, "Caps Lock key indicator" },
            { 3, "Num Lock key indicator" }, { 4, "Date" }, { 5, "Time" } };
        for (const auto &p : panels) {
            QLabel *label = bar.panel(p.panel);
            QAccessibleInterface *a = QAccessible::queryAccessibleInterface(label);
            QVERIFY(a);
            const QString name = a->text(QAccessible::Name);
            QVERIFY2(name.startsWith(label->text()), qPrintable(name));
            QCOMPARE(a->text(QAccessible::Description), QString::fromLatin1(p.description));
        }
        QCOMPARE(QAccessible::queryAccessibleInterface(bar.panel(1))->text(QAccessible::Name),
            QStringLiteral("CONNECTED"));
        // Offscreen there is no keyboard to ask: both locks read as off, and say so.
        QCOMPARE(QAccessible::queryAccessibleInterface(bar.panel(2))->text(QAccessible::Name),
            QStringLiteral("CAPS off"));
        QCOMPARE(QAccessible::queryAccessibleInterface(bar.panel(3))->text(QAccessible::Name),
            QStringLiteral("NUM off"));
        QVERIFY(!QAccessible::queryAccessibleInterface(bar.panel(4))->text(QAccessible::Name).isEmpty());
    }

    // The announcement of the status line is a notification inside the bar, named by the last
    // status text, of no size. (That it is spoken is the end-to-end test's part.)
    void theAnnouncementIsANotificationInTheBar()
    {
        QtStatusBar bar;
        bar.show();
        bar.setStatusText(QStringLiteral("MCI Control #1: Error 1 (sounds/step.wav)"));
        bar.setStatusText(QString());
        QCOMPARE(bar.lastNotice(), QStringLiteral("MCI Control #1: Error 1 (sounds/step.wav)"));
        QAccessibleInterface *notice = nullptr;
        QAccessibleInterface *a = QAccessible::queryAccessibleInterface(&bar);
        for (int i = 0; i < a->childCount(); ++i) {
            if (a->child(i)->role() == QAccessible::Notification)
                notice = a->child(i);
        }
        QVERIFY(notice);
        QCOMPARE(notice->text(QAccessible::Name), bar.lastNotice());
        QCOMPARE(notice->parent()->role(), QAccessible::StatusBar);
        QCOMPARE(notice->rect().size(), QSize(0, 0));
    }
};

QTEST_MAIN(StatusBarAccessibleTest)
#include "tst_statusbaraccessible.moc"
