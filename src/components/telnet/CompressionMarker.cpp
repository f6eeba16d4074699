#include "CompressionMarker.h"

#include <cstring>
#include <utility>

namespace CompressionMarker {
namespace {

    // The telnet bytes the scan looks at (RFC 854, RFC 1143 and MCCP2's option 86).
    constexpr unsigned char kIac = 255;
    constexpr unsigned char kSb = 250;
    constexpr unsigned char kSe = 240;
    constexpr unsigned char kWill = 251;
    constexpr unsigned char kDont = 254;
    constexpr unsigned char kCompress2 = 86;

    const QByteArray kEndSb = QByteArray::fromRawData("\xff\xf0", 2);
    const QByteArray kStartSb = QByteArray::fromRawData("\xff\xfa", 2);
    const QByteArray kIacByte = QByteArray::fromRawData("\xff", 1);

    bool isNegotiation(unsigned char byte) { return byte >= kWill && byte <= kDont; }

    // The IAC command byte, in data or where libtelnet ends a subnegotiation at an unexpected
    // IAC command (it then reads the byte as a command).
    Scan afterIacCommand(unsigned char byte) { return isNegotiation(byte) ? Scan::Option : Scan::Data; }

    class Cutter {
    public:
        Cutter(std::vector<Piece> &pieces)
            : m_pieces(pieces)
        {
        }
        void protocol(std::size_t from, std::size_t to)
        {
            if (to > from)
                m_pieces.push_back({ Piece::Protocol, from, to, {} });
        }
        void text(std::size_t from, std::size_t to) { m_pieces.push_back({ Piece::Text, from, to, {} }); }
        void bytes(const QByteArray &bytes)
        {
            if (!bytes.isEmpty())
                m_pieces.push_back({ Piece::Bytes, 0, 0, bytes });
        }
        void compressionStart(std::size_t from)
        {
            m_pieces.push_back({ Piece::CompressionStart, from, from, {} });
        }

    private:
        std::vector<Piece> &m_pieces;
    };

} // namespace

void scan(State &s, const unsigned char *p, std::size_t size, bool compressing, std::vector<Piece> &pieces)
{
    pieces.clear();
    Cutter out(pieces);
    std::size_t run = 0; // start of the bytes not yet handed on
    std::size_t markerStart = 0;
    auto release = [&] {
        // The held start of a possible marker turned out to be ordinary protocol.
        if (s.markerInHeld) {
            out.bytes(std::exchange(s.held, {}));
            s.markerInHeld = false;
        }
    };
    for (std::size_t i = 0; i < size; ++i) {
        const unsigned char byte = p[i];
        switch (s.scan) {
        case Scan::Data: {
            if (byte != kIac) {
                // Plain text is nearly all of the stream. libtelnet, in its data state as
                // well, would only hand it back, so it goes to the decoder straight away,
                // after the protocol bytes before it.
                const auto *next = static_cast<const unsigned char *>(std::memchr(p + i, kIac, size - i));
                const std::size_t end = next ? std::size_t(next - p) : size;
                out.protocol(run, i);
                out.text(i, end);
                run = end;
                if (!next) {
                    i = size;
                    break;
                }
                i = end;
            }
            s.scan = Scan::Iac;
            markerStart = i;
            s.markerFromSb = false;
            break;
        }
        case Scan::Iac:
            if (byte == kSb) {
                s.scan = Scan::Sb;
            } else {
                release();
                s.scan = afterIacCommand(byte);
            }
            break;
        case Scan::Option:
            s.scan = Scan::Data;
            break;
        case Scan::Sb:
            if (byte == kCompress2) {
                // Committed: the marker goes nowhere. A subnegotiation it interrupted is
                // closed for libtelnet as if the server had ended it.
                if (s.markerInHeld) {
                    s.held.clear();
                    s.markerInHeld = false;
                } else {
                    out.protocol(run, markerStart);
                }
                if (s.markerFromSb)
                    out.bytes(kEndSb);
                s.scan = Scan::Marker;
                s.sbLength = 0;
                run = i + 1;
            } else {
                release();
                s.scan = Scan::SbData;
                s.sbLength = 0;
            }
            break;
        case Scan::SbData:
            if (byte == kIac) {
                s.scan = Scan::SbDataIac;
                markerStart = i;
                s.markerFromSb = true;
            } else if (++s.sbLength > kSbKeep) {
                // Too long to mean anything: the rest is dropped up to its end, so that it
                // neither fills memory nor spills onto the screen as text.
                out.protocol(run, i);
                run = i + 1;
                s.scan = Scan::SbSkip;
            }
            break;
        case Scan::SbDataIac:
            if (byte == kSb) {
                s.scan = Scan::Sb;
                break;
            }
            release();
            if (byte == kSe) {
                s.scan = Scan::Data;
            } else if (byte == kIac) {
                s.scan = Scan::SbData;
                if (++s.sbLength > kSbKeep) {
                    out.protocol(run, i + 1);
                    run = i + 1;
                    s.scan = Scan::SbSkip;
                }
            } else {
                s.scan = afterIacCommand(byte);
            }
            break;
        case Scan::SbSkip:
            run = i + 1;
            if (byte == kIac)
                s.scan = Scan::SbSkipIac;
            break;
        case Scan::SbSkipIac:
            run = i + 1;
            if (byte == kIac) {
                s.scan = Scan::SbSkip;
                break;
            }
            // Any command ends the subnegotiation, as libtelnet would end it.
            out.bytes(kEndSb);
            if (byte == kSb) {
                s.held = kStartSb;
                s.markerInHeld = true;
                s.markerFromSb = false;
                s.scan = Scan::Sb;
            } else if (byte != kSe) {
                out.bytes(kIacByte);
                run = i;
                s.scan = afterIacCommand(byte);
            } else {
                s.scan = Scan::Data;
            }
            break;
        case Scan::Marker:
            run = i + 1;
            if (byte == kIac)
                s.scan = Scan::MarkerIac;
            else if (++s.sbLength > kMarkerLimit)
                s.scan = Scan::Data;
            break;
        case Scan::MarkerIac:
            run = i + 1;
            s.scan = Scan::Data;
            if (byte == kSe && !compressing) {
                out.compressionStart(run);
                return;
            }
            // A malformed marker (or one inside compressed data) is dropped without effect.
            break;
        }
    }
    const bool pending = s.scan == Scan::Iac || s.scan == Scan::Sb || s.scan == Scan::SbDataIac;
    if (pending && s.markerInHeld) {
        s.held.append(reinterpret_cast<const char *>(p + run), qsizetype(size - run));
    } else if (pending) {
        out.protocol(run, markerStart);
        s.held = QByteArray(reinterpret_cast<const char *>(p + markerStart), qsizetype(size - markerStart));
        s.markerInHeld = true;
    } else if (s.scan != Scan::Marker && s.scan != Scan::MarkerIac) {
        out.protocol(run, size);
    }
}

} // namespace CompressionMarker
