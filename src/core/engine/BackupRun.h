#pragma once

#include "engine/AnalysisWalk.h"
#include "engine/DeletionQueue.h"
#include "engine/FileWorkList.h"
#include "engine/ReportMail.h"
#include "engine/RunProgress.h"
#include "logs/LogElement.h"
#include "storage/NorviConnection.h"
#include "storage/NorviConnectionDelegate.h"

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QVariantList>

#include <deque>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

class ArchivePrefetcher;
class FindingQueue;
class QTimer;
class Task;

// One backup run of one task: the state machine, its timer and work lists,
// the walk, the packer, the storage session and the run's log element. The
// task is the record the run writes its counters and outcome into (a private
// copy of the stored task, which must outlive the run).
//
// The run happens on the main thread, driven by its session's callbacks;
// taskDidEnd is emitted once when it has ended. To stop a run, set
// connectionState to StoppedByUser or StoppedAtStopTime and call stopBackup.
class BackupRun : public QObject, public NorviConnectionDelegate
{
    Q_OBJECT

    Q_PROPERTY(QString action READ action NOTIFY actionChanged)
    Q_PROPERTY(float progress READ progress NOTIFY progressChanged)
    Q_PROPERTY(NorviConnection *connection READ connection NOTIFY connectionChanged)

public:
    // Run states (connectionState).
    enum State : int {
        Idle = 0,
        Connecting = 1,
        ConnectionFailed = 2,
        SavingKey = 3,
        Analysing = 4,
        Uploading = 5,
        Cleaning = 6,
        UploadingMonthlyLog = 7,
        UploadingLatestRunsLog = 8,
        StoppedByUser = 9,
        StoppedAtStopTime = 10,
        Finished = 11,
    };

    // How a run ended, as finalizeBackup decided it; the task's state and
    // error hold the same in words for people.
    enum class Outcome {
        // Not decided: no run yet, or it ended in a state that keeps the
        // last outcome.
        None,
        Succeeded,
        Failed,
        Stopped,
    };

    // Reconnections for one file before it is counted in error.
    static constexpr int MaximumReconnections = 5;
    // Folders whose listings the run asks for ahead of the file it checks.
    static constexpr qsizetype ListingWindow = 256;

    explicit BackupRun(Task &task, QObject *parent = nullptr);
    ~BackupRun() override;

    Task &task() const { return m_task; }

    // For tests: sees, and may change as a bug might, the list of what the
    // synchronisation chose to delete before the deletions start (each entry
    // with its "path", and the type of a folder).
    static void setDeletionsHook(std::function<void(QVariantList &)> hook);

    // A task whose name has a problem (see Task::runRefusal) ends at once
    // with that refusal as its error.
    void startBackup();
    void stopBackup();
    // Records the run's outcome and counters in the task and its logs, and
    // mails the report when the user asked for it.
    void finalizeBackup();

    Outcome outcome() const { return m_outcome; }
    // The report mail of the run while the relay has not answered; none
    // before, after, and when no mail was sent.
    ReportMail *reportMail() const { return m_reportMail; }

    // Where the run stands, as views show it.
    RunProgress runProgress() const;

    QString action() const { return m_action; }
    void setAction(const QString &action);
    float progress() const { return m_progress; }
    void setProgress(float progress);
    int connectionState() const { return m_connectionState; }
    void setConnectionState(int state) { m_connectionState = state; }
    int retryCount() const { return m_retryCount; }
    void setRetryCount(int count) { m_retryCount = count; }
    // The run's work list: local files still to check (walk order, taken
    // from the front).
    const FileWorkList &filesToUpload() const { return m_filesToUpload; }
    // This run's element in the current monthly log.
    const LogElement &log() const { return m_log; }
    // The run's storage session; none outside a run.
    NorviConnection *connection() const { return m_connection.get(); }

