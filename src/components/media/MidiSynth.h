#pragma once

#include <atomic>
#include <cstdint>

#include <QByteArray>
#include <QString>

struct MidiSynthEngine;

// The process's one MIDI synthesizer: its General MIDI soundfont is loaded once, and each tune is
// only a new sequencer over the same synthesizer, so that changing tunes costs next to nothing.
// Its output is the mixer's music stream: mix() is the mixer's music hook.
//
// Threads: start(), halt(), pause() and resume() are called on the UI thread and never wait for
// the audio thread; each only publishes the wanted state, which the audio thread takes up at its
// next buffer. Everything the sequencer touches inside the synthesizer lives on the audio thread,
// which creates and frees the per-tune sequencers itself: the synthesizer's list of sequencer
// timers is not safe to change while it renders.
class MidiSynth {
public:
    // Runs on the audio thread when a tune has played to its end; it may only post onwards.
    using EndedCallback = void (*)(quint64 generation);

    // The synthesizer for output at `rateHz` (stereo, signed 16-bit), created with the soundfont at
    // `soundFontPath` on the first call, or at once from a load prepare() started. Null when it
    // cannot be made or the soundfont does not load (a later call tries again), or when it exists
    // already for another rate.
    static MidiSynth *instance(int rateHz, const QByteArray &soundFontPath);
    // Starts loading the soundfont for `rateHz` on a thread of its own, so that no tune holds up
    // the window for as long as that takes. instance() then returns at once a synthesizer that
    // takes up the loaded soundfont when it is there; a tune asked for before then starts then
    // (a load that fails ends it at once, silent). Does nothing when the synthesizer exists or
    // is on its way.
    static void prepare(int rateHz, const QByteArray &soundFontPath);

    // Set before the hook is installed; null for none.
    void setEndedCallback(EndedCallback callback) { m_ended.store(callback); }

    // Starts `tune` (Standard MIDI File bytes, already checked) from its beginning, cutting off
    // whatever sounded. `generation` is non-zero and names this start in the ended callback.
    void start(const QByteArray &tune, quint64 generation);
    // Silences the tune at once and forgets it.
    void halt();
    // Holds the output where it is, and lets it go on.
    void pause() { m_paused.store(true); }
    void resume() { m_paused.store(false); }

    // A tune has been started and has neither ended nor been halted (paused counts).
    bool isActive() const;
    // Active and not paused.
    bool isSounding() const { return isActive() && !m_paused.load(); }

    // The mixer's music hook (audio thread): writes `bytes` of output into `stream`.
    static void mix(void *synth, std::uint8_t *stream, int bytes);

    // Drops the sequencer and forgets every generation, for when no audio thread runs (the
    // output is closed): the next output numbers its generations afresh.
    void quiesce();

private:
    struct Request;

    MidiSynth() = default;
    void post(Request *request);
    void takeRequest();
    void dropSequencer();

    // The engine, once made. Made in the background (prepare()), the audio thread takes it up.
    MidiSynthEngine *engine();
    bool loadFailed() const;
    void endUnplayed(quint64 generation);
    void endRequestUnplayed();
    std::atomic<MidiSynthEngine *> m_engine { nullptr };
    bool m_adopting = false; // the engine comes from prepare()
    int m_rateHz = 0;

    // Handed from the UI thread to the audio thread: the newest request wins, and one the audio
    // thread has not taken yet is freed by the UI thread when a newer one replaces it.
    std::atomic<Request *> m_pending { nullptr };
    std::atomic<bool> m_paused { false };
    std::atomic<EndedCallback> m_ended { nullptr };
    // The last generation that played to its end, written by the audio thread.
    std::atomic<quint64> m_endedGeneration { 0 };
    // UI thread: the generation last started, 0 after a halt.
    quint64 m_current = 0;
};
