#pragma once

#include <QByteArray>

// A Standard MIDI File whose one note comes after a delay of about 2^28 ticks: hours of silence,
// which a loader that renders tunes into memory would try to hold whole.
inline QByteArray hugeDelayMidi()
{
    const QByteArray track = QByteArray::fromHex("00c000"
                                                 "ffffff7f903c64"
                                                 "8100803c00"
                                                 "00ff2f00");
    QByteArray smf = QByteArray::fromHex("4d546864000000060000000101e0") + "MTrk";
    const quint32 size = static_cast<quint32>(track.size());
    for (int shift = 24; shift >= 0; shift -= 8)
        smf.append(static_cast<char>((size >> shift) & 0xFF));
    return smf + track;
}
