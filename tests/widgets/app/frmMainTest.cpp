#include <QtTest>

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QPushButton>
#include <QSettings>

#include "FakeMediaPlayer.h"
#include "FakeTelnetSession.h"
#include "FakeTerminal.h"
#include "FakeUi.h"
#include "app/frmMain.h"
#include "components/statusbar/QtStatusBar.h"
#include "connect/frmConnect.h"

class frmMainTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir dir;
    QString previous;
    FakePrompts *prompts = nullptr;
    FakeEventPump *pump = nullptr;
    FakeMousePointer *pointer = nullptr;
    FakeTelnetSession *telnet = nullptr;
    frmMain *window = nullptr;
    int aboutShown = 0;
    QList<SoundVolume> volumes; // as set, in order

    void writeWorlds(const QByteArray &content)
    {
        QFile file(dir.filePath(QStringLiteral("worlds.txt")));
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
    }

    void build()
    {
        frmMain::Parts parts;
        auto session = std::make_unique<FakeTelnetSession>();
        telnet = session.get();
        parts.telnet = std::move(session);
        parts.prompts = prompts;
        parts.pump = pump;
        parts.pointer = pointer;
        parts.showAbout = [this] { ++aboutShown; };
        parts.setVolume = [this](const SoundVolume &volume) { volumes << volume; };
        parts.terminalParts.makeTerminal
            = [](QWidget *parent) -> Terminal * { return new FakeTerminal(parent); };
        parts.terminalParts.makePlayer
            = [](QObject *parent) -> MediaPlayer * { return new FakeMediaPlayer(parent); };
        parts.terminalParts.makeScrRes = [](QObject *parent) { return new QObject(parent); };
        window = new frmMain(std::move(parts));
    }

    // Shows the window and waits for the connect dialog its first activation opens.
    void start()
    {
        build();
        window->show();
        QTRY_COMPARE(prompts->dialogs.size(), 1);
    }

    QMdiArea *documentArea() const { return qobject_cast<QMdiArea *>(window->centralWidget()); }

    static int clickConnect(QDialog &dialog)
    {
        static_cast<frmConnect &>(dialog).Command1->click();
        return dialog.result();
    }

    static QStringList captions(const QMenu *menu)
    {
        QStringList out;
        for (const QAction *a : menu->actions())
            out << (a->isSeparator() ? QStringLiteral("-") : a->text());
        return out;
    }

