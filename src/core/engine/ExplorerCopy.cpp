/*
 * Builds a configured copy of the explorer program in a staging folder beside the destination,
 * then renames that folder into place. The destination therefore appears complete or not at all.
 * copyExplorer does the checks, the copy and the configuration write synchronously and returns an
 * error text. copyExplorerToPath exports the current preferences and runs copyExplorer on a worker
 * thread. It posts the result back to the application's main thread, dropping it if the context
 * object was destroyed meanwhile.
 */
#include "ExplorerCopy.h"

#include "platform/Localization.h"
#include "platform/PendingWork.h"
#include "platform/PropertyList.h"
#include "preferences/PreferencesManager.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QTemporaryDir>

QString ExplorerCopy::copyExplorer(const QString &program, const QVariantMap &configuration, const QString &folder)
{
    const QString target = QDir(folder).filePath(CopyFolderName);
    if (!QFileInfo(folder).isDir()) {
        return localized("The folder %1 does not exist.").arg(folder);
    }
    // A dangling symbolic link fails QFileInfo::exists, so it is tested apart: it still occupies
    // the name.
    if (QFileInfo::exists(target) || QFileInfo(target).isSymLink()) {
        return localized("%1 exists already.").arg(target);
    }
    if (!QFileInfo(program).isExecutable()) {
        return localized("The explorer program %1 is missing.").arg(program);
    }
    // Made beside the target and renamed at the end, so a failure leaves nothing.
    QTemporaryDir staging(QDir(folder).filePath(QStringLiteral(".norvi-explorer-XXXXXX")));
    if (!staging.isValid()) {
        return localized("Could not write into %1.").arg(folder);
    }
    const QString copiedProgram = staging.filePath(QFileInfo(program).fileName());
    const QString resources = staging.filePath(QStringLiteral("Contents/Resources"));
    const QString embedded = resources + u'/' + PreferencesDomain + QStringLiteral(".plist");
    if (!QFile::copy(program, copiedProgram) || !QDir().mkpath(resources) ||
        !PropertyList::writeFile(embedded, configuration, 0600)) {
        return localized("Could not write into %1.").arg(folder);
    }
    // QTemporaryDir creates its folder for the owner only; this opens it to rwxr-xr-x before it
    // takes the final name.
    QFile::setPermissions(staging.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                              QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                                              QFile::ExeOther);
    if (!QDir().rename(staging.path(), target)) {
        return localized("Could not write into %1.").arg(folder);
    }
    // After the rename nothing is left at the staging path, so auto-removal is turned off. On
    // every earlier return, the staging folder and its partial contents are removed by the
    // destructor.
    staging.setAutoRemove(false);
    return QString();
}

void ExplorerCopy::copyExplorerToPath(const QString &program, const QString &folder, QObject *context,
                                      std::function<void(const QString &error)> done)
{
    QVariantMap configuration = PreferencesManager::sharedManager().exportPreferences();
    // A copy always carries the task list, empty when there is none yet.
    if (!configuration.contains(Tasks)) {
        configuration.insert(Tasks, QByteArray());
    }
    // QPointer becomes null once the context is destroyed, which the queued call tests before
    // calling done.
    QPointer<QObject> receiver(context);
    PendingWork::startThread([program, configuration, folder, receiver, done = std::move(done)] {
        const QString error = copyExplorer(program, configuration, folder);
        // Checked on the main thread, where the receiver lives and dies.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [receiver, done, error] {
                if (receiver) {
                    done(error);
                }
            },
            Qt::QueuedConnection);
    });
}
