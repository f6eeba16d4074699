#include <gtest/gtest.h>

#include <QList>

#include "components/media/MediaProbe.h"

namespace {

QByteArray le(quint32 value, int bytes)
{
    QByteArray out;
    for (int i = 0; i < bytes; ++i)
        out.append(static_cast<char>((value >> (8 * i)) & 0xFF));
    return out;
}

QByteArray be(quint32 value, int bytes)
{
    QByteArray out;
    for (int i = bytes - 1; i >= 0; --i)
        out.append(static_cast<char>((value >> (8 * i)) & 0xFF));
    return out;
}

QByteArray chunk(const char *id, const QByteArray &body, bool bigEndian = false)
{
    const auto size = static_cast<quint32>(body.size());
    QByteArray out = QByteArray(id, 4) + (bigEndian ? be(size, 4) : le(size, 4)) + body;
    if (!bigEndian && (size & 1))
        out.append('\0');
    return out;
}

struct Fmt {
    quint32 tag, channels, rate, blockAlign, bits;
};

QByteArray fmtChunk(const Fmt &f)
{
    return chunk("fmt ",
        le(f.tag, 2) + le(f.channels, 2) + le(f.rate, 4) + le(f.rate * f.blockAlign, 4) + le(f.blockAlign, 2)
            + le(f.bits, 2));
}

QByteArray riff(const QByteArray &chunks) { return "RIFF" + le(4 + chunks.size(), 4) + "WAVE" + chunks; }

QByteArray wave(const Fmt &f, qsizetype dataBytes)
{
    return riff(fmtChunk(f) + chunk("data", QByteArray(dataBytes, 0)));
}

const Fmt kMono16 { 1, 1, 22050, 2, 16 };

struct WaveCase {
    const char *name;
    QByteArray file;
    bool valid;
    double seconds;
};

class ProbeWave : public testing::TestWithParam<WaveCase> { };

TEST_P(ProbeWave, AcceptsOnlyCompletePlayableData)
{
    const WaveCase &c = GetParam();
    const auto info = MediaProbe::probeWave(c.file);
    ASSERT_EQ(info.has_value(), c.valid);
    if (c.valid) {
        EXPECT_NEAR(info->durationSeconds, c.seconds, 1e-6);
    }
}

QByteArray extensible()
{
    QByteArray body = le(0xFFFE, 2) + le(2, 2) + le(48000, 4) + le(48000 * 8, 4) + le(8, 2) + le(32, 2)
        + le(22, 2) + le(32, 2) + le(3, 4) + le(3, 2) + QByteArray(14, 0);
    return riff(chunk("fmt ", body) + chunk("data", QByteArray(48000 * 8, 0)));
}

INSTANTIATE_TEST_SUITE_P(Files, ProbeWave,
    testing::Values(WaveCase { "Pcm16Mono", wave(kMono16, 44100), true, 1.0 },
        WaveCase { "Pcm8Stereo", wave({ 1, 2, 8000, 2, 8 }, 8000), true, 0.5 },
        WaveCase { "Float32", wave({ 3, 1, 44100, 4, 32 }, 44100 * 4), true, 1.0 },
        WaveCase { "MuLaw", wave({ 7, 1, 8000, 1, 8 }, 4000), true, 0.5 },
        WaveCase { "ImaAdpcmUpperBound", wave({ 0x11, 1, 22050, 256, 4 }, 11025), true, 1.0 },
        WaveCase { "ExtensibleFloat", extensible(), true, 1.0 },
        WaveCase { "OtherChunksFirst",
            riff(chunk("LIST", "abc") + fmtChunk(kMono16) + chunk("data", QByteArray(4410, 0))), true, 0.1 },
        WaveCase { "Empty", {}, false, 0 },
        WaveCase { "RiffButNotWave", "RIFF" + le(4, 4) + "AVI ", false, 0 },
        WaveCase { "NoFormat", riff(chunk("data", QByteArray(100, 0))), false, 0 },
        WaveCase {
            "DataBeforeFormat", riff(chunk("data", QByteArray(100, 0)) + fmtChunk(kMono16)), false, 0 },
        WaveCase { "NoSamples", wave(kMono16, 0), false, 0 },
        WaveCase { "TruncatedData", wave(kMono16, 1000).left(500), false, 0 },
        WaveCase { "TruncatedFormat", riff(fmtChunk(kMono16)).left(30), false, 0 },
        WaveCase { "TwelveBitPcm", wave({ 1, 1, 22050, 2, 12 }, 100), false, 0 },
        WaveCase { "BlockAlignMismatch", wave({ 1, 2, 22050, 2, 16 }, 100), false, 0 },
        WaveCase { "NoChannels", wave({ 1, 0, 22050, 2, 16 }, 100), false, 0 },
        WaveCase { "RateTooLow", wave({ 1, 1, 999, 1, 8 }, 100), false, 0 },
        WaveCase { "UnknownCodec", wave({ 0x55, 1, 22050, 1, 8 }, 100), false, 0 },
        // Ten minutes of 8 kHz mu-law is under five megabytes, but decodes past the bound.
        WaveCase { "DecodesTooLarge", wave({ 7, 1, 8000, 1, 8 }, 8000 * 600), false, 0 }),
    [](const testing::TestParamInfo<WaveCase> &p) { return std::string(p.param.name); });

// MIDI: header with `format`, `tracks` and `division`, then the given track bodies.
QByteArray smf(quint32 format, quint32 tracks, quint32 division, const QList<QByteArray> &bodies)
{
    QByteArray out = chunk("MThd", be(format, 2) + be(tracks, 2) + be(division, 2), true);
    for (const QByteArray &body : bodies)
        out += chunk("MTrk", body, true);
    return out;
}

QByteArray hex(const char *text) { return QByteArray::fromHex(text); }

const QByteArray kEnd = hex("00ff2f00");
// Note on, 480 ticks (a quarter at 480 per quarter), note off, end.
const QByteArray kQuarter = hex("00903c64"
                                "8360803c00")
    + kEnd;

struct MidiCase {
    const char *name;
    QByteArray file;
    bool valid;
    double seconds;
};

class ProbeMidi : public testing::TestWithParam<MidiCase> { };

TEST_P(ProbeMidi, AcceptsOnlyWellFormedFiles)
{
    const MidiCase &c = GetParam();
    const auto seconds = MediaProbe::midiDurationSeconds(c.file);
    ASSERT_EQ(seconds.has_value(), c.valid);
    if (c.valid) {
        EXPECT_NEAR(*seconds, c.seconds, 1e-6);
    }
}

INSTANTIATE_TEST_SUITE_P(Files, ProbeMidi,
    testing::Values(MidiCase { "OneQuarterAt120", smf(0, 1, 480, { kQuarter }), true, 0.5 },
        // Tempo track: 60 beats a minute from the start; the note track lasts two quarters.
        MidiCase { "TempoTrackApplies",
            smf(1, 2, 480,
                { hex("00ff51030f4240") + kEnd,
                    hex("00903c64"
                        "8740803c00")
                        + kEnd }),
            true, 2.0 },
        MidiCase { "TempoChangeMidway",
            smf(0, 1, 480,
                { hex("00903c64"
                      "8360ff510303d090"
                      "8360803c00")
                    + kEnd }),
            true, 0.5 + 0.25 },
        MidiCase { "RunningStatus",
            smf(0, 1, 480,
                { hex("00903c64"
                      "00403c"
                      "8360"
                      "3c00"
                      "00"
                      "4000")
                    + kEnd }),
            true, 0.5 },
        MidiCase { "SysexSkipped",
            smf(0, 1, 480,
                { hex("00f005"
                      "7e7f0901f7")
                    + kQuarter }),
            true, 0.5 },
        MidiCase { "SmpteDivision",
            smf(0, 1, 0xE728,
                { hex("00903c64"
                      "8768803c00")
                    + kEnd }),
            true, 1.0 },
        MidiCase { "UnknownChunkSkipped",
            chunk("MThd", be(0, 2) + be(1, 2) + be(480, 2), true) + chunk("XFIH", "junk", true)
                + chunk("MTrk", kQuarter, true),
            true, 0.5 },
        MidiCase { "RiffWrapped",
            "RIFF" + le(0, 4) + "RMID" + "data" + le(0, 4) + smf(0, 1, 480, { kQuarter }), true, 0.5 },
        MidiCase { "Empty", {}, false, 0 }, MidiCase { "HeaderOnly", smf(0, 1, 480, {}), false, 0 },
        MidiCase { "FewerTracksThanAnnounced", smf(1, 2, 480, { kQuarter }), false, 0 },
        MidiCase { "NoTracksAnnounced", smf(0, 0, 480, {}), false, 0 },
        MidiCase { "UnknownFormat", smf(3, 1, 480, { kQuarter }), false, 0 },
        MidiCase { "TrackLongerThanFile", smf(0, 1, 480, { kQuarter }).chopped(3), false, 0 },
        MidiCase { "EventCutShort", smf(0, 1, 480, { hex("00903c") }), false, 0 },
        MidiCase { "RunningStatusWithoutStatus", smf(0, 1, 480, { hex("003c64") + kEnd }), false, 0 },
        MidiCase { "DeltaTooLong", smf(0, 1, 480, { hex("8080808000903c64") + kEnd }), false, 0 },
        MidiCase { "RealTimeByteInFile", smf(0, 1, 480, { hex("00f8") + kEnd }), false, 0 },
        MidiCase { "ZeroDivision", smf(0, 1, 0, { kQuarter }), false, 0 },
        MidiCase { "WaveData", wave(kMono16, 100), false, 0 }),
    [](const testing::TestParamInfo<MidiCase> &p) { return std::string(p.param.name); });

TEST(ProbeMidi, HugeDelayIsMeasuredNotRendered)
{
    // The largest delta a file can hold, at 120 beats a minute and 96 ticks a quarter.
    const auto seconds = MediaProbe::midiDurationSeconds(smf(0, 1, 96,
        { hex("ffffff7f903c64"
              "00803c00")
            + kEnd }));
    ASSERT_TRUE(seconds.has_value());
    EXPECT_NEAR(*seconds, 0x0FFFFFFF / 96.0 * 0.5, 1.0);
}

} // namespace
