#include "MediaProbe.h"

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

namespace {

// A bounds-checked reader over the file's bytes; every read past the end fails.
class Reader {
public:
    Reader(const QByteArray &data, qsizetype begin, qsizetype end)
        : m_data(data)
        , m_pos(begin)
        , m_end(end)
    {
    }
    bool atEnd() const { return m_pos >= m_end; }
    qsizetype pos() const { return m_pos; }
    qsizetype left() const { return m_end - m_pos; }
    bool skip(qint64 count)
    {
        if (count < 0 || count > left())
            return false;
        m_pos += static_cast<qsizetype>(count);
        return true;
    }
    bool byte(uint32_t &out)
    {
        if (atEnd())
            return false;
        out = static_cast<uint8_t>(m_data[m_pos++]);
        return true;
    }
    bool peekByte(uint32_t &out) const
    {
        if (atEnd())
            return false;
        out = static_cast<uint8_t>(m_data[m_pos]);
        return true;
    }
    bool bigEndian(int bytes, uint32_t &out)
    {
        out = 0;
        for (int i = 0; i < bytes; ++i) {
            uint32_t b = 0;
            if (!byte(b))
                return false;
            out = (out << 8) | b;
        }
        return true;
    }
    bool littleEndian(int bytes, uint32_t &out)
    {
        out = 0;
        for (int i = 0; i < bytes; ++i) {
            uint32_t b = 0;
            if (!byte(b))
                return false;
            out |= b << (8 * i);
        }
        return true;
    }
    bool tag(const char (&want)[5])
    {
        if (left() < 4 || m_data.mid(m_pos, 4) != QByteArray(want, 4))
            return false;
        m_pos += 4;
        return true;
    }
    // MIDI variable-length quantity: at most four bytes.
    bool varLength(uint32_t &out)
    {
        out = 0;
        for (int i = 0; i < 4; ++i) {
            uint32_t b = 0;
            if (!byte(b))
                return false;
            out = (out << 7) | (b & 0x7F);
            if (!(b & 0x80))
                return true;
        }
        return false;
    }

private:
    const QByteArray &m_data;
    qsizetype m_pos;
    qsizetype m_end;
};

struct WaveFormat {
    uint32_t tag = 0;
    uint32_t channels = 0;
    uint32_t rateHz = 0;
    uint32_t blockAlign = 0;
    uint32_t bitsPerSample = 0;
};

bool readWaveFormat(Reader chunk, WaveFormat &f)
{
    uint32_t byteRate = 0;
    if (!chunk.littleEndian(2, f.tag) || !chunk.littleEndian(2, f.channels)
        || !chunk.littleEndian(4, f.rateHz) || !chunk.littleEndian(4, byteRate)
        || !chunk.littleEndian(2, f.blockAlign) || !chunk.littleEndian(2, f.bitsPerSample))
        return false;
    constexpr uint32_t kExtensible = 0xFFFE;
    if (f.tag == kExtensible) {
        uint32_t extraSize = 0, validBits = 0, channelMask = 0;
        if (!chunk.littleEndian(2, extraSize) || extraSize < 22 || !chunk.littleEndian(2, validBits)
            || !chunk.littleEndian(4, channelMask) || !chunk.littleEndian(2, f.tag))
            return false;
    }
    return true;
}

// Sample frames held in `dataBytes`, or -1 for a format SDL does not decode.
qint64 waveFrames(const WaveFormat &f, qint64 dataBytes)
{
    if (f.channels < 1 || f.channels > 8 || f.rateHz < 1000 || f.rateHz > 384000 || f.blockAlign == 0)
        return -1;
    switch (f.tag) {
    case 1: // integer PCM
        if (f.bitsPerSample != 8 && f.bitsPerSample != 16 && f.bitsPerSample != 24 && f.bitsPerSample != 32)
            return -1;
        break;
    case 3: // IEEE float
        if (f.bitsPerSample != 32 && f.bitsPerSample != 64)
            return -1;
        break;
    case 6: // A-law
    case 7: // mu-law
        if (f.bitsPerSample != 8)
            return -1;
        break;
    case 2: // Microsoft ADPCM
    case 0x11: // IMA ADPCM
        // Four bits a sample; headers in each block only make the true count smaller.
        return dataBytes * 2 / f.channels;
    default:
        return -1;
    }
    if (f.blockAlign != f.channels * f.bitsPerSample / 8)
        return -1;
    return dataBytes / f.blockAlign;
}

struct Tempo {
    uint64_t tick;
    uint32_t microsPerQuarter;
};

// Walks one track's events; adds its tempo changes and returns its length in ticks.
bool walkTrack(Reader track, std::vector<Tempo> &tempos, uint64_t &ticks)
{
    uint32_t status = 0;
    ticks = 0;
    while (!track.atEnd()) {
        uint32_t delta = 0, next = 0;
        if (!track.varLength(delta) || !track.peekByte(next))
            return false;
        ticks += delta;
        if (next & 0x80) {
            track.byte(next);
            status = next;
        } else if (status < 0x80 || status >= 0xF0) {
            return false; // running status needs a channel message before it
        }
        if (status == 0xFF) {
            uint32_t type = 0, length = 0;
            if (!track.byte(type) || !track.varLength(length))
                return false;
            if (type == 0x51 && length == 3) {
                uint32_t tempo = 0;
                track.bigEndian(3, tempo);
                if (tempo > 0)
                    tempos.push_back({ ticks, tempo });
            } else if (!track.skip(length)) {
                return false;
            }
            if (type == 0x2F)
                return true;
            status = 0;
        } else if (status == 0xF0 || status == 0xF7) {
            uint32_t length = 0;
            if (!track.varLength(length) || !track.skip(length))
                return false;
            status = 0;
        } else if (status >= 0xF0) {
            return false; // real-time and system-common bytes do not belong in a file
        } else {
            const int dataBytes = (status & 0xF0) == 0xC0 || (status & 0xF0) == 0xD0 ? 1 : 2;
            if (!track.skip(dataBytes))
                return false;
        }
    }
    return true;
}

double ticksToSeconds(std::vector<Tempo> tempos, uint64_t endTick, uint32_t division)
{
    if (division & 0x8000) {
        const int framesPerSecond = -static_cast<int8_t>(division >> 8);
        const uint32_t ticksPerFrame = division & 0xFF;
        if (framesPerSecond <= 0 || ticksPerFrame == 0)
            return -1;
        return static_cast<double>(endTick) / (framesPerSecond * ticksPerFrame);
    }
    if (division == 0)
        return -1;
    std::stable_sort(
        tempos.begin(), tempos.end(), [](const Tempo &a, const Tempo &b) { return a.tick < b.tick; });
    double seconds = 0;
    uint64_t tick = 0;
    uint32_t tempo = 500000; // 120 beats a minute until told otherwise
    for (const Tempo &t : tempos) {
        if (t.tick >= endTick)
            break;
        seconds += static_cast<double>(t.tick - tick) * tempo / 1e6 / division;
        tick = t.tick;
        tempo = t.microsPerQuarter;
    }
    return seconds + static_cast<double>(endTick - tick) * tempo / 1e6 / division;
}

// Where the MThd chunk starts: at 0, or inside the data chunk of a RIFF RMID file.
qsizetype midiStart(const QByteArray &data)
{
    if (!data.startsWith("RIFF") || data.size() < 20 || data.mid(8, 4) != "RMID")
        return 0;
    return data.mid(12, 4) == "data" ? 20 : -1;
}

} // namespace

