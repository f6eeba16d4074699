#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>

#include "FakeStatusBar.h"
#include "MediaFixtures.h"
#include "components/media/AudioDevice.h"
#include "components/media/SdlMediaPlayer.h"
#include "session/Playback.h"

// Runs the real players against SDL's disk driver: everything mixed lands in a raw file of
// signed 16-bit samples, read back once the last player has closed the device.
class SdlMediaPlayerTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void tunePlaysToItsEnd();
    void tuneAndEffectSoundTogether();
    void effectEndsWithNotify();
    void outputClosesInSilenceAndReopensForTheNextSound();
    void waitReturnsAfterTheEnd_data();
    void waitReturnsAfterTheEnd();
    void stopPrevCloseWhilePlaying_data();
    void stopPrevCloseWhilePlaying();
    void stoppedTuneFallsSilentAndResumes();
    void rapidTuneChangesLeaveOnlyTheLastTune();
    void volumeScalesEffectsAndMuteSilences();
    void tuneStartedWhileMutedSoundsOnUnmute();
    void commandsOutOfPlace_data();
    void commandsOutOfPlace();
    void badFiles_data();
    void badFiles();
    void changedEffectFileIsReadAgain();
    void hugeDelayTuneOpensAndCloses();
    void noAudioDevice();
    void signalsStayWithTheProcess();
    void playbackReportsMissingFiles();
    void playbackPlaysTuneAndEffect();

private:
    QString sound(const char *file) const;
    QString scratch(const char *file) const;
    void writeScratch(const char *file, const QByteArray &bytes) const;
    // Largest absolute sample the device has written since init(), from byte `from` of the output on.
    int outputPeak(qint64 from = 0) const;
    qint64 outputBytes() const { return QFileInfo(m_output).size(); }
    int effectPeakAt(MediaPlayer &effect, const SoundVolume &volume) const;

    QTemporaryDir m_dir;
    QString m_output;
    int m_run = 0;
};

namespace {

// FluidSynth dithers, so silence is not all zeros; real sound rises well above this.
constexpr int kAudibleLevel = 1000;

QString path(const char *file) { return QString::fromUtf8(file); }

std::unique_ptr<SdlMediaPlayer> player(const char *deviceType, const QString &file)
{
    auto p = std::make_unique<SdlMediaPlayer>();
    p->setDeviceType(QString::fromUtf8(deviceType));
    p->setFileName(file);
    return p;
}

qint16 command(MediaPlayer &p, const char *name, bool notify = false, bool wait = false)
{
    p.setNotify(notify);
    p.setWait(wait);
    p.setCommand(QString::fromUtf8(name));
    return p.errorNumber();
}

QByteArray wavHeader(quint32 dataBytes, quint16 channels = 1, quint32 rate = 22050, quint16 bits = 16)
{
    QByteArray h;
    auto le = [&h](quint32 v, int n) {
        for (int i = 0; i < n; ++i)
            h.append(static_cast<char>((v >> (8 * i)) & 0xFF));
    };
    h += "RIFF";
    le(36 + dataBytes, 4);
    h += "WAVEfmt ";
    le(16, 4);
    le(1, 2);
    le(channels, 2);
    le(rate, 4);
    le(rate * channels * bits / 8, 4);
    le(channels * bits / 8, 2);
    le(bits, 2);
    h += "data";
    le(dataBytes, 4);
    return h;
}

} // namespace

void SdlMediaPlayerTest::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QVERIFY2(QFile::exists(sound("town.mid")), "the shipped sounds are missing");
}

// Every test leaves no player behind, so the device opens afresh on a new output file.
void SdlMediaPlayerTest::init()
{
    m_output = m_dir.filePath(QStringLiteral("out-%1.raw").arg(++m_run));
    qputenv("SDL_DISKAUDIOFILE", m_output.toLocal8Bit());
}

QString SdlMediaPlayerTest::sound(const char *file) const
{
    return qEnvironmentVariable("TESSALY_SOURCE_DIR") + QStringLiteral("/start/sounds/") + path(file);
}

