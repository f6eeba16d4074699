#include "TlsKnownHosts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

TlsKnownHosts::TlsKnownHosts(QString path)
    : m_path(path.isEmpty() ? defaultPath() : std::move(path))
{
}

QString TlsKnownHosts::defaultPath()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
        .filePath(QStringLiteral("Tessaly/known_tls_hosts"));
}

QString TlsKnownHosts::key(const QString &host, quint16 port)
{
    return host.trimmed().toLower() + QLatin1Char(':') + QString::number(port);
}

TlsKnownHosts::Match TlsKnownHosts::check(const QString &host, quint16 port, const QByteArray &sha256) const
{
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly))
        return Match::Unknown;
    const QString wanted = key(host, port);
    while (!file.atEnd()) {
        const QList<QByteArray> fields = file.readLine(4096).trimmed().split(' ');
        if (fields.size() != 2 || QString::fromUtf8(fields[0]) != wanted)
            continue;
        return QByteArray::fromHex(fields[1]) == sha256 ? Match::Same : Match::Changed;
    }
    return Match::Unknown;
}

bool TlsKnownHosts::remember(const QString &host, quint16 port, const QByteArray &sha256, QString *error)
{
    const QString entry = key(host, port);
    QByteArray kept;
    QFile old(m_path);
    if (old.open(QIODevice::ReadOnly)) {
        while (!old.atEnd()) {
            const QByteArray line = old.readLine(4096);
            if (!line.trimmed().startsWith(entry.toUtf8() + ' '))
                kept += line.endsWith('\n') ? line : line + '\n';
        }
        old.close();
    }
    QDir().mkpath(QFileInfo(m_path).absolutePath());
    QSaveFile file(m_path);
    if (!file.open(QIODevice::WriteOnly)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    file.write(kept + entry.toUtf8() + ' ' + sha256.toHex() + '\n');
    if (!file.commit()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}

QString TlsKnownHosts::fingerprintText(const QByteArray &sha256)
{
    return QString::fromLatin1(sha256.toHex(':').toUpper());
}