    // The analysis of the local paths: the walk on a worker thread (begun
    // already when the run started connecting, whose findings count from
    // now); the upload follows when it ends unless the run was stopped
    // meanwhile.
    void analyseInBackground();

Q_SIGNALS:
    void actionChanged();
    void progressChanged();
    void connectionChanged();
    // Where the run stands: at most ten times a second, and at once when the
    // phase changes.
    void runProgressChanged(const RunProgress &progress);
    // The run has ended and its results are recorded in the task. Emitted
    // on the turn of the event loop after the end, so a receiver may delete
    // the run.
    void taskDidEnd(Task *task);

private:
    // What the walk found, recorded on the run's own thread; walkNumber tells
    // findings of an abandoned walk from those of the current one.
    void analysisDidFind(quint64 walkNumber, const AnalysisWalk::Finding &finding);
    // Records the findings waiting, unless the run is still connecting.
    void takeFindings(quint64 walkNumber);
    void analysisDidEnd(quint64 walkNumber);
    // Starts the walk; its findings wait while the run connects, and the
    // walk waits too once a few thousand do.
    void startWalk();

    // The session's callbacks.
    void connectionDidConnect(NorviConnection *connection) override;
    void connectionDidFailToConnectWithError(NorviConnection *connection, const QString &error) override;
    void connectionDidDisconnect(NorviConnection *connection) override;
    void connectionDidUploadFile(NorviConnection *connection, const QString &file, const QString &error) override;
    void connectionDidFetchContents(NorviConnection *connection, const QVariantList &contents, const QString &directory,
                                    const QString &error) override;
    void connectionDidDeletePath(NorviConnection *connection, const QString &path, const QString &error) override;

    // Steps of the run.
    void reconnect();
    void upload();
    // Asks the session for the listings of the folders a window ahead of the
    // first file, once fewer than half a window of them were asked for: one
    // folder after the other, the run would mostly wait for the storage's
    // answers, and the folders of a whole tree at once would cost memory for
    // every folder.
    void prefetchFolderListings();
    // The remote folders of the files to check, from the run of files
    // skipped runs after the first file's, for at most wanted runs: each
    // followed by those between it and the task's folder (which the cleaning
    // goes through on its way down), each folder once. runs: how many runs
    // were visited.
    QStringList foldersToList(qsizetype skipped, qsizetype wanted, qsizetype &runs) const;
    void uploadNextFile();
    void checkFirstFile(const QVariantList &contents);
    // Has the packer start on the next files that will be sent, while the
    // current one goes up.
    void prefetchFollowingFiles();
    bool willBeUploaded(const QString &path) const;
    // Where a file is stored now.
    QString remotePathOfFile(const QString &path) const;
    // Where the file after the current one goes, when it will be sent too.
    QString nextRemotePath() const;
    // Drops the archive of the upload that ended, and whatever a packing
    // still under way would hand to it.
    void forgetUploadedArchive();
    void firstFileDidUpload(const QString &error);
    // Closes the session and tries the first file again on a new one after
    // the reconnection delay.
    void retryFirstFileLater();
    void countFirstFileInError();
    // The first file is done with, one way or another.
    void dropFirstFile();
    // The cleaning goes through the task's stored tree one folder at a time,
    // in the order of the listings, and chooses for deletion what must go: a
    // folder goes when everything in it goes. The listings the session holds
    // are taken as they are (this run made every change since); a folder it
    // has not listed is asked for, and the walk goes on when it comes.
    void startCleaning();
    void cleanFolders();
    void chooseForDeletion(const QVariantMap &entry);
    static DeletionQueue::Deletion deletionOf(const QVariantMap &entry);
    bool isToBeDeleted(const QVariantMap &entry);
    // Whether the stored entry lies under a path of the task that is not there now.
    bool isUnderMissingPath(const QVariantMap &entry) const;
    void deleteNextFile();
    void updateProgress();
    void saveKey();
    void keyDidUpload();
    // The clear copy of the key goes as soon as it is packed, or with the run.
    void removeKeyFile();
    void uploadLogs();
    void monthlyLogDidUpload();
    void latestRunsLogDidUpload();
    // Emits runProgressChanged now, or soon when it was emitted just before.
    void publishProgress();
    void emitProgress();
    RunProgress::Phase phase() const;
    void recordOutcome(Outcome outcome, const QString &state, const QString &error);
    void setConnection(std::shared_ptr<NorviConnection> connection);
    // Lets go of the session (closing it first when asked), drops whatever
    // the walk or a pending reconnection would still do, and tells
    // taskDidEnd on the next turn of the event loop.
    void endRun(bool closeSession);
    static std::function<void(QVariantList &)> &deletionsHook();

