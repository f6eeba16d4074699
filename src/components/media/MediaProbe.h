#pragma once

#include <optional>

#include <QByteArray>

// Checks of media file contents before they reach SDL_mixer, which trusts what it is given: a
// WAV loader that decodes everything into memory at the device's rate, and a MIDI loader that
// accepts any bytes and then plays silence. Pure functions, no audio.
namespace MediaProbe {

// Files above these sizes are refused unread.
constexpr qint64 kMaxMidiBytes = 4 * 1024 * 1024;
constexpr qint64 kMaxWaveBytes = 16 * 1024 * 1024;
// Bound on what a WAV decodes to at the output format (about three minutes of 44.1 kHz stereo).
constexpr qint64 kMaxDecodedWaveBytes = 32 * 1024 * 1024;

// The output format the audio device is opened with.
constexpr int kOutputRateHz = 44100;
constexpr int kOutputBytesPerFrame = 4; // stereo, signed 16-bit

struct WaveInfo {
    double durationSeconds = 0;
    qint64 decodedBytes = 0; // estimated size after conversion to the output format
};

// A complete RIFF/WAVE file with a format SDL decodes, non-empty sample data that is all there,
// and a decoded size within kMaxDecodedWaveBytes; otherwise nothing.
std::optional<WaveInfo> probeWave(const QByteArray &data);

// A well-formed Standard MIDI File (optionally wrapped as RIFF RMID) with every announced track
// present and every event complete: its playing time in seconds; otherwise nothing.
std::optional<double> midiDurationSeconds(const QByteArray &data);

} // namespace MediaProbe
