#include "SettingsPlace.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <filesystem>
#include <pwd.h>
#include <system_error>
#include <unistd.h>

const char* const SettingsDirVariable = "ZCONFIG_CONFIG_DIR";

namespace {

const char* const FolderName = "zconfig";

// The installed data directory, found from the executable's folder so that any
// install prefix works; it exists only in an install tree.
QString DataDirOf(const QString& programDir) {
    const QString dir = QDir::cleanPath(QDir(programDir).filePath(QStringLiteral(ZC_DATA_DIR_FROM_BIN)));
    return QFileInfo(dir).isDir() ? dir : QString();
}

QString HomeOf(const QProcessEnvironment& env) {
    const QString home = env.value(QStringLiteral("HOME"));
    if (!home.isEmpty())
        return home;
    if (const passwd* pw = getpwuid(getuid()))
        return QString::fromLocal8Bit(pw->pw_dir);
    return QDir::rootPath();
}

QString XdgSettingsDir(const QProcessEnvironment& env) {
    QString base = env.value(QStringLiteral("XDG_CONFIG_HOME"));
    // A relative XDG_CONFIG_HOME is invalid and ignored, as the XDG rules ask.
    if (base.isEmpty() || QDir::isRelativePath(base))
        base = QDir(HomeOf(env)).filePath(QStringLiteral(".config"));
    return QDir::cleanPath(QDir(base).filePath(QLatin1String(FolderName)));
}

// Permission bits say little for root, so the folder is asked to take a real file.
std::optional<PlaceProblem> NewFileProblem(const QString& dir) {
    QTemporaryFile probe(QDir(dir).filePath(QStringLiteral(".zconfig-probe-XXXXXX")));
    if (probe.open())
        return std::nullopt;
    return PlaceProblem{dir, probe.errorString()};
}

std::optional<PlaceProblem> MakeFolder(const QString& dir) {
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(QFile::encodeName(dir).toStdString()), ec);
    if (ec)
        return PlaceProblem{dir, QString::fromLocal8Bit(ec.message().c_str())};
    return NewFileProblem(dir);
}

} // namespace

QString SettingsPlace::FilePath(const char* name) const {
    return QDir(Dir).filePath(QLatin1String(name));
}

SettingsPlace SettingsPlaceBeside(const QString& programDir) {
    SettingsPlace p;
    p.Dir = programDir;
    return p;
}

SettingsPlace FindSettingsPlace(const QString& programDir, const QProcessEnvironment& env) {
    SettingsPlace p;
    p.DataDir = DataDirOf(programDir);
    const QString named = env.value(QLatin1String(SettingsDirVariable));
    if (!named.isEmpty()) {
        p.Dir = QDir::cleanPath(QDir::current().absoluteFilePath(named));
        p.Problem = MakeFolder(p.Dir);
        return p;
    }
    // An installed copy never writes into its install tree, not even as root.
    if (p.DataDir.isEmpty() && !NewFileProblem(programDir)) {
        p.Dir = programDir;
        return p;
    }
    p.Dir = XdgSettingsDir(env);
    p.Problem = MakeFolder(p.Dir);
    return p;
}

const SettingsPlace& SettingsPlaceInUse() {
    static const SettingsPlace place =
        FindSettingsPlace(QCoreApplication::applicationDirPath(), QProcessEnvironment::systemEnvironment());
    return place;
}

std::optional<PlaceProblem> ExistingFileProblem(const QString& path) {
    QFile file(path);
    if (!file.exists() || file.open(QIODevice::ReadWrite))
        return std::nullopt;
    return PlaceProblem{path, file.errorString()};
}