namespace MediaProbe {

std::optional<WaveInfo> probeWave(const QByteArray &data)
{
    Reader file(data, 0, data.size());
    uint32_t riffSize = 0;
    if (!file.tag("RIFF") || !file.littleEndian(4, riffSize) || !file.tag("WAVE"))
        return std::nullopt;
    WaveFormat format;
    bool haveFormat = false;
    qint64 dataBytes = -1;
    while (file.left() >= 8 && dataBytes < 0) {
        const bool isFormat = file.tag("fmt ");
        const bool isData = !isFormat && file.tag("data");
        if (!isFormat && !isData)
            file.skip(4);
        uint32_t size = 0;
        file.littleEndian(4, size);
        if (size > file.left())
            return std::nullopt; // truncated
        if (isFormat)
            haveFormat = readWaveFormat(Reader(data, file.pos(), file.pos() + size), format);
        if (isData)
            dataBytes = size;
        file.skip(size);
        if (size & 1)
            file.skip(1); // chunks are padded to an even size; a missing pad byte is tolerated
    }
    if (!haveFormat || dataBytes <= 0)
        return std::nullopt;
    const qint64 frames = waveFrames(format, dataBytes);
    if (frames <= 0)
        return std::nullopt;
    WaveInfo info;
    info.durationSeconds = static_cast<double>(frames) / format.rateHz;
    info.decodedBytes = static_cast<qint64>(info.durationSeconds * kOutputRateHz + 1) * kOutputBytesPerFrame;
    if (info.decodedBytes > kMaxDecodedWaveBytes)
        return std::nullopt;
    return info;
}

std::optional<double> midiDurationSeconds(const QByteArray &data)
{
    const qsizetype start = midiStart(data);
    if (start < 0)
        return std::nullopt;
    Reader file(data, start, data.size());
    uint32_t headerSize = 0, format = 0, trackCount = 0, division = 0;
    if (!file.tag("MThd") || !file.bigEndian(4, headerSize) || headerSize < 6 || !file.bigEndian(2, format)
        || !file.bigEndian(2, trackCount) || !file.bigEndian(2, division) || !file.skip(headerSize - 6))
        return std::nullopt;
    if (format > 2 || trackCount == 0)
        return std::nullopt;
    std::vector<Tempo> tempos;
    uint64_t endTick = 0;
    uint32_t tracksFound = 0;
    while (tracksFound < trackCount) {
        const bool isTrack = file.tag("MTrk");
        if (!isTrack && !file.skip(4))
            return std::nullopt;
        uint32_t size = 0;
        if (!file.bigEndian(4, size) || size > file.left())
            return std::nullopt;
        uint64_t ticks = 0;
        if (isTrack) {
            if (!walkTrack(Reader(data, file.pos(), file.pos() + size), tempos, ticks))
                return std::nullopt;
            endTick = std::max(endTick, ticks);
            ++tracksFound;
        }
        file.skip(size);
    }
    const double seconds = ticksToSeconds(std::move(tempos), endTick, division);
    if (seconds < 0)
        return std::nullopt;
    return seconds;
}

} // namespace MediaProbe
