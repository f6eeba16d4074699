#include <gtest/gtest.h>

#include <QMetaObject>
#include <QObject>
#include <QVariant>

#include <ostream>

#include "FakeDisplayBackend.h"
#include "display/clsScrRes.h"

void PrintTo(const QString &text, std::ostream *os) { *os << '"' << text.toStdString() << '"'; }

namespace {

using Mode = FakeDisplayBackend::Mode;

// A window as the class sees it: anything with an `hdc` property.
class FakeWindow : public QObject {
    Q_OBJECT
    Q_PROPERTY(qint32 hdc READ hdc)
public:
    explicit FakeWindow(qint32 handle)
        : m_handle(handle)
    {
    }
    qint32 hdc() const { return m_handle; }

private:
    qint32 m_handle;
};

struct GrowthCase {
    int modes;
    qint16 wantCount;
    int wantSlots;
};

class ModeListTest : public testing::TestWithParam<GrowthCase> { };

TEST_P(ModeListTest, StoresEveryModeInOrderAndGrowsInStepsOfTen)
{
    const auto &c = GetParam();
    FakeDisplayBackend backend;
    for (int i = 0; i < c.modes; ++i)
        backend.modes.append(Mode { 8, 640u + static_cast<quint32>(i), 480 });
    clsScrRes res(backend);

    EXPECT_EQ(res.AvailableDisplayModes(), c.wantCount);
    ASSERT_EQ(res.displayModes().size(), c.wantSlots);
    for (int i = 0; i < c.modes; ++i) {
        EXPECT_EQ(res.displayModes()[i].dmPelsWidth, 640u + static_cast<quint32>(i));
        EXPECT_EQ(res.displayModes()[i].dmDisplayFrequency, 60u + static_cast<quint32>(i));
        EXPECT_EQ(res.displayModes()[i].dmSize, 124u);
    }
    for (int i = c.modes; i < c.wantSlots; ++i) {
        const auto &spare = res.displayModes()[i];
        EXPECT_EQ(spare.dmSize + spare.dmFields + spare.dmPelsWidth + spare.dmDisplayFrequency, 0u) << i;
    }
    // One request per mode and one more that ends the list.
    EXPECT_EQ(backend.log.size(), c.modes + 1);
}

INSTANTIATE_TEST_SUITE_P(Counts, ModeListTest,
    testing::Values(GrowthCase { 0, 0, 11 }, GrowthCase { 1, 1, 11 }, GrowthCase { 10, 10, 11 },
        GrowthCase { 11, 11, 21 }, GrowthCase { 20, 20, 21 }, GrowthCase { 21, 21, 31 }));

TEST(ModeList, FirstRequestAsksForDepthAndSizeOfTheCurrentDevice)
{
    FakeDisplayBackend backend;
    backend.modes = FakeDisplayBackend::sameModes(2);
    clsScrRes res(backend);
    EXPECT_EQ(backend.log,
        QStringList({ "Enum 0 size=124 fields=0x1c0000", "Enum 1 size=124 fields=0x1c0000",
            "Enum 2 size=124 fields=0x1c0000" }));
}

TEST(ModeList, EndlessDeviceStopsWhereIndexesWouldLeaveSixteenBits)
{
    FakeDisplayBackend backend;
    backend.endless = true;
    clsScrRes res(backend);
    EXPECT_EQ(res.AvailableDisplayModes(), clsScrRes::kMaxModes);
    EXPECT_EQ(res.MaxHRes(), 640);
}

struct MaxCase {
    const char *name;
    QVector<Mode> modes;
    qint16 wantBits;
    const char *wantName;
    std::optional<qint32> wantWidth;
    std::optional<qint32> wantHeight;
};

class MaximaTest : public testing::TestWithParam<MaxCase> { };

TEST_P(MaximaTest, SummarisesTheStoredModes)
{
    const auto &c = GetParam();
    FakeDisplayBackend backend;
    backend.modes = c.modes;
    clsScrRes res(backend);
    EXPECT_EQ(res.MaxColorResolution(), c.wantBits);
    EXPECT_EQ(res.MaxColorResolutionString(), QString::fromUtf8(c.wantName));
    EXPECT_EQ(res.MaxHRes(), c.wantWidth);
    EXPECT_EQ(res.MaxVRes(), c.wantHeight);
}

const quint32 kMinusOne = 0xFFFFFFFFu;

INSTANTIATE_TEST_SUITE_P(Modes, MaximaTest,
    testing::Values(MaxCase { "Empty", {}, 0, "", 0, 0 },
        MaxCase { "Depth4", { { 4, 640, 480 } }, 4, "16 Color", 640, 480 },
        MaxCase { "Depth8", { { 8, 640, 480 } }, 8, "256 Color", 640, 480 },
        MaxCase { "Depth15IsNotHighColor", { { 15, 800, 600 }, { 4, 640, 480 } }, 15, "", 800, 600 },
        MaxCase { "Depth16", { { 16, 800, 600 } }, 16, "High Color", 800, 600 },
        MaxCase { "Depth24", { { 24, 800, 600 } }, 24, "True Color", 800, 600 },
        MaxCase { "Depth32", { { 32, 800, 600 }, { 24, 1024, 768 } }, 32, "True Color", 1024, 768 },
        MaxCase { "Depth2", { { 2, 800, 600 } }, 2, "", 800, 600 },
        MaxCase { "DepthFromLowHalf", { { 0x10018, 800, 600 } }, 24, "True Color", 800, 600 },
        MaxCase { "EqualWidths", { { 8, 1280, 720 }, { 32, 1280, 1024 }, { 16, 1280, 960 } }, 32,
            "True Color", 1280, 1024 },
        MaxCase { "ZeroAndNegativeNeverCount", { { 0, 0, kMinusOne } }, 0, "", 0, 0 },
        MaxCase { "WidestThatFits", { { 32, 32767, 200 } }, 32, "True Color", 32767, 200 },
        MaxCase {
            "WidthOverflows", { { 32, 640, 480 }, { 32, 32768, 480 } }, 32, "True Color", std::nullopt, 480 },
        MaxCase { "HeightOverflows", { { 32, 640, 40000 } }, 32, "True Color", 640, std::nullopt }),
    [](const testing::TestParamInfo<MaxCase> &row) { return std::string(row.param.name); });

TEST(Maxima, ByNameOverflowIsAnInvalidValue)
{
    FakeDisplayBackend backend;
    backend.modes = { { 24, 40000, 1024 } };
    clsScrRes res(backend);
    EXPECT_FALSE(res.property("MaxHRes").isValid());
    EXPECT_EQ(res.property("MaxVRes").toInt(), 1024);
    EXPECT_EQ(res.property("AvailableDisplayModes").toInt(), 1);
    EXPECT_EQ(res.property("MaxColorResolutionString").toString(), QStringLiteral("True Color"));
}

class CurrentTest : public testing::Test {
protected:
    void SetUp() override
    {
        backend.caps = { { { 7, 8 }, 1920 }, { { 7, 10 }, 1080 }, { { 7, 12 }, 32 }, { { 7, 88 }, 96 },
            { { 7, 90 }, 120 }, { { 9, 12 }, 15 }, { { 11, 12 }, 70000 } };
    }
    FakeDisplayBackend backend;
};

TEST_F(CurrentTest, EachMemberAsksForItsCapabilityWithHorizontalAndVerticalDpiCrossed)
{
    clsScrRes res(backend);
    FakeWindow window(7);
    EXPECT_EQ(res.CurrentHDPI(&window), 120);
    EXPECT_EQ(res.CurrentVDPI(&window), 96);
    EXPECT_EQ(res.CurrentHRes(&window), 1920);
    EXPECT_EQ(res.CurrentVRes(&window), 1080);
    EXPECT_EQ(res.CurrentColorResolution(&window), 32);
    EXPECT_EQ(res.CurrentColorResolutionString(&window), QStringLiteral("True Color"));
    backend.log.removeIf([](const QString &line) { return line.startsWith("Enum"); });
    EXPECT_EQ(backend.log,
        QStringList({ "Caps 7 90", "Caps 7 88", "Caps 7 8", "Caps 7 10", "Caps 7 12", "Caps 7 12" }));
}

TEST_F(CurrentTest, CallableByNameWithTheWindowAsOnlyArgument)
{
    clsScrRes res(backend);
    QObject *asObject = &res;
    FakeWindow window(7);
    qint32 dpi = -1;
    ASSERT_TRUE(QMetaObject::invokeMethod(
        asObject, "CurrentHDPI", Q_RETURN_ARG(qint32, dpi), Q_ARG(QObject *, &window)));
    EXPECT_EQ(dpi, 120);
    QString name;
    ASSERT_TRUE(QMetaObject::invokeMethod(
        asObject, "CurrentColorResolutionString", Q_RETURN_ARG(QString, name), Q_ARG(QObject *, &window)));
    EXPECT_EQ(name, QStringLiteral("True Color"));
}

TEST_F(CurrentTest, DepthNamesByExactValue)
{
    clsScrRes res(backend);
    FakeWindow fifteen(9);
    FakeWindow tooDeep(11);
    EXPECT_EQ(res.CurrentColorResolution(&fifteen), 15);
    EXPECT_EQ(res.CurrentColorResolutionString(&fifteen), QString());
    EXPECT_EQ(res.CurrentColorResolution(&tooDeep), 70000);
    EXPECT_EQ(res.CurrentColorResolutionString(&tooDeep), QString());
}

TEST_F(CurrentTest, WindowsWithoutAUsableHandleGiveZeroAndEmptyText)
{
    clsScrRes res(backend);
    QObject noProperty;
    QObject textHandle;
    textHandle.setProperty("hdc", QStringLiteral("seven"));
    QObject hugeHandle;
    hugeHandle.setProperty("hdc", qint64(1) << 40);
    QObject dynamicHandle; // a dynamic property is read the same way as a declared one
    dynamicHandle.setProperty("hdc", 7);
    FakeWindow unknownHandle(3);

    for (QObject *window : { static_cast<QObject *>(nullptr), &noProperty, &textHandle, &hugeHandle,
             static_cast<QObject *>(&unknownHandle) }) {
        EXPECT_EQ(res.CurrentHDPI(window), 0);
        EXPECT_EQ(res.CurrentVDPI(window), 0);
        EXPECT_EQ(res.CurrentHRes(window), 0);
        EXPECT_EQ(res.CurrentVRes(window), 0);
        EXPECT_EQ(res.CurrentColorResolution(window), 0);
        EXPECT_EQ(res.CurrentColorResolutionString(window), QString());
    }
    EXPECT_EQ(res.CurrentHDPI(&dynamicHandle), 120);
}

TEST(ModeList, IsNotRefreshedAfterConstruction)
{
    FakeDisplayBackend backend;
    backend.modes = FakeDisplayBackend::sameModes(3);
    clsScrRes res(backend);
    backend.modes.append(Mode { 32, 4096, 2160 });
    EXPECT_EQ(res.AvailableDisplayModes(), 3);
    EXPECT_EQ(res.MaxHRes(), 1024);
    EXPECT_EQ(clsScrRes(backend).MaxHRes(), 4096);
}

} // namespace

#include "clsScrResTest.moc"