QString SdlMediaPlayerTest::scratch(const char *file) const { return m_dir.filePath(path(file)); }

void SdlMediaPlayerTest::writeScratch(const char *file, const QByteArray &bytes) const
{
    QFile f(scratch(file));
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), bytes.size());
}

int SdlMediaPlayerTest::outputPeak(qint64 from) const
{
    QFile f(m_output);
    if (!f.open(QIODevice::ReadOnly) || !f.seek(from & ~qint64(3)))
        return -1;
    const QByteArray raw = f.readAll();
    const auto *samples = reinterpret_cast<const qint16 *>(raw.constData());
    int peak = 0;
    for (qsizetype i = 0; i < raw.size() / 2; ++i)
        peak = std::max(peak, std::abs(int(samples[i])));
    return peak;
}

void SdlMediaPlayerTest::tunePlaysToItsEnd()
{
    {
        auto music = player("Sequencer", sound("forest.mid"));
        QSignalSpy done(music.get(), &MediaPlayer::done);
        QCOMPARE(command(*music, "Open", false, true), 0);
        QCOMPARE(command(*music, "Play", true), 0);
        QVERIFY(done.wait(60000));
        QCOMPARE(done.first().first().toString(), QStringLiteral("Play"));
        QVERIFY(!music->isPlaying());
        QCOMPARE(command(*music, "Play"), 0); // from the start again
        QVERIFY(music->isPlaying());
    }
    QVERIFY2(outputPeak() > kAudibleLevel, qPrintable(QString::number(outputPeak())));
}

void SdlMediaPlayerTest::tuneAndEffectSoundTogether()
{
    {
        auto music = player("Sequencer", sound("town.mid"));
        auto effect = player("WaveAudio", sound("bell.wav"));
        QSignalSpy effectDone(effect.get(), &MediaPlayer::done);
        QCOMPARE(command(*music, "Open", false, true), 0);
        QCOMPARE(command(*effect, "Open"), 0);
        QCOMPARE(command(*music, "Play", true), 0);
        QTRY_VERIFY_WITH_TIMEOUT(outputPeak() > kAudibleLevel, 20000); // the tune on its own
        QCOMPARE(command(*effect, "Sound", true), 0);
        QVERIFY(effectDone.wait(20000));
        QCOMPARE(effectDone.first().first().toString(), QStringLiteral("Sound"));
        QVERIFY2(music->isPlaying(), "the effect must not end the tune");
        QCOMPARE(command(*effect, "Close"), 0);
        QVERIFY2(music->isPlaying(), "closing the effect must not end the tune");
        QCOMPARE(command(*music, "Close"), 0);
    }
    QVERIFY2(outputPeak() > kAudibleLevel, qPrintable(QString::number(outputPeak())));
}

void SdlMediaPlayerTest::effectEndsWithNotify()
{
    {
        auto effect = player("WaveAudio", sound("step.wav"));
        QSignalSpy done(effect.get(), &MediaPlayer::done);
        QCOMPARE(command(*effect, "Open", true), 0);
        QCOMPARE(command(*effect, "Play", true), 0);
        QVERIFY(done.wait(10000));
        QTRY_COMPARE_WITH_TIMEOUT(done.count(), 2, 10000);
        QCOMPARE(done.at(0).first().toString(), QStringLiteral("Open"));
        QCOMPARE(done.at(1).first().toString(), QStringLiteral("Play"));
        QVERIFY(!effect->isPlaying());
    }
    QVERIFY(outputPeak() > kAudibleLevel);
}

