#pragma once

#include <memory>

#include "components/media/MediaPlayer.h"

class AudioDevice;

// The media player on SDL_mixer. "Sequencer" plays a MIDI tune on the process's one music stream
// (synthesised by the process's one FluidSynth synthesizer with a General MIDI soundfont, loaded
// on the first tune's "Open"; later tunes load nothing but their own bytes); "WaveAudio" plays a WAV effect
// on a mixer channel of its own, so a tune and an effect sound together. Device types and commands are
// matched without regard to case. The file is read and checked whole on "Open"; the other
// commands work on what "Open" loaded.
//
// Commands:
//   Open   loads fileName() for deviceType(), closing whatever the player had open first.
//   Play   plays from the current position (the start after Open or Prev, where Stop left it)
//          to the end. With wait it returns when the media has ended (or after a minute with it
//          still playing, so a tune of hours cannot hold the window); with notify, done("Play")
//          comes at the end. A play cut short by Stop, Prev, Close or Open raises nothing.
//   Sound  (WaveAudio only) plays the effect as a cue: always from its start, never blocking
//          (wait is ignored, so a cue cannot hold up the window); notify as for Play.
//   Stop   holds playback at its position. Prev goes back to the start, and plays on from
//          there if it was playing. Close stops and unloads; harmless when already closed.
// Notify and wait apply to the next command only and are cleared by it. With notify, a
// command other than Play or Sound raises done() once it has returned; a failed command
// raises nothing.
//
// errorNumber() after each command:
//   0  success
//   1  file not found (Open)
//   2  not a readable, valid media file of the device type: a folder, empty, truncated or
//      corrupt data, a file over the size bound, or a WAV that would decode too large (Open)
//   3  no audio output: no audio device could be opened, no MIDI synthesis or General MIDI
//      soundfont (Sequencer), no free mixer channel, or the mixer refused to play
//   4  command not valid in the player's state: Play, Sound, Stop or Prev while nothing is
//      open. Right after a failed Open these repeat that Open's number instead, so that the
//      reason reaches whoever reads the number only at the end.
//   5  unknown device type (Open) or unknown command, or Sound on the Sequencer
class SdlMediaPlayer : public MediaPlayer {
    Q_OBJECT
public:
    enum Error : qint16 {
        NoError = 0,
        FileNotFound = 1,
        InvalidMedia = 2,
        NoAudioDevice = 3,
        InvalidState = 4,
        UnknownCommand = 5,
    };

    explicit SdlMediaPlayer(QObject *parent = nullptr);
    ~SdlMediaPlayer() override;

    void setDeviceType(const QString &type) override { m_deviceType = type; }
    QString deviceType() const override { return m_deviceType; }
    void setFileName(const QString &path) override { m_fileName = path; }
    QString fileName() const override { return m_fileName; }
    void setNotify(bool notify) override { m_notify = notify; }
    void setWait(bool wait) override { m_wait = wait; }
    void setCommand(const QString &command) override;
    qint16 errorNumber() const override { return m_error; }
    void setTag(const QString &tag) override { m_tag = tag; }
    QString tag() const override { return m_tag; }

    // Whether the player's media is sounding now (false when stopped, ended or closed).
    bool isPlaying() const;

private:
    struct Media;
    enum class State { Closed, Stopped, Paused, Playing };

    qint16 run(const QString &command, bool notify, bool wait);
    qint16 notOpenError() const;
    qint16 open();
    qint16 readMedia(bool tune, Media &media) const;
    qint16 loadMedia(Media &media);
    qint16 play(const QString &command, bool notify, bool wait, bool fromStart);
    qint16 stop();
    qint16 rewind();
    void close();
    qint16 startStream();
    qint16 reloadEffect();
    void haltStream();
    void waitForEnd();
    void onChannelFinished(int channel, quint64 generation);
    void onMusicFinished(quint64 generation);
    // Another player started the shared music stream.
    void onMusicTaken();
    void finishPlay();

    AudioDevice &m_device;
    std::unique_ptr<Media> m_media;
    QString m_deviceType;
    QString m_fileName;
    QString m_tag;
    bool m_notify = false;
    bool m_wait = false;
    qint16 m_error = NoError;
    qint16 m_openError = NoError;
    State m_state = State::Closed;
    bool m_playNotify = false;
    QString m_playCommand;
    quint64 m_playGeneration = 0;
    int m_channel = -1;
};
