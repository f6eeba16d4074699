#include "SysInfoLauncher.h"

#include <QFileInfo>
#include <QProcess>

namespace about {

bool DesktopProcessStarter::startDetached(const QString &program, qint32)
{
    // A NUL would cut the path short on its way to exec and start some other program.
    if (program.isEmpty() || program.contains(QChar(0)))
        return false;
    return QProcess::startDetached(program, {});
}

bool isOrdinaryFile(const QString &path)
{
    if (path.isEmpty())
        return false;
    const QFileInfo info(path);
    return info.isFile() && !info.fileName().startsWith(QLatin1Char('.'));
}

} // namespace about