// The disk driver starts its file afresh at each opening, so this test reads no output.
void SdlMediaPlayerTest::outputClosesInSilenceAndReopensForTheNextSound()
{
    AudioDevice &device = AudioDevice::acquire();
    device.setIdleCloseMs(20);
    {
        auto effect = player("WaveAudio", sound("step.wav"));
        auto tune = player("Sequencer", sound("crypt.mid"));
        QSignalSpy effectDone(effect.get(), &MediaPlayer::done);
        QCOMPARE(command(*effect, "Open"), 0);
        QVERIFY(device.isOpen());
        QTRY_VERIFY(!device.isOpen()); // opened, never played
        for (int round = 0; round < 2; ++round) {
            QCOMPARE(command(*effect, "Play", true), 0);
            QVERIFY(device.isOpen());
            QVERIFY(effectDone.wait(10000));
            QTRY_VERIFY(!device.isOpen());
        }
        // Its samples went with the output: played again, the effect is read from its file anew.
        QFile step(sound("step.wav"));
        QVERIFY(step.open(QIODevice::ReadOnly));
        writeScratch("passing.wav", step.readAll());
        auto passing = player("WaveAudio", scratch("passing.wav"));
        QSignalSpy passingDone(passing.get(), &MediaPlayer::done);
        QCOMPARE(command(*passing, "Open"), 0);
        QCOMPARE(command(*passing, "Play", true), 0);
        QVERIFY(passingDone.wait(10000));
        QTRY_VERIFY(!device.isOpen());
        QVERIFY(QFile::remove(scratch("passing.wav")));
        QCOMPARE(command(*passing, "Play"), 1);

        // Held sounds keep the output: they can go on where they stopped.
        QCOMPARE(command(*tune, "Open"), 0);
        QCOMPARE(command(*tune, "Play"), 0);
        QCOMPARE(command(*tune, "Stop"), 0);
        QCOMPARE(command(*effect, "Play"), 0);
        QCOMPARE(command(*effect, "Stop"), 0);
        QTest::qWait(100); // five times the idle time: there is no event to wait for
        QVERIFY(device.isOpen());
        QCOMPARE(command(*tune, "Play"), 0);
        QVERIFY(tune->isPlaying());
        QCOMPARE(command(*tune, "Close"), 0);
        QCOMPARE(command(*effect, "Close"), 0);
        QTRY_VERIFY(!device.isOpen());
    }
    device.setIdleCloseMs(AudioDevice::kIdleCloseMs);
    AudioDevice::release();
}

void SdlMediaPlayerTest::waitReturnsAfterTheEnd_data()
{
    QTest::addColumn<QString>("deviceType");
    QTest::addColumn<QString>("file");
    QTest::newRow("effect") << QStringLiteral("WaveAudio") << sound("coin.wav");
    QTest::newRow("tune") << QStringLiteral("Sequencer") << sound("crypt.mid");
}

void SdlMediaPlayerTest::waitReturnsAfterTheEnd()
{
    QFETCH(QString, deviceType);
    QFETCH(QString, file);
    auto p = player(deviceType.toLatin1().constData(), file);
    QSignalSpy done(p.get(), &MediaPlayer::done);
    QCOMPARE(command(*p, "Open"), 0);
    QCOMPARE(command(*p, "Play", true, true), 0);
    QVERIFY(!p->isPlaying());
    QVERIFY(done.wait(5000)); // still raised, after the command has returned
    QCOMPARE(done.count(), 1);
}

void SdlMediaPlayerTest::stopPrevCloseWhilePlaying_data()
{
    QTest::addColumn<QString>("deviceType");
    QTest::addColumn<QString>("file");
    QTest::newRow("tune") << QStringLiteral("Sequencer") << sound("crypt.mid");
    QTest::newRow("effect") << QStringLiteral("WaveAudio") << sound("thunder.wav");
}

