#pragma once

#include <QHash>
#include <QStringList>

#include "components/media/MediaPlayer.h"

// Records every property assignment and command as "Name=value" lines, in order, so tests can
// compare whole sequences. A command can be made to fail with a chosen error number.
class FakeMediaPlayer : public MediaPlayer {
    Q_OBJECT
public:
    using MediaPlayer::MediaPlayer;

    void setDeviceType(const QString &type) override;
    QString deviceType() const override { return m_deviceType; }
    void setFileName(const QString &path) override;
    QString fileName() const override { return m_fileName; }
    void setNotify(bool notify) override;
    void setWait(bool wait) override;
    void setCommand(const QString &command) override;
    qint16 errorNumber() const override { return m_error; }
    void setTag(const QString &tag) override;
    QString tag() const override { return m_tag; }

    // The next commands named `command` leave `error` (0 clears the failure).
    void failCommand(const QString &command, qint16 error) { m_failures[command] = error; }
    // Sets the tag without logging it, as an earlier request would have left it.
    void presetTag(const QString &tag) { m_tag = tag; }

    QStringList log;
    // Commands only, in order: "Open", "Play", ...
    QStringList commands;

private:
    QString m_deviceType;
    QString m_fileName;
    QString m_tag;
    qint16 m_error = 0;
    QHash<QString, qint16> m_failures;
};
