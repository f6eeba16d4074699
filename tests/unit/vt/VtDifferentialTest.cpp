#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "VtReferenceScreen.h"
#include "VtStress.h"
#include "components/vt/VtModel.h"

namespace {

std::string describe(const VtCell &c)
{
    std::ostringstream os;
    os << "U+" << std::hex << static_cast<std::uint32_t>(c.ch) << std::dec << " attrs=" << int(c.attrs)
       << " fg=" << int(c.fg.kind) << ":" << int(c.fg.index) << "/" << int(c.fg.r) << "," << int(c.fg.g)
       << "," << int(c.fg.b) << " bg=" << int(c.bg.kind) << ":" << int(c.bg.index) << "/" << int(c.bg.r)
       << "," << int(c.bg.g) << "," << int(c.bg.b);
    return os.str();
}

bool same(const VtCell &a, const VtCell &b)
{
    if (a.ch != b.ch)
        return false;
    // libvterm leaves stale pens on the right half of a wide character; only its mark counts.
    if (a.ch == VtCell::WideRight)
        return true;
    // libvterm 0.1.4 knows neither faint nor concealed text.
    constexpr std::uint8_t unknown = VtAttr::Faint | VtAttr::Conceal;
    return (a.attrs & ~unknown) == b.attrs && a.fg == b.fg && a.bg == b.bg;
}

// The first difference between the two screens, or empty.
std::string firstMismatch(const VtModel &model, const VtReferenceScreen &ref)
{
    for (int r = 0; r < model.rows(); ++r) {
        for (int c = 0; c < model.cols(); ++c) {
            VtCell want = ref.cell(r, c);
            const VtCell &got = model.cell(r, c);
            if (!same(got, want))
                return "cell " + std::to_string(r) + "," + std::to_string(c) + ": got " + describe(got)
                    + ", libvterm " + describe(want);
        }
    }
    if (model.cursorRow() != ref.cursorRow() || model.cursorCol() != ref.cursorCol())
        return "cursor " + std::to_string(model.cursorRow()) + "," + std::to_string(model.cursorCol())
            + " vs " + std::to_string(ref.cursorRow()) + "," + std::to_string(ref.cursorCol());
    return {};
}

// How many bytes at the end start an unfinished UTF-8 character (the model holds those back).
std::size_t heldBack(const std::string &s, std::size_t end)
{
    for (std::size_t back = 1; back <= 3 && back <= end; ++back) {
        auto c = static_cast<unsigned char>(s[end - back]);
        if ((c & 0xC0) == 0x80)
            continue;
        std::size_t need = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        return need > back ? back : 0;
    }
    return 0;
}

struct DiffCase {
    std::size_t writeSize;
    bool fast;
    int rows, cols;
    bool boldHighBright;
};

void PrintTo(const DiffCase &c, std::ostream *os)
{
    *os << c.writeSize << "-byte writes, " << (c.fast ? "fast" : "slow") << ", " << c.rows << "x" << c.cols
        << (c.boldHighBright ? ", bold bright" : "");
}

class DifferentialTest : public testing::TestWithParam<DiffCase> { };

TEST_P(DifferentialTest, ModelMatchesLibvtermScreenCellForCell)
{
    const auto &c = GetParam();
    const std::string input = vtStressInput(7u + static_cast<unsigned>(c.rows), 300000, c.rows, c.cols);
    VtModel model(c.rows, c.cols);
    model.setFastPathEnabled(c.fast);
    model.setBoldHighBright(c.boldHighBright);
    VtReferenceScreen ref(c.rows, c.cols, c.boldHighBright);

    std::size_t fed = 0;
    std::size_t refFed = 0;
    std::size_t lastCheck = 0;
    while (fed < input.size()) {
        std::size_t n = std::min(c.writeSize, input.size() - fed);
        model.write(input.data() + fed, n);
        fed += n;
        std::size_t safe = fed - heldBack(input, fed);
        // The reference is fed only whole characters: libvterm itself garbles a split one.
        if (safe - lastCheck < 256 && fed < input.size())
            continue;
        ref.write(input.data() + refFed, safe - refFed);
        refFed = safe;
        lastCheck = safe;
        std::string mismatch = firstMismatch(model, ref);
        ASSERT_TRUE(mismatch.empty())
            << "after byte " << safe << ": " << mismatch
            << "\ncontext: " << testing::PrintToString(input.substr(safe > 300 ? safe - 300 : 0, 300));
    }
    ASSERT_EQ(model.scrollbackCount(), std::min<std::size_t>(ref.scrollback().size(), 10000u));
    std::size_t skip = ref.scrollback().size() - model.scrollbackCount();
    VtRow line;
    for (std::size_t i = 0; i < model.scrollbackCount(); ++i) {
        model.copyScrollbackLine(i, line);
        ASSERT_EQ(VtModel::textOf(line), QString::fromStdString(ref.scrollback()[skip + i]))
            << "scrollback line " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(WriteSizes, DifferentialTest,
    testing::Values(DiffCase { 3, true, 24, 80, false }, DiffCase { 7, true, 24, 80, false },
        DiffCase { 1000, true, 24, 80, false }, DiffCase { 4096, true, 24, 80, false },
        DiffCase { 65536, true, 24, 80, false }, DiffCase { 4096, false, 24, 80, false },
        DiffCase { 7, true, 8, 20, false }, DiffCase { 4096, true, 8, 20, true },
        DiffCase { 3, false, 8, 20, true }));

} // namespace