void SdlMediaPlayerTest::stopPrevCloseWhilePlaying()
{
    QFETCH(QString, deviceType);
    QFETCH(QString, file);
    auto p = player(deviceType.toLatin1().constData(), file);
    auto witness = player("WaveAudio", sound("step.wav"));
    QSignalSpy done(p.get(), &MediaPlayer::done);
    QSignalSpy witnessDone(witness.get(), &MediaPlayer::done);

    QCOMPARE(command(*p, "Open", false, true), 0);
    QCOMPARE(command(*p, "Play", true), 0);
    QVERIFY(p->isPlaying());
    QCOMPARE(command(*p, "Stop", false, true), 0);
    QVERIFY(!p->isPlaying());
    QCOMPARE(command(*p, "Play", true), 0); // resumes
    QVERIFY(p->isPlaying());
    QCOMPARE(command(*p, "Prev", false, true), 0); // back to the start, still playing
    QVERIFY(p->isPlaying());
    QCOMPARE(command(*p, "Close", false, true), 0);
    QVERIFY(!p->isPlaying());
    QCOMPARE(command(*p, "Close"), 0); // twice is harmless

    // Completions queued before the close would have arrived by the time another effect ends.
    QCOMPARE(command(*witness, "Open"), 0);
    QCOMPARE(command(*witness, "Play", true), 0);
    QVERIFY(witnessDone.wait(10000));
    QCOMPARE(done.count(), 0);
}

// A held tune must hold its output too, not only its position, and give it back on Play.
void SdlMediaPlayerTest::stoppedTuneFallsSilentAndResumes()
{
    // A second of output, and room for what was mixed or buffered for the file before the stop.
    constexpr qint64 kSecond = 44100 * 4;
    constexpr qint64 kInFlight = 64 * 1024;
    auto music = player("Sequencer", sound("forest.mid"));
    QCOMPARE(command(*music, "Open"), 0);
    QCOMPARE(command(*music, "Play"), 0);
    QTRY_VERIFY_WITH_TIMEOUT(outputPeak() > kAudibleLevel, 20000);
    QCOMPARE(command(*music, "Stop"), 0);
    const qint64 held = outputBytes() + kInFlight;
    QTRY_VERIFY_WITH_TIMEOUT(outputBytes() > held + kSecond, 20000);
    QVERIFY2(outputPeak(held) < kAudibleLevel, qPrintable(QString::number(outputPeak(held))));
    QCOMPARE(command(*music, "Play"), 0);
    QVERIFY(music->isPlaying());
    const qint64 resumed = outputBytes();
    QTRY_VERIFY_WITH_TIMEOUT(outputPeak(resumed) > kAudibleLevel, 20000);
}

// The loudest sample of one whole play of the effect at `volume`, or -1.
int SdlMediaPlayerTest::effectPeakAt(MediaPlayer &effect, const SoundVolume &volume) const
{
    AudioDevice::setVolume(volume);
    const qint64 from = outputBytes();
    QSignalSpy done(&effect, &MediaPlayer::done);
    if (command(effect, "Sound", true) != 0 || !done.wait(20000))
        return -1;
    // What the mixer made of its last buffer reaches the file a little later.
    const qint64 end = outputBytes();
    if (!QTest::qWaitFor([&] { return outputBytes() > end + 16384; }, 20000))
        return -1;
    return outputPeak(from);
}

void SdlMediaPlayerTest::volumeScalesEffectsAndMuteSilences()
{
    auto effect = player("WaveAudio", sound("bell.wav"));
    QCOMPARE(command(*effect, "Open"), 0);
    const int full = effectPeakAt(*effect, { 100, 100, false });
    QVERIFY2(full > kAudibleLevel, qPrintable(QString::number(full)));
    const int half = effectPeakAt(*effect, { 100, 50, false });
    QVERIFY2(
        std::abs(half * 2 - full) < full / 20, qPrintable(QStringLiteral("%1 of %2").arg(half).arg(full)));
    // The music's volume is not the effects'.
    const int musicDown = effectPeakAt(*effect, { 0, 100, false });
    QVERIFY2(std::abs(musicDown - full) < full / 20,
        qPrintable(QStringLiteral("%1 of %2").arg(musicDown).arg(full)));
    QCOMPARE(effectPeakAt(*effect, { 100, 100, true }), 0);
    QCOMPARE(effectPeakAt(*effect, { 100, 0, false }), 0);
    AudioDevice::setVolume({});
}

