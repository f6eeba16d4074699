#include <gtest/gtest.h>

#include "PrintTo.h"
#include "base/modMain.h"

namespace {

struct FieldCase {
    const char *text;
    qint16 n;
    const char *delim;
    const char *want;
};

class ExtractFieldTest : public testing::TestWithParam<FieldCase> { };

TEST_P(ExtractFieldTest, ReturnsField)
{
    const auto &c = GetParam();
    EXPECT_EQ(modMain::ExtractField(QString::fromUtf8(c.text), c.n, QString::fromUtf8(c.delim)),
        QString::fromUtf8(c.want));
}

INSTANTIATE_TEST_SUITE_P(WorkedExamples, ExtractFieldTest,
    testing::Values(FieldCase { "a|b|c", 1, "|", "a" }, FieldCase { "a|b|c", 2, "|", "b" },
        FieldCase { "a|b|c", 3, "|", "c" }, FieldCase { "a|b|c", 4, "|", "" },
        FieldCase { "|b|c", 1, "|", "" }, FieldCase { "|b|c", 2, "|", "b" }, FieldCase { "a||c", 2, "|", "" },
        FieldCase { "a||c", 3, "|", "c" }, FieldCase { "a|b|", 3, "|", "" }, FieldCase { "a|b|", 4, "|", "" },
        FieldCase { "abc", 1, "|", "abc" }, FieldCase { "abc", 2, "|", "" }, FieldCase { "", 1, "|", "" },
        FieldCase { "", 3, "|", "" }, FieldCase { "town[{jig;1", 1, "[{", "town" },
        FieldCase { "town[{jig;1", 2, "[{", "jig;1" }, FieldCase { "jig;1", 1, ";", "jig" },
        FieldCase { "host:7000", 1, ":", "host" }, FieldCase { "host:7000", 2, ":", "7000" },
        FieldCase { "aXbxc", 1, "x", "a" }, FieldCase { "aXbxc", 2, "x", "b" },
        FieldCase { "aXbxc", 3, "x", "c" }));

INSTANTIATE_TEST_SUITE_P(EdgeCases, ExtractFieldTest,
    testing::Values(FieldCase { "|", 1, "|", "" }, FieldCase { "|", 2, "|", "" },
        FieldCase { "a|b", 3, "|", "" }, FieldCase { "a|b", 5, "|", "" }, FieldCase { "ab|", 2, "|", "" },
        FieldCase { "[[[{x", 2, "[{", "x" },
        // Matches never overlap: "aaa" cut at "aa" is "" then "a".
        FieldCase { "aaa", 1, "aa", "" }, FieldCase { "aaa", 2, "aa", "a" },
        FieldCase { "AbcABC", 2, "b", "cA" }, FieldCase { "a|b", 0, "|", "" },
        FieldCase { "a|b", -3, "|", "" }, FieldCase { "a|b", 1, "", "a|b" }, FieldCase { "a|b", 2, "", "" },
        FieldCase { "grüße|wörld", 2, "|", "wörld" }));

QString withDelimiterAt(int position)
{
    // The delimiter at 1-based `position`, text after it.
    return QString(position - 1, QLatin1Char('a')) + QStringLiteral("|tail");
}

TEST(ExtractFieldOverflow, MatchEndingAtTheLimitIsFine)
{
    // "|" at 32,766: the position after it is 32,767, still in 16 bits.
    EXPECT_EQ(modMain::ExtractField(withDelimiterAt(32766), 2, QStringLiteral("|")), QStringLiteral("tail"));
}

TEST(ExtractFieldOverflow, PositionAfterMatchPastTheLimitThrows)
{
    EXPECT_THROW(modMain::ExtractField(withDelimiterAt(32767), 2, QStringLiteral("|")), FieldOverflow);
    EXPECT_THROW(modMain::ExtractField(withDelimiterAt(40000), 2, QStringLiteral("|")), FieldOverflow);
    // A two-character delimiter starting at 32,766 ends past the limit.
    const QString two = QString(32765, QLatin1Char('a')) + QStringLiteral("[{x");
    EXPECT_THROW(modMain::ExtractField(two, 2, QStringLiteral("[{")), FieldOverflow);
}

TEST(ExtractFieldOverflow, FieldOneAndTheFinalSearchHaveNoLimit)
{
    const QString text = withDelimiterAt(50000);
    EXPECT_EQ(modMain::ExtractField(text, 1, QStringLiteral("|")).size(), 49999);
    // Field 2 starts early; its end lies far past the limit.
    const QString late = QStringLiteral("a|") + QString(50000, QLatin1Char('b')) + QStringLiteral("|c");
    EXPECT_EQ(modMain::ExtractField(late, 2, QStringLiteral("|")).size(), 50000);
}

} // namespace
