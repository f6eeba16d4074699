// Media file checks on arbitrary bytes, bare and behind the headers that steer them into the
// WAV and MIDI parsers proper.
#include <cstddef>
#include <cstdint>

#include <QByteArray>

#include "components/media/MediaProbe.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    MediaProbe::probeWave(bytes);
    MediaProbe::midiDurationSeconds(bytes);
    MediaProbe::probeWave(QByteArray("RIFF\xff\xff\xff\x7fWAVE", 12) + bytes);
    MediaProbe::midiDurationSeconds(QByteArray("MThd\0\0\0\x06\0\x01\0\x01\x01\xe0", 14) + bytes);
    return 0;
}
