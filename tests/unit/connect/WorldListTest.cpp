#include <gtest/gtest.h>

#include <QBuffer>
#include <QTemporaryDir>

#include "PrintTo.h"
#include "connect/WorldList.h"

namespace {

QVector<WorldList::World> readBytes(const QByteArray &bytes)
{
    QByteArray data = bytes;
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    return WorldList::read(buffer);
}

struct EntryCase {
    const char *name;
    QByteArray file;
    QStringList want; // "name=address" per world
};

QStringList flatten(const QVector<WorldList::World> &worlds)
{
    QStringList out;
    for (const auto &w : worlds)
        out << w.name + QLatin1Char('=') + w.address;
    return out;
}

class WorldEntries : public testing::TestWithParam<EntryCase> { };

TEST_P(WorldEntries, ReadsAsListed) { EXPECT_EQ(flatten(readBytes(GetParam().file)), GetParam().want); }

INSTANTIATE_TEST_SUITE_P(Grammar, WorldEntries,
    testing::Values(EntryCase { "OneLinePerEntry", "Old Keep|192.0.2.10:7000\nNew|h:1\n",
                        { "Old Keep=192.0.2.10:7000", "New=h:1" } },
        EntryCase { "CrLfAndNoFinalLineEnd", "A|a:1\r\nB|b:2", { "A=a:1", "B=b:2" } },
        EntryCase { "CommaSplitsAndLeadingSpacesSkipped", "Old, Keep|h:7\n", { "Old=", "Keep=h:7" } },
        EntryCase { "QuotedEntryHoldsCommas", "\"Old, Keep|h:7\"\n", { "Old, Keep=h:7" } },
        EntryCase { "TextAfterClosingQuoteDropped", "\"A|a:1\" junk, B|b:2\n", { "A=a:1", "B=b:2" } },
        EntryCase { "UnclosedQuoteRunsToTheEnd", "\"A|a:1, B\n", { "A=a:1, B\n" } },
        EntryCase { "NoBarGivesEmptyAddress", "Lonely\n", { "Lonely=" } },
        EntryCase { "NoColonKeptAsAddress", "W|hostonly\n", { "W=hostonly" } },
        EntryCase { "EmptyNameListed", "|h:1\n", { "=h:1" } },
        EntryCase { "SecondBarIgnored", "W|h:1|extra\n", { "W=h:1" } },
        EntryCase { "DuplicatesKept", "W|a:1\nW|b:2\n", { "W=a:1", "W=b:2" } },
        EntryCase { "BlankLinesAndTrailingBlanksDropped", "\n\n  \t\nW|h:1  \t\n\n", { "W=h:1" } },
        EntryCase { "EmptyFile", "", {} },
        EntryCase { "Utf8Decoded",
            "Gr\xc3\xbc\xc3\x9f"
            "e|h:1\n",
            { QString::fromUtf8("Grüße=h:1") } },
        EntryCase { "InvalidUtf8ReadAsLatin1", "Caf\xe9|h:1\n", { QString::fromLatin1("Caf\xe9=h:1") } }),
    [](const testing::TestParamInfo<EntryCase> &p) { return std::string(p.param.name); });

QByteArray numberedWorlds(int count)
{
    QByteArray out;
    for (int i = 1; i <= count; ++i)
        out += "World " + QByteArray::number(i) + "|host" + QByteArray::number(i) + ":"
            + QByteArray::number(i) + "\n";
    return out;
}

TEST(WorldLimits, HundredEntriesAllListedAndTheHundredAndFirstDropped)
{
    EXPECT_EQ(readBytes(numberedWorlds(100)).size(), 100);
    const auto worlds = readBytes(numberedWorlds(101));
    ASSERT_EQ(worlds.size(), 100);
    EXPECT_EQ(worlds.last().name, QStringLiteral("World 100"));
    EXPECT_EQ(worlds.last().address, QStringLiteral("host100:100"));
}

TEST(WorldLimits, OverlongNameIsListedWithEmptyAddressAndEndsTheReading)
{
    const QByteArray longName(32766, 'n');
    const auto worlds = readBytes("First|a:1\n" + longName + "|h:2\nAfter|b:3\n");
    ASSERT_EQ(worlds.size(), 2);
    EXPECT_EQ(worlds[1].name.size(), 32766);
    EXPECT_TRUE(worlds[1].address.isEmpty());
    // One character shorter still fits.
    const auto fits = readBytes(QByteArray(32765, 'n') + "|h:2\nAfter|b:3\n");
    ASSERT_EQ(fits.size(), 2);
    EXPECT_EQ(fits[0].address, QStringLiteral("h:2"));
}

// What an entry past the size bound comes to: its name, cut to the bound, and whether the
// reading went on to the entry after it.
struct OversizeCase {
    const char *name;
    QByteArray file;
    QStringList want; // "name=address" per world, a name of the bound's length written as "<cut>"
};

class OversizeEntries : public testing::TestWithParam<OversizeCase> { };

TEST_P(OversizeEntries, AreListedCutToTheBound)
{
    QStringList got;
    for (const auto &w : readBytes(GetParam().file)) {
        const bool cut = w.name.size() == WorldList::kMaxEntryBytes;
        got << (cut ? QStringLiteral("<cut>") : w.name) + QLatin1Char('=') + w.address;
    }
    EXPECT_EQ(got, GetParam().want);
}

const QByteArray kPastTheBound(WorldList::kMaxEntryBytes + 10, 'n');

INSTANTIATE_TEST_SUITE_P(WorldLimits, OversizeEntries,
    testing::Values(OversizeCase { "NameOnlyThenTheNextEntry", "A|a:1\n" + kPastTheBound + "\nB|b:2\n",
                        { "A=a:1", "<cut>=", "B=b:2" } },
        OversizeCase { "GarbageWithoutLineEnd", "A|a:1\n" + QByteArray(WorldList::kMaxEntryBytes * 3, '\x01'),
            { "A=a:1", "<cut>=" } },
        OversizeCase { "QuotedWithCommasThenTheNextEntry", "\"" + kPastTheBound + ",x,y\" tail, B|b:2\n",
            { "<cut>=", "B=b:2" } },
        // The whole entry's name lies past the field position limit, and so does the cut one's.
        OversizeCase { "BarPastTheBoundEndsTheReading", kPastTheBound + "|h:2\nB|b:2\n", { "<cut>=" } }),
    [](const testing::TestParamInfo<OversizeCase> &p) { return std::string(p.param.name); });

TEST(WorldLimits, MillionsOfEmptyEntriesAreSkippedAndTheLimitStillCounts)
{
    const QByteArray commas(4000000, ',');
    EXPECT_EQ(flatten(readBytes(commas + ", \t,\r\n,A|a:1,,\n" + commas)), QStringList { "A=a:1" });
    const auto worlds = readBytes(commas + numberedWorlds(101).replace('\n', ",,,,\n") + commas);
    ASSERT_EQ(worlds.size(), 100);
    EXPECT_EQ(worlds.last().address, QStringLiteral("host100:100"));
}

struct ShownCase {
    const char *name;
    QString full;
    QString want;
};

class ShownNames : public testing::TestWithParam<ShownCase> { };

TEST_P(ShownNames, AreCutWithAnEllipsis)
{
    EXPECT_EQ(WorldList::shownName(GetParam().full), GetParam().want);
}

const QString kEllipsis = QString(QChar(0x2026));
const QString kClef = QString::fromUtf8("\xf0\x9d\x84\x9e"); // two UTF-16 units

INSTANTIATE_TEST_SUITE_P(WorldLimits, ShownNames,
    testing::Values(ShownCase { "Short", QStringLiteral("Old Keep"), QStringLiteral("Old Keep") },
        ShownCase { "Empty", QString(), QString() },
        ShownCase { "AtTheLimit", QString(WorldList::kMaxShownNameChars, QLatin1Char('a')),
            QString(WorldList::kMaxShownNameChars, QLatin1Char('a')) },
        ShownCase { "OnePast", QString(WorldList::kMaxShownNameChars + 1, QLatin1Char('a')),
            QString(WorldList::kMaxShownNameChars, QLatin1Char('a')) + kEllipsis },
        ShownCase { "PairAcrossTheCut",
            QString(WorldList::kMaxShownNameChars - 1, QLatin1Char('a')) + kClef + QStringLiteral("b"),
            QString(WorldList::kMaxShownNameChars - 1, QLatin1Char('a')) + kEllipsis },
        ShownCase { "PairsOnly", kClef.repeated(1000),
            kClef.repeated(WorldList::kMaxShownNameChars / 2) + kEllipsis }),
    [](const testing::TestParamInfo<ShownCase> &p) { return std::string(p.param.name); });

TEST(WorldFile, MissingFileGivesNoWorlds)
{
    QTemporaryDir dir;
    EXPECT_TRUE(WorldList::readFile(dir.filePath(QStringLiteral("worlds.txt"))).isEmpty());
    // A folder of that name cannot be read as a file either.
    EXPECT_TRUE(WorldList::readFile(dir.path()).isEmpty());
}

} // namespace