private slots:
    void init()
    {
        previous = QDir::currentPath();
        QDir::setCurrent(dir.path());
        writeWorlds("Demo World|localhost:7000\nOld Keep|192.0.2.10:4000\n");
        prompts = new FakePrompts;
        pump = new FakeEventPump;
        pointer = new FakeMousePointer;
        aboutShown = 0;
        volumes.clear();
        QSettings(QStringLiteral("Tessaly"), QStringLiteral("Tessaly")).clear();
    }

    void cleanup()
    {
        delete window;
        window = nullptr;
        delete pointer;
        delete pump;
        delete prompts;
        QDir::setCurrent(previous);
    }

    void menusAsDesigned()
    {
        build();
        const QList<QAction *> top = window->menuBar()->actions();
        QCOMPARE(top.size(), 3);
        QCOMPARE(top[0]->text(), QStringLiteral("&Host"));
        QCOMPARE(top[1]->text(), QStringLiteral("&Window"));
        QCOMPARE(top[2]->text(), QStringLiteral("H&elp"));
        QCOMPARE(captions(top[0]->menu()),
            (QStringList { "&Connect...", "Start &Log...", "&Sound", "-", "E&xit" }));
        QCOMPARE(captions(top[1]->menu()),
            (QStringList { "Tile &Horizontally", "Tile &Vertically", "&Cascade", "&Arrange Icons" }));
        QCOMPARE(captions(top[2]->menu()),
            (QStringList { "&Contents...", "&Index...", "&Search...", "-", "About Gravewind..." }));
        for (const QAction *menu : top) {
            for (const QAction *a : menu->menu()->actions())
                QVERIFY2(a->shortcut().isEmpty(), qPrintable(a->text()));
        }
        // One Alt chord for each menu: no access letter is shared.
        QSet<QChar> letters;
        for (const QAction *menu : top) {
            const QString text = menu->text();
            const QChar letter = text.at(text.indexOf(QLatin1Char('&')) + 1).toLower();
            QVERIFY2(!letters.contains(letter), qPrintable(text));
            letters.insert(letter);
        }
        const QList<QAction *> help = top[2]->menu()->actions();
        QVERIFY(!help[0]->isEnabled() && !help[1]->isEnabled() && !help[2]->isEnabled());
        QVERIFY(help[4]->isEnabled());
        QVERIFY(window->connectEnabled());
    }

    void f10OpensTheFirstMenu()
    {
        start();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QTest::keyClick(window, Qt::Key_F10);
        QTRY_COMPARE(QApplication::activePopupWidget(), window->menuBar()->actions().at(0)->menu());
        QTest::keyClick(QApplication::activePopupWidget(), Qt::Key_Escape);
    }

    void designAndStatusBar()
    {
        build();
        QCOMPARE(window->windowTitle(), QStringLiteral("Gravewind"));
        QCOMPARE(documentArea()->background().color(), QColor(0, 0, 64));
        QVERIFY(!window->windowIcon().isNull());
        QCOMPARE(window->startDirectory(), dir.path());
        QVERIFY(window->showsConnectOnActivate());
        QtStatusBar *bar = static_cast<QtStatusBar *>(window->statusBar());
        QCOMPARE(bar->panel(1)->text(), QStringLiteral("Welcome to Gravewind!"));
        QCOMPARE(bar->panel(2)->text(), QStringLiteral("CAPS"));
        QCOMPARE(bar->panel(3)->text(), QStringLiteral("NUM"));
        QStringList tips;
        for (int i = 1; i <= 5; ++i)
            tips << bar->panel(i)->toolTip();
        QCOMPARE(tips,
            (QStringList { "Status display panel", "Caps Lock key indicator", "Num Lock key indicator",
                "Date", "Time" }));
        QVERIFY(!bar->panel(4)->text().isEmpty());
        QVERIFY(!bar->panel(5)->text().isEmpty());
        bar->setStatusText(QString());
        QCOMPARE(bar->panel(1)->text(), QString());
        QVERIFY(!bar->panel(5)->text().isEmpty());
    }

    void clientAreaAsDesigned()
    {
        build();
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QCOMPARE(documentArea()->size(), QSize(813, 570)); // 12192 x 8544 twips at 96 dpi
    }

    void captionNeverChanges()
    {
        build();
        window->show();
        auto *child = documentArea()->addSubWindow(new QWidget);
        child->setWindowTitle(QStringLiteral("Child"));
        child->showMaximized();
        QCoreApplication::processEvents();
        QCOMPARE(window->windowTitle(), QStringLiteral("Gravewind"));
        window->setWindowTitle(QStringLiteral("Other"));
        QCOMPARE(window->windowTitle(), QStringLiteral("Gravewind"));
    }

    void centredOnTheScreenEvenWhenLarger()
    {
        build();
        const QRect screen = window->screen()->geometry();
        const QRect frame = window->frameGeometry();
        QVERIFY(qAbs(frame.left() - (screen.width() - frame.width()) / 2.0) <= 1);
        QVERIFY(qAbs(frame.top() - (screen.height() - frame.height()) / 2.0) <= 1);
        // The offscreen screen is 800 pixels wide, narrower than the window: the overhang is shared.
        QVERIFY(frame.left() < 0);
        QCOMPARE(frmMain::centredTwips(12000, 9000, 13000, 9500), QPointF(-500, -250));
    }

    void firstActivationOpensTheDialogOnceAndClosingLeavesNoTerminal()
    {
        start();
        QCOMPARE(prompts->dialogs, QStringList { "frmConnect" });
        QVERIFY(!window->showsConnectOnActivate());
        QVERIFY(!window->terminalWindow());
        QVERIFY(!window->connectDialog()); // closed by its box: unloaded
        // Another modal window comes and goes; the main window is active again.
        QDialog other;
        other.show();
        other.activateWindow();
        QTRY_VERIFY(other.isActiveWindow());
        other.close();
        window->activateWindow();
        QTRY_VERIFY(window->isActiveWindow());
        QCoreApplication::processEvents();
        QCOMPARE(prompts->dialogs.size(), 1);
    }

    void connectWithoutTerminalShowsTheDialogAtOnce()
    {
        start();
        window->mnuConnect_Click();
        QCOMPARE(prompts->dialogs.size(), 2);
        QVERIFY(prompts->messages.isEmpty());
    }

    void connectButtonOpensTheSessionWithTheChosenWorld()
    {
        prompts->dialogScript = [](QDialog &dialog) {
            static_cast<frmConnect &>(dialog).List1->setCurrentRow(1);
            return clickConnect(dialog);
        };
        start();
        QVERIFY(window->terminalWindow());
        QVERIFY(window->terminalWindow()->isVisible());
        QCOMPARE(telnet->log, QStringList { "connectToHost=192.0.2.10,4000" });
        QVERIFY(window->connectDialog());
        QVERIFY(window->connectDialog()->isHidden());
    }

    // The terminal window is sized by its set-up; a cascade moves it and keeps that size.
    void cascadeKeepsTheTerminalWindowsSize()
    {
        prompts->dialogScript = clickConnect;
        start();
        QMdiSubWindow *terminal = window->terminalWindow();
        QVERIFY(terminal);
        terminal->move(40, 30);
        const QSize size = terminal->size();
        QVERIFY(!size.isEmpty());
        window->Arrange(0);
        QCOMPARE(terminal->size(), size);
        QCOMPARE(terminal->pos(), QPoint(0, 0));
        QVERIFY(terminal->isVisible());
    }

    void reconnectUnloadsTheTerminalAndShowsTheKeptDialog()
    {
        prompts->dialogScript = [](QDialog &dialog) {
            auto &connect = static_cast<frmConnect &>(dialog);
            connect.txtHost->setText(QStringLiteral("typed.example"));
            return clickConnect(dialog);
        };
        start();
        QPointer<frmTelnet> first = window->terminalWindow();
        const frmConnect *kept = window->connectDialog();
        writeWorlds("Changed|x:1\n");
        QString hostSeen;
        int listSeen = 0;
        prompts->dialogScript = [&](QDialog &dialog) {
            auto &connect = static_cast<frmConnect &>(dialog);
            hostSeen = connect.txtHost->text();
            listSeen = connect.List1->count();
            return clickConnect(dialog);
        };
        window->mnuConnect_Click();
        QCOMPARE(window->connectDialog(), kept);
        QCOMPARE(hostSeen, QStringLiteral("typed.example"));
        QCOMPARE(listSeen, 2); // not read again
        QTRY_VERIFY(!first);
        QVERIFY(window->terminalWindow());
        QCOMPARE(telnet->log.count(QStringLiteral("connectToHost=typed.example,7000")), 2);
    }

    void closingTheDialogReadsTheFileAgainNextTime()
    {
        start();
        writeWorlds("A|a:1\nB|b:2\nC|c:3\n");
        int listSeen = 0;
        prompts->dialogScript = [&](QDialog &dialog) {
            listSeen = static_cast<frmConnect &>(dialog).List1->count();
            dialog.reject();
            return int(QDialog::Rejected);
        };
        window->mnuConnect_Click();
        QCOMPARE(listSeen, 3);
    }

    void connectWhileConnectedAsksAndGoesOnWhenRefused()
    {
        prompts->dialogScript = clickConnect;
        start();
        QPointer<frmTelnet> terminal = window->terminalWindow();
        telnet->m_state = TelnetSession::Connected;
        prompts->answers << QMessageBox::No;
        window->mnuConnect_Click();
        QCOMPARE(prompts->messages.size(), 1);
        QVERIFY(terminal); // kept, and the dialog came all the same
        QCOMPARE(prompts->dialogs.size(), 2);
        QCOMPARE(window->terminalWindow(), terminal.data());
    }

    void exitWhileConnectedAsksAndNoKeepsTheApplication()
    {
        prompts->dialogScript = clickConnect;
        start();
        telnet->m_state = TelnetSession::Connected;
        prompts->answers << QMessageBox::No;
        QVERIFY(!window->close());
        QVERIFY(window->isVisible());
        QVERIFY(window->terminalWindow());
        QVERIFY(!telnet->log.contains(QStringLiteral("close")));
        prompts->answers << QMessageBox::Yes;
        QVERIFY(window->close());
        QVERIFY(telnet->log.contains(QStringLiteral("close")));
    }

    void aboutOpensFromTheHelpMenuWithoutReopeningTheDialog()
    {
        start();
        const QList<QAction *> help = window->menuBar()->actions()[2]->menu()->actions();
        help[4]->trigger();
        QCOMPARE(aboutShown, 1);
        QCoreApplication::processEvents();
        QCOMPARE(prompts->dialogs.size(), 1);
    }

    void soundVolumeFromKeysAndMenuIsAnnouncedAndRemembered()
    {
        start();
        QCOMPARE(volumes.size(), 1); // the stored volume, set at start
        QVERIFY(volumes.last() == (SoundVolume { 100, 100, false }));
        auto *mute = window->findChild<QAction *>(QStringLiteral("mnuMute"));
        QVERIFY(mute && mute->isCheckable() && !mute->isChecked());
        const struct {
            Qt::Key key;
            const char *status;
            SoundVolume volume;
        } presses[] = {
            { Qt::Key_Down, "Music volume 90%", { 90, 100, false } },
            { Qt::Key_Down, "Music volume 80%", { 80, 100, false } },
            { Qt::Key_PageDown, "Effects volume 90%", { 80, 90, false } },
            { Qt::Key_M, "Sound muted", { 80, 90, true } },
            { Qt::Key_PageUp, "Effects volume 100% (muted)", { 80, 100, true } },
            { Qt::Key_PageUp, "Effects volume 100% (muted)", { 80, 100, true } },
            { Qt::Key_M, "Sound on", { 80, 100, false } },
            { Qt::Key_Up, "Music volume 90%", { 90, 100, false } },
        };
        for (const auto &press : presses) {
            QTest::keyClick(window, press.key, Qt::AltModifier);
            QCOMPARE(window->statusLine().statusText(), QString::fromUtf8(press.status));
            QVERIFY(volumes.last() == press.volume);
        }
        QCOMPARE(mute->isChecked(), false);
        QCOMPARE(window->findChild<QAction *>(QStringLiteral("mnuMusicLouder"))->text(),
            QStringLiteral("Music &Louder (90%)"));
        auto *sound = window->findChild<QMenu *>(QStringLiteral("mnuSound"));
        QVERIFY(sound);
        QCOMPARE(captions(sound),
            (QStringList { "&Mute", "-", "Music &Louder (90%)", "Music &Softer (90%)",
                "&Effects Louder (100%)", "E&ffects Softer (100%)" }));
        mute->trigger();
        QCOMPARE(window->statusLine().statusText(), QStringLiteral("Sound muted"));

        // The next run starts with what was set last.
        delete window;
        window = nullptr;
        volumes.clear();
        build();
        QCOMPARE(volumes.size(), 1);
        QVERIFY(volumes.first() == (SoundVolume { 90, 100, true }));
        QVERIFY(window->findChild<QAction *>(QStringLiteral("mnuMute"))->isChecked());
    }

    void arrangementCodes()
    {
        build();
        window->show();
        QList<QMdiSubWindow *> children;
        for (int i = 0; i < 3; ++i) {
            children << documentArea()->addSubWindow(new QWidget);
            children.last()->resize(200, 150);
            children.last()->show();
        }
        const QRect area = documentArea()->viewport()->rect();
        window->Arrange(1);
        QCOMPARE(children[0]->geometry().width(), area.width());
        QCOMPARE(children[1]->geometry().top(), children[0]->geometry().bottom() + 1);
        window->Arrange(2);
        QCOMPARE(children[0]->geometry().height(), area.height());
        QCOMPARE(children[1]->geometry().left(), children[0]->geometry().right() + 1);
        window->Arrange(0);
        QVERIFY(children[1]->geometry().topLeft() != children[0]->geometry().topLeft());
        children[0]->showMinimized();
        children[1]->showMinimized();
        window->Arrange(3);
        QCOMPARE(children[0]->geometry().bottom(), area.bottom());
        QCOMPARE(children[1]->geometry().top(), children[0]->geometry().top());
        QVERIFY(children[1]->geometry().left() > children[0]->geometry().left());
    }
};

QTEST_MAIN(frmMainTest)
#include "frmMainTest.moc"
