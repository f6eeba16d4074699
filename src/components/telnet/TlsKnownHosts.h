#pragma once

#include <QByteArray>
#include <QString>

// The certificates the player accepted for worlds that no trusted authority vouches for (most
// often self-signed), one per host and port, as ssh keeps known hosts: a text file of lines
// "host:port SHA256-fingerprint-in-hex". A world's certificate is then either the one accepted,
// another one (refused: it has changed), or not known yet (the player is asked).
class TlsKnownHosts {
public:
    enum class Match { Unknown, Same, Changed };

    // `path` empty: the file in the user's configuration folder.
    explicit TlsKnownHosts(QString path = QString());

    Match check(const QString &host, quint16 port, const QByteArray &sha256) const;
    // Remembers `sha256` for host and port, replacing what was there; false (with the reason)
    // when the file cannot be written.
    bool remember(const QString &host, quint16 port, const QByteArray &sha256, QString *error);

    QString path() const { return m_path; }
    // "AB:CD:...", as certificate viewers show a fingerprint.
    static QString fingerprintText(const QByteArray &sha256);
    static QString defaultPath();

private:
    static QString key(const QString &host, quint16 port);
    QString m_path;
};
