#pragma once

#include <optional>

class QKeyEvent;

// The real state of the Caps Lock and Num Lock keys, read from the X server's keyboard
// extension. Where there is no X display (the offscreen platform, Wayland) both read as off.
namespace LockKeys {

struct State {
    bool caps = false;
    bool num = false;
    bool known = false; // false when no X display could be asked
};

// Asks the X server: a round trip, so not on the way of every key.
State read();

// What a key event of the X server already says: the modifier state that came with it. Nothing for
// the lock keys themselves, whose events carry the state from before they took effect (a lock is
// set on the press but cleared on the release), nor where the event has no X state.
std::optional<State> fromKeyEvent(const QKeyEvent &event);

} // namespace LockKeys
