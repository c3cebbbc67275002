#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <QTemporaryDir>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

// Packs files ahead of their upload on threads of its own, one per core, so
// that packing the next files uses every core and overlaps the transfer of
// the current one. The caller decides how far ahead it asks. The archives are
// those the storage session would make (same packer, password and level); a
// file whose date or size moved while it was packed, or since, gets no
// archive, and its caller packs it the usual way. A packing under way ends
// soon after its file is discarded or the prefetcher stops, and leaves no
// file behind. Used from the main thread.
class ArchivePrefetcher : public QObject
{
    Q_OBJECT

public:
    // The archive and its size; an empty path when there is none to use.
    using ArchiveReady = std::function<void(const QString &archive, quint64 size)>;

    // Where a worker stands in the packing of a file: before each slice of
    // it, and once the archive is complete and the file has been looked at
    // again, before the result goes to the main thread.
    enum class PackingPoint { Slice, Packed };
    // Tests only: called by a worker at each point of a packing, with the
    // stop token of that packing, so a test can hold workers there.
    using PackingSeam = std::function<void(const QString &path, PackingPoint point, const std::stop_token &stop)>;
    static void setPackingSeam(PackingSeam seam);

    ArchivePrefetcher(const QString &password, int compressionLevel, QObject *parent = nullptr);
    // Ends the packings under way and waits for the workers; the archives go
    // with their folder.
    ~ArchivePrefetcher() override;

    int workerCount() const { return int(m_workers.size()); }

    // Queues the file unless it is known already.
    void prefetch(const QString &path);
    bool contains(const QString &path) const { return m_jobs.contains(path); }
    // Files asked for whose archives have not been taken or discarded yet.
    int pendingCount() const { return int(m_jobs.size()); }
    // Hands over the archive of a file asked for before, as soon as it is
    // packed (at once when it is): the caller owns it from then on.
    void takeArchive(const QString &path, ArchiveReady ready);
    // Forgets a file and removes its archive, ending its packing.
    void discard(const QString &path);
    // Forgets every file: drops what is not packed yet and ends the packings
    // under way.
    void stop();

private:
    struct Stamp {
        qint64 modified = -1; // nanoseconds
        qint64 size = -1;
        friend bool operator==(const Stamp &, const Stamp &) = default;
    };
    struct Job {
        QString archive;
        std::stop_source stop;
        bool packed = false;
        bool usable = false;
        Stamp stamp;
        ArchiveReady ready;
    };
    struct Request {
        QString path;
        QString archive;
        std::stop_token stop;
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
