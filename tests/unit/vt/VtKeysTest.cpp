#include <string>

#include <gtest/gtest.h>

#include "components/vt/VtModel.h"

namespace {

struct KeyCase {
    const char *name;
    VtKey key; // ignored when ch is set
    char32_t ch;
    int mods;
    int function;
    const char *want;
    const char *setup; // host bytes first (modes)
};

void PrintTo(const KeyCase &c, std::ostream *os) { *os << c.name; }

class KeyTest : public testing::TestWithParam<KeyCase> { };

TEST_P(KeyTest, KeySendsVt320Bytes)
{
    const auto &c = GetParam();
    VtModel m(5, 20);
    std::string out;
    m.setOutputHandler([&](const char *b, std::size_t n) { out.append(b, n); });
    if (c.setup)
        m.write(c.setup, std::char_traits<char>::length(c.setup));
    if (c.ch)
        m.keyChar(c.ch, c.mods);
    else
        m.key(c.key, c.mods, c.function);
    EXPECT_EQ(out, std::string(c.want));
}

constexpr int S = VtMod::Shift, A = VtMod::Alt, C = VtMod::Ctrl;

INSTANTIATE_TEST_SUITE_P(Keys, KeyTest,
    testing::Values(KeyCase { "letter", VtKey::Enter, U'a', 0, 0, "a", nullptr },
        KeyCase { "shifted letter", VtKey::Enter, U'A', S, 0, "A", nullptr },
        KeyCase { "utf8", VtKey::Enter, U'\u00e9', 0, 0, "\xc3\xa9", nullptr },
        KeyCase { "ctrl c", VtKey::Enter, U'c', C, 0, "\x03", nullptr },
        KeyCase { "alt x", VtKey::Enter, U'x', A, 0, "\x1bx", nullptr },
        KeyCase { "enter", VtKey::Enter, 0, 0, 0, "\r", nullptr },
        KeyCase { "enter in newline mode", VtKey::Enter, 0, 0, 0, "\r\n", "\x1b[20h" },
        KeyCase { "backspace", VtKey::Backspace, 0, 0, 0, "\x7f", nullptr },
        KeyCase { "tab", VtKey::Tab, 0, 0, 0, "\t", nullptr },
        KeyCase { "escape", VtKey::Escape, 0, 0, 0, "\x1b", nullptr },
        KeyCase { "up", VtKey::Up, 0, 0, 0, "\x1b[A", nullptr },
        KeyCase { "left application", VtKey::Left, 0, 0, 0, "\x1bOD", "\x1b[?1h" },
        KeyCase { "ctrl right", VtKey::Right, 0, C, 0, "\x1b[1;5C", nullptr },
        KeyCase { "home", VtKey::Home, 0, 0, 0, "\x1b[H", nullptr },
        KeyCase { "end", VtKey::End, 0, 0, 0, "\x1b[F", nullptr },
        KeyCase { "insert", VtKey::Insert, 0, 0, 0, "\x1b[2~", nullptr },
        KeyCase { "delete", VtKey::Delete, 0, 0, 0, "\x1b[3~", nullptr },
        KeyCase { "page up", VtKey::PageUp, 0, 0, 0, "\x1b[5~", nullptr },
        KeyCase { "page down", VtKey::PageDown, 0, 0, 0, "\x1b[6~", nullptr },
        KeyCase { "keypad enter", VtKey::KeypadEnter, 0, 0, 0, "\r", nullptr },
        KeyCase { "keypad enter application", VtKey::KeypadEnter, 0, 0, 0, "\x1bOM", "\x1b=" },
        KeyCase { "f1", VtKey::Function, 0, 0, 1, "\x1bOP", nullptr },
        KeyCase { "f5", VtKey::Function, 0, 0, 5, "\x1b[15~", nullptr },
        KeyCase { "f12", VtKey::Function, 0, 0, 12, "\x1b[24~", nullptr },
        KeyCase { "f13", VtKey::Function, 0, 0, 13, "\x1b[25~", nullptr },
        KeyCase { "f15 help", VtKey::Function, 0, 0, 15, "\x1b[28~", nullptr },
        KeyCase { "f20", VtKey::Function, 0, 0, 20, "\x1b[34~", nullptr },
        KeyCase { "shift f20", VtKey::Function, 0, S, 20, "\x1b[34;2~", nullptr },
        KeyCase { "f21 does not exist", VtKey::Function, 0, 0, 21, "", nullptr }));

TEST(VtKeysTest, KeysReachHandlerEvenWhileHostRepliesAreFiltered)
{
    VtModel m(5, 20);
    std::string out;
    m.setOutputHandler([&](const char *b, std::size_t n) {
        out.append(b, n);
        // A handler that writes back must not lose or reorder anything.
        if (out == "x")
            m.write("\x1b[c", 3);
    });
    m.keyChar(U'x', 0);
    EXPECT_EQ(out, "x\x1b[?1;2c");
}

} // namespace
