#include "SessionLog.h"

#include <QDateTime>

namespace {

// Where the stripper stands between two characters.
enum State : int {
    Text = 0,
    Escape, // after ESC
    EscapeIntermediate, // ESC then intermediates, up to the final byte
    ControlSequence, // CSI: parameters and intermediates, up to the final byte
    ControlString, // OSC, DCS, SOS, PM, APC: up to BEL or the string terminator
    ControlStringEscape, // ESC inside a control string: '\' ends it
};

QString timeStamp() { return QDateTime::currentDateTime().toString(Qt::ISODate); }

} // namespace

SessionLog::~SessionLog() { stop(); }

bool SessionLog::start(const QString &path, QString &error)
{
    stop();
    m_file.setFileName(path);
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        error = m_file.errorString();
        return false;
    }
    m_state = Text;
    if (!writeUtf8(QStringLiteral("--- Log started %1 ---\n").arg(timeStamp()))) {
        error = m_file.errorString();
        m_file.close();
        return false;
    }
    return true;
}

void SessionLog::stop()
{
    if (!m_file.isOpen())
        return;
    // A sequence cut off by the end leaves nothing behind; the stamp starts a line of its own.
    writeUtf8(QStringLiteral("\n--- Log stopped %1 ---\n").arg(timeStamp()));
    m_file.close();
}

void SessionLog::write(const QString &text)
{
    if (!m_file.isOpen())
        return;
    const QString plain = plainText(text, m_state);
    if (plain.isEmpty() || writeUtf8(plain))
        return;
    const QString message = m_file.errorString();
    m_file.close();
    if (onFailure)
        onFailure(message);
}

bool SessionLog::writeUtf8(const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    // Flushed at once: a full disk is found while the player can still react, and a crash
    // loses nothing already shown.
    return m_file.write(bytes) == bytes.size() && m_file.flush();
}

QString SessionLog::plainText(QStringView text, int &state)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        switch (state) {
        case Text:
            if (u == 0x1b)
                state = Escape;
            else if (u == 0x9b)
                state = ControlSequence;
            else if (u == 0x90 || u == 0x9d || u == 0x98 || u == 0x9e || u == 0x9f)
                state = ControlString;
            else if (u == u'\n' || u == u'\t' || (u >= 0x20 && u != 0x7f && (u < 0x80 || u >= 0xa0)))
                out += c;
            break;
        case Escape:
            if (u == u'[')
                state = ControlSequence;
            else if (u == u']' || u == u'P' || u == u'X' || u == u'^' || u == u'_')
                state = ControlString;
            else if (u >= 0x20 && u <= 0x2f)
                state = EscapeIntermediate;
            else
                state = Text;
            break;
        case EscapeIntermediate:
            if (u < 0x20 || u > 0x2f)
                state = Text;
            break;
        case ControlSequence:
            if (u >= 0x40 && u <= 0x7e)
                state = Text;
            else if (u == 0x1b)
                state = Escape;
            else if (u == 0x18 || u == 0x1a || u > 0x7e)
                state = Text;
            break;
        case ControlString:
            if (u == 0x07 || u == 0x9c || u == 0x18 || u == 0x1a)
                state = Text;
            else if (u == 0x1b)
                state = ControlStringEscape;
            break;
        case ControlStringEscape:
            state = u == u'\\' ? Text : ControlString;
            break;
        default:
            state = Text;
            break;
        }
    }
    return out;
}
