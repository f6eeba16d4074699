#pragma once

// The real state of the Caps Lock and Num Lock keys, read from the X server's keyboard
// extension. Where there is no X display (the offscreen platform, Wayland) both read as off.
namespace LockKeys {

struct State {
    bool caps = false;
    bool num = false;
    bool known = false; // false when no X display could be asked
};

State read();

} // namespace LockKeys
