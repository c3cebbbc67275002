#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <QTemporaryDir>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// Packs files ahead of their upload on threads of its own (one core fewer
// than the machine has, one at least and two at most), so that packing the
// next files overlaps the transfer of the current one. The archives are those the storage session would make (same
// packer, password and level); a file whose date or size moved while it was packed, or since, gets no archive, and its
// caller packs it the usual way. Used from the main thread.
class ArchivePrefetcher : public QObject
{
    Q_OBJECT

public:
    // The archive and its size; an empty path when there is none to use.
    using ArchiveReady = std::function<void(const QString &archive, quint64 size)>;

    ArchivePrefetcher(const QString &password, int compressionLevel, QObject *parent = nullptr);
    // Waits for a packing under way; the archives go with their folder.
    ~ArchivePrefetcher() override;

    // Queues the file unless it is known already.
    void prefetch(const QString &path);
    bool contains(const QString &path) const { return m_jobs.contains(path); }
    // Files asked for whose archives have not been taken or discarded yet.
    int pendingCount() const { return int(m_jobs.size()); }
    // Hands over the archive of a file asked for before, as soon as it is
    // packed (at once when it is): the caller owns it from then on.
    void takeArchive(const QString &path, ArchiveReady ready);
    // Forgets a file and removes its archive.
    void discard(const QString &path);
    // Drops what is not packed yet; a packing under way ends on its own.
    void stop();

private:
    struct Stamp {
        qint64 modified = -1; // nanoseconds
        qint64 size = -1;
        friend bool operator==(const Stamp &, const Stamp &) = default;
    };
    struct Job {
        QString archive;
        bool packed = false;
        bool usable = false;
        Stamp stamp;
        ArchiveReady ready;
    };
    struct Request {
        QString path;
        QString archive;
    };

    static Stamp stampOfFile(const QString &path);
    void work(const std::stop_token &stop);
    void packingDidFinish(const QString &path, const QString &archive, bool usable, const Stamp &stamp);
    void handOver(const QString &path);

    const QString m_password;
    const int m_compressionLevel;
    QTemporaryDir m_folder;
    quint64 m_archiveCount = 0;
    QHash<QString, Job> m_jobs;

    // Shared with the worker.
    std::mutex m_mutex;
    std::condition_variable_any m_wakeUp;
    std::deque<Request> m_requests;

    std::vector<std::jthread> m_workers;
};
