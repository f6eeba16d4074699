#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include "FakeProcessStarter.h"
#include "FakeRegistry.h"
#include "FakeUi.h"
#include "about/SysInfoLauncher.h"
#include "about/frmAbout.h"
#include "components/system/DesktopRegistry.h"

namespace {

const QString kKey1 = QString::fromLatin1(about::kSysInfoKey);
const QString kKey2 = QString::fromLatin1(about::kSysInfoFolderKey);
const QString kUnavailable = QStringLiteral("System Information Is Unavailable At This Time");

QByteArray sz(const QString &text) { return text.toLocal8Bit().append('\0'); }

QString writeScript(const QString &path, const QString &marker)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return QString();
    file.write("#!/bin/sh\ntouch '" + marker.toLocal8Bit() + "'\n");
    file.close();
    file.setPermissions(file.permissions() | QFile::ExeOwner | QFile::ExeUser);
    return path;
}

} // namespace

class tst_frmAbout : public QObject {
    Q_OBJECT
private slots:
    void captionsAreTheSameOnTwoOpeningsInARow();
    void controlsFollowTheDesign();
    void okEnterAndEscapeCloseTheBox();
    void startSysInfo_data();
    void startSysInfo();
    void sysInfoButtonStartsAnInstalledDesktopTool();
    void desktopStarterRunsTheProgramDirectlyAndReportsFailures();
};

void tst_frmAbout::captionsAreTheSameOnTwoOpeningsInARow()
{
    FakePrompts prompts;
    QStringList seen;
    prompts.dialogScript = [&seen](QDialog &dialog) {
        seen << dialog.windowTitle() << dialog.findChild<QLabel *>(QStringLiteral("lblVersion"))->text()
             << dialog.findChild<QLabel *>(QStringLiteral("lblTitle"))->text()
             << (dialog.isModal() && !dialog.parentWidget() ? "modal, no owner" : "wrong");
        dialog.findChild<QPushButton *>(QStringLiteral("cmdOK"))->click();
        return dialog.result();
    };
    about::showAboutBox(prompts);
    about::showAboutBox(prompts);
    const QStringList once { "About Tessaly", "Version 1.3.0", "Tessaly", "modal, no owner" };
    QCOMPARE(seen, once + once);
    QCOMPARE(prompts.dialogs, QStringList({ "frmAbout", "frmAbout" }));
    QVERIFY(prompts.messages.isEmpty());
}

