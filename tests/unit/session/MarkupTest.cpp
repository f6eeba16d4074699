#include <gtest/gtest.h>

#include <random>

#include "PrintTo.h"
#include "base/modMain.h"
#include "session/Markup.h"

namespace {

// "^" stands for ESC in the cases, to keep them readable.
QString esc(const char *text)
{
    QString s = QString::fromUtf8(text);
    s.replace(QLatin1Char('^'), QChar(0x1B));
    return s;
}

struct CutCase {
    const char *name;
    const char *chunk;
    bool fails;
    const char *text;
    const char *music;
    const char *sound;
    bool flag;
};

class MarkupCut : public testing::TestWithParam<CutCase> { };

TEST_P(MarkupCut, GivesTextAndNames)
{
    const CutCase &c = GetParam();
    const auto result = Markup::cut(esc(c.chunk));
    if (c.fails) {
        EXPECT_FALSE(result.has_value());
        return;
    }
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->text, esc(c.text));
    EXPECT_EQ(result->musicName, QString::fromUtf8(c.music));
    EXPECT_EQ(result->soundName, QString::fromUtf8(c.sound));
    EXPECT_EQ(result->flag, c.flag);
}

INSTANTIATE_TEST_SUITE_P(Cases, MarkupCut,
    testing::Values(CutCase { "WorkedExample", "Hello^[{town;0}World^[[bell;1]\r\n", false, "HelloWorld\r\n",
                        "town", "bell", true },
        CutCase { "OnlyMarkup", "^[{town;0}", false, "", "town", "", false },
        CutCase { "SecondTuneWins", "a^[{one;0}b^[{two;1}c", false, "abc", "two", "", true },
        CutCase { "EmptyNameAfterNamed", "^[{one;0}^[{;0}x", false, "x", "", "", false },
        CutCase { "CloserInTextBefore", "a]b}c^[[ding;0]d", false, "a]b}cd", "", "ding", false },
        CutCase { "OpenerWithoutCloserRunsToEnd", "text^[{tune;1", false, "text", "tune", "", true },
        CutCase { "FlagRunningIntoTextFails", "text^[{tune;1 more", true, "", "", "", false },
        CutCase { "OpenerWithoutCloserAndBadFlagFails", "text^[{tune", true, "", "", "", false },
        CutCase { "ClosingHalfOfASplitSequenceIsText", ";1}rest", false, ";1}rest", "", "", false },
        CutCase { "EscAloneAtEnd", "abc^", false, "abc^", "", "", false },
        CutCase { "EscBracketAtEnd", "abc^[", false, "abc^[", "", "", false },
        CutCase { "NoSemicolonFails", "x^[{tune}", true, "", "", "", false },
        CutCase { "EmptyFlagFails", "x^[[bell;]", true, "", "", "", false },
        CutCase { "WordFlagFails", "x^[[bell;yes]", true, "", "", "", false },
        CutCase { "OffStaysAName", "^[{OFF;0}^[{off;0}", false, "", "off", "", false },
        CutCase { "BracketsWithoutEscAreText", "[{a;1}[[b;1]", false, "[{a;1}[[b;1]", "", "", false },
        CutCase { "ContentAfterSecondSemicolonIgnored", "^[[bell;1;loud]", false, "", "", "bell", true },
        CutCase { "FlagOfLastSequenceOfEitherKind", "^[{t;1}^[[s;0]", false, "", "t", "s", false },
        CutCase { "MusicCutBeforeSound", "^[[s;1]^[{t;0}", false, "", "t", "s", true },
        // Removing a sequence joins ESC "[" before it with "{" after it into a new opener.
        CutCase { "JoinMakesNewOpener", "^[^[{a;1}{b;0}z", false, "z", "b", "", false },
        CutCase { "MusicHidesSoundInside", "^[{t;1;^[[s;1]}x", false, "x", "t", "", true },
        CutCase { "FirstCloserOfItsKindEnds", "^[[s;1;}]x]", false, "x]", "", "s", true }),
    [](const testing::TestParamInfo<CutCase> &p) { return std::string(p.param.name); });

struct FlagCase {
    const char *text;
    int want; // -1 fails
};

class MarkupFlag : public testing::TestWithParam<FlagCase> { };

