#pragma once

#include <QString>

class MediaPlayer;
class Terminal;

// What the session's handlers need of the terminal window while it is loaded.
class SessionWindow {
public:
    virtual ~SessionWindow() = default;
    virtual Terminal &terminal() = 0; // Vt1
    virtual MediaPlayer &soundPlayer() = 0; // MMControl1, sound effects
    virtual MediaPlayer &musicPlayer() = 0; // MMControl2, tunes
    virtual QString caption() const = 0;
    virtual void hideWindow() = 0;
};
