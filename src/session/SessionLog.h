#pragma once

#include <functional>

#include <QFile>
#include <QString>

// A log of what the world sends, as the player reads it: plain UTF-8 text with the terminal's
// escape sequences and control characters taken out, framed by a time stamp at its start and
// its end. A log that cannot be written closes itself and says why; the session goes on.
class SessionLog {
public:
    // Told once, with the reason, when a write fails and the log has closed itself.
    std::function<void(const QString &message)> onFailure;

    ~SessionLog();

    // Opens `path` (replacing what it holds) and writes the opening time stamp. On failure
    // returns false with the reason in `error`, and nothing is logged.
    bool start(const QString &path, QString &error);
    // Writes the closing time stamp and closes the file; nothing when no log is open.
    void stop();
    bool isOpen() const { return m_file.isOpen(); }
    QString path() const { return m_file.fileName(); }

    // Logs text the world sent, after the markup cut. Escape sequences may be split between
    // calls.
    void write(const QString &text);

    // The plain text of `text`, carrying the state of an unfinished escape sequence in `state`
    // (start with 0).
    static QString plainText(QStringView text, int &state);

private:
    bool writeUtf8(const QString &text);

    QFile m_file;
    int m_state = 0;
};