TEST_P(MarkupFlag, Converts)
{
    const auto flag = Markup::toFlag(QString::fromUtf8(GetParam().text));
    if (GetParam().want < 0)
        EXPECT_FALSE(flag.has_value());
    else
        EXPECT_EQ(flag, std::optional<bool>(GetParam().want == 1));
}

INSTANTIATE_TEST_SUITE_P(Flags, MarkupFlag,
    testing::Values(FlagCase { "0", 0 }, FlagCase { "1", 1 }, FlagCase { "-1", 1 }, FlagCase { "2.5", 1 },
        FlagCase { "0.0", 0 }, FlagCase { "True", 1 }, FlagCase { "tRUE", 1 }, FlagCase { "FALSE", 0 },
        FlagCase { " 1 ", 1 }, FlagCase { "", -1 }, FlagCase { "yes", -1 }, FlagCase { "1x", -1 },
        FlagCase { "inf", -1 }, FlagCase { "nan", -1 }, FlagCase { "-", -1 }));

// The cut as first written down: search from the start for each opener, remove, join, repeat.
// Quadratic, and plainly right; the linear cut must agree with it on every input.
std::optional<Markup::Result> literalCut(QString rest)
{
    Markup::Result result;
    const struct {
        QString opener;
        QChar closer;
        QString brackets;
        QString *name;
    } kinds[] = { { esc("^[{"), QLatin1Char('}'), QStringLiteral("[{"), &result.musicName },
        { esc("^[["), QLatin1Char(']'), QStringLiteral("[["), &result.soundName } };
    try {
        for (const auto &kind : kinds) {
            for (qsizetype p = rest.indexOf(kind.opener); p >= 0; p = rest.indexOf(kind.opener)) {
                const qsizetype closer = rest.indexOf(kind.closer, p + 3);
                const QString sequence = closer < 0 ? rest.mid(p) : rest.mid(p, closer - p);
                rest = rest.left(p) + (closer < 0 ? QString() : rest.mid(closer + 1));
                const auto flag = Markup::toFlag(modMain::ExtractField(sequence, 2, QStringLiteral(";")));
                if (!flag)
                    return std::nullopt;
                result.flag = *flag;
                *kind.name = modMain::ExtractField(
                    modMain::ExtractField(sequence, 2, kind.brackets), 1, QStringLiteral(";"));
            }
        }
    } catch (const FieldOverflow &) {
        return std::nullopt;
    }
    result.text = rest;
    return result;
}

TEST(MarkupCutAgrees, WithTheLiteralAlgorithmOnRandomText)
{
    // Few characters, so openers, joins, closers and flags meet often.
    const QString alphabet = esc("^^^[[[{}];;01xa");
    std::mt19937 random(7);
    for (int round = 0; round < 20000; ++round) {
        QString chunk;
        const int length = static_cast<int>(random() % 40);
        for (int i = 0; i < length; ++i)
            chunk += alphabet[static_cast<qsizetype>(random() % alphabet.size())];
        const auto fast = Markup::cut(chunk);
        const auto literal = literalCut(chunk);
        ASSERT_EQ(fast.has_value(), literal.has_value()) << chunk.toStdString();
        if (!fast)
            continue;
        ASSERT_EQ(fast->text, literal->text) << chunk.toStdString();
        ASSERT_EQ(fast->musicName, literal->musicName) << chunk.toStdString();
        ASSERT_EQ(fast->soundName, literal->soundName) << chunk.toStdString();
        ASSERT_EQ(fast->flag, literal->flag) << chunk.toStdString();
    }
}

TEST(MarkupScale, ManySequencesInAMegabyteCutCompletely)
{
    QString chunk;
    const QString line = esc("A line of text ^[[step;1] and a tune ^[{town;0} end.\r\n");
    while (chunk.size() < (1 << 20))
        chunk += line;
    const auto result = Markup::cut(chunk);
    ASSERT_TRUE(result.has_value());
    EXPECT_FALSE(result->text.contains(QChar(0x1B)));
    EXPECT_EQ(result->musicName, QStringLiteral("town"));
    EXPECT_EQ(result->soundName, QStringLiteral("step"));
}

TEST(MarkupScale, FieldPastThePositionLimitFailsTheChunk)
{
    // The flag's ";" lies past position 32,767 of the sequence.
    const QString chunk = esc("^[{") + QString(40000, QLatin1Char('n')) + QStringLiteral(";1}");
    EXPECT_FALSE(Markup::cut(chunk).has_value());
}

} // namespace
