#include "AudioDevice.h"

#include <algorithm>

#include <QFileInfo>
#include <QLoggingCategory>
#include <QMetaObject>

#include <SDL.h>
#include <SDL_mixer.h>
#include <alsa/asoundlib.h>

#include <cstdarg>
#include <cstdio>

#include "MidiSynth.h"
#include "base/FreedMemory.h"

Q_LOGGING_CATEGORY(lcAudio, "tessaly.media.device", QtWarningMsg)

namespace {

AudioDevice *g_device = nullptr;
// Read by the audio thread's callbacks; cleared before the device object goes away.
std::atomic<AudioDevice *> g_callbackTarget { nullptr };

// The volume as the player set it, and as the mixer applies it (0..MIX_MAX_VOLUME, mute taken
// in); the music's is read on the audio thread.
SoundVolume g_volume;
std::atomic<int> g_musicGain { MIX_MAX_VOLUME };
int g_effectsGain = MIX_MAX_VOLUME;

int mixerGain(int volume, bool muted)
{
    return muted ? 0 : (volume * MIX_MAX_VOLUME + SoundVolume::kMax / 2) / SoundVolume::kMax;
}

// Where Debian's General MIDI soundfont packages put theirs.
const char *const kSoundFonts[] = {
    "/usr/share/sounds/sf2/TimGM6mb.sf2",
    "/usr/share/sounds/sf2/default-GM.sf2",
    "/usr/share/sounds/sf2/FluidR3_GM.sf2",
    "/usr/share/sounds/sf3/default-GM.sf3",
};

QByteArray findSoundFont()
{
    for (const char *path : kSoundFonts) {
        const QFileInfo info(QString::fromLatin1(path));
        if (info.isFile() && info.isReadable())
            return QByteArray(path);
    }
    return {};
}

} // namespace

AudioDevice &AudioDevice::acquire()
{
    if (!g_device)
        g_device = new AudioDevice;
    ++g_device->m_users;
    return *g_device;
}

void AudioDevice::release()
{
    if (!g_device || --g_device->m_users > 0)
        return;
    delete g_device;
    g_device = nullptr;
}

AudioDevice::AudioDevice()
{
    m_idleTimer.setSingleShot(true);
    connect(&m_idleTimer, &QTimer::timeout, this, &AudioDevice::closeIfSilent);
}

AudioDevice::~AudioDevice() { close(); }

void AudioDevice::setVolume(const SoundVolume &volume)
{
    g_volume = volume.clamped();
    g_musicGain.store(mixerGain(g_volume.music, g_volume.muted));
    g_effectsGain = mixerGain(g_volume.effects, g_volume.muted);
    applyEffectsVolume();
}

SoundVolume AudioDevice::volume() { return g_volume; }

void AudioDevice::applyEffectsVolume()
{
    if (g_device && g_device->m_open)
        Mix_Volume(-1, g_effectsGain);
}

void AudioDevice::mixMusic(void *synth, std::uint8_t *stream, int bytes)
{
    MidiSynth::mix(synth, stream, bytes);
    const int gain = g_musicGain.load(std::memory_order_relaxed);
    if (gain >= MIX_MAX_VOLUME)
        return;
    // The synthesizer renders signed 16-bit samples straight into the stream.
    auto *samples = reinterpret_cast<std::int16_t *>(stream);
    for (int i = 0, n = bytes / 2; i < n; ++i)
        samples[i] = static_cast<std::int16_t>(samples[i] * gain / MIX_MAX_VOLUME);
}

void AudioDevice::setIdleCloseMs(int ms)
{
    m_idleCloseMs = std::max(0, ms);
    noteQuiet();
}

void AudioDevice::noteQuiet()
{
    if (m_open)
        m_idleTimer.start(m_idleCloseMs);
}

// A paused channel counts as playing, and a paused or ending tune still has its owner, so only
// an output that nobody can resume or hear is closed. Effects decoded for it go with it.
void AudioDevice::closeIfSilent()
{
    if (!m_open || Mix_Playing(-1) != 0 || m_musicOwner || (m_midi && m_midi->isActive()))
        return;
    qCDebug(lcAudio, "closing the silent output");
    close();
}

namespace {

// alsa-lib prints every failed lookup of its configuration to stderr, a screenful on a machine
// without a sound card; the status line already says that there is no audio output.
void alsaToLog(const char *file, int line, const char *function, int err, const char *fmt, ...)
{
    if (!lcAudio().isDebugEnabled())
        return;
    char text[512];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    qCDebug(lcAudio, "alsa %s:%d (%s) error %d: %s", file, line, function, err, text);
}

} // namespace

bool AudioDevice::ensureOpen()
{
    if (m_open)
        return true;
    // Without this SDL takes SIGINT and SIGTERM for itself and the client could no longer be stopped.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    snd_lib_error_set_handler(&alsaToLog);
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        qCDebug(lcAudio, "no audio subsystem: %s", SDL_GetError());
        return false;
    }
    // No changes allowed: the synthesizer renders straight into the mixer's format.
    if (Mix_OpenAudioDevice(MIX_DEFAULT_FREQUENCY, AUDIO_S16SYS, 2, 1024, nullptr, 0) != 0) {
        qCDebug(lcAudio, "no audio device: %s", Mix_GetError());
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }
    Mix_AllocateChannels(kChannels);
    Mix_Volume(-1, g_effectsGain);
    g_callbackTarget.store(this);
    Mix_ChannelFinished(&AudioDevice::onChannelFinished);
    m_open = true;
    noteQuiet(); // an "Open" that never plays must not keep the output open
    return true;
}

