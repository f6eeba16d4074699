#include <string>

#include <gtest/gtest.h>

#include "components/vt/VtInputGuard.h"

namespace {

struct TailCase {
    const char *bytes;
    std::size_t held;
};

class IncompleteTailTest : public testing::TestWithParam<TailCase> { };

TEST_P(IncompleteTailTest, CountsTheUnfinishedCharacter)
{
    const std::string s = GetParam().bytes;
    EXPECT_EQ(VtInputGuard::incompleteTail(s.data(), s.size()), GetParam().held) << testing::PrintToString(s);
}

INSTANTIATE_TEST_SUITE_P(Utf8, IncompleteTailTest,
    testing::Values(TailCase { "abc", 0 }, TailCase { "ab\xe4", 1 }, TailCase { "ab\xe4\xb8", 2 },
        TailCase { "ab\xe4\xb8\xad", 0 }, TailCase { "\xf0\x9f\x98", 3 }, TailCase { "a\x80", 0 },
        TailCase { "a\xff", 0 }, TailCase { "", 0 }));

struct TextCase {
    const char *name;
    const char *in;
    const char *out;
};

void PrintTo(const TextCase &c, std::ostream *os) { *os << c.name; }

class WellFormedTextTest : public testing::TestWithParam<TextCase> { };

TEST_P(WellFormedTextTest, LeavesOnlyWellFormedCharacters)
{
    std::string out = "stale";
    const std::string in = GetParam().in;
    VtInputGuard::wellFormedText(in.data(), in.size(), out);
    EXPECT_EQ(out, GetParam().out);
}

INSTANTIATE_TEST_SUITE_P(Utf8, WellFormedTextTest,
    testing::Values(TextCase { "valid kept", "\xc3\xa9\xe4\xb8\xad", "\xc3\xa9\xe4\xb8\xad" },
        TextCase { "stray continuation", "\x80\xc3\xa9", "\xef\xbf\xbd\xc3\xa9" },
        TextCase { "lead without its continuation", "\xe4\xb8", "\xef\xbf\xbd\xef\xbf\xbd" },
        TextCase { "overlong", "\xc0\xaf", "\xef\xbf\xbd\xef\xbf\xbd" },
        TextCase { "surrogate", "\xed\xa0\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd" },
        TextCase { "c1 control", "\xc2\x9b", "\xef\xbf\xbd" },
        TextCase { "no-break space kept", "\xc2\xa0", "\xc2\xa0" }));

struct CsiCase {
    const char *name;
    const char *seq;
    char leader;
    const char *intermediates;
    int argc;
    long first;
    bool wellFormed, safe;
};

void PrintTo(const CsiCase &c, std::ostream *os) { *os << c.name; }

class ReadCsiTest : public testing::TestWithParam<CsiCase> { };

TEST_P(ReadCsiTest, ReadsAsLibvtermWould)
{
    const auto &c = GetParam();
    const VtInputGuard::Csi csi = VtInputGuard::readCsi(c.seq);
    EXPECT_EQ(csi.leader, c.leader);
    EXPECT_EQ(csi.intermediates, c.intermediates);
    EXPECT_EQ(csi.argc, c.argc);
    EXPECT_EQ(csi.args[0], c.first);
    EXPECT_EQ(csi.wellFormed, c.wellFormed);
    EXPECT_EQ(csi.safe, c.safe);
}

INSTANTIATE_TEST_SUITE_P(Sequences, ReadCsiTest,
    testing::Values(CsiCase { "plain", "\x1b[12;3H", 0, "", 2, 12, true, true },
        CsiCase { "missing number", "\x1b[;5H", 0, "", 2, -1, true, true },
        CsiCase { "leader", "\x1b[?25l", '?', "", 1, 25, true, true },
        CsiCase { "intermediate", "\x1b[!p", 0, "!", 1, -1, true, true },
        CsiCase { "huge number", "\x1b[99999999A", 0, "", 1, 100000, true, true },
        CsiCase { "sub-parameter counts as a number", "\x1b[4:3m", 0, "", 2, 4, true, true },
        CsiCase { "second leader", "\x1b[?1;?2h", '?', "", 2, 1, false, false },
        CsiCase { "parameter after an intermediate", "\x1b[1 ;2m", 0, " ", 1, 1, false, false },
        CsiCase {
            "sixteen separators", "\x1b[1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1H", 0, "", 16, 1, true, false }));

TEST(VtInputGuardTest, IntermediatesBeforeASequenceStartAreCaught)
{
    EXPECT_TRUE(VtInputGuard::startsHiddenSequence("\x1b'["));
    EXPECT_TRUE(VtInputGuard::startsHiddenSequence("\x1b#]"));
    EXPECT_TRUE(VtInputGuard::startsHiddenSequence("\x1b(P"));
    EXPECT_FALSE(VtInputGuard::startsHiddenSequence("\x1b["));
    EXPECT_FALSE(VtInputGuard::startsHiddenSequence("\x1b(0"));
}

} // namespace
