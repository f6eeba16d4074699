#pragma once

#include <QString>
#include <Qt>

#include "components/vt/VtModel.h"

// What one key press means to the terminal. Kept apart from the widget so the whole keyboard
// table can be checked without a window.
struct VtKeyAction {
    enum class Kind {
        Ignore,
        Text, // printable text, sent as typed (mods: Alt only)
        Control, // one C0 control or DEL from a Ctrl combination, in `ch`
        Key, // a key without a character, or of the keypad: `key`, `mods`, `functionNumber`
        Copy, // Ctrl+Shift+C
        Paste, // Ctrl+Shift+V, or Shift+Insert
        PageBack, // Shift+PageUp: show older lines
        PageForward, // Shift+PageDown
    };
    Kind kind = Kind::Ignore;
    QString text;
    char32_t ch = 0;
    VtKey key = VtKey::Enter;
    int mods = VtMod::None;
    int functionNumber = 0; // 1..20 for VtKey::Function
};

// `qtKey` and `modifiers` as in QKeyEvent; `text` is the event's text.
VtKeyAction translateVtKey(int qtKey, Qt::KeyboardModifiers modifiers, const QString &text);
