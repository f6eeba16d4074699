#include "SdlMediaPlayer.h"

#include <algorithm>
#include <chrono>

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <QThread>

#include <SDL.h>
#include <SDL_mixer.h>

#include "AudioDevice.h"
#include "MediaProbe.h"
#include "MidiSynth.h"

namespace {

struct ChunkFree {
    void operator()(Mix_Chunk *chunk) const { Mix_FreeChunk(chunk); }
};

bool is(const QString &text, const char *word)
{
    return text.compare(QLatin1String(word), Qt::CaseInsensitive) == 0;
}

// Slack beyond the media's own length before a waiting command gives up on hearing its end, and
// the longest it holds the caller at all: a tune can announce hours of silence.
constexpr std::chrono::milliseconds kWaitSlack { 2000 };
constexpr std::chrono::milliseconds kLongestWait { 60000 };

} // namespace

struct SdlMediaPlayer::Media {
    bool isTune = false;
    double durationSeconds = 0;
    // A tune is kept as its checked bytes: each start hands them to the synthesizer afresh.
    QByteArray bytes;
    std::shared_ptr<Mix_Chunk> chunk; // shared with the output's decoded effects
    QByteArray effectKey; // the file as the decoded effects know it
};

namespace {

// A file is taken for unchanged while its path, size and time of change are.
QByteArray effectKey(const QFileInfo &info)
{
    return info.absoluteFilePath().toUtf8() + '\n' + QByteArray::number(info.size()) + '\n'
        + QByteArray::number(info.lastModified().toMSecsSinceEpoch());
}

} // namespace

SdlMediaPlayer::SdlMediaPlayer(QObject *parent)
    : MediaPlayer(parent)
    , m_device(AudioDevice::acquire())
{
    connect(&m_device, &AudioDevice::channelFinished, this, &SdlMediaPlayer::onChannelFinished);
    connect(&m_device, &AudioDevice::musicFinished, this, &SdlMediaPlayer::onMusicFinished);
    // An effect opened and played holds its decoded samples (often as large as the file or
    // larger) only while the output is open; a later play without a new "Open" reads the file
    // again, as an "Open" would.
    connect(&m_device, &AudioDevice::outputClosed, this, [this] {
        if (m_media && !m_media->isTune)
            m_media->chunk.reset();
    });
    connect(&m_device, &AudioDevice::musicTaken, this, [this](const QObject *previous) {
        if (previous == this)
            onMusicTaken();
    });
}

SdlMediaPlayer::~SdlMediaPlayer()
{
    close();
    m_device.releaseChannel(m_channel);
    disconnect(&m_device, nullptr, this, nullptr);
    AudioDevice::release();
}

void SdlMediaPlayer::setCommand(const QString &command)
{
    const bool notify = m_notify;
    const bool wait = m_wait;
    m_notify = false;
    m_wait = false;
    m_error = run(command, notify, wait);
    const bool endsLater = is(command, "Play") || is(command, "Sound");
    if (m_error == NoError && notify && !endsLater)
        QMetaObject::invokeMethod(
            this, [this, command] { emit done(command); }, Qt::QueuedConnection);
}

qint16 SdlMediaPlayer::run(const QString &command, bool notify, bool wait)
{
    if (is(command, "Open"))
        return open();
    if (is(command, "Close")) {
        close();
        return NoError;
    }
    if (m_state == State::Closed && !is(command, "Sound"))
        return is(command, "Play") || is(command, "Stop") || is(command, "Prev")
            ? notOpenError()
            : static_cast<qint16>(UnknownCommand);
    if (is(command, "Play"))
        return play(QStringLiteral("Play"), notify, wait, false);
    if (is(command, "Sound")) {
        const bool tune = m_state == State::Closed ? is(m_deviceType, "Sequencer") : m_media->isTune;
        if (tune)
            return UnknownCommand;
        if (m_state == State::Closed)
            return notOpenError();
        return play(QStringLiteral("Sound"), notify, false, true);
    }
    if (is(command, "Stop"))
        return stop();
    if (is(command, "Prev"))
        return rewind();
    return UnknownCommand;
}

qint16 SdlMediaPlayer::notOpenError() const
{
    return m_openError != NoError ? m_openError : static_cast<qint16>(InvalidState);
}

