// The name lookup: answers come through the event loop, and a lookup that is abandoned, whose
// owner goes, or that outlasts the program, says nothing and holds nothing up.
#include <QCoreApplication>
#include <QProcess>
#include <QTest>

#include <condition_variable>
#include <memory>
#include <mutex>

#include "components/telnet/HostLookup.h"

namespace {

// A resolver that answers each name with one address, but only once the test opens the gate.
struct Gate {
    std::mutex mutex;
    std::condition_variable opened;
    bool open = false;
    int waiting = 0;

    void release()
    {
        const std::lock_guard<std::mutex> lock(mutex);
        open = true;
        opened.notify_all();
    }
    HostLookup::Resolver resolver()
    {
        return [this](const QByteArray &name) {
            std::unique_lock<std::mutex> lock(mutex);
            ++waiting;
            opened.wait(lock, [this] { return open; });
            return HostLookup::Answer {
                { HostAddress::fromString(name == "second.example" ? "192.0.2.2" : "192.0.2.1") }, {}
            };
        };
    }
    int waitingNow()
    {
        const std::lock_guard<std::mutex> lock(mutex);
        return waiting;
    }
};

// The lookup's thread holds its copy of the resolver until it has ended: the token goes with it.
HostLookup::Resolver tracked(HostLookup::Resolver resolver, std::weak_ptr<int> &token)
{
    auto held = std::make_shared<int>(0);
    token = held;
    return [resolver, held](const QByteArray &name) { return resolver(name); };
}

struct Recorder {
    QObject context;
    QStringList answers;
    HostLookup lookup { &context, [this](const HostLookup::Answer &answer) {
                           answers << (answer.error.isEmpty() ? answer.addresses.value(0).toString()
                                                              : QStringLiteral("error"));
                       } };
};

} // namespace

class HostLookupTest : public QObject {
    Q_OBJECT

private slots:
    void cleanup() { HostLookup::setResolver({}); }

    void namesAndAddressesAreAnsweredThroughTheEventLoop_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("answer");
        QTest::newRow("address") << "192.0.2.9"
                                 << "192.0.2.9";
        QTest::newRow("IPv6 address") << "2001:db8::9"
                                      << "2001:db8::9";
        // Whether localhost is ::1 or 127.0.0.1 first is the system's choice (a stock Debian lists both).
        QTest::newRow("name") << "localhost"
                              << "loopback";
        QTest::newRow("unknown name") << "nosuchhost.invalid"
                                      << "error";
        QTest::newRow("no name") << ""
                                 << "error";
    }
    void namesAndAddressesAreAnsweredThroughTheEventLoop()
    {
        QFETCH(QString, host);
        QFETCH(QString, answer);
        Recorder r;
        r.lookup.start(host);
        QVERIFY(r.answers.isEmpty());
        QVERIFY(r.lookup.isRunning());
        QTRY_COMPARE(r.answers.size(), 1);
        if (answer == QLatin1String("loopback"))
            QVERIFY2(QStringList({ "127.0.0.1", "::1" }).contains(r.answers.first()),
                qPrintable(r.answers.first()));
        else
            QCOMPARE(r.answers.first(), answer);
        QVERIFY(!r.lookup.isRunning());
    }

    // Only the last of several lookups is answered, whichever thread ends first.
    void aNewLookupOrAnAbandonedOneSilencesTheOldOne()
    {
        Gate gate;
        std::weak_ptr<int> token;
        HostLookup::setResolver(tracked(gate.resolver(), token));
        Recorder r;
        r.lookup.start(QStringLiteral("first.example"));
        r.lookup.start(QStringLiteral("second.example"));
        r.lookup.start(QStringLiteral("third.example"));
        QTRY_COMPARE(gate.waitingNow(), 3);
        HostLookup::setResolver({});
        r.lookup.abandon();
        QVERIFY(!r.lookup.isRunning());
        // Numeric addresses are answered at once: these answers wait in the event loop already.
        r.lookup.start(QStringLiteral("192.0.2.3"));
        r.lookup.start(QStringLiteral("192.0.2.4"));
        gate.release();
        QTRY_VERIFY(token.expired());
        QTRY_COMPARE(r.answers, QStringList { "192.0.2.4" });
        r.lookup.start(QStringLiteral("192.0.2.5"));
        r.lookup.abandon();
        QCoreApplication::processEvents();
        QCOMPARE(r.answers, QStringList { "192.0.2.4" });
    }

    // The owner and its context go while the thread still waits for the name server; the answer
    // that comes later touches neither (the sanitizer build sees any use of them).
    void anOwnerThatGoesFirstIsNeverCalled()
    {
        Gate gate;
        std::weak_ptr<int> token;
        HostLookup::setResolver(tracked(gate.resolver(), token));
        auto r = std::make_unique<Recorder>();
        r->lookup.start(QStringLiteral("slow.example"));
        QTRY_COMPARE(gate.waitingNow(), 1);
        r.reset();
        HostLookup::setResolver({});
        gate.release();
        QTRY_VERIFY(token.expired());
        QCoreApplication::processEvents();
    }

    // A name server that never answers does not keep the program from ending.
    void theProgramEndsDuringALookup()
    {
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(), { QStringLiteral("--lookup-then-exit") });
        QVERIFY(child.waitForFinished(20000));
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 0);
    }
};

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc == 2 && qstrcmp(argv[1], "--lookup-then-exit") == 0) {
        // Never released, nor destroyed: the thread is still in the resolver when main returns.
        auto *gate = new Gate;
        HostLookup::setResolver(gate->resolver());
        Recorder r;
        r.lookup.start(QStringLiteral("never.example"));
        while (gate->waitingNow() == 0)
            QCoreApplication::processEvents();
        return 0;
    }
    HostLookupTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "HostLookupTest.moc"
