#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include "components/media/MidiSynth.h"

// The soundfont loaded in the background while the first tune is already asked for. The process
// has one synthesizer, so each case runs in a process of its own (a death test's re-run).
namespace {

constexpr int kRateHz = 44100;
constexpr int kBufferFrames = 1024;
constexpr int kAudibleLevel = 1000;
const char *const kSoundFont = "/usr/share/sounds/sf2/TimGM6mb.sf2";

std::atomic<quint64> g_ended { 0 };

void onEnded(quint64 generation) { g_ended.store(generation); }

QByteArray tune(const char *name)
{
    QFile f(
        qEnvironmentVariable("TESSALY_SOURCE_DIR") + QStringLiteral("/start/sounds/") + QLatin1String(name));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

int renderPeak(MidiSynth *synth)
{
    std::vector<qint16> buffer(kBufferFrames * 2, 0x5555);
    MidiSynth::mix(synth, reinterpret_cast<std::uint8_t *>(buffer.data()), kBufferFrames * 4);
    int peak = 0;
    for (qint16 sample : buffer)
        peak = std::max(peak, std::abs(int(sample)));
    return peak;
}

// Renders like an audio thread, a buffer every millisecond, until `done` or ten seconds.
template <typename Done> bool renderUntil(MidiSynth *synth, Done done)
{
    for (int i = 0; i < 10000; ++i) {
        if (done(renderPeak(synth)))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

void tuneAskedForWhileLoadingIsHeard()
{
    MidiSynth::prepare(kRateHz, kSoundFont);
    MidiSynth *synth = MidiSynth::instance(kRateHz, kSoundFont);
    if (!synth)
        std::exit(2);
    synth->start(tune("town.mid"), 1);
    std::exit(renderUntil(synth, [](int peak) { return peak > kAudibleLevel; }) ? 0 : 3);
}

void tuneAskedForBeforeAFailedLoadEndsSilent()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("broken.sf2"));
    QFile broken(path);
    if (!broken.open(QIODevice::WriteOnly) || broken.write(QByteArray(4096, 'x')) != 4096)
        std::exit(2);
    broken.close();
    const QByteArray soundFont = QFile::encodeName(path);
    MidiSynth::prepare(kRateHz, soundFont);
    MidiSynth *synth = MidiSynth::instance(kRateHz, soundFont);
    if (!synth)
        std::exit(0); // the load failed before the synthesizer was asked for: no synthesizer
    synth->setEndedCallback(&onEnded);
    synth->start(tune("town.mid"), 7);
    bool loud = false;
    const bool ended = renderUntil(synth, [&loud](int peak) {
        loud = loud || peak > 0;
        return g_ended.load() == 7;
    });
    std::exit(ended && !loud && !synth->isActive() ? 0 : 3);
}

class MidiSynthLoading : public testing::Test {
protected:
    void SetUp() override
    {
        if (!QFile::exists(QString::fromLatin1(kSoundFont)))
            GTEST_SKIP() << "no General MIDI soundfont installed";
        GTEST_FLAG_SET(death_test_style, "threadsafe");
    }
};

TEST_F(MidiSynthLoading, TuneAskedForWhileTheSoundFontLoadsIsHeardOnceItHasLoaded)
{
    EXPECT_EXIT(tuneAskedForWhileLoadingIsHeard(), testing::ExitedWithCode(0), "");
}

TEST_F(MidiSynthLoading, TuneAskedForBeforeTheLoadFailsEndsAtOnceAndSilent)
{
    EXPECT_EXIT(tuneAskedForBeforeAFailedLoadEndsSilent(), testing::ExitedWithCode(0), "");
}

} // namespace
