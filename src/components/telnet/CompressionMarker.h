#pragma once

#include <QByteArray>

#include <cstddef>
#include <vector>

// Finds the start of compression (MCCP2: IAC SB COMPRESS2 IAC SE) in the server's stream, which
// libtelnet must never see: its own inflater drops the bytes that follow the end of a compressed
// stream. The scan shadows libtelnet's parser state just far enough, and cuts each read into the
// pieces the protocol hands on in order. A subnegotiation longer than kSbKeep bytes is dropped
// up to its end; a start marker with more than kMarkerLimit bytes inside is not believed.
namespace CompressionMarker {

// Longest subnegotiation passed on, below libtelnet's own 16 KiB limit (past which it would
// read the rest as text).
constexpr std::size_t kSbKeep = 8192;
// A compression start marker is empty; a server that puts more into it is not believed.
constexpr std::size_t kMarkerLimit = 64;

enum class Scan { Data, Iac, Option, Sb, SbData, SbDataIac, SbSkip, SbSkipIac, Marker, MarkerIac };

// Where the scan stands between reads.
struct State {
    Scan scan = Scan::Data;
    std::size_t sbLength = 0;
    bool markerFromSb = false;
    // The start of a possible marker, held back from libtelnet until it is known to be none.
    bool markerInHeld = false;
    QByteArray held;
};

struct Piece {
    enum Kind {
        Protocol, // input bytes [from, to) for libtelnet
        Text, // input bytes [from, to) of plain text, for the decoder straight away
        Bytes, // `bytes` for libtelnet: held-back input, or an IAC SE or IAC the scan adds
        CompressionStart, // the marker ended at `from`: the input from there on is compressed
    };
    Kind kind;
    std::size_t from = 0;
    std::size_t to = 0;
    QByteArray bytes;
};

// Scans `size` bytes at `p` from `state`, which it advances. `pieces` is cleared and then gets,
// in order, what to hand on; a CompressionStart ends the list. `compressing` is true while the
// input is the output of the inflater: a marker in it is dropped without effect.
void scan(
    State &state, const unsigned char *p, std::size_t size, bool compressing, std::vector<Piece> &pieces);

} // namespace CompressionMarker
