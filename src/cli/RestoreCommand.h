#pragma once

#include "Command.h"
#include "storage/NorviConnectionDelegate.h"

#include <QList>
#include <QStringList>

#include <memory>

class NorviConnection;
class ProgressDisplay;
class QEventLoop;
class Task;
class TerminalQuestions;

// "norvi restore TASK DEST": fetches the newest stored version of every file
// of a task and unpacks it below DEST, each file at DEST followed by its
// original path.
class RestoreCommand : public Command, public NorviConnectionDelegate
{
public:
    explicit RestoreCommand(Console &console);
    ~RestoreCommand() override;

    QString name() const override { return QStringLiteral("restore"); }
    QString summary() const override;
    int run(const QStringList &arguments) override;

    void connectionDidConnect(NorviConnection *connection) override;
    void connectionDidFailToConnectWithError(NorviConnection *connection, const QString &error) override;
    void connectionDidDisconnect(NorviConnection *connection) override;
    void connectionDidFetchContents(NorviConnection *connection, const QVariantList &contents, const QString &directory,
                                    const QString &error) override;
    void connectionDidDownloadFile(NorviConnection *connection, const QString &file, const QString &error) override;

private:
    struct StoredFile {
        QString remotePath;
        quint64 size;
    };

    // Appends the newest version of every file of a listing tree.
    void collectFiles(const QVariantList &entries);
    void restoreNextFile();
    // Ends the restore with its outcome, or with a failure that stops it.
    void finish(const QString &failure = QString());

    std::unique_ptr<Task> m_task;
    QString m_destination;
    std::shared_ptr<NorviConnection> m_session;
    ProgressDisplay *m_display = nullptr;
    TerminalQuestions *m_questions = nullptr;
    QEventLoop *m_loop = nullptr;
    QList<StoredFile> m_files;
    qsizetype m_next = 0;
    QString m_current;
    int m_restored = 0;
    QStringList m_failed;
    QString m_failure;
    bool m_finished = false;
};
