#pragma once

#include "Command.h"
#include "engine/ExplorerOperation.h"
#include "storage/NorviConnectionDelegate.h"

#include <QQueue>

#include <functional>
#include <memory>
#include <optional>

class NorviConnection;
class ProgressDisplay;
class QEventLoop;
class TransferQuestions;

// A command that works on the stored files through one storage session, as
// the explorer window does: it finds stored items by the paths the explorer
// shows ("/Docs/home/ann/report.doc", "/Public folder/x.pdf") and runs the
// explorer's operations with their log records.
class StorageCommand : public Command, public NorviConnectionDelegate
{
public:
    using Command::Command;
    ~StorageCommand() override;

    void connectionDidConnect(NorviConnection *connection) override;
    void connectionDidFailToConnectWithError(NorviConnection *connection, const QString &error) override;
    void connectionDidDisconnect(NorviConnection *connection) override;
    void connectionDidFetchContents(NorviConnection *connection, const QVariantList &contents, const QString &directory,
                                    const QString &error) override;
    void connectionDidDownloadFile(NorviConnection *connection, const QString &file, const QString &error) override;
    void connectionDidUploadFile(NorviConnection *connection, const QString &file, const QString &error) override;
    void connectionDidDeletePath(NorviConnection *connection, const QString &path, const QString &error) override;

protected:
    // A stored item found by its shown path; for a file, the entries of all
    // its stored versions, oldest first.
    struct Found {
        ExplorerOperation::Item item;
        QVariantList versions;
    };

    // Opens a session, calls started() once it is connected and runs until
    // finish(); then closes the session in order. The failure text, or empty.
    QString runSession(TransferQuestions *questions = nullptr, bool checkConnection = false);
    virtual void started() = 0;
    void finish(const QString &failure = QString());

    NorviConnection *session() const { return m_session.get(); }
    ProgressDisplay *display() const { return m_display; }

    // Lists a stored folder; done gets its entries, or finish() the error.
    void list(const QString &directory, bool recursively, std::function<void(const QVariantList &)> done);
    // Finds the stored item of a shown path ("/" is the top, found as none).
    // A file's version is the newest unless one is asked for.
    void resolve(const QString &shownPath, std::optional<int> version,
                 std::function<void(const std::optional<Found> &)> done);
    // An operation with its progress on the terminal and the end of the session when it ends.
    ExplorerOperation &startOperation();
    // What the operation could not do, once the session has ended.
    const QStringList &operationFailures() const { return m_operationFailures; }
    // Of a restore: what it could not even try (ExplorerOperation::omitted).
    const QStringList &operationOmissions() const { return m_operationOmissions; }

    // Requires an account in the preferences; false after saying so.
    bool hasAccount();
    // "--version N": none when not given; false after a usage error.
    static std::optional<int> versionOption(const QString &value, bool *ok);

private:
    void resolveStep(QString directory, QStringList remaining, std::optional<int> version,
                     std::function<void(const std::optional<Found> &)> done);

    struct Request {
        QString directory;
        std::function<void(const QVariantList &)> done;
    };

    std::shared_ptr<NorviConnection> m_session;
    std::unique_ptr<ExplorerOperation> m_operation;
    QQueue<Request> m_requests;
    ProgressDisplay *m_display = nullptr;
    QEventLoop *m_loop = nullptr;
    QString m_failure;
    QStringList m_operationFailures;
    QStringList m_operationOmissions;
    bool m_finished = false;
};
