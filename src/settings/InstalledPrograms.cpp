#include "InstalledPrograms.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

QString findProgram(const QString &name, const QString &buildProgram)
{
    const QString beside = QCoreApplication::applicationDirPath() + QLatin1Char('/') + name;
    for (const QString &candidate : {beside, buildProgram}) {
        if (!candidate.isEmpty() && QFileInfo(candidate).isExecutable()) {
            return candidate;
        }
    }
    const QString onPath = QStandardPaths::findExecutable(name);
    // Not there at all: the path where it would be installed, for the messages.
    return onPath.isEmpty() ? beside : onPath;
}

} // namespace

InstalledPrograms InstalledPrograms::beside()
{
    return {findProgram(QStringLiteral("norvi-backup-service"), QStringLiteral(NORVI_SERVICE_BUILD_PROGRAM)),
            findProgram(QStringLiteral("norvi-explorer"), QStringLiteral(NORVI_EXPLORER_BUILD_PROGRAM)),
            // The three programs are built and installed together.
            QStringLiteral(NORVI_VERSION)};
}
