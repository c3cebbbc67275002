#include "RestoreCommand.h"

#include "Console.h"
#include "ProgressDisplay.h"
#include "TerminalQuestions.h"
#include "engine/TaskRemotePaths.h"
#include "platform/Localization.h"
#include "preferences/PreferencesManager.h"
#include "storage/NorviConnection.h"
#include "tasks/Task.h"
#include "tasks/TasksManager.h"
#include "transfer/CKConnection.h"

#include <QCommandLineParser>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>

namespace {

// Keys of the session's listing entries.
const QString PathKey = QStringLiteral("path");
const QString VersionKey = QStringLiteral("version");
const QString NumberOfVersionsKey = QStringLiteral("numberOfVersions");
const QString ChildrenKey = QStringLiteral("children");

} // namespace

RestoreCommand::RestoreCommand(Console &console) : Command(console) {}

RestoreCommand::~RestoreCommand() = default;

QString RestoreCommand::summary() const
{
    return localized("Restores the stored files of a task into a folder.");
}

int RestoreCommand::run(const QStringList &arguments)
{
    QCommandLineParser parser;
    const QCommandLineOption overwriteOption(
        QStringLiteral("overwrite"),
        localized("Replaces files that exist already without asking (without a terminal they are kept otherwise)."));
    parser.addOption(overwriteOption);
    if (const auto done = parse(
            parser, name(),
            localized("Fetches the newest stored version of every file of the task and unpacks it with the PIN "
                      "code; each file goes to DEST followed by its original path. A file packed with another PIN "
                      "code is asked for on the terminal, and skipped without one."),
            {{QStringLiteral("TASK"), localized("The task's name (also of a task no longer in the list).")},
             {QStringLiteral("DEST"), localized("The folder to restore into; made when missing.")}},
            arguments)) {
        return *done;
    }
    if (PreferencesManager::sharedManager().account().isEmpty()) {
        console().error(localized("No account is set; 'norvi account set' sets it."));
        return Failure;
    }
    const QString taskName = parser.positionalArguments().at(0);
    m_destination = QDir::cleanPath(QFileInfo(parser.positionalArguments().at(1)).absoluteFilePath());
    if (!QDir().mkpath(m_destination)) {
        console().error(localized("Could not make the folder %1.").arg(m_destination));
        return Failure;
    }
    // Only the name matters for where the files lie: a task removed from the
    // list still has its files on the storage.
    m_task = std::make_unique<Task>(QVariantMap{{TaskName, taskName}});

    ProgressDisplay display(console());
    TerminalQuestions questions(console(), parser.isSet(overwriteOption));
    QEventLoop loop;
    m_display = &display;
    m_questions = &questions;
    m_loop = &loop;
    display.show(localized("Connecting..."), 0);
    m_session = NorviConnection::withDelegate(this, false);
    m_session->setQuestions(&questions);
    loop.exec();
    display.finish();

    // Let the session close in order before the program leaves.
    m_session->setDelegate(nullptr);
    m_session->closeConnection();
    QObject *session = m_session.get();
    m_session.reset();
    waitUntilGone(session, SessionClosingMilliseconds);
    m_display = nullptr;
    m_questions = nullptr;
    m_loop = nullptr;

    if (!m_failure.isEmpty()) {
        console().error(m_failure);
        return Failure;
    }
    for (const QString &file : m_failed) {
        console().error(localized("Could not restore %1.").arg(file));
    }
    for (const QString &file : questions.keptWithoutAsking()) {
        console().error(localized("Kept the existing file %1; --overwrite replaces it.").arg(file));
    }
    console().out() << localized("Restored %1 of %2 files of %3 into %4.")
                           .arg(m_restored)
                           .arg(m_files.size())
                           .arg(taskName, m_destination)
                    << Qt::endl;
    return m_restored == m_files.size() ? Success : Failure;
}

void RestoreCommand::connectionDidConnect(NorviConnection *connection)
{
    m_display->show(localized("Listing the stored files of %1").arg(m_task->name()), 0);
    connection->fetchContents(TaskRemotePaths::remoteDirectoryForPath(*m_task, QString()), true, false);
}

void RestoreCommand::connectionDidFailToConnectWithError(NorviConnection *, const QString &error)
{
    finish(localized("Could not connect to the storage: %1").arg(error));
}

void RestoreCommand::connectionDidDisconnect(NorviConnection *)
{
    finish(localized("The connection to the storage ended before the restore was done."));
}

void RestoreCommand::connectionDidFetchContents(NorviConnection *, const QVariantList &contents, const QString &,
                                                const QString &error)
{
    if (!error.isEmpty()) {
        finish(localized("Could not list the stored files of %1: %2").arg(m_task->name(), error));
        return;
    }
    collectFiles(contents);
    if (m_files.isEmpty()) {
        finish(localized("The storage holds no files of a task named %1.").arg(m_task->name()));
        return;
    }
    restoreNextFile();
}

void RestoreCommand::collectFiles(const QVariantList &entries)
{
    for (const QVariant &item : entries) {
        const QVariantMap entry = item.toMap();
        if (entry.value(NSFileType).toString() == NSFileTypeDirectory) {
            collectFiles(entry.value(ChildrenKey).toList());
            continue;
        }
        // Versions count from 1 for the oldest: the highest is the newest.
        if (entry.value(VersionKey).toInt() == entry.value(NumberOfVersionsKey).toInt()) {
            m_files.append({entry.value(PathKey).toString(), entry.value(NSFileSize).toULongLong()});
        }
    }
}

void RestoreCommand::restoreNextFile()
{
    if (m_next >= m_files.size()) {
        finish();
        return;
    }
    const StoredFile &file = m_files.at(m_next);
    m_current = m_destination + TaskRemotePaths::pathForRemotePath(*m_task, file.remotePath);
    QDir().mkpath(QFileInfo(m_current).absolutePath());
    m_display->show(localized("Restoring %1").arg(m_current), float(100.0 * double(m_next) / double(m_files.size())));
    m_session->downloadAndUnzipFile(file.remotePath, file.size, m_current);
}

void RestoreCommand::connectionDidDownloadFile(NorviConnection *, const QString &, const QString &error)
{
    if (!error.isEmpty()) {
        m_failed.append(QStringLiteral("%1 (%2)").arg(m_current, error));
    } else if (!m_questions->keptWithoutAsking().contains(m_current)) {
        // A file kept by the fixed answer comes without an error but was not restored.
        ++m_restored;
    }
    ++m_next;
    restoreNextFile();
}

void RestoreCommand::finish(const QString &failure)
{
    if (m_finished) {
        return;
    }
    m_finished = true;
    m_failure = failure;
    if (failure.isEmpty()) {
        const bool complete = m_restored == m_files.size();
        m_display->show(complete ? localized("Restore completed succesfully.") : localized("Restore failed"), 100);
    }
    m_loop->quit();
}
