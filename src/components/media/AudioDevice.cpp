#include "AudioDevice.h"

#include <QFileInfo>
#include <QLoggingCategory>
#include <QMetaObject>

#include <SDL.h>
#include <SDL_mixer.h>

#include "SdlMediaPlayer.h"

Q_LOGGING_CATEGORY(lcAudio, "tessaly.media.device", QtWarningMsg)

namespace {

AudioDevice *g_device = nullptr;
// Read by the audio thread's callbacks; cleared before the device object goes away.
std::atomic<AudioDevice *> g_callbackTarget { nullptr };

// FluidSynth ignores SDL_SOUNDFONTS here; these are where Debian's soundfont packages put theirs.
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

AudioDevice::~AudioDevice() { close(); }

bool AudioDevice::ensureOpen()
{
    if (m_open)
        return true;
    // Without this SDL takes SIGINT and SIGTERM for itself and the client could no longer be stopped.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        qCDebug(lcAudio, "no audio subsystem: %s", SDL_GetError());
        return false;
    }
    const bool midiBuiltIn = (Mix_Init(MIX_INIT_MID) & MIX_INIT_MID) != 0;
    // Must precede opening: a soundfont set afterwards is taken silently and plays nothing.
    const QByteArray soundFont = findSoundFont();
    m_midi = midiBuiltIn && !soundFont.isEmpty() && Mix_SetSoundFonts(soundFont.constData()) != 0;
    if (Mix_OpenAudioDevice(MIX_DEFAULT_FREQUENCY, AUDIO_S16SYS, 2, 1024, nullptr, 0) != 0) {
        qCDebug(lcAudio, "no audio device: %s", Mix_GetError());
        Mix_Quit();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        m_midi = false;
        return false;
    }
    Mix_AllocateChannels(kChannels);
    g_callbackTarget.store(this);
    Mix_ChannelFinished(&AudioDevice::onChannelFinished);
    Mix_HookMusicFinished(&AudioDevice::onMusicFinished);
    m_open = true;
    return true;
}

void AudioDevice::close()
{
    if (!m_open)
        return;
    // The audio thread stops inside Mix_CloseAudio; only then may the callbacks lose their target.
    Mix_HaltChannel(-1);
    Mix_HaltMusic();
    Mix_CloseAudio();
    g_callbackTarget.store(nullptr);
    Mix_Quit();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    m_open = false;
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

void AudioDevice::takeMusic(SdlMediaPlayer *player)
{
    SdlMediaPlayer *previous = m_musicOwner;
    m_musicOwner = player;
    if (previous && previous != player)
        previous->musicTaken();
}

void AudioDevice::dropMusic(SdlMediaPlayer *player)
{
    if (m_musicOwner == player)
        m_musicOwner = nullptr;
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
        device, [device, channel, generation] { emit device->channelFinished(channel, generation); },
        Qt::QueuedConnection);
}

void AudioDevice::onMusicFinished()
{
    AudioDevice *device = g_callbackTarget.load();
    if (!device)
        return;
    const quint64 generation = device->m_musicGeneration.load();
    {
        std::lock_guard<std::mutex> lock(device->m_doneMutex);
        device->m_musicDone = generation;
    }
    device->m_doneChanged.notify_all();
    QMetaObject::invokeMethod(
        device, [device, generation] { emit device->musicFinished(generation); }, Qt::QueuedConnection);
}