void tst_frmAbout::controlsFollowTheDesign()
{
    FakeRegistry registry;
    FakeProcessStarter starter;
    FakePrompts prompts;
    frmAbout box(registry, starter, prompts);

    auto *picIcon = box.findChild<QLabel *>(QStringLiteral("picIcon"));
    QVERIFY(picIcon);
    QCOMPARE(picIcon->pixmap().size(), QSize(170, 138));
    QCOMPARE(picIcon->size(), QSize(170, 138));
    auto *description = box.findChild<QLabel *>(QStringLiteral("lblDescription"));
    QCOMPARE(description->text(), QStringLiteral("Quillmarch for Windows"));
    QCOMPARE(description->font().families().value(0), QStringLiteral("Comic Sans MS"));
    QCOMPARE(description->font().pointSizeF(), 10.2);
    QVERIFY(!description->font().italic() && !description->font().bold());
    QCOMPARE(description->palette().color(QPalette::WindowText), QColor(128, 255, 255));
    QVERIFY(!box.findChild<QLabel *>(QStringLiteral("lblDisclaimer"))->text().isEmpty());
    QCOMPARE(box.palette().color(QPalette::Window), QColor(Qt::black));

    auto *cmdOK = box.findChild<QPushButton *>(QStringLiteral("cmdOK"));
    auto *cmdSysInfo = box.findChild<QPushButton *>(QStringLiteral("cmdSysInfo"));
    QVERIFY(cmdOK->isDefault());
    QCOMPARE(cmdSysInfo->text(), QStringLiteral("&System Info..."));
    QCOMPARE(cmdOK->nextInFocusChain(), cmdSysInfo);
    // 5736 x 3564 twips at 15 twips per pixel.
    QCOMPARE(box.size(), QSize(382, 238));
    QVERIFY(!(box.windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
}

void tst_frmAbout::okEnterAndEscapeCloseTheBox()
{
    FakeRegistry registry;
    FakeProcessStarter starter;
    FakePrompts prompts;
    for (Qt::Key key : { Qt::Key_Return, Qt::Key_Escape }) {
        frmAbout box(registry, starter, prompts);
        box.show();
        QVERIFY(QTest::qWaitForWindowExposed(&box));
        QSignalSpy finished(&box, &QDialog::finished);
        QTest::keyClick(&box, key);
        QCOMPARE(finished.count(), 1);
        QCOMPARE(finished.first().first().toInt(), int(QDialog::Accepted));
        QVERIFY(!box.isVisible());
    }
    QVERIFY(starter.log.isEmpty());
}

void tst_frmAbout::startSysInfo_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<bool>("starts");
    QTest::addColumn<QString>("wantStart"); // "%1" is the temporary folder
    QTest::addColumn<bool>("readsKey2");
    QTest::addColumn<bool>("wantMessage");

    QTest::newRow("key 1 path is started unchecked")
        << "key1" << true << "start /opt/none/sysinfo style=1" << false << false;
    QTest::newRow("key 1 path that does not start")
        << "key1" << false << "start /opt/none/sysinfo style=1" << false << true;
    QTest::newRow("key 1 of another type") << "key1binary" << true << "start  style=1" << false << true;
    QTest::newRow("key 1 with no bytes is an error") << "key1empty" << true << "" << false << true;
    QTest::newRow("key 2 folder with the program")
        << "key2file" << true << "start %1/MSINFO32.EXE style=1" << true << false;
    QTest::newRow("key 2 folder without it") << "key2" << true << "" << true << true;
    QTest::newRow("key 2 names a folder of that name") << "key2folder" << true << "" << true << true;
    QTest::newRow("no keys") << "" << true << "" << true << true;
}

void tst_frmAbout::startSysInfo()
{
    QFETCH(QString, setup);
    QFETCH(bool, starts);
    QFETCH(QString, wantStart);
    QFETCH(bool, readsKey2);
    QFETCH(bool, wantMessage);

    QTemporaryDir folder;
    FakeRegistry registry;
    if (setup == "key1")
        registry.set(kKey1, "PATH", about::REG_SZ, sz("/opt/none/sysinfo"));
    if (setup == "key1binary")
        registry.set(kKey1, "PATH", about::REG_BINARY, "/opt/none/sysinfo");
    if (setup == "key1empty")
        registry.set(kKey1, "PATH", about::REG_SZ, {});
    if (setup.startsWith("key2"))
        registry.set(kKey2, "MSINFO", about::REG_SZ, sz(folder.path()));
    if (setup == "key2file")
        QVERIFY(QFile(QDir(folder.path()).filePath("MSINFO32.EXE")).open(QIODevice::WriteOnly));
    if (setup == "key2folder")
        QVERIFY(QDir(folder.path()).mkdir("MSINFO32.EXE"));

    FakeProcessStarter starter;
    starter.succeeds = starts;
    FakePrompts prompts;
    frmAbout box(registry, starter, prompts);
    box.findChild<QPushButton *>(QStringLiteral("cmdSysInfo"))->click();

    QCOMPARE(starter.log,
        wantStart.isEmpty() ? QStringList()
                            : QStringList { QString(wantStart).replace("%1", folder.path()) });
    QCOMPARE(registry.log.filter(kKey2).size(), readsKey2 ? 1 : 0);
    QVERIFY(registry.openHandles.isEmpty());
    QCOMPARE(prompts.messages.size(), wantMessage ? 1 : 0);
    if (wantMessage) {
        const FakePrompts::Shown &shown = prompts.messages.first();
        QCOMPARE(shown.text, kUnavailable);
        QCOMPARE(shown.title, QStringLiteral("Tessaly"));
        QCOMPARE(shown.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        QCOMPARE(shown.icon, QMessageBox::NoIcon);
    }
}

void tst_frmAbout::sysInfoButtonStartsAnInstalledDesktopTool()
{
    QTemporaryDir folder;
    const QString marker = QDir(folder.path()).filePath("ran");
    QVERIFY(!writeScript(QDir(folder.path()).filePath("kinfocenter"), marker).isEmpty());
    FakePrompts prompts;
    about::DesktopProcessStarter starter;
    {
        about::DesktopRegistry registry(about::DesktopRegistry::defaultSysInfoPrograms(), { folder.path() });
        frmAbout box(registry, starter, prompts);
        box.findChild<QPushButton *>(QStringLiteral("cmdSysInfo"))->click();
    }
    QTRY_VERIFY(QFile::exists(marker));
    QVERIFY(prompts.messages.isEmpty());

    about::DesktopRegistry none(
        about::DesktopRegistry::defaultSysInfoPrograms(), { folder.path() + "/empty" });
    frmAbout box(none, starter, prompts);
    box.findChild<QPushButton *>(QStringLiteral("cmdSysInfo"))->click();
    QCOMPARE(prompts.messages.size(), 1);
    QCOMPARE(prompts.messages.first().text, kUnavailable);
}

void tst_frmAbout::desktopStarterRunsTheProgramDirectlyAndReportsFailures()
{
    QTemporaryDir folder;
    const QDir dir(folder.path());
    about::DesktopProcessStarter starter;
    // A path with shell syntax in it names no program and must not be interpreted.
    const QString injected = dir.filePath("tool; touch '" + dir.filePath("injected") + "'");
    QVERIFY(!starter.startDetached(injected, about::SW_SHOWNORMAL));
    QVERIFY(!starter.startDetached(QString(), about::SW_SHOWNORMAL));
    QVERIFY(!starter.startDetached(dir.filePath("missing"), about::SW_SHOWNORMAL));
    const QString script = writeScript(dir.filePath("tool with space"), dir.filePath("ran"));
    QVERIFY(!starter.startDetached(script + QChar(0) + "x", about::SW_SHOWNORMAL));
    QVERIFY(starter.startDetached(script, about::SW_SHOWNORMAL));
    QTRY_VERIFY(QFile::exists(dir.filePath("ran")));
    QVERIFY(!QFile::exists(dir.filePath("injected")));
}

QTEST_MAIN(tst_frmAbout)
#include "tst_frmAbout.moc"
