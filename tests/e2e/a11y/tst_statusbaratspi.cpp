// The status bar as a screen reader finds it on the accessibility bus: a pyatspi client reads each
// panel's name, description and states, and hears each new status line as a notification.
#include <QtTest>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMainWindow>
#include <QProcess>

#include "components/statusbar/QtStatusBar.h"
#include "e2e/a11y/ScreenReaderDesktop.h"

namespace {

constexpr int kReadMs = 30000;
QString g_setupError;

} // namespace

class StatusBarAtspiTest : public QObject {
    Q_OBJECT
private slots:
    void panelsAreReadAndNewStatusLinesHeard();
};

void StatusBarAtspiTest::panelsAreReadAndNewStatusLinesHeard()
{
    QVERIFY2(g_setupError.isEmpty(), qPrintable(g_setupError));
    QMainWindow window;
    auto *bar = new QtStatusBar(&window);
    window.setStatusBar(bar);
    window.resize(640, 200);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    QProcess reader;
    QStringList lines;
    connect(&reader, &QProcess::readyReadStandardOutput, this, [&] {
        while (reader.canReadLine())
            lines << QString::fromUtf8(reader.readLine()).trimmed();
    });
    reader.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    reader.start(QStringLiteral("/usr/bin/python3"),
        { QStringLiteral("-u"),
            qEnvironmentVariable("TESSALY_SOURCE_DIR")
                + QStringLiteral("/tests/e2e/a11y/statusbar_reader.py"),
            QCoreApplication::applicationName() });
    QTRY_VERIFY_WITH_TIMEOUT(
        lines.contains(QStringLiteral("LISTENING")) || reader.state() == QProcess::NotRunning, kReadMs);
    QVERIFY2(lines.contains(QStringLiteral("LISTENING")), qPrintable(lines.join(QLatin1Char('\n'))));

    QList<QJsonObject> panels;
    for (const QString &l : lines) {
        if (l.startsWith(QLatin1String("PANEL ")))
            panels << QJsonDocument::fromJson(l.mid(6).toUtf8()).object();
    }
    auto named = [&](const QString &description) {
        for (const QJsonObject &p : panels) {
            if (p.value(QLatin1String("description")).toString() == description)
                return p.value(QLatin1String("name")).toString();
        }
        return QStringLiteral("<none>");
    };
    QCOMPARE(named(QStringLiteral("Status display panel")), QStringLiteral("Welcome to Gravewind!"));
    QVERIFY(named(QStringLiteral("Caps Lock key indicator"))
                .contains(QRegularExpression(QStringLiteral("^CAPS o(n|ff)$"))));
    QVERIFY(named(QStringLiteral("Num Lock key indicator"))
                .contains(QRegularExpression(QStringLiteral("^NUM o(n|ff)$"))));
    QCOMPARE(named(QStringLiteral("Date")), bar->panel(4)->text());
    QVERIFY(named(QStringLiteral("Time")).contains(QRegularExpression(QStringLiteral("\\d:\\d\\d"))));

    // The listener reaches the program through the registry at its own pace: probe until heard.
    int probe = 0;
    QTimer probing;
    connect(&probing, &QTimer::timeout, this,
        [&] { bar->setStatusText(QStringLiteral("probe %1").arg(++probe)); });
    probing.start(200);
    auto notices = [&] {
        QStringList out;
        for (const QString &l : lines) {
            if (l.startsWith(QLatin1String("NOTICE ")))
                out << QJsonDocument::fromJson("[" + l.mid(7).toUtf8() + "]").array().at(0).toString();
        }
        return out;
    };
    QTRY_VERIFY_WITH_TIMEOUT(!notices().isEmpty() || reader.state() == QProcess::NotRunning, kReadMs);
    probing.stop();
    QTest::qWait(500); // probes still on their way
    const int probes = int(notices().size());

    // Each new text once; the same text again and an emptied line are not news.
    for (const char *text : { "CONNECTED", "CONNECTED", "MCI Control #1: Error 1 (step.wav)", "", "end" })
        bar->setStatusText(QString::fromLatin1(text));
    QTRY_VERIFY_WITH_TIMEOUT(
        notices().contains(QStringLiteral("end")) || reader.state() == QProcess::NotRunning, kReadMs);
    QStringList heard = notices().mid(probes);
    heard.removeIf([](const QString &n) { return n.startsWith(QLatin1String("probe ")); });
    QCOMPARE(heard, (QStringList { "CONNECTED", "MCI Control #1: Error 1 (step.wav)", "end" }));
    QTRY_COMPARE_WITH_TIMEOUT(reader.state(), QProcess::NotRunning, kReadMs);
    QCOMPARE(reader.exitCode(), 0);
}

int main(int argc, char **argv)
{
    ScreenReaderDesktop desktop;
    g_setupError = desktop.start(false);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    int rc = 0;
    {
        QApplication app(argc, argv);
        StatusBarAtspiTest test;
        rc = QTest::qExec(&test, argc, argv);
    }
    return rc;
}

#include "tst_statusbaratspi.moc"