std::optional<int> AudioDevice::synthRateHz()
{
    int rateHz = 0;
    Uint16 format = 0;
    int channels = 0;
    if (Mix_QuerySpec(&rateHz, &format, &channels) == 0 || format != AUDIO_S16SYS || channels != 2)
        return std::nullopt;
    return rateHz;
}

MidiSynth *AudioDevice::midi()
{
    if (m_midi || !m_open)
        return m_midi;
    const std::optional<int> rateHz = synthRateHz();
    if (!rateHz)
        return nullptr;
    // The soundfont is most of the client's memory once loaded, so only a world that plays music
    // gets it: loaded in the background from its first tune on, which starts once it is there.
    const QByteArray soundFont = findSoundFont();
    MidiSynth::prepare(*rateHz, soundFont);
    MidiSynth *synth = MidiSynth::instance(*rateHz, soundFont);
    if (!synth)
        return nullptr;
    synth->setEndedCallback(&AudioDevice::onMusicFinished);
    // The mixer's music stream is ours from here on; its own music player is never used.
    Mix_HookMusic(&AudioDevice::mixMusic, synth);
    m_midi = synth;
    return m_midi;
}

void AudioDevice::close()
{
    if (!m_open)
        return;
    // The audio thread stops inside Mix_CloseAudio; only then may the callbacks lose their target.
    Mix_HaltChannel(-1);
    Mix_HookMusic(nullptr, nullptr);
    m_effects.clear();
    Mix_CloseAudio();
    g_callbackTarget.store(nullptr);
    // No audio thread runs now, so the synthesizer can be emptied from here for the next opening.
    if (m_midi)
        m_midi->quiesce();
    m_midi = nullptr;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    m_open = false;
    m_idleTimer.stop();
    emit outputClosed();
    // The mixer's buffers and the decoded samples the players let go of just now.
    returnFreedMemory();
}

namespace {

constexpr std::size_t kMaxDecodedEffects = 32;
constexpr std::size_t kMaxDecodedBytes = 64u << 20;

} // namespace

std::shared_ptr<Mix_Chunk> AudioDevice::decodedEffect(const QByteArray &key, double &seconds)
{
    for (auto it = m_effects.begin(); it != m_effects.end(); ++it) {
        if (it->key == key) {
            m_effects.splice(m_effects.begin(), m_effects, it);
            seconds = it->seconds;
            return it->chunk;
        }
    }
    return nullptr;
}

void AudioDevice::keepDecodedEffect(const QByteArray &key, std::shared_ptr<Mix_Chunk> chunk, double seconds)
{
    if (!m_open || !chunk || key.isEmpty())
        return;
    m_effects.push_front({ key, std::move(chunk), seconds });
    std::size_t bytes = 0;
    std::size_t count = 0;
    for (auto it = m_effects.begin(); it != m_effects.end();) {
        bytes += it->chunk->alen;
        if (++count > kMaxDecodedEffects || (count > 1 && bytes > kMaxDecodedBytes))
            it = m_effects.erase(it);
        else
            ++it;
    }
}

int AudioDevice::claimChannel()
{
    for (int i = 0; i < kChannels; ++i) {
        if (!m_channelTaken[i]) {
            m_channelTaken[i] = true;
            return i;
        }
    }
    return -1;
}

void AudioDevice::releaseChannel(int channel)
{
    if (channel >= 0 && channel < kChannels)
        m_channelTaken[channel] = false;
}

quint64 AudioDevice::nextChannelGeneration(int channel) { return ++m_channelGeneration[channel]; }

quint64 AudioDevice::nextMusicGeneration() { return ++m_musicGeneration; }

bool AudioDevice::waitChannel(int channel, quint64 generation, std::chrono::milliseconds timeout)
{
    std::unique_lock<std::mutex> lock(m_doneMutex);
    return m_doneChanged.wait_for(lock, timeout, [&] { return m_channelDone[channel] >= generation; });
}

bool AudioDevice::waitMusic(quint64 generation, std::chrono::milliseconds timeout)
{
    std::unique_lock<std::mutex> lock(m_doneMutex);
    return m_doneChanged.wait_for(lock, timeout, [&] { return m_musicDone >= generation; });
}

void AudioDevice::takeMusic(const QObject *player)
{
    const QObject *previous = m_musicOwner;
    m_musicOwner = player;
    if (previous && previous != player)
        emit musicTaken(previous);
}

void AudioDevice::dropMusic(const QObject *player)
{
    if (m_musicOwner == player) {
        m_musicOwner = nullptr;
        noteQuiet();
    }
}

// Audio thread (or inside a halt on the UI thread), with the mixer locked: no mixer calls here.
void AudioDevice::onChannelFinished(int channel)
{
    AudioDevice *device = g_callbackTarget.load();
    if (!device || channel < 0 || channel >= kChannels)
        return;
    const quint64 generation = device->m_channelGeneration[channel].load();
    {
        std::lock_guard<std::mutex> lock(device->m_doneMutex);
        device->m_channelDone[channel] = generation;
    }
    device->m_doneChanged.notify_all();
    QMetaObject::invokeMethod(
        device,
        [device, channel, generation] {
            emit device->channelFinished(channel, generation);
            device->noteQuiet();
        },
        Qt::QueuedConnection);
}

void AudioDevice::onMusicFinished(quint64 generation)
{
    AudioDevice *device = g_callbackTarget.load();
    if (!device)
        return;
    {
        std::lock_guard<std::mutex> lock(device->m_doneMutex);
        device->m_musicDone = std::max(device->m_musicDone, generation);
    }
    device->m_doneChanged.notify_all();
    QMetaObject::invokeMethod(
        device,
        [device, generation] {
            emit device->musicFinished(generation);
            device->noteQuiet();
        },
        Qt::QueuedConnection);
}
