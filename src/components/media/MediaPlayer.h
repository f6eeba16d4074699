#pragma once

#include <QObject>
#include <QString>

// A multimedia player driven through properties: assigning a command name carries it out.
// Device types "Sequencer" (MIDI tunes) and "WaveAudio" (WAV effects); commands "Open", "Play",
// "Sound", "Stop", "Prev", "Close". Every command leaves its result in errorNumber(), 0 for success.
class MediaPlayer : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual void setDeviceType(const QString &type) = 0;
    virtual QString deviceType() const = 0;
    // Full path of the media file.
    virtual void setFileName(const QString &path) = 0;
    virtual QString fileName() const = 0;
    // Applies to the next command only: raise done() when it has finished.
    virtual void setNotify(bool notify) = 0;
    // Applies to the next command only: carry it out to its end before returning.
    virtual void setWait(bool wait) = 0;
    virtual void setCommand(const QString &command) = 0;
    virtual qint16 errorNumber() const = 0;
    // Free text kept for the caller.
    virtual void setTag(const QString &tag) = 0;
    virtual QString tag() const = 0;

signals:
    // The command that had notify set has finished; `command` names it.
    void done(const QString &command);
};
