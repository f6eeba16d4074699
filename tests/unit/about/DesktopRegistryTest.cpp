#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "about/GetKeyValue.h"
#include "about/SysInfoLauncher.h"
#include "components/system/DesktopRegistry.h"

namespace {

using about::HKEY_LOCAL_MACHINE;

class DesktopRegistryTest : public testing::Test {
protected:
    QString addProgram(const QString &name, bool executable = true)
    {
        const QString path = folder.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\n");
        file.close();
        if (executable)
            file.setPermissions(file.permissions() | QFile::ExeOwner | QFile::ExeUser);
        return path;
    }
    std::optional<bool> readKey(
        about::DesktopRegistry &registry, const char *key, const char *value, QString &text)
    {
        return about::GetKeyValue(
            registry, HKEY_LOCAL_MACHINE, QString::fromLatin1(key), QString::fromLatin1(value), text);
    }

    QTemporaryDir folder;
};

TEST_F(DesktopRegistryTest, PathHoldsTheFirstInstalledProgramAndTheFolderKeyIsAbsent)
{
    addProgram(QStringLiteral("hardinfo"), false); // not runnable, so not installed
    const QString monitor = addProgram(QStringLiteral("gnome-system-monitor"));
    const QString centre = addProgram(QStringLiteral("kinfocenter"));
    about::DesktopRegistry registry(about::DesktopRegistry::defaultSysInfoPrograms(), { folder.path() });

    QString text;
    EXPECT_EQ(readKey(registry, about::kSysInfoKey, about::kSysInfoValue, text), true);
    EXPECT_EQ(text, centre);
    text = QStringLiteral("old");
    EXPECT_EQ(readKey(registry, about::kSysInfoFolderKey, about::kSysInfoFolderValue, text), false);
    EXPECT_EQ(text, QString());

    QFile::remove(centre); // looked up again on each opening
    EXPECT_EQ(readKey(registry, about::kSysInfoKey, about::kSysInfoValue, text), true);
    EXPECT_EQ(text, monitor);
}

TEST_F(DesktopRegistryTest, NothingInstalledMeansNoKeys)
{
    about::DesktopRegistry registry(about::DesktopRegistry::defaultSysInfoPrograms(), { folder.path() });
    QString text = QStringLiteral("old");
    EXPECT_EQ(readKey(registry, about::kSysInfoKey, about::kSysInfoValue, text), false);
    EXPECT_EQ(text, QString());
    about::HKEY key = 0;
    EXPECT_EQ(registry.RegOpenKeyExA(HKEY_LOCAL_MACHINE, about::kSysInfoKey, 0, 0, &key),
        about::ERROR_FILE_NOT_FOUND);
}

TEST_F(DesktopRegistryTest, AnswersWithTheServicesReturnCodes)
{
    const QString program = addProgram(QStringLiteral("hardinfo"));
    about::DesktopRegistry registry({ QStringLiteral("hardinfo") }, { folder.path() });
    about::HKEY key = 0;
    ASSERT_EQ(
        registry.RegOpenKeyExA(HKEY_LOCAL_MACHINE, "software\\microsoft\\shared tools\\msinfo", 0, 0, &key),
        about::ERROR_SUCCESS);

    const auto needed = static_cast<quint32>(program.toLocal8Bit().size() + 1);
    quint8 small[4] = {};
    quint32 size = sizeof small;
    quint32 type = 0;
    EXPECT_EQ(registry.RegQueryValueExA(key, "PATH", nullptr, &type, small, &size), about::ERROR_MORE_DATA);
    EXPECT_EQ(size, needed);
    EXPECT_EQ(type, about::REG_SZ);
    size = 0;
    EXPECT_EQ(registry.RegQueryValueExA(key, "PATH", nullptr, nullptr, nullptr, &size), about::ERROR_SUCCESS);
    EXPECT_EQ(size, needed);
    quint32 reserved = 0;
    EXPECT_EQ(registry.RegQueryValueExA(key, "PATH", &reserved, nullptr, nullptr, &size),
        about::ERROR_INVALID_PARAMETER);
    EXPECT_EQ(registry.RegQueryValueExA(key, "MSINFO", nullptr, nullptr, nullptr, &size),
        about::ERROR_FILE_NOT_FOUND);

    EXPECT_EQ(registry.RegCloseKey(key), about::ERROR_SUCCESS);
    EXPECT_EQ(registry.RegCloseKey(key), about::ERROR_INVALID_HANDLE);
    EXPECT_EQ(registry.RegQueryValueExA(key, "PATH", nullptr, nullptr, nullptr, &size),
        about::ERROR_INVALID_HANDLE);
    EXPECT_EQ(registry.RegCloseKey(HKEY_LOCAL_MACHINE), about::ERROR_SUCCESS);
}

TEST(OrdinaryFile, CountsVisibleRegularFilesOnly)
{
    QTemporaryDir folder;
    const QDir dir(folder.path());
    auto touch = [&](const QString &name) {
        QFile file(dir.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    };
    touch(QStringLiteral("MSINFO32.EXE"));
    touch(QStringLiteral(".MSINFO32.EXE"));
    dir.mkdir(QStringLiteral("folder"));
    QFile::link(dir.filePath(QStringLiteral("MSINFO32.EXE")), dir.filePath(QStringLiteral("link")));
    QFile::link(dir.filePath(QStringLiteral("folder")), dir.filePath(QStringLiteral("folderlink")));

    const struct {
        QString path;
        bool want;
    } cases[] = {
        { dir.filePath(QStringLiteral("MSINFO32.EXE")), true },
        { dir.filePath(QStringLiteral(".MSINFO32.EXE")), false },
        { dir.filePath(QStringLiteral("folder")), false },
        { dir.filePath(QStringLiteral("link")), true },
        { dir.filePath(QStringLiteral("folderlink")), false },
        { dir.filePath(QStringLiteral("missing")), false },
        { QStringLiteral("/dev/null"), false },
        { QString(), false },
    };
    for (const auto &c : cases)
        EXPECT_EQ(about::isOrdinaryFile(c.path), c.want) << c.path.toStdString();
}

} // namespace
