#include "MidiSynth.h"

#include <dlfcn.h>

#include <cstring>
#include <future>

#include <QLoggingCategory>

#include <fluidsynth.h>

Q_LOGGING_CATEGORY(lcSynth, "tessaly.media.synth", QtWarningMsg)

// The library's objects. The sequencer and its generation belong to the audio thread.
struct MidiSynthEngine {
    fluid_settings_t *settings = nullptr;
    fluid_synth_t *synth = nullptr;
    fluid_player_t *sequencer = nullptr;
    quint64 sequencerGeneration = 0;
};

// A start (generation non-zero) or a halt (generation 0).
struct MidiSynth::Request {
    QByteArray tune;
    quint64 generation = 0;
};

namespace {

MidiSynth *g_synth = nullptr;

// The library writes to stderr unless told otherwise; its messages belong with our diagnostics.
void logMessage(int level, const char *message, void *)
{
    if (level <= FLUID_WARN)
        qCWarning(lcSynth, "%s", message);
    else
        qCDebug(lcSynth, "%s", message);
}

void routeLibraryLog()
{
    for (int level : { FLUID_PANIC, FLUID_ERR, FLUID_WARN, FLUID_INFO, FLUID_DBG })
        fluid_set_log_function(level, &logMessage, nullptr);
}

// FluidSynth prepares the soundfont's samples in an OpenMP team as wide as the machine, whose
// threads busy-wait for work while the file is read: on 15 cores that cost some 200 ms of CPU time
// for a 60 ms load, which a single thread does in less time. The wait policy cannot be set from
// here (the OpenMP runtime reads its environment when it is loaded, before main), but the team
// size can, for this thread's regions. The runtime is the library's own dependency, so it is
// looked up rather than linked; a user's OMP_NUM_THREADS is left to rule.
class SingleThreadedSamplePreparation {
public:
    SingleThreadedSamplePreparation()
    {
        if (qEnvironmentVariableIsSet("OMP_NUM_THREADS"))
            return;
        m_set = reinterpret_cast<void (*)(int)>(dlsym(RTLD_DEFAULT, "omp_set_num_threads"));
        const auto get = reinterpret_cast<int (*)()>(dlsym(RTLD_DEFAULT, "omp_get_max_threads"));
        if (!m_set || !get) {
            m_set = nullptr;
            return;
        }
        m_previous = get();
        m_set(1);
    }
    ~SingleThreadedSamplePreparation()
    {
        if (m_set)
            m_set(m_previous);
    }
    SingleThreadedSamplePreparation(const SingleThreadedSamplePreparation &) = delete;
    SingleThreadedSamplePreparation &operator=(const SingleThreadedSamplePreparation &) = delete;

private:
    void (*m_set)(int) = nullptr;
    int m_previous = 1;
};

bool loadSoundFont(fluid_synth_t *synth, const QByteArray &path)
{
    const SingleThreadedSamplePreparation singleThreaded;
    return fluid_synth_sfload(synth, path.constData(), 1) != FLUID_FAILED;
}

// Cuts off what sounded, reverb included, and lets programs and controllers start afresh. The
// library only marks the voices and stops them when it next renders, and a reset before then loses
// the marks and lets the old notes ring on: a few samples are rendered and thrown away to carry
// the stop out, and the reset then clears what was rendered ahead and the effects' tails.
void silence(fluid_synth_t *synth)
{
    constexpr int kFlushFrames = 64;
    qint16 discarded[kFlushFrames * 2];
    fluid_synth_all_sounds_off(synth, -1);
    fluid_synth_write_s16(synth, kFlushFrames, discarded, 0, 2, discarded, 1, 2);
    fluid_synth_system_reset(synth);
}

void freeEngine(MidiSynthEngine *engine)
{
    if (engine->synth)
        delete_fluid_synth(engine->synth);
    if (engine->settings)
        delete_fluid_settings(engine->settings);
    delete engine;
}

MidiSynthEngine *makeEngine(int rateHz, const QByteArray &soundFontPath)
{
    routeLibraryLog();
    auto *engine = new MidiSynthEngine;
    engine->settings = new_fluid_settings();
    if (!engine->settings) {
        freeEngine(engine);
        return nullptr;
    }
    fluid_settings_setnum(engine->settings, "synth.sample-rate", rateHz);
    // As loud as the mixer's own MIDI player at full music volume made our tunes.
    fluid_settings_setnum(engine->settings, "synth.gain", 1.2);
    // The sequencer must advance with the rendered samples, not a clock of its own: the output
    // may run faster or slower than real time, and no further thread is wanted.
    fluid_settings_setstr(engine->settings, "player.timing-source", "sample");
    // Every sample is in memory from the start, so that rendering never reads the file.
    fluid_settings_setint(engine->settings, "synth.dynamic-sample-loading", 0);
    engine->synth = new_fluid_synth(engine->settings);
    if (!engine->synth || !loadSoundFont(engine->synth, soundFontPath)) {
        qCWarning(lcSynth, "soundfont %s does not load", soundFontPath.constData());
        freeEngine(engine);
        return nullptr;
    }
    return engine;
}

// An engine being made ahead of the first tune, on a thread of its own. The synthesizer takes it
// on the audio thread once it is there; one nobody took is freed at exit.
struct PreparedEngine {
    enum State { Loading, Loaded, Failed };
    std::future<void> loading;
    std::atomic<MidiSynthEngine *> engine { nullptr };
    std::atomic<int> state { Loading };
    std::atomic<bool> taken { false };
    int rateHz = 0;
    QByteArray soundFontPath;

