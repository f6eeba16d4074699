#pragma once

#include <QString>

class MediaPlayer;
class StatusBar;

// Music and sound-effect requests of the server's markup. Both write player errors to `status`
// and nowhere else. A name holding "\", "/" or ":" could reach outside the sounds folder, so
// such a request returns at once without touching its player.

// Stops the current tune (its path is kept in the player's tag) and, unless `name` is "OFF", opens
// and starts startDirectory + "/sounds/" + name + ".mid" on `MMControl2`.
void PlayMusic(
    MediaPlayer &MMControl2, const QString &name, const QString &startDirectory, StatusBar &status);

// Cuts off the effect still playing and plays startDirectory + "/sounds/" + name + ".wav" on
// `MMControl1`, with "Sound" when `flag` is true, else "Play". The player is closed after an error.
void PlaySoundEffect(MediaPlayer &MMControl1, const QString &name, bool flag, const QString &startDirectory,
    StatusBar &status);
