#include "Markup.h"

#include <cmath>

#include "app/modMain.h"

namespace {

constexpr QChar kEsc(0x1B);

struct Kind {
    QChar second; // '[' for both kinds
    QChar third; // '{' music, '[' sound effect
    QChar closer; // '}' music, ']' sound effect
    QString brackets; // the two bracket characters of the opener
};

bool endsWithOpener(const QString &out, const Kind &kind)
{
    const qsizetype n = out.size();
    return n >= 3 && out[n - 1] == kind.third && out[n - 2] == kind.second && out[n - 3] == kEsc;
}

// True when `out` ends with the start of an opener (ESC, or ESC and "["), so the next character
// may complete one.
bool endsWithOpenerStart(const QString &out, const Kind &kind)
{
    const qsizetype n = out.size();
    return (n >= 1 && out[n - 1] == kEsc) || (n >= 2 && out[n - 1] == kind.second && out[n - 2] == kEsc);
}

// Where the first opener of the kind starts in `text`, or -1. Colour codes put an ESC on every
// line, so ESCs are found with the fast character search and only their next two are looked at.
qsizetype firstOpener(const QString &text, const Kind &kind)
{
    const qsizetype n = text.size();
    for (qsizetype e = text.indexOf(kEsc); e >= 0 && e + 2 < n; e = text.indexOf(kEsc, e + 1)) {
        if (text[e + 1] == kind.second && text[e + 2] == kind.third)
            return e;
    }
    return -1;
}

// The first music and the first sound-effect opener of `text` in one search (both begin with
// ESC "["), or -1 for a kind it lacks.
struct FirstOpeners {
    qsizetype music = -1;
    qsizetype sound = -1;
};

FirstOpeners firstOpeners(const QString &text, const Kind &music, const Kind &sound)
{
    FirstOpeners first;
    const qsizetype n = text.size();
    for (qsizetype e = text.indexOf(kEsc); e >= 0 && e + 2 < n; e = text.indexOf(kEsc, e + 1)) {
        if (text[e + 1] != music.second)
            continue;
        if (first.music < 0 && text[e + 2] == music.third)
            first.music = e;
        else if (first.sound < 0 && text[e + 2] == sound.third)
            first.sound = e;
        if (first.music >= 0 && first.sound >= 0)
            break;
    }
    return first;
}

// Cuts every sequence of one kind. `out` never holds an opener, so the first opener of the
// remaining text is always the one that completes at the end of `out`, including one formed by
// joining the text on both sides of a removed sequence. That keeps the cut linear where
// searching again from the start would be quadratic. Runs without ESC are copied whole.
bool cutKind(const QString &in, qsizetype first, const Kind &kind, QString &out, QString &name, bool &flag)
{
    // Without an opener there is nothing to cut, and no join can make one: share, don't copy.
    if (first < 0) {
        out = in;
        return true;
    }
    // Up to the first opener nothing changes.
    out.clear();
    out.reserve(in.size());
    out.append(QStringView(in).left(first));
    const qsizetype n = in.size();
    qsizetype i = first;
    while (i < n) {
        if (!endsWithOpenerStart(out, kind)) {
            qsizetype esc = in.indexOf(kEsc, i);
            if (esc < 0)
                esc = n;
            out.append(QStringView(in).mid(i, esc - i));
            i = esc;
            if (i == n)
                break;
        }
        out.append(in[i++]);
        if (!endsWithOpener(out, kind))
            continue;
        out.chop(3);
        const qsizetype closer = in.indexOf(kind.closer, i);
        const qsizetype end = closer < 0 ? n : closer;
        const QString sequence = QString(kEsc) + kind.second + kind.third + in.mid(i, end - i);
        i = closer < 0 ? n : closer + 1;

        const std::optional<bool> converted
            = Markup::toFlag(modMain::ExtractField(sequence, 2, QStringLiteral(";")));
        if (!converted)
            return false;
        flag = *converted;
        name = modMain::ExtractField(
            modMain::ExtractField(sequence, 2, kind.brackets), 1, QStringLiteral(";"));
    }
    return true;
}

} // namespace

namespace Markup {

std::optional<bool> toFlag(const QString &text)
{
    const QString t = text.trimmed();
    if (t.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
        return true;
    if (t.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
        return false;
    if (t.isEmpty())
        return std::nullopt;
    // Digits, sign, point and exponent only: QString::toDouble would also take "inf" and "nan".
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
    static const Kind music { QLatin1Char('['), QLatin1Char('{'), QLatin1Char('}'), QStringLiteral("[{") };
    static const Kind sound { QLatin1Char('['), QLatin1Char('['), QLatin1Char(']'), QStringLiteral("[[") };
    Result result;
    QString afterMusic;
    try {
        const FirstOpeners first = firstOpeners(chunk, music, sound);
        if (!cutKind(chunk, first.music, music, afterMusic, result.musicName, result.flag))
            return std::nullopt;
        // Without music (the common case) the text is unchanged and its sound opener known.
        const qsizetype firstSound = first.music < 0 ? first.sound : firstOpener(afterMusic, sound);
        if (!cutKind(afterMusic, firstSound, sound, result.text, result.soundName, result.flag))
            return std::nullopt;
    } catch (const FieldOverflow &) {
        return std::nullopt;
    }
    return result;
}

} // namespace Markup