// Muted, the room's tune plays unheard; unmuting lets it be heard where it has got to.
void SdlMediaPlayerTest::tuneStartedWhileMutedSoundsOnUnmute()
{
    constexpr qint64 kSecond = 44100 * 4;
    constexpr qint64 kInFlight = 64 * 1024;
    AudioDevice::setVolume({ 100, 100, true });
    auto music = player("Sequencer", sound("town.mid"));
    QCOMPARE(command(*music, "Open", false, true), 0);
    QCOMPARE(command(*music, "Play"), 0);
    QVERIFY(music->isPlaying());
    QTRY_VERIFY_WITH_TIMEOUT(outputBytes() > 3 * kSecond, 20000);
    QCOMPARE(outputPeak(), 0);
    QVERIFY(music->isPlaying());

    AudioDevice::setVolume({ 100, 100, false });
    const qint64 unmuted = outputBytes();
    QTRY_VERIFY_WITH_TIMEOUT(outputPeak(unmuted) > kAudibleLevel, 20000);
    QTRY_VERIFY_WITH_TIMEOUT(outputBytes() > unmuted + 3 * kSecond, 20000);
    const int loud = outputPeak(unmuted);

    // At a tenth of the volume, leaving room for what was mixed before the change.
    AudioDevice::setVolume({ 10, 100, false });
    const qint64 soft = outputBytes() + kInFlight;
    QTRY_VERIFY_WITH_TIMEOUT(outputBytes() > soft + 3 * kSecond, 20000);
    const int softPeak = outputPeak(soft);
    QVERIFY2(
        softPeak > 0 && softPeak * 5 < loud, qPrintable(QStringLiteral("%1 of %2").arg(softPeak).arg(loud)));
    QCOMPARE(command(*music, "Close"), 0);
    AudioDevice::setVolume({});
}

