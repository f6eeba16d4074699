// The model shared with the writer thread: what each kind of access promises, and that none of
// them waits for the other.
#include <atomic>

#include <QTest>

#include "components/vt/VtModel.h"
#include "components/vt/VtSharedModel.h"

namespace {

// A flood's read: far above the size that goes to the writer thread, ending in `last`.
QByteArray flood(int lines, const char *last)
{
    QByteArray text;
    for (int i = 0; i < lines; ++i)
        text += "the orc swings at you and misses\r\n";
    return text + last;
}

} // namespace

class VtSharedModelTest : public QObject {
    Q_OBJECT
private slots:
    void smallWritesGoStraightIn();
    void settledAccessSeesEveryQueuedWrite();
    void heldAccessNestsAndSettledInsideItDoesNotWait();
    void writesWhileHeldQueueWithoutWaiting();
};

void VtSharedModelTest::smallWritesGoStraightIn()
{
    VtSharedModel shared(5, 20, [] {});
    QVERIFY(shared.write("hello"));
    QCOMPARE(shared.held()->rowText(0), QStringLiteral("hello"));
}

void VtSharedModelTest::settledAccessSeesEveryQueuedWrite()
{
    std::atomic<int> written { 0 };
    VtSharedModel shared(5, 40, [&] { ++written; });
    QVERIFY(!shared.write(flood(4000, "first")));
    // Queued behind the first while that is being written, whatever its size.
    shared.write("\r\nsecond");
    QCOMPARE(shared.settled()->rowText(4), QStringLiteral("second"));
    QCOMPARE(shared.settled()->rowText(3), QStringLiteral("first"));
    QVERIFY(written.load() >= 1);
}

void VtSharedModelTest::heldAccessNestsAndSettledInsideItDoesNotWait()
{
    VtSharedModel shared(5, 40, [] {});
    shared.write(flood(20000, "end"));
    {
        const VtSharedModel::Held outer = shared.held();
        const int rows = outer->rows();
        const VtSharedModel::Held inner = shared.held();
        QCOMPARE(inner->rows(), rows);
        // The model as held: settling here would wait for a writer that waits for this holder.
        QCOMPARE(shared.settled()->rows(), rows);
    }
    QCOMPARE(shared.settled()->rowText(4), QStringLiteral("end"));
}

void VtSharedModelTest::writesWhileHeldQueueWithoutWaiting()
{
    VtSharedModel shared(5, 40, [] {});
    shared.write(flood(20000, ""));
    {
        const VtSharedModel::Held held = shared.held();
        // More than the writer's queue bound: a writer that had to make room first would wait
        // for this holder for ever.
        for (int i = 0; i < 4; ++i)
            shared.write(flood(20000, ""));
        shared.write("last");
    }
    QCOMPARE(shared.settled()->rowText(4), QStringLiteral("last"));
}

QTEST_MAIN(VtSharedModelTest)
#include "tst_vtsharedmodel.moc"
