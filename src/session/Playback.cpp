#include "Playback.h"

#include "components/media/MediaPlayer.h"
#include "components/statusbar/StatusBar.h"

namespace {

bool isSafeName(const QString &name)
{
    return !name.contains(QLatin1Char('\\')) && !name.contains(QLatin1Char('/'))
        && !name.contains(QLatin1Char(':'));
}

QString soundPath(const QString &startDirectory, const QString &name, const char *extension)
{
    return startDirectory + QStringLiteral("/sounds/") + name + QLatin1String(extension);
}

void runNow(MediaPlayer &player, const char *command)
{
    player.setNotify(false);
    player.setWait(true);
    player.setCommand(QLatin1String(command));
}

void reportError(const char *playerNumber, const MediaPlayer &player, StatusBar &status)
{
    status.setStatusText(QStringLiteral("MCI Control #") + QLatin1String(playerNumber)
        + QStringLiteral(": Error ") + QString::number(player.errorNumber()) + QStringLiteral(" (")
        + player.fileName() + QStringLiteral(")"));
}

// The tune's own file is named again so that the right file is stopped even when another request
// has changed the player's file name since.
void stopCurrentTune(MediaPlayer &MMControl2)
{
    MMControl2.setDeviceType(QStringLiteral("Sequencer"));
    MMControl2.setFileName(MMControl2.tag());
    runNow(MMControl2, "Stop");
    runNow(MMControl2, "Prev");
    runNow(MMControl2, "Close");
    MMControl2.setTag(QString());
}

} // namespace

void PlayMusic(MediaPlayer &MMControl2, const QString &name, const QString &startDirectory, StatusBar &status)
{
    if (!isSafeName(name))
        return;
    if (!MMControl2.tag().isEmpty())
        stopCurrentTune(MMControl2);
    if (name == QLatin1String("OFF"))
        return;

    MMControl2.setDeviceType(QStringLiteral("Sequencer"));
    MMControl2.setFileName(soundPath(startDirectory, name, ".mid"));
    MMControl2.setNotify(false);
    MMControl2.setWait(true);
    MMControl2.setTag(QString());
    MMControl2.setCommand(QStringLiteral("Open"));
    if (MMControl2.errorNumber() == 0) {
        MMControl2.setNotify(true);
        MMControl2.setWait(false);
        MMControl2.setTag(MMControl2.fileName());
        MMControl2.setCommand(QStringLiteral("Play"));
    }
    if (MMControl2.errorNumber() != 0)
        reportError("2", MMControl2, status);
}

void PlaySoundEffect(
    MediaPlayer &MMControl1, const QString &name, bool flag, const QString &startDirectory, StatusBar &status)
{
    if (!isSafeName(name))
        return;
    MMControl1.setDeviceType(QStringLiteral("WaveAudio"));
    runNow(MMControl1, "Close");
    MMControl1.setFileName(soundPath(startDirectory, name, ".wav"));
    MMControl1.setNotify(false);
    MMControl1.setWait(false);
    MMControl1.setCommand(QStringLiteral("Open"));
    MMControl1.setCommand(flag ? QStringLiteral("Sound") : QStringLiteral("Play"));
    if (MMControl1.errorNumber() != 0) {
        reportError("1", MMControl1, status);
        runNow(MMControl1, "Close");
    }
}
