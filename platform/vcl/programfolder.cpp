/*
 * Builds file paths from environment variables, the home directory and a write test on the
 * executable's directory, which is repeated on each call, so asking for the settings path may
 * create the per-user folder.
 */
#include "platform/vcl/programfolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <unistd.h>

namespace zelcam::vcl {

namespace {

QString environmentFolder(const char* variable, const char* fallback)
{
    // An unset variable and an empty one both read as empty here, so both take the fallback under
    // the home directory.
    const QString value = qEnvironmentVariable(variable);
    if (!value.isEmpty())
        return value;
    return QDir::homePath() + QLatin1Char('/') + QLatin1String(fallback);
}

} // namespace

QString programName() { return QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName(); }

QString programFolder()
{
    const QString own = QCoreApplication::applicationDirPath();
    if (::access(QFile::encodeName(own).constData(), W_OK) == 0)
        return own;
    const QString user = environmentFolder("XDG_DATA_HOME", ".local/share") + QLatin1Char('/') + programName();
    QDir().mkpath(user);
    return user;
}

QString programSettingsFile() { return programFolder() + QLatin1Char('/') + programName() + QStringLiteral(".ini"); }

QString librarySettingsFile(const QString& library)
{
    return environmentFolder("XDG_CONFIG_HOME", ".config") + QStringLiteral("/zelcam/") + library
        + QStringLiteral(".ini");
}

} // namespace zelcam::vcl
