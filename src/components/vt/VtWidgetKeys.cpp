#include "VtWidgetKeys.h"

namespace {

struct NamedKey {
    int qtKey;
    VtKey key;
};
constexpr NamedKey kNamedKeys[] = {
    { Qt::Key_Return, VtKey::Enter },
    { Qt::Key_Enter, VtKey::KeypadEnter },
    { Qt::Key_Tab, VtKey::Tab },
    { Qt::Key_Backspace, VtKey::Backspace },
    { Qt::Key_Escape, VtKey::Escape },
    { Qt::Key_Up, VtKey::Up },
    { Qt::Key_Down, VtKey::Down },
    { Qt::Key_Left, VtKey::Left },
    { Qt::Key_Right, VtKey::Right },
    { Qt::Key_Insert, VtKey::Insert },
    { Qt::Key_Delete, VtKey::Delete },
    { Qt::Key_Home, VtKey::Home },
    { Qt::Key_End, VtKey::End },
    { Qt::Key_PageUp, VtKey::PageUp },
    { Qt::Key_PageDown, VtKey::PageDown },
};

// Keys of the numeric keypad, told apart from the main keyboard's by Qt::KeypadModifier. With
// Num Lock off they arrive as the arrows and Home..Delete and are taken as those.
constexpr NamedKey kKeypadKeys[] = {
    { Qt::Key_0, VtKey::Keypad0 },
    { Qt::Key_1, VtKey::Keypad1 },
    { Qt::Key_2, VtKey::Keypad2 },
    { Qt::Key_3, VtKey::Keypad3 },
    { Qt::Key_4, VtKey::Keypad4 },
    { Qt::Key_5, VtKey::Keypad5 },
    { Qt::Key_6, VtKey::Keypad6 },
    { Qt::Key_7, VtKey::Keypad7 },
    { Qt::Key_8, VtKey::Keypad8 },
    { Qt::Key_9, VtKey::Keypad9 },
    { Qt::Key_Period, VtKey::KeypadPeriod },
    { Qt::Key_Plus, VtKey::KeypadPlus },
    { Qt::Key_Minus, VtKey::KeypadMinus },
    { Qt::Key_Asterisk, VtKey::KeypadMultiply },
    { Qt::Key_Slash, VtKey::KeypadDivide },
    { Qt::Key_Comma, VtKey::KeypadComma },
};

int vtMods(Qt::KeyboardModifiers m)
{
    return ((m & Qt::ShiftModifier) ? VtMod::Shift : 0) | ((m & Qt::AltModifier) ? VtMod::Alt : 0)
        | ((m & Qt::ControlModifier) ? VtMod::Ctrl : 0);
}

// The code a VT320 sends for Ctrl with this key, or -1. Ctrl+Space and Ctrl+2 give NUL, as
// Ctrl+3..7 give ESC..US and Ctrl+8 DEL on its keyboard.
int controlCode(int qtKey)
{
    if (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z)
        return qtKey - Qt::Key_A + 1;
    switch (qtKey) {
    case Qt::Key_Space:
    case Qt::Key_At:
    case Qt::Key_2:
        return 0x00;
    case Qt::Key_BracketLeft:
    case Qt::Key_3:
        return 0x1b;
    case Qt::Key_Backslash:
    case Qt::Key_4:
        return 0x1c;
    case Qt::Key_BracketRight:
    case Qt::Key_5:
        return 0x1d;
    case Qt::Key_AsciiCircum:
    case Qt::Key_6:
        return 0x1e;
    case Qt::Key_Underscore:
    case Qt::Key_Slash:
    case Qt::Key_7:
        return 0x1f;
    case Qt::Key_Question:
    case Qt::Key_8:
        return 0x7f;
    default:
        return -1;
    }
}

bool printable(const QString &text)
{
    if (text.isEmpty())
        return false;
    for (const QChar c : text) {
        if (c.unicode() < 0x20 || (c.unicode() >= 0x7f && c.unicode() < 0xa0))
            return false;
    }
    return true;
}

} // namespace

VtKeyAction translateVtKey(int qtKey, Qt::KeyboardModifiers modifiers, const QString &text)
{
    VtKeyAction a;
    const bool ctrl = modifiers & Qt::ControlModifier;
    const bool shift = modifiers & Qt::ShiftModifier;
    const bool alt = modifiers & Qt::AltModifier;
    if (ctrl && shift && !alt && (qtKey == Qt::Key_C || qtKey == Qt::Key_V)) {
        a.kind = qtKey == Qt::Key_C ? VtKeyAction::Kind::Copy : VtKeyAction::Kind::Paste;
        return a;
    }
    if (shift && !ctrl && !alt) {
        if (qtKey == Qt::Key_PageUp || qtKey == Qt::Key_PageDown) {
            a.kind = qtKey == Qt::Key_PageUp ? VtKeyAction::Kind::PageBack : VtKeyAction::Kind::PageForward;
            return a;
        }
        if (qtKey == Qt::Key_Insert) {
            a.kind = VtKeyAction::Kind::Paste;
            return a;
        }
    }
    a.mods = vtMods(modifiers);
    if (qtKey == Qt::Key_Backtab) {
        a.kind = VtKeyAction::Kind::Key;
        a.key = VtKey::Tab;
        a.mods |= VtMod::Shift;
        return a;
    }
    for (const auto &k : kNamedKeys) {
        if (k.qtKey == qtKey) {
            a.kind = VtKeyAction::Kind::Key;
            a.key = (k.key == VtKey::Enter && (modifiers & Qt::KeypadModifier)) ? VtKey::KeypadEnter : k.key;
            return a;
        }
    }
    if (modifiers & Qt::KeypadModifier) {
        for (const auto &k : kKeypadKeys) {
            if (k.qtKey == qtKey) {
                a.kind = VtKeyAction::Kind::Key;
                a.key = k.key;
                return a;
            }
        }
    }
    if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F20) {
        a.kind = VtKeyAction::Kind::Key;
        a.key = VtKey::Function;
        a.functionNumber = qtKey - Qt::Key_F1 + 1;
        return a;
    }
    if (ctrl) {
        const int code = controlCode(qtKey);
        if (code >= 0) {
            a.kind = VtKeyAction::Kind::Control;
            a.ch = static_cast<char32_t>(code);
            a.mods = alt ? VtMod::Alt : VtMod::None;
        }
        return a;
    }
    if (printable(text)) {
        a.kind = VtKeyAction::Kind::Text;
        a.text = text;
        a.mods = alt ? VtMod::Alt : VtMod::None;
    }
    return a;
}