    Task &m_task;
    QString m_action;
    float m_progress = 0;
    int m_connectionState = Idle;
    int m_retryCount = 0;
    FileWorkList m_filesToUpload;
    // The first file of the work list is counted in the analysed files.
    bool m_firstFileCounted = false;
    // Stored entries still to delete, taken from the front.
    DeletionQueue m_filesToDelete;
    // Deletions done or refused: the cleaning's progress.
    int m_deletionsEnded = 0;
    // The cleaning's way down, from the task's folder to the one being judged.
    struct CleaningFolder {
        QString directory;
        // Its entry judged next; a folder's entry waits there while the folder
        // below is gone through.
        qsizetype next = 0;
        // Its listing was asked of the storage. One that failed keeps the
        // folder and all it holds: what is in it cannot be judged.
        bool asked = false;
        bool keepsEntries = false;
    };
    std::vector<CleaningFolder> m_cleaningFolders;
    LogElement m_log;
    quint64 m_walkNumber = 0;
    // What the walk found and the run has not recorded yet, and whether it ended.
    std::shared_ptr<FindingQueue> m_findings;
    bool m_walkEnded = false;
    std::shared_ptr<NorviConnection> m_connection;
    QTimer *m_reconnectionTimer = nullptr;
    ArchivePrefetcher *m_prefetcher = nullptr;
    // Runs of files of one folder in the work list, from the first file's,
    // whose listings were asked for on this session; the folder of the first
    // file when they were last counted.
    qsizetype m_foldersAsked = 0;
    QString m_askedFrontFolder;
    // The last remote folders whose listing failed in this run: missing, so
    // every file of them is sent. Only the packer's guesses look at them, for
    // the few files ahead of the first.
    QStringList m_missingFolders;
    // Paths of the task that are not there now (gone, or on a disk that is
    // not mounted): nothing stored under them is deleted.
    QStringList m_missingPaths;
    // The listed mount points found unmounted when the synchronisation began.
    QStringList m_unmountedPoints;
    // The paths the walk found, in the altered form the storage keeps them
    // under, for those the storage cannot hold as they are (see isToBeDeleted).
    QSet<QString> m_lossyPathsSeen;
    // Moves on with every upload that ends, so that an archive packed for an
    // upload the run gave up is not sent.
    quint64 m_uploadTicket = 0;
    QString m_uploadedArchive;
    // The clear copy of the key while it is being escrowed.
    QString m_keyFile;
    // finalizeBackup has closed this run's records.
    bool m_finalized = false;
    Outcome m_outcome = Outcome::None;
    // Throttling and speed of the progress.
    QTimer *m_progressTimer = nullptr;
    QElapsedTimer m_sinceProgress;
    RunProgress::Phase m_publishedPhase = RunProgress::Phase::Idle;
    struct SpeedSample {
        qint64 milliseconds;
        quint64 bytes;
    };
    QElapsedTimer m_runClock;
    std::deque<SpeedSample> m_speedSamples;
    QPointer<ReportMail> m_reportMail;
    // Joined (after a stop request) when the run goes away.
    std::jthread m_analysisThread;
};
