#include <gtest/gtest.h>

#include "FakeMediaPlayer.h"
#include "FakeStatusBar.h"
#include "PrintTo.h"
#include "session/Playback.h"

namespace {

const QString kStart = QStringLiteral("/games/tessaly");

QStringList lines(std::initializer_list<const char *> items)
{
    QStringList out;
    for (const char *item : items)
        out << QString::fromUtf8(item);
    return out;
}

// The close-down of the tune held in the tag, as the log shows it.
QStringList stopSteps(const char *file)
{
    return lines({ "DeviceType=Sequencer" })
        << QStringLiteral("FileName=") + QString::fromUtf8(file)
        << lines({ "Notify=false", "Wait=true", "Command=Stop", "Notify=false", "Wait=true", "Command=Prev",
               "Notify=false", "Wait=true", "Command=Close", "Tag=" });
}

QStringList openAndPlay(const char *file)
{
    return lines({ "DeviceType=Sequencer" })
        << QStringLiteral("FileName=") + QString::fromUtf8(file)
        << lines({ "Notify=false", "Wait=true", "Tag=", "Command=Open", "Notify=true", "Wait=false" })
        << QStringLiteral("Tag=") + QString::fromUtf8(file) << lines({ "Command=Play" });
}

struct MusicCase {
    const char *name;
    const char *request;
    const char *currentTune; // tag before the call
    const char *failing; // command made to fail with error 263, or ""
    QStringList wantLog;
    const char *wantTag;
    QStringList wantStatus;
};

class PlayMusicTest : public testing::TestWithParam<MusicCase> { };

TEST_P(PlayMusicTest, DrivesMusicPlayer)
{
    const MusicCase &c = GetParam();
    FakeMediaPlayer MMControl2;
    FakeStatusBar status;
    MMControl2.presetTag(QString::fromUtf8(c.currentTune));
    if (*c.failing)
        MMControl2.failCommand(QString::fromUtf8(c.failing), 263);

    PlayMusic(MMControl2, QString::fromUtf8(c.request), kStart, status);

    EXPECT_EQ(MMControl2.log, c.wantLog);
    EXPECT_EQ(MMControl2.tag(), QString::fromUtf8(c.wantTag));
    EXPECT_EQ(status.texts, c.wantStatus);
}

const char *const kTown = "/games/tessaly/sounds/town.mid";
const char *const kCrypt = "/games/tessaly/sounds/crypt.mid";

INSTANTIATE_TEST_SUITE_P(Requests, PlayMusicTest,
    testing::Values(MusicCase { "NoTuneCurrent", "town", "", "", openAndPlay(kTown), kTown, {} },
        MusicCase {
            "OtherTuneCurrent", "town", kCrypt, "", stopSteps(kCrypt) + openAndPlay(kTown), kTown, {} },
        MusicCase {
            "SameTuneAgainRestarts", "town", kTown, "", stopSteps(kTown) + openAndPlay(kTown), kTown, {} },
        MusicCase { "OffWithoutTuneDoesNothing", "OFF", "", "", {}, "", {} },
        MusicCase { "OffStopsCurrentTune", "OFF", kTown, "", stopSteps(kTown), "", {} },
        MusicCase { "OffIsCaseSensitive", "off", "", "", openAndPlay("/games/tessaly/sounds/off.mid"),
            "/games/tessaly/sounds/off.mid", {} },
        MusicCase { "FailedOpenLeavesNoTune", "town", "", "Open",
            lines({ "DeviceType=Sequencer", "FileName=/games/tessaly/sounds/town.mid", "Notify=false",
                "Wait=true", "Tag=", "Command=Open" }),
            "", lines({ "MCI Control #2: Error 263 (/games/tessaly/sounds/town.mid)" }) },
        MusicCase { "FailedPlayKeepsTuneForNextStop", "town", "", "Play", openAndPlay(kTown), kTown,
            lines({ "MCI Control #2: Error 263 (/games/tessaly/sounds/town.mid)" }) },
        MusicCase { "BackslashNameIgnored", "..\\town", kCrypt, "", {}, kCrypt, {} },
        MusicCase { "SlashNameIgnored", "../../etc/town", kCrypt, "", {}, kCrypt, {} },
        MusicCase { "ColonNameIgnored", "C:town", kCrypt, "", {}, kCrypt, {} }),
    [](const testing::TestParamInfo<MusicCase> &p) { return std::string(p.param.name); });

TEST(PlayMusicTest, OffThenTuneOpensWithoutStopStep)
{
    FakeMediaPlayer MMControl2;
    FakeStatusBar status;
    MMControl2.presetTag(QString::fromUtf8(kTown));
    PlayMusic(MMControl2, QStringLiteral("OFF"), kStart, status);
    MMControl2.log.clear();
    PlayMusic(MMControl2, QStringLiteral("crypt"), kStart, status);
    EXPECT_EQ(MMControl2.log, openAndPlay(kCrypt));
}

TEST(PlayMusicTest, NegativeErrorNumberKeepsItsSign)
{
    FakeMediaPlayer MMControl2;
    FakeStatusBar status;
    MMControl2.failCommand(QStringLiteral("Open"), -7);
    PlayMusic(MMControl2, QStringLiteral("town"), QStringLiteral("C:\\games"), status);
    EXPECT_EQ(status.texts, lines({ "MCI Control #2: Error -7 (C:\\games/sounds/town.mid)" }));
}

struct SoundCase {
    const char *name;
    const char *request;
    bool flag;
    const char *failing;
    QStringList wantLog;
    QStringList wantStatus;
};

class PlaySoundEffectTest : public testing::TestWithParam<SoundCase> { };

TEST_P(PlaySoundEffectTest, DrivesSoundPlayer)
{
    const SoundCase &c = GetParam();
    FakeMediaPlayer MMControl1;
    FakeStatusBar status;
    if (*c.failing)
        MMControl1.failCommand(QString::fromUtf8(c.failing), 275);

    PlaySoundEffect(MMControl1, QString::fromUtf8(c.request), c.flag, kStart, status);

    EXPECT_EQ(MMControl1.log, c.wantLog);
    EXPECT_EQ(status.texts, c.wantStatus);
}

QStringList effect(const char *file, const char *command)
{
    return lines({ "DeviceType=WaveAudio", "Notify=false", "Wait=true", "Command=Close" })
        << QStringLiteral("FileName=") + QString::fromUtf8(file)
        << lines({ "Notify=false", "Wait=false", "Command=Open" }) << QStringLiteral("Command=") + command;
}

const char *const kBell = "/games/tessaly/sounds/bell.wav";
const QStringList kCloseAfterError = lines({ "Notify=false", "Wait=true", "Command=Close" });
const QStringList kBellError = lines({ "MCI Control #1: Error 275 (/games/tessaly/sounds/bell.wav)" });

INSTANTIATE_TEST_SUITE_P(Requests, PlaySoundEffectTest,
    testing::Values(SoundCase { "TrueFlagSounds", "bell", true, "", effect(kBell, "Sound"), {} },
        SoundCase { "FalseFlagPlays", "bell", false, "", effect(kBell, "Play"), {} },
        // The error is read once, after the play command: an Open failure alone is not seen here.
        SoundCase { "FailedOpenNotReadUntilPlay", "bell", true, "Open", effect(kBell, "Sound"), {} },
        SoundCase { "FailedSoundReportedAndClosed", "bell", true, "Sound",
            effect(kBell, "Sound") + kCloseAfterError, kBellError },
        SoundCase { "FailedPlayReportedAndClosed", "bell", false, "Play",
            effect(kBell, "Play") + kCloseAfterError, kBellError },
        SoundCase { "BackslashNameIgnored", "a\\bell", true, "", {}, {} },
        SoundCase { "SlashNameIgnored", "/bell", true, "", {}, {} },
        SoundCase { "ColonNameIgnored", "bell:1", false, "", {}, {} }),
    [](const testing::TestParamInfo<SoundCase> &p) { return std::string(p.param.name); });

TEST(PlaySoundEffectTest, NewEffectClosesTheOneStillPlaying)
{
    FakeMediaPlayer MMControl1;
    FakeStatusBar status;
    PlaySoundEffect(MMControl1, QStringLiteral("thunder"), true, kStart, status);
    PlaySoundEffect(MMControl1, QStringLiteral("bell"), false, kStart, status);
    EXPECT_EQ(MMControl1.commands, lines({ "Close", "Open", "Sound", "Close", "Open", "Play" }));
    EXPECT_EQ(MMControl1.fileName(), QString::fromUtf8(kBell));
}

} // namespace