// Tune changes return before the audio thread has taken them up; a burst of them must end with
// the last tune sounding and with no completion of a tune that was replaced.
void SdlMediaPlayerTest::rapidTuneChangesLeaveOnlyTheLastTune()
{
    const char *const tunes[] = { "town.mid", "tavern.mid", "forest.mid", "crypt.mid" };
    auto music = player("Sequencer", QString());
    auto witness = player("WaveAudio", sound("step.wav"));
    QSignalSpy done(music.get(), &MediaPlayer::done);
    QSignalSpy witnessDone(witness.get(), &MediaPlayer::done);
    for (int i = 0; i < 40; ++i) {
        music->setFileName(sound(tunes[i % 4]));
        QCOMPARE(command(*music, "Open"), 0);
        QCOMPARE(command(*music, "Play", true), 0);
        if (i % 8 == 3)
            QCOMPARE(command(*music, "Prev"), 0);
        if (i % 8 == 5) // some changes come while the audio thread is at work
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    QVERIFY(music->isPlaying());
    QCOMPARE(command(*witness, "Open"), 0);
    QCOMPARE(command(*witness, "Play", true), 0);
    QVERIFY(witnessDone.wait(10000));
    QCOMPARE(done.count(), 0);
    QVERIFY(music->isPlaying());
    QTRY_VERIFY_WITH_TIMEOUT(outputPeak() > kAudibleLevel, 20000);
    QVERIFY(done.wait(60000)); // the last tune, crypt.mid, plays to its end
    QCOMPARE(done.count(), 1);
    QVERIFY(!music->isPlaying());
}

void SdlMediaPlayerTest::commandsOutOfPlace_data()
{
    QTest::addColumn<QString>("deviceType");
    QTest::addColumn<QString>("commandName");
    QTest::addColumn<int>("error");
    QTest::newRow("play while closed") << QStringLiteral("WaveAudio") << QStringLiteral("Play") << 4;
    QTest::newRow("stop while closed") << QStringLiteral("Sequencer") << QStringLiteral("Stop") << 4;
    QTest::newRow("prev while closed") << QStringLiteral("Sequencer") << QStringLiteral("Prev") << 4;
    QTest::newRow("sound while closed") << QStringLiteral("WaveAudio") << QStringLiteral("Sound") << 4;
    QTest::newRow("sound on sequencer") << QStringLiteral("Sequencer") << QStringLiteral("Sound") << 5;
    QTest::newRow("unknown command") << QStringLiteral("WaveAudio") << QStringLiteral("Rewind") << 5;
    QTest::newRow("unknown device") << QStringLiteral("CDAudio") << QStringLiteral("Open") << 5;
    QTest::newRow("close while closed") << QStringLiteral("WaveAudio") << QStringLiteral("Close") << 0;
    QTest::newRow("any letter case") << QStringLiteral("waveaudio") << QStringLiteral("oPEN") << 0;
}

void SdlMediaPlayerTest::commandsOutOfPlace()
{
    QFETCH(QString, deviceType);
    QFETCH(QString, commandName);
    QFETCH(int, error);
    auto p = player(deviceType.toLatin1().constData(), sound("bell.wav"));
    QSignalSpy done(p.get(), &MediaPlayer::done);
    p->setNotify(true);
    p->setCommand(commandName);
    QCOMPARE(int(p->errorNumber()), error);
    QCoreApplication::processEvents();
    QCOMPARE(done.count(), error == 0 ? 1 : 0);
}

void SdlMediaPlayerTest::badFiles_data()
{
    QTest::addColumn<QString>("deviceType");
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<int>("error");

    writeScratch("empty.wav", {});
    writeScratch("empty.mid", {});
    QFile bell(sound("bell.wav"));
    QVERIFY(bell.open(QIODevice::ReadOnly));
    const QByteArray wave = bell.readAll();
    writeScratch("truncated.wav", wave.left(wave.size() / 2));
    writeScratch("header-only.wav", wavHeader(0));
    writeScratch("odd-format.wav", wavHeader(64, 1, 22050, 12) + QByteArray(64, '\0'));
    writeScratch("slow-rate.wav", wavHeader(4096, 1, 1000, 8) + QByteArray(4096, '\x80'));
    // Under half a megabyte of 1 kHz samples, but over a hundred megabytes once converted for output.
    writeScratch("slow-rate-long.wav", wavHeader(600000, 1, 1000, 8) + QByteArray(600000, '\x80'));
    QByteArray noise(4096, '\0');
    for (int i = 0; i < noise.size(); ++i)
        noise[i] = static_cast<char>((i * 7919) ^ (i >> 3));
    writeScratch("noise.wav", noise);
    writeScratch("noise.mid", noise);
    QFile town(sound("town.mid"));
    QVERIFY(town.open(QIODevice::ReadOnly));
    const QByteArray tune = town.readAll();
    writeScratch("truncated.mid", tune.left(tune.size() - 20));
    writeScratch("header-only.mid", tune.left(14));
    writeScratch("tune-as.wav", tune);
    writeScratch("effect-as.mid", wave);
    writeScratch("huge-delay.wav", hugeDelayMidi());
    QVERIFY(QDir(m_dir.path()).mkpath(QStringLiteral("folder.wav")));
    QVERIFY(QDir(m_dir.path()).mkpath(QStringLiteral("folder.mid")));
    for (const char *big : { "big.wav", "big.mid" }) {
        QFile f(scratch(big));
        QVERIFY(f.open(QIODevice::WriteOnly));
        QVERIFY(f.write(wavHeader(0x7FFFFFF0)) > 0);
        QVERIFY(f.resize(64 * 1024 * 1024)); // sparse: large on paper, quick to make
    }

    const struct {
        const char *device;
        const char *file;
        int error;
    } rows[] = {
        { "WaveAudio", "missing.wav", 1 },
        { "WaveAudio", "empty.wav", 2 },
        { "WaveAudio", "truncated.wav", 2 },
        { "WaveAudio", "header-only.wav", 2 },
        { "WaveAudio", "odd-format.wav", 2 },
        { "WaveAudio", "slow-rate.wav", 0 },
        { "WaveAudio", "slow-rate-long.wav", 2 },
        { "WaveAudio", "noise.wav", 2 },
        { "WaveAudio", "folder.wav", 2 },
        { "WaveAudio", "big.wav", 2 },
        { "WaveAudio", "tune-as.wav", 2 },
        { "WaveAudio", "huge-delay.wav", 2 },
        { "Sequencer", "missing.mid", 1 },
        { "Sequencer", "empty.mid", 2 },
        { "Sequencer", "truncated.mid", 2 },
        { "Sequencer", "header-only.mid", 2 },
        { "Sequencer", "noise.mid", 2 },
        { "Sequencer", "folder.mid", 2 },
        { "Sequencer", "big.mid", 2 },
        { "Sequencer", "effect-as.mid", 2 },
        { "Sequencer", "", 1 },
    };
    for (const auto &row : rows)
        QTest::addRow("%s %s", row.device, row.file)
            << path(row.device) << (*row.file ? scratch(row.file) : QString()) << row.error;
}

void SdlMediaPlayerTest::badFiles()
{
    QFETCH(QString, deviceType);
    QFETCH(QString, fileName);
    QFETCH(int, error);
    auto p = player(deviceType.toLatin1().constData(), fileName);
    QCOMPARE(int(command(*p, "Open", false, true)), error);
    if (error == 0)
        return;
    // What went wrong stays readable to a caller that looks only after its play command.
    QCOMPARE(int(command(*p, "Play")), error);
    QVERIFY(!p->isPlaying());
    QCOMPARE(int(command(*p, "Close")), 0);
    QCOMPARE(int(command(*p, "Play")), 4);
}

// Decoded effects are kept while the output is open; a file changed or gone since is not
// played from what was kept.
void SdlMediaPlayerTest::changedEffectFileIsReadAgain()
{
    auto keeper = player("WaveAudio", sound("step.wav"));
    QCOMPARE(command(*keeper, "Open", false, true), 0);
    QFile step(sound("step.wav"));
    QVERIFY(step.open(QIODevice::ReadOnly));
    const QByteArray wave = step.readAll();
    writeScratch("changing.wav", wave);
    auto p = player("WaveAudio", scratch("changing.wav"));
    QCOMPARE(int(command(*p, "Open", false, true)), 0);
    QCOMPARE(int(command(*p, "Close")), 0);
    QCOMPARE(int(command(*p, "Open", false, true)), 0); // from what was kept
    // As long as before, other bytes: only the time of change tells.
    QByteArray broken = wave;
    broken.replace(0, 4, "JUNK");
    writeScratch("changing.wav", broken);
    QFile changed(scratch("changing.wav"));
    QVERIFY(changed.open(QIODevice::ReadWrite));
    QVERIFY(changed.setFileTime(QDateTime::currentDateTime().addSecs(5), QFileDevice::FileModificationTime));
    changed.close();
    QCOMPARE(int(command(*p, "Open", false, true)), 2);
    writeScratch("changing.wav", wave);
    QCOMPARE(int(command(*p, "Open", false, true)), 0);
    QVERIFY(QFile::remove(scratch("changing.wav")));
    QCOMPARE(int(command(*p, "Open", false, true)), 1);
}

void SdlMediaPlayerTest::hugeDelayTuneOpensAndCloses()
{
    writeScratch("huge-delay.mid", hugeDelayMidi());
    auto p = player("Sequencer", scratch("huge-delay.mid"));
    QCOMPARE(command(*p, "Open", false, true), 0);
    QCOMPARE(command(*p, "Play", true), 0);
    QVERIFY(p->isPlaying());
    QCOMPARE(command(*p, "Stop", false, true), 0);
    QCOMPARE(command(*p, "Close", false, true), 0);
}

void SdlMediaPlayerTest::noAudioDevice()
{
    const QByteArray driver = qgetenv("SDL_AUDIODRIVER");
    qputenv("SDL_AUDIODRIVER", "no-such-driver");
    {
        auto music = player("Sequencer", sound("town.mid"));
        auto effect = player("WaveAudio", sound("door.wav"));
        QCOMPARE(command(*music, "Open", false, true), 3);
        QCOMPARE(command(*music, "Play"), 3);
        QCOMPARE(command(*effect, "Open"), 3);
        QCOMPARE(command(*effect, "Sound"), 3);
        QCOMPARE(command(*effect, "Close"), 0);
        // A missing file is still told apart from a missing device.
        effect->setFileName(sound("nothing-here.wav"));
        QCOMPARE(command(*effect, "Open"), 1);
    }
    qputenv("SDL_AUDIODRIVER", driver);
    // The device opens once it can.
    auto effect = player("WaveAudio", sound("door.wav"));
    QCOMPARE(command(*effect, "Open"), 0);
}

// SDL would otherwise catch SIGINT and SIGTERM itself, and the client would ignore them.
void SdlMediaPlayerTest::signalsStayWithTheProcess()
{
    struct sigaction saved[2] {}, after[2] {};
    const int numbers[2] = { SIGINT, SIGTERM };
    // SDL leaves alone a signal that has a handler already, as the test framework's do.
    struct sigaction fallback { };
    fallback.sa_handler = SIG_DFL;
    for (int i = 0; i < 2; ++i)
        QCOMPARE(sigaction(numbers[i], &fallback, &saved[i]), 0);
    {
        auto effect = player("WaveAudio", sound("coin.wav"));
        QCOMPARE(command(*effect, "Open"), 0);
        for (int i = 0; i < 2; ++i)
            QCOMPARE(sigaction(numbers[i], nullptr, &after[i]), 0);
    }
    for (int i = 0; i < 2; ++i) {
        sigaction(numbers[i], &saved[i], nullptr);
        QVERIFY(after[i].sa_handler == SIG_DFL);
    }
}

void SdlMediaPlayerTest::playbackReportsMissingFiles()
{
    FakeStatusBar status;
    SdlMediaPlayer MMControl1;
    SdlMediaPlayer MMControl2;
    const QString start = m_dir.path();
    PlaySoundEffect(MMControl1, QStringLiteral("nothing"), true, start, status);
    PlayMusic(MMControl2, QStringLiteral("nothing"), start, status);
    QCOMPARE(status.texts,
        QStringList({ QStringLiteral("MCI Control #1: Error 1 (%1/sounds/nothing.wav)").arg(start),
            QStringLiteral("MCI Control #2: Error 1 (%1/sounds/nothing.mid)").arg(start) }));
    QVERIFY(MMControl2.tag().isEmpty());
}

void SdlMediaPlayerTest::playbackPlaysTuneAndEffect()
{
    FakeStatusBar status;
    {
        SdlMediaPlayer MMControl1;
        SdlMediaPlayer MMControl2;
        QSignalSpy effectDone(&MMControl1, &MediaPlayer::done);
        const QString start = qEnvironmentVariable("TESSALY_SOURCE_DIR") + QStringLiteral("/start");
        PlayMusic(MMControl2, QStringLiteral("tavern"), start, status);
        PlayMusic(MMControl2, QStringLiteral("tavern"), start, status); // the current tune again: a restart
        QCOMPARE(MMControl2.tag(), start + QStringLiteral("/sounds/tavern.mid"));
        QVERIFY(MMControl2.isPlaying());
        PlaySoundEffect(MMControl1, QStringLiteral("door"), false, start, status);
        QVERIFY(MMControl1.isPlaying());
        PlaySoundEffect(MMControl1, QStringLiteral("coin"), true, start, status); // cuts the door off
        QCOMPARE(MMControl1.fileName(), start + QStringLiteral("/sounds/coin.wav"));
        QVERIFY(MMControl1.isPlaying());
        QVERIFY(MMControl2.isPlaying());
        // Requests return long before their sound is mixed: let the effect play out over the tune.
        QTRY_VERIFY_WITH_TIMEOUT(!MMControl1.isPlaying(), 10000);
        QVERIFY(MMControl2.isPlaying());
        PlayMusic(MMControl2, QStringLiteral("OFF"), start, status);
        QVERIFY(!MMControl2.isPlaying());
        QVERIFY(MMControl2.tag().isEmpty());
        QCOMPARE(status.texts, QStringList());
    }
    QVERIFY(outputPeak() > kAudibleLevel);
}

QTEST_GUILESS_MAIN(SdlMediaPlayerTest)
#include "SdlMediaPlayerTest.moc"