    bool usableFor(int rate, const QByteArray &path) const
    {
        return loading.valid() && rate == rateHz && path == soundFontPath && state.load() != Failed;
    }
    ~PreparedEngine()
    {
        if (loading.valid())
            loading.wait();
        if (!taken.load())
            if (MidiSynthEngine *made = engine.load())
                freeEngine(made);
    }
};

PreparedEngine g_prepared;

} // namespace

void MidiSynth::prepare(int rateHz, const QByteArray &soundFontPath)
{
    if (g_synth || g_prepared.loading.valid() || soundFontPath.isEmpty())
        return;
    g_prepared.rateHz = rateHz;
    g_prepared.soundFontPath = soundFontPath;
    g_prepared.loading = std::async(std::launch::async, [rateHz, soundFontPath] {
        MidiSynthEngine *made = makeEngine(rateHz, soundFontPath);
        g_prepared.engine.store(made);
        g_prepared.state.store(made ? PreparedEngine::Loaded : PreparedEngine::Failed);
    });
}

MidiSynth *MidiSynth::instance(int rateHz, const QByteArray &soundFontPath)
{
    if (g_synth)
        return g_synth->m_rateHz == rateHz ? g_synth : nullptr;
    if (soundFontPath.isEmpty())
        return nullptr;
    // Kept for the life of the process: reopening the output later must not load the soundfont again.
    if (g_prepared.usableFor(rateHz, soundFontPath)) {
        // Tunes asked for meanwhile wait in the request slot and start once it is loaded.
        g_synth = new MidiSynth;
        g_synth->m_rateHz = rateHz;
        g_synth->m_adopting = true;
        return g_synth;
    }
    MidiSynthEngine *engine = makeEngine(rateHz, soundFontPath);
    if (!engine)
        return nullptr;
    g_synth = new MidiSynth;
    g_synth->m_engine.store(engine);
    g_synth->m_rateHz = rateHz;
    return g_synth;
}

MidiSynthEngine *MidiSynth::engine()
{
    MidiSynthEngine *engine = m_engine.load();
    if (engine || !m_adopting || g_prepared.state.load() != PreparedEngine::Loaded)
        return engine;
    engine = g_prepared.engine.load();
    g_prepared.taken.store(true);
    m_engine.store(engine);
    return engine;
}