qint16 SdlMediaPlayer::open()
{
    close();
    const bool tune = is(m_deviceType, "Sequencer");
    auto media = std::make_unique<Media>();
    m_openError = !tune && !is(m_deviceType, "WaveAudio") ? static_cast<qint16>(UnknownCommand)
                                                          : readMedia(tune, *media);
    if (m_openError == NoError)
        m_openError = loadMedia(*media);
    if (m_openError == NoError) {
        m_media = std::move(media);
        m_state = State::Stopped;
    }
    return m_openError;
}

// Reads and checks the whole file before any of it reaches the mixer.
qint16 SdlMediaPlayer::readMedia(bool tune, Media &media) const
{
    const QFileInfo info(m_fileName);
    if (m_fileName.isEmpty() || !info.exists())
        return FileNotFound;
    const qint64 bound = tune ? MediaProbe::kMaxMidiBytes : MediaProbe::kMaxWaveBytes;
    if (!info.isFile() || info.size() > bound)
        return InvalidMedia;
    media.isTune = tune;
    if (!tune) {
        // An effect a world repeats is read, checked and decoded once: that was most of the time
        // an effect held the window.
        media.effectKey = effectKey(info);
        media.chunk = m_device.decodedEffect(media.effectKey, media.durationSeconds);
        if (media.chunk)
            return NoError;
    }
    QFile file(m_fileName);
    if (!file.open(QIODevice::ReadOnly))
        return InvalidMedia;
    media.bytes = file.read(bound + 1);
    if (media.bytes.size() > bound)
        return InvalidMedia; // grew since it was measured
    if (tune) {
        const auto seconds = MediaProbe::midiDurationSeconds(media.bytes);
        media.durationSeconds = seconds.value_or(0);
        return seconds ? NoError : InvalidMedia;
    }
    const auto wave = MediaProbe::probeWave(media.bytes);
    media.durationSeconds = wave ? wave->durationSeconds : 0;
    return wave ? NoError : InvalidMedia;
}

qint16 SdlMediaPlayer::loadMedia(Media &media)
{
    if (!m_device.ensureOpen() || (media.isTune && !m_device.midi()))
        return NoAudioDevice;
    if (media.isTune)
        return NoError; // nothing to decode: the synthesizer reads the bytes as it plays them
    if (m_channel < 0 && (m_channel = m_device.claimChannel()) < 0)
        return NoAudioDevice;
    // Decoding converts the samples to the output's rate and format; an unchanged file is decoded
    // once while the output stays open (readMedia() found it then).
    if (!media.chunk) {
        SDL_RWops *source = SDL_RWFromConstMem(media.bytes.constData(), static_cast<int>(media.bytes.size()));
        media.chunk.reset(Mix_LoadWAV_RW(source, 1), ChunkFree());
        if (media.chunk)
            m_device.keepDecodedEffect(media.effectKey, media.chunk, media.durationSeconds);
    }
    media.bytes.clear(); // decoded now; the file's bytes are not needed any more
    return media.chunk ? NoError : InvalidMedia;
}

qint16 SdlMediaPlayer::play(const QString &command, bool notify, bool wait, bool fromStart)
{
    // The stream may have ended with its completion still on its way: start it afresh.
    if (m_state == State::Playing && !isPlaying())
        m_state = State::Stopped;
    if (fromStart && m_state != State::Stopped) {
        haltStream();
        m_state = State::Stopped;
    }
    if (m_state == State::Paused && m_media->isTune && m_device.musicOwner() != this)
        m_state = State::Stopped;
    if (m_state == State::Paused) {
        if (m_media->isTune)
            m_device.midi()->resume();
        else
            Mix_Resume(m_channel);
    } else if (m_state == State::Stopped) {
        const qint16 error = startStream();
        if (error != NoError)
            return error;
    }
    m_state = State::Playing;
    m_playNotify = notify;
    m_playCommand = command;
    if (wait)
        waitForEnd();
    return NoError;
}

qint16 SdlMediaPlayer::stop()
{
    if (m_state == State::Playing) {
        if (!m_media->isTune && m_device.isOpen())
            Mix_Pause(m_channel);
        else if (m_device.musicOwner() == this)
            m_device.midi()->pause();
        m_state = State::Paused;
    }
    return NoError;
}

// Going back to the start is a halt and, while playing, a new start of the tune or effect.
qint16 SdlMediaPlayer::rewind()
{
    const bool wasPlaying = m_state == State::Playing;
    haltStream();
    m_state = State::Stopped;
    if (!wasPlaying)
        return NoError;
    const qint16 error = startStream();
    if (error == NoError)
        m_state = State::Playing;
    return error;
}

