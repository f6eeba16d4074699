#include <gtest/gtest.h>

#include <QFile>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "MediaFixtures.h"
#include "components/media/MediaProbe.h"
#include "components/media/MidiSynth.h"

// The synthesizer without an audio device: the test plays the audio thread by calling the mixer
// hook itself, one mixer buffer at a time.
namespace {

constexpr int kRateHz = 44100;
constexpr int kBufferFrames = 1024;
constexpr int kAudibleLevel = 1000;
// What is left while a silent tune renders: dither, and the faint end of what the synthesizer had
// rendered ahead of a cut.
constexpr int kQuiet = 300;
const char *const kSoundFont = "/usr/share/sounds/sf2/TimGM6mb.sf2";

std::mutex g_endedMutex;
std::vector<quint64> g_ended;

void onEnded(quint64 generation)
{
    std::lock_guard<std::mutex> lock(g_endedMutex);
    g_ended.push_back(generation);
}

std::vector<quint64> ended()
{
    std::lock_guard<std::mutex> lock(g_endedMutex);
    return g_ended;
}

QByteArray tune(const char *name)
{
    QFile f(
        qEnvironmentVariable("TESSALY_SOURCE_DIR") + QStringLiteral("/start/sounds/") + QLatin1String(name));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class MidiSynthTest : public testing::Test {
protected:
    void SetUp() override
    {
        if (!QFile::exists(QString::fromLatin1(kSoundFont)))
            GTEST_SKIP() << "no General MIDI soundfont installed";
        m_synth = MidiSynth::instance(kRateHz, kSoundFont);
        ASSERT_NE(m_synth, nullptr);
        m_synth->setEndedCallback(&onEnded);
        m_synth->quiesce(); // no other thread renders between tests
        std::lock_guard<std::mutex> lock(g_endedMutex);
        g_ended.clear();
    }

    // Renders `seconds` of output (at least one buffer) and gives its largest absolute sample.
    int render(double seconds)
    {
        int peak = 0;
        const int buffers = std::max(1, int(seconds * kRateHz / kBufferFrames));
        for (int i = 0; i < buffers; ++i) {
            std::vector<qint16> buffer(kBufferFrames * 2, 0x5555); // not silence, so a skipped write shows
            MidiSynth::mix(m_synth, reinterpret_cast<std::uint8_t *>(buffer.data()), kBufferFrames * 4);
            for (qint16 sample : buffer)
                peak = std::max(peak, std::abs(int(sample)));
        }
        return peak;
    }

    MidiSynth *m_synth = nullptr;
};

TEST_F(MidiSynthTest, TunePlaysToItsEndAndTellsItsGeneration)
{
    const QByteArray town = tune("town.mid");
    const auto seconds = MediaProbe::midiDurationSeconds(town);
    ASSERT_TRUE(seconds);
    m_synth->start(town, 7);
    EXPECT_TRUE(m_synth->isSounding());
    EXPECT_GT(render(1), kAudibleLevel);
    for (int i = 0; i < int(*seconds) + 5 && ended().empty(); ++i)
        render(1);
    EXPECT_EQ(ended(), std::vector<quint64>({ 7 }));
    EXPECT_FALSE(m_synth->isActive());
    render(3); // the last notes die away
    EXPECT_EQ(render(0.1), 0); // and then nothing is rendered at all
    m_synth->start(town, 8); // the same bytes again, from the start
    EXPECT_GT(render(1), kAudibleLevel);
}

TEST_F(MidiSynthTest, PauseHoldsTheOutputAndResumeGivesItBack)
{
    m_synth->start(tune("forest.mid"), 1);
    EXPECT_GT(render(1), kAudibleLevel);
    m_synth->pause();
    EXPECT_TRUE(m_synth->isActive());
    EXPECT_FALSE(m_synth->isSounding());
    EXPECT_EQ(render(1), 0);
    m_synth->resume();
    EXPECT_GT(render(1), kAudibleLevel);
    EXPECT_TRUE(ended().empty());
}

TEST_F(MidiSynthTest, HaltSilencesAtOnceAndEndsNothing)
{
    m_synth->start(tune("forest.mid"), 1);
    EXPECT_GT(render(1), kAudibleLevel);
    m_synth->halt();
    EXPECT_FALSE(m_synth->isActive());
    EXPECT_EQ(render(0), 0); // the very next buffer
    render(2);
    EXPECT_TRUE(ended().empty());
}

// The notes of the tune before must not ring on under the next one.
TEST_F(MidiSynthTest, NewTuneCutsOffTheOneBefore)
{
    m_synth->start(tune("forest.mid"), 1);
    EXPECT_GT(render(1), kAudibleLevel);
    m_synth->start(hugeDelayMidi(), 2);
    EXPECT_TRUE(m_synth->isSounding());
    EXPECT_LT(render(0), kQuiet);
    EXPECT_LT(render(1), kQuiet);
    EXPECT_TRUE(ended().empty());
}

// Requests made between two buffers: only the newest is carried out.
TEST_F(MidiSynthTest, OnlyTheNewestRequestIsCarriedOut)
{
    const QByteArray crypt = tune("crypt.mid");
    const auto seconds = MediaProbe::midiDurationSeconds(crypt);
    ASSERT_TRUE(seconds);
    m_synth->start(tune("town.mid"), 1);
    m_synth->halt();
    m_synth->start(tune("forest.mid"), 2);
    m_synth->start(crypt, 3);
    for (int i = 0; i < int(*seconds) + 5 && ended().empty(); ++i)
        render(1);
    EXPECT_EQ(ended(), std::vector<quint64>({ 3 }));
}

// Bytes the sequencer cannot read give a tune that is over at once, not one that never ends.
TEST_F(MidiSynthTest, UnreadableTuneEndsAtOnce)
{
    QByteArray noise(4096, '\0');
    for (int i = 0; i < noise.size(); ++i)
        noise[i] = static_cast<char>((i * 7919) ^ (i >> 3));
    for (const QByteArray &bytes : { QByteArray(), noise, tune("town.mid").left(40) }) {
        {
            std::lock_guard<std::mutex> lock(g_endedMutex);
            g_ended.clear();
        }
        m_synth->start(bytes, 5);
        EXPECT_LT(render(1), kAudibleLevel);
        EXPECT_EQ(ended(), std::vector<quint64>({ 5 }));
        EXPECT_FALSE(m_synth->isActive());
    }
}

// The UI thread changes tunes while the audio thread renders; the sanitizer build watches the
// hand-over. The last tune asked for must be the one that sounds.
TEST_F(MidiSynthTest, ChangesWhileRenderingEndWithTheLastRequest)
{
    const QByteArray tunes[]
        = { tune("town.mid"), tune("tavern.mid"), tune("forest.mid"), tune("crypt.mid") };
    std::atomic<bool> stop { false };
    std::thread audio([&] {
        while (!stop.load())
            render(0);
    });
    std::mt19937 random(6);
    quint64 generation = 0;
    for (int i = 0; i < 3000; ++i) {
        switch (random() % 4) {
        case 0:
            m_synth->halt();
            break;
        case 1:
            m_synth->pause();
            break;
        case 2:
            m_synth->resume();
            break;
        default:
            m_synth->start(tunes[random() % 4], ++generation);
        }
        if (i % 64 == 0)
            std::this_thread::yield();
    }
    m_synth->start(tunes[2], ++generation);
    stop.store(true);
    audio.join();
    EXPECT_TRUE(m_synth->isSounding());
    EXPECT_GT(render(2), kAudibleLevel);
    const auto endings = ended();
    EXPECT_TRUE(std::find(endings.begin(), endings.end(), generation) == endings.end());
}

} // namespace
