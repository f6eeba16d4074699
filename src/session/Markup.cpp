#include "Markup.h"

#include <cmath>

#include "base/modMain.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr char16_t kEsc = 0x1B;
constexpr char16_t kBracket = u'[';
// Positions past this in a sequence cannot be held by the field search (FieldOverflow).
constexpr qsizetype kMaxPosition = 32767;

struct Kind {
    char16_t third; // '{' music, '[' sound effect
    char16_t closer; // '}' music, ']' sound effect
};

constexpr Kind kMusic { u'{', u'}' };
constexpr Kind kSound { u'[', u']' };

// Where the first opener of the kind starts at or after `from`, or -1. Openers are rare beside
// the colour codes' ESC "[", so eight positions are tested for all three characters at once.
qsizetype openerAt(const char16_t *d, qsizetype from, qsizetype n, const Kind &kind)
{
    qsizetype i = from;
#if defined(__SSE2__)
    const __m128i esc = _mm_set1_epi16(short(kEsc));
    const __m128i bracket = _mm_set1_epi16(short(kBracket));
    const __m128i third = _mm_set1_epi16(short(kind.third));
    for (; i + 10 <= n; i += 8) {
        const auto *at = reinterpret_cast<const __m128i *>(d + i);
        const __m128i hits = _mm_and_si128(_mm_cmpeq_epi16(_mm_loadu_si128(at), esc),
            _mm_and_si128(_mm_cmpeq_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(d + i + 1)), bracket),
                _mm_cmpeq_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(d + i + 2)), third)));
        const int mask = _mm_movemask_epi8(hits);
        if (mask != 0)
            return i + __builtin_ctz(unsigned(mask)) / 2;
    }
#endif
    for (; i + 2 < n; ++i) {
        if (d[i] == kEsc && d[i + 1] == kBracket && d[i + 2] == kind.third)
            return i;
    }
    return -1;
}

// Where the first music opener starts at or after `from`, or -1. Its "{" is rare in a world's
// text where ESC "[" is not, so "{" alone is searched for.
qsizetype musicOpenerAt(const char16_t *d, qsizetype from, qsizetype n)
{
    qsizetype i = from + 2;
#if defined(__SSE2__)
    const __m128i brace = _mm_set1_epi16(short(kMusic.third));
    for (; i + 8 <= n; i += 8) {
        int mask = _mm_movemask_epi8(_mm_cmpeq_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(d + i)), brace));
        while (mask != 0) {
            const qsizetype at = i + __builtin_ctz(unsigned(mask)) / 2;
            if (d[at - 2] == kEsc && d[at - 1] == kBracket)
                return at - 2;
            mask &= mask - 1;
            mask &= mask - 1; // both bytes of the unit
        }
    }
#endif
    for (; i < n; ++i) {
        if (d[i] == kMusic.third && d[i - 2] == kEsc && d[i - 1] == kBracket)
            return i - 2;
    }
    return -1;
}

// The first music and the first sound-effect opener of `text`, or -1 for a kind it lacks.
struct FirstOpeners {
    qsizetype music = -1;
    qsizetype sound = -1;
};

FirstOpeners firstOpeners(const char16_t *d, qsizetype n)
{
    return { musicOpenerAt(d, 0, n), openerAt(d, 0, n, kSound) };
}

qsizetype indexIn(QStringView text, char16_t c)
{
    const qsizetype i = text.indexOf(QChar(c));
    return i < 0 ? text.size() : i;
}

// The flag and the name of one sequence: its opener followed by `body`. The same fields as
//   flag: field 2 of the sequence with ";"
//   name: field 1 with ";" of field 2 of the sequence with the opener's brackets
// taken straight from the body, which the opener's fixed three characters make possible: the
// first bracket match is always the opener's own, and ";" never falls inside the opener.
// Returns false when the flag does not convert; throws FieldOverflow where the field search would.
bool readSequence(QStringView body, const Kind &kind, QStringView &name, bool &flag)
{
    const qsizetype semicolon = body.indexOf(QLatin1Char(';'));
    if (semicolon < 0)
        return false; // no flag field
    // 1-based position of the ";" in the whole sequence, and of the character after it.
    if (semicolon + 3 + 2 > kMaxPosition)
        throw FieldOverflow();
    const QStringView afterSemicolon = body.mid(semicolon + 1);
    const std::optional<bool> converted
        = Markup::toFlag(afterSemicolon.left(indexIn(afterSemicolon, u';')));
    if (!converted)
        return false;
    flag = *converted;
    qsizetype nextOpener = 0;
    while (nextOpener + 1 < body.size() && !(body[nextOpener] == kBracket && body[nextOpener + 1] == kind.third))
        ++nextOpener;
    const QStringView content = nextOpener + 1 < body.size() ? body.left(nextOpener) : body;
    name = content.left(indexIn(content, u';'));
    return true;
}