void SdlMediaPlayer::close()
{
    if (m_state != State::Closed)
        haltStream();
    m_media.reset();
    m_state = State::Closed;
    m_openError = NoError;
    m_playNotify = false;
}

// Each halt takes a generation of its own first, so the completion it causes matches no play.
qint16 SdlMediaPlayer::startStream()
{
    haltStream();
    // The output closes while it is silent; what was loaded on it plays on the reopened one.
    if (!m_device.ensureOpen() || (m_media->isTune && !m_device.midi()))
        return NoAudioDevice;
    if (m_media->isTune) {
        m_device.takeMusic(this);
        m_playGeneration = m_device.nextMusicGeneration();
        // Also ends a pause left by another player's tune, which would hold this one too.
        m_device.midi()->start(m_media->bytes, m_playGeneration);
    } else {
        if (!m_media->chunk) {
            const qint16 error = reloadEffect();
            if (error != NoError)
                return error;
        }
        m_playGeneration = m_device.nextChannelGeneration(m_channel);
        if (Mix_PlayChannel(m_channel, m_media->chunk.get(), 0) < 0) {
            m_playGeneration = 0;
            return NoAudioDevice;
        }
    }
    return NoError;
}

// The effect's samples were let go with the output that played them.
qint16 SdlMediaPlayer::reloadEffect()
{
    qint16 error = readMedia(false, *m_media);
    if (error == NoError)
        error = loadMedia(*m_media);
    return error;
}

void SdlMediaPlayer::haltStream()
{
    m_playGeneration = 0;
    if (!m_media)
        return;
    if (!m_media->isTune) {
        m_device.nextChannelGeneration(m_channel);
        // The mixer has no channels while its output is closed, and nothing plays on them.
        if (m_device.isOpen())
            Mix_HaltChannel(m_channel);
    } else if (m_device.musicOwner() == this) {
        m_device.nextMusicGeneration();
        m_device.midi()->halt();
        m_device.dropMusic(this);
    }
}

// Asks the mixer rather than the player's own state: a stream can end before its completion is heard.
bool SdlMediaPlayer::isPlaying() const
{
    if (!m_media)
        return false;
    if (m_media->isTune)
        return m_device.musicOwner() == this && m_device.midi()->isSounding();
    return m_device.isOpen() && Mix_Playing(m_channel) && !Mix_Paused(m_channel);
}

void SdlMediaPlayer::waitForEnd()
{
    using namespace std::chrono;
    const double mediaMs = std::min(m_media->durationSeconds * 1000, double(kLongestWait.count()));
    const auto length = std::min(milliseconds(static_cast<qint64>(mediaMs)) + kWaitSlack, kLongestWait);
    const auto deadline = steady_clock::now() + length;
    const quint64 generation = m_playGeneration;
    const auto stillPlaying = [this] {
        return m_media->isTune ? m_device.musicOwner() == this && m_device.midi()->isActive()
                               : m_device.isOpen() && Mix_Playing(m_channel) != 0;
    };
    if (m_media->isTune)
        m_device.waitMusic(generation, length);
    else
        m_device.waitChannel(m_channel, generation, length);
    // A completion of the stream before this one can land a moment after the new start took its
    // generation; what the mixer says now is the truth, checked until the deadline.
    while (stillPlaying() && steady_clock::now() < deadline)
        QThread::msleep(5);
    if (!stillPlaying())
        finishPlay();
}

void SdlMediaPlayer::onChannelFinished(int channel, quint64 generation)
{
    if (m_media && !m_media->isTune && channel == m_channel && generation == m_playGeneration
        && generation != 0 && (!m_device.isOpen() || !Mix_Playing(m_channel)))
        finishPlay();
}

void SdlMediaPlayer::onMusicFinished(quint64 generation)
{
    if (m_media && m_media->isTune && generation == m_playGeneration && generation != 0
        && m_device.musicOwner() == this && !m_device.midi()->isActive())
        finishPlay();
}

void SdlMediaPlayer::finishPlay()
{
    m_state = State::Stopped;
    m_playGeneration = 0;
    if (m_media->isTune)
        m_device.dropMusic(this);
    if (m_playNotify) {
        m_playNotify = false;
        QMetaObject::invokeMethod(
            this, [this, command = m_playCommand] { emit done(command); }, Qt::QueuedConnection);
    }
}

void SdlMediaPlayer::onMusicTaken()
{
    if (m_state == State::Playing || m_state == State::Paused)
        m_state = State::Stopped;
    m_playGeneration = 0;
    m_playNotify = false;
}
