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
        KeyCase { "f21 does not exist", VtKey::Function, 0, 0, 21, "", nullptr },
        KeyCase { "keypad 0", VtKey::Keypad0, 0, 0, 0, "0", nullptr },
        KeyCase { "keypad 9", VtKey::Keypad9, 0, 0, 0, "9", nullptr },
        KeyCase { "keypad period", VtKey::KeypadPeriod, 0, 0, 0, ".", nullptr },
        KeyCase { "keypad minus", VtKey::KeypadMinus, 0, 0, 0, "-", nullptr },
        KeyCase { "keypad divide", VtKey::KeypadDivide, 0, 0, 0, "/", nullptr },
        KeyCase { "keypad 0 application", VtKey::Keypad0, 0, 0, 0, "\x1bOp", "\x1b=" },
        KeyCase { "keypad 5 application", VtKey::Keypad5, 0, 0, 0, "\x1bOu", "\x1b=" },
        KeyCase { "keypad 9 application", VtKey::Keypad9, 0, 0, 0, "\x1bOy", "\x1b=" },
        KeyCase { "keypad multiply application", VtKey::KeypadMultiply, 0, 0, 0, "\x1bOj", "\x1b=" },
        KeyCase { "keypad plus application", VtKey::KeypadPlus, 0, 0, 0, "\x1bOk", "\x1b=" },
        KeyCase { "keypad comma application", VtKey::KeypadComma, 0, 0, 0, "\x1bOl", "\x1b=" },
        KeyCase { "keypad minus application", VtKey::KeypadMinus, 0, 0, 0, "\x1bOm", "\x1b=" },
        KeyCase { "keypad period application", VtKey::KeypadPeriod, 0, 0, 0, "\x1bOn", "\x1b=" },
        KeyCase { "keypad divide application", VtKey::KeypadDivide, 0, 0, 0, "\x1bOo", "\x1b=" },
        KeyCase { "keypad back to numeric", VtKey::Keypad7, 0, 0, 0, "7", "\x1b=\x1b>" }));

// NUL cannot sit in the table above (ch 0 there means a named key).
TEST(VtKeysTest, CharacterZeroSendsNul)
{
    const struct {
        int mods;
        std::string want;
    } cases[] = {
        { 0, std::string(1, '\0') },
        { C, std::string(1, '\0') },
        { C | S, std::string(1, '\0') },
        { A, std::string("\x1b", 1) + '\0' },
    };
    for (const auto &c : cases) {
        VtModel m(5, 20);
        std::string out;
        m.setOutputHandler([&](const char *b, std::size_t n) { out.append(b, n); });
        m.keyChar(0, c.mods);
        EXPECT_EQ(out, c.want) << "mods " << c.mods;
    }
}

TEST(VtKeysTest, ApplicationKeypadOptionSwitchesTheKeypad)
{
    VtModel m(5, 20);
    std::string out;
    m.setOutputHandler([&](const char *b, std::size_t n) { out.append(b, n); });
    m.setApplicationKeypad(true);
    m.key(VtKey::Keypad1, 0);
    m.setApplicationKeypad(false);
    m.key(VtKey::Keypad1, 0);
    EXPECT_EQ(out, "\x1bOq1");
}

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