// How many of the last characters of `out` begin an opener of the kind that `in` from `i`
// completes: 2 (ESC "[" + third), 1 (ESC + "[" third) or 0.
int joinedOpener(const QString &out, const char16_t *d, qsizetype i, qsizetype n, const Kind &kind)
{
    const qsizetype m = out.size();
    const char16_t *o = reinterpret_cast<const char16_t *>(out.constData());
    if (m >= 2 && o[m - 2] == kEsc && o[m - 1] == kBracket && i < n && d[i] == kind.third)
        return 2;
    if (m >= 1 && o[m - 1] == kEsc && i + 1 < n && d[i] == kBracket && d[i + 1] == kind.third)
        return 1;
    return 0;
}

// Cuts every sequence of one kind, `first` being the first opener of `in`. `out` never holds an
// opener, so after each cut the next opener is either one that the join of `out` and the rest
// completes or the first opener of the rest; the text between is copied whole. That keeps the cut
// linear where searching again from the start would be quadratic.
bool cutKind(const QString &in, qsizetype first, const Kind &kind, QString &out, QString &name, bool &flag)
{
    // Without an opener there is nothing to cut, and no join can make one: share, don't copy.
    if (first < 0) {
        out = in;
        return true;
    }
    const auto *d = reinterpret_cast<const char16_t *>(in.constData());
    const qsizetype n = in.size();
    out.clear();
    out.reserve(n);
    out.append(QStringView(d, first));
    qsizetype i = first;
    int inOut = 0; // characters of the opener at i that lie at the end of `out`
    QStringView lastName;
    bool named = false;
    for (;;) {
        out.chop(inOut);
        const qsizetype bodyStart = i + 3 - inOut;
        const qsizetype closer = bodyStart <= n ? QStringView(d, n).indexOf(QChar(kind.closer), bodyStart) : -1;
        const qsizetype end = closer < 0 ? n : closer;
        if (!readSequence(QStringView(d + bodyStart, end - bodyStart), kind, lastName, flag))
            return false;
        named = true;
        i = closer < 0 ? n : closer + 1;
        if (i >= n)
            break;
        inOut = joinedOpener(out, d, i, n, kind);
        if (inOut > 0)
            continue;
        const qsizetype next = openerAt(d, i, n, kind);
        if (next < 0) {
            out.append(QStringView(d + i, n - i));
            break;
        }
        out.append(QStringView(d + i, next - i));
        i = next;
    }
    if (named)
        name = lastName.toString();
    return true;
}

} // namespace

namespace Markup {

std::optional<bool> toFlag(QStringView text)
{
    const QStringView t = text.trimmed();
    // The flags servers send are one digit.
    if (t.size() == 1 && t[0] >= QLatin1Char('0') && t[0] <= QLatin1Char('9'))
        return t[0] != QLatin1Char('0');
    if (t.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
        return true;
    if (t.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
        return false;
    if (t.isEmpty())
        return std::nullopt;
    // Digits, sign, point and exponent only: toDouble would also take "inf" and "nan".
    for (QChar c : t) {
        if (!(c.isDigit() && c.unicode() < 128) && c != QLatin1Char('.') && c != QLatin1Char('-')
            && c != QLatin1Char('+') && c != QLatin1Char('e') && c != QLatin1Char('E'))
            return std::nullopt;
    }
    bool ok = false;
    const double value = t.toDouble(&ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value != 0.0;
}

std::optional<Result> cut(const QString &chunk)
{
    Result result;
    QString afterMusic;
    try {
        const auto *d = reinterpret_cast<const char16_t *>(chunk.constData());
        const FirstOpeners first = firstOpeners(d, chunk.size());
        if (!cutKind(chunk, first.music, kMusic, afterMusic, result.musicName, result.flag))
            return std::nullopt;
        // Without music (the common case) the text is unchanged and its sound opener known.
        const qsizetype firstSound = first.music < 0
            ? first.sound
            : openerAt(reinterpret_cast<const char16_t *>(afterMusic.constData()), 0, afterMusic.size(), kSound);
        if (!cutKind(afterMusic, firstSound, kSound, result.text, result.soundName, result.flag))
            return std::nullopt;
    } catch (const FieldOverflow &) {
        return std::nullopt;
    }
    return result;
}

} // namespace Markup
