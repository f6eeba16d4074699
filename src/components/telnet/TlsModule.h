#pragma once

#include <QString>
#include <QStringList>

namespace tessalytls {
class Library;
}

// Finds and loads the TLS module (libtessaly-tls.so) at the first TLS connection; once loaded it
// stays for the life of the process. It is looked for beside the executable (as built), then at
// its installed place (LIBDIR/tessaly), seen from the executable and as configured.
namespace TlsModule {

// The module's file name.
QString fileName();
// The module's library, loaded now if it is not yet; null when it cannot be, with words for the
// player in `error` (what is missing and where it was looked for).
tessalytls::Library *library(QString *error);
// The folders looked in, in order.
QStringList searchPath();
// For tests, whose programs do not sit beside the module: the folders to look in from now on;
// an empty list restores the default. The module already loaded is looked for anew.
void setSearchPath(const QStringList &folders);

} // namespace TlsModule