bool MidiSynth::loadFailed() const
{
    return m_adopting && !m_engine.load() && g_prepared.state.load() == PreparedEngine::Failed;
}

void MidiSynth::start(const QByteArray &tune, quint64 generation)
{
    m_current = generation;
    m_paused.store(false);
    post(new Request { tune, generation });
}

void MidiSynth::halt()
{
    m_current = 0;
    m_paused.store(false);
    post(new Request {});
}

bool MidiSynth::isActive() const { return m_current != 0 && m_endedGeneration.load() != m_current; }

void MidiSynth::post(Request *request) { delete m_pending.exchange(request); }

void MidiSynth::mix(void *synth, std::uint8_t *stream, int bytes)
{
    auto *self = static_cast<MidiSynth *>(synth);
    MidiSynthEngine *engine = self->engine();
    if (!engine) {
        // Still loading, or it never will: then a tune asked for is over as soon as it began.
        if (self->loadFailed())
            self->endRequestUnplayed();
        std::memset(stream, 0, static_cast<size_t>(bytes));
        return;
    }
    self->takeRequest();
    const int frames = bytes / 4;
    // Nothing to render: no tune, no note still dying away, or held by a pause.
    if (self->m_paused.load()
        || (!engine->sequencer && fluid_synth_get_active_voice_count(engine->synth) == 0)) {
        std::memset(stream, 0, static_cast<size_t>(bytes));
        return;
    }
    fluid_synth_write_s16(engine->synth, frames, stream, 0, 2, stream, 1, 2);
    if (engine->sequencer && fluid_player_get_status(engine->sequencer) == FLUID_PLAYER_DONE) {
        const quint64 generation = engine->sequencerGeneration;
        self->dropSequencer();
        self->m_endedGeneration.store(generation);
        if (EndedCallback ended = self->m_ended.load())
            ended(generation);
    }
}

void MidiSynth::endUnplayed(quint64 generation)
{
    m_endedGeneration.store(generation);
    if (EndedCallback ended = m_ended.load())
        ended(generation);
}

void MidiSynth::endRequestUnplayed()
{
    Request *request = m_pending.exchange(nullptr);
    if (request && request->generation != 0)
        endUnplayed(request->generation);
    delete request;
}

void MidiSynth::takeRequest()
{
    Request *request = m_pending.exchange(nullptr);
    if (!request)
        return;
    MidiSynthEngine *engine = m_engine.load();
    dropSequencer();
    silence(engine->synth);
    if (request->generation != 0) {
        fluid_player_t *sequencer = new_fluid_player(engine->synth);
        if (sequencer
            && fluid_player_add_mem(sequencer, request->tune.constData(), size_t(request->tune.size()))
                == FLUID_OK
            && fluid_player_play(sequencer) == FLUID_OK) {
            engine->sequencer = sequencer;
            engine->sequencerGeneration = request->generation;
        } else {
            if (sequencer)
                delete_fluid_player(sequencer);
            // Nothing will sound: the tune is over as soon as it began.
            endUnplayed(request->generation);
        }
    }
    delete request;
}

void MidiSynth::dropSequencer()
{
    MidiSynthEngine *engine = m_engine.load();
    if (!engine || !engine->sequencer)
        return;
    fluid_player_stop(engine->sequencer);
    delete_fluid_player(engine->sequencer);
    engine->sequencer = nullptr;
    engine->sequencerGeneration = 0;
}

void MidiSynth::quiesce()
{
    delete m_pending.exchange(nullptr);
    dropSequencer();
    if (MidiSynthEngine *engine = m_engine.load())
        silence(engine->synth);
    // The next output numbers its generations from the start again.
    m_endedGeneration.store(0);
    m_current = 0;
    m_paused.store(false);
}
