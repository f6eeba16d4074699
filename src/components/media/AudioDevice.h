#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <optional>

#include <QObject>
#include <QString>
#include <QTimer>

#include "components/media/SoundVolume.h"

class MidiSynth;
struct Mix_Chunk;

// The process's one SDL_mixer output, shared by every player and opened on the first "Open" or
// play. Players hold a reference; the output closes when the last player goes away, and also once
// it has been silent for idleCloseMs(): an open output runs its audio thread many times a second
// even in silence. Lives on the UI thread; the mixer's completion callbacks come on the audio
// thread and only post back here.
class AudioDevice : public QObject {
    Q_OBJECT
public:
    static constexpr int kChannels = 32;

    // The shared device, created on first use. Each acquire() is paired with one release().
    static AudioDevice &acquire();
    static void release();

    // The volume of every player of the process, kept while no output is open and applied to
    // each output opened.
    static void setVolume(const SoundVolume &volume);
    static SoundVolume volume();

    // Opens the output when it is not open yet; false when there is no audio device.
    bool ensureOpen();
    bool isOpen() const { return m_open; }
    // How long the output stays open after its last sound (nothing playing, paused or owning the
    // music stream), in ms; 0 closes it at the next turn of the event loop.
    static constexpr int kIdleCloseMs = 5000;
    int idleCloseMs() const { return m_idleCloseMs; }
    void setIdleCloseMs(int ms);
    // The synthesizer for tunes, made ready on the open output the first time it is asked for
    // (that starts loading the General MIDI soundfont, once for the process, in the background).
    // Null when the output is not open, no soundfont is found or it does not load.
    MidiSynth *midi();

    // A mixer channel for one player's effects, or -1 when all are taken.
    int claimChannel();
    void releaseChannel(int channel);

    // Completions are told apart by generation: each start or halt of a stream takes a new
    // one, and a completion carries the generation current when it happened.
    quint64 nextChannelGeneration(int channel);
    quint64 nextMusicGeneration();
    // Blocks until the stream of that generation has ended, or the timeout has passed.
    bool waitChannel(int channel, quint64 generation, std::chrono::milliseconds timeout);
    bool waitMusic(quint64 generation, std::chrono::milliseconds timeout);

    // Effects decoded for the open output, so that one a world repeats is read and decoded once.
    // A file is known by a key its player makes; the output's closing forgets them all. Bounded
    // in count and in decoded bytes, the least recently used going first.
    // The decoded effect and its length in seconds, or null.
    std::shared_ptr<Mix_Chunk> decodedEffect(const QByteArray &key, double &seconds);
    void keepDecodedEffect(const QByteArray &key, std::shared_ptr<Mix_Chunk> chunk, double seconds);

    // The music stream is one for the process; the player that starts it takes it from the last.
    void takeMusic(const QObject *player);
    void dropMusic(const QObject *player);
    const QObject *musicOwner() const { return m_musicOwner; }

signals:
    void channelFinished(int channel, quint64 generation);
    void musicFinished(quint64 generation);
    // Another player took the music stream from `previous`, at once, before that player starts.
    void musicTaken(const QObject *previous);
    // The output has closed (in silence, or with its last player): decoded effects are let go.
    void outputClosed();

private:
    AudioDevice();
    ~AudioDevice() override;
    void close();
    // A stream ended or was let go: the idle close is counted from here.
    void noteQuiet();
    void closeIfSilent();
    // The open output's rate when the synthesizer can render straight into it (stereo, signed
    // 16-bit), else nothing.
    static std::optional<int> synthRateHz();
    static void onChannelFinished(int channel);
    static void onMusicFinished(quint64 generation);
    // The mixer's music hook: the synthesizer's output at the music volume.
    static void mixMusic(void *synth, std::uint8_t *stream, int bytes);
    static void applyEffectsVolume();

    struct DecodedEffect {
        QByteArray key;
        std::shared_ptr<Mix_Chunk> chunk;
        double seconds;
    };
    std::list<DecodedEffect> m_effects; // most recently used first

    int m_users = 0;
    bool m_open = false;
    int m_idleCloseMs = kIdleCloseMs;
    QTimer m_idleTimer;
    MidiSynth *m_midi = nullptr; // hooked into the mixer while the output is open
    std::array<bool, kChannels> m_channelTaken {};
    const QObject *m_musicOwner = nullptr;

    std::array<std::atomic<quint64>, kChannels> m_channelGeneration {};
    std::atomic<quint64> m_musicGeneration { 0 };
    std::mutex m_doneMutex;
    std::condition_variable m_doneChanged;
    std::array<quint64, kChannels> m_channelDone {};
    quint64 m_musicDone = 0;
};
