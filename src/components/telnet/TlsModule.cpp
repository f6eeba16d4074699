#include "TlsModule.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <dlfcn.h>

#include "tls/TlsModuleApi.h"

namespace {

struct LoaderState {
    QStringList searchPath;
    tessalytls::Library *library = nullptr;
};

LoaderState &state()
{
    static LoaderState loader;
    return loader;
}

// The library of the module at `path`; null with the loader's words in `why` when the file is
// not a module of this client's version.
tessalytls::Library *load(const QString &path, QString &why)
{
    // Never closed: connections and their code live in the module for as long as it is used.
    void *handle = ::dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        why = QString::fromLocal8Bit(::dlerror());
        return nullptr;
    }
    const auto entry = reinterpret_cast<TessalyTlsEntry>(::dlsym(handle, TESSALY_TLS_ENTRY));
    tessalytls::Library *library = entry ? entry(tessalytls::kInterfaceVersion) : nullptr;
    if (!library)
        why = QCoreApplication::translate("TlsModule", "%1 belongs to another version of Tessaly").arg(path);
    return library;
}

} // namespace

QString TlsModule::fileName() { return QStringLiteral("libtessaly-tls.so"); }

QStringList TlsModule::searchPath()
{
    if (!state().searchPath.isEmpty())
        return state().searchPath;
    QStringList folders;
    if (QCoreApplication::instance()) {
        const QDir program(QCoreApplication::applicationDirPath());
        folders << program.path()
                << QDir::cleanPath(program.filePath(QStringLiteral(TESSALY_TLS_MODULE_FROM_BIN)));
    }
    folders << QStringLiteral(TESSALY_TLS_MODULE_DIR);
    folders.removeDuplicates();
    return folders;
}

void TlsModule::setSearchPath(const QStringList &folders)
{
    state().searchPath = folders;
    state().library = nullptr;
}

tessalytls::Library *TlsModule::library(QString *error)
{
    if (state().library)
        return state().library;
    const QStringList folders = searchPath();
    QString why;
    for (const QString &folder : folders) {
        const QString path = QDir(folder).filePath(fileName());
        if (!QFileInfo::exists(path))
            continue;
        state().library = load(path, why);
        if (state().library)
            return state().library;
    }
    if (error) {
        *error = why.isEmpty()
            ? QCoreApplication::translate("TlsModule", "the encryption support is missing: no %1 in %2")
                  .arg(fileName(), folders.join(QStringLiteral(", ")))
            : QCoreApplication::translate("TlsModule", "the encryption support is missing: %1").arg(why);
    }
    return nullptr;
}
