#include "FakeMediaPlayer.h"

namespace {
QString flag(bool on) { return on ? QStringLiteral("true") : QStringLiteral("false"); }
} // namespace

void FakeMediaPlayer::setDeviceType(const QString &type)
{
    m_deviceType = type;
    log << QStringLiteral("DeviceType=") + type;
}

void FakeMediaPlayer::setFileName(const QString &path)
{
    m_fileName = path;
    log << QStringLiteral("FileName=") + path;
}

void FakeMediaPlayer::setNotify(bool notify) { log << QStringLiteral("Notify=") + flag(notify); }

void FakeMediaPlayer::setWait(bool wait) { log << QStringLiteral("Wait=") + flag(wait); }

void FakeMediaPlayer::setCommand(const QString &command)
{
    log << QStringLiteral("Command=") + command;
    commands << command;
    m_error = m_failures.value(command, 0);
}

void FakeMediaPlayer::setTag(const QString &tag)
{
    m_tag = tag;
    log << QStringLiteral("Tag=") + tag;
}
