/*
 * Packs files into zip archives ahead of need on a pool of worker threads, and hands the results
 * back on the thread the prefetcher lives on. m_jobs is touched only on that thread; the workers
 * see only m_requests, guarded by m_mutex and signalled through m_wakeUp. prefetch queues a
 * request, a worker packs it and posts packingDidFinish back, and handOver delivers the archive
 * once the packing has finished and a receiver is set, whichever comes last. Each job's
 * stop_source lets discard and stop end a packing between slices.
 */
#include "ArchivePrefetcher.h"

#include "archives/FileManagerAdditions.h"
#include "platform/ApplicationAdditions.h"
#include "platform/Seam.h"
#include "platform/StringAdditionsFileSystem.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <algorithm>

#include <sys/stat.h>

namespace {

// Read by a worker at the start of each file, so a seam set meanwhile applies from the next file
// on.
Seam<void(const QString &, ArchivePrefetcher::PackingPoint, const std::stop_token &)> packingSeam;

} // namespace

void ArchivePrefetcher::setPackingSeam(PackingSeam seam)
{
    packingSeam.set(std::move(seam));
}

ArchivePrefetcher::ArchivePrefetcher(const QString &password, int compressionLevel, QObject *parent)
    : QObject(parent), m_password(password), m_compressionLevel(compressionLevel),
      m_folder(ApplicationAdditions::tempDirectory() + QStringLiteral("/prefetch-XXXXXX"))
{
    // Every core packs: deflate is what a first run waits for, and the
    // transfer needs little. Each worker holds a few slices of its file in
    // memory, hence a limit on very large machines.
    const int workers = std::clamp(QThread::idealThreadCount(), 1, 8);
    for (int i = 0; i < workers; ++i) {
        m_workers.emplace_back([this](const std::stop_token &stop) { work(stop); });
    }
}

ArchivePrefetcher::~ArchivePrefetcher()
{
    stop();
    // stop() has already emptied the queue and the jobs; each worker's stop is then requested,
    // notify_all wakes any that wait, and clearing the vector joins the threads.
    for (std::jthread &worker : m_workers) {
        worker.request_stop();
    }
    m_wakeUp.notify_all();
    m_workers.clear();
}

void ArchivePrefetcher::prefetch(const QString &path)
{
    // An invalid temporary folder turns prefetching off: no file becomes known, and takeArchive
    // answers each one at once with no archive.
    if (m_jobs.contains(path) || !m_folder.isValid()) {
        return;
    }
    Job &job = m_jobs[path];
    // Each request gets its own name: 1.zip, 2.zip and so on. A path discarded and asked for again
    // gets a new name, which is how packingDidFinish tells a late result of the first packing from
    // the second.
    job.archive = m_folder.filePath(QString::number(++m_archiveCount) + QStringLiteral(".zip"));
    {
        const std::lock_guard lock(m_mutex);
        m_requests.push_back({path, job.archive, job.stop.get_token()});
    }
    m_wakeUp.notify_one();
}

void ArchivePrefetcher::takeArchive(const QString &path, ArchiveReady ready)
{
    const auto job = m_jobs.find(path);
    if (job == m_jobs.end()) {
        // A file never asked for, or already taken or discarded, is answered at once with an empty
        // path.
        ready(QString(), 0);
        return;
    }
    job->ready = std::move(ready);
    if (job->packed) {
        handOver(path);
    }
}

void ArchivePrefetcher::discard(const QString &path)
{
    const auto job = m_jobs.find(path);
    if (job == m_jobs.end()) {
        return;
    }
    if (job->packed) {
        QFile::remove(job->archive);
    } else {
        // Not packed yet: it is dropped from the queue, or its packing ends
        // and the worker's result is thrown away.
        job->stop.request_stop();
        const std::lock_guard lock(m_mutex);
        std::erase_if(m_requests, [&path](const Request &request) { return request.path == path; });
    }
    m_jobs.erase(job);
}

void ArchivePrefetcher::stop()
{
    {
        const std::lock_guard lock(m_mutex);
        m_requests.clear();
    }
    for (auto job = m_jobs.begin(); job != m_jobs.end(); ++job) {
        job->stop.request_stop();
        // A packing still under way loses its job here too. Its late result then finds no job, and
        // packingDidFinish removes its archive.
        QFile::remove(job->archive);
    }
    m_jobs.clear();
}

ArchivePrefetcher::Stamp ArchivePrefetcher::stampOfFile(const QString &path)
{
    struct stat status {
    };
    if (stat(StringAdditions::fileSystemRepresentation(path).constData(), &status) != 0) {
        // {-1, -1} when the file cannot be looked at; work then packs nothing.
        return {};
    }
    // A file changed at 5 s plus 250 ns stamps 5000000250.
    return {qint64(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec, qint64(status.st_size)};
}

void ArchivePrefetcher::work(const std::stop_token &stop)
{
    while (true) {
        Request request;
        {
            std::unique_lock lock(m_mutex);
            // wait returns false when this worker's stop is requested while the queue is empty,
            // which ends the thread.
            if (!m_wakeUp.wait(lock, stop, [this] { return !m_requests.empty(); })) {
                return;
            }
            request = m_requests.front();
            m_requests.pop_front();
        }
        const PackingSeam seam = packingSeam.get();
        const Stamp before = stampOfFile(request.path);
        const auto cancelled = [&request, &seam] {
            if (seam) {
                seam(request.path, PackingPoint::Slice, request.stop);
            }
            return request.stop.stop_requested();
        };
        // A file that cannot be looked at, or whose packing was stopped before it began, is not
        // packed. Its result is still posted, with usable false, so its job gets an answer.
        const bool packed =
            before.size >= 0 && !request.stop.stop_requested() &&
            FileManagerAdditions::stuffFileAtPath(request.path, m_password, m_compressionLevel, request.archive,
                                                  nullptr, cancelled);
        // The second stamp, taken after packing, catches a change made while the file was packed.
        const bool usable = packed && stampOfFile(request.path) == before;
        if (packed && seam) {
            seam(request.path, PackingPoint::Packed, request.stop);
        }
        // Queued, so packingDidFinish runs on the prefetcher's own thread, the only one that
        // touches m_jobs. The values are captured by copy because request goes out of scope on the
        // next turn of the loop.
        QMetaObject::invokeMethod(
            this,
            [this, path = request.path, archive = request.archive, usable, before] {
                packingDidFinish(path, archive, usable, before);
            },
            Qt::QueuedConnection);
    }
}

void ArchivePrefetcher::packingDidFinish(const QString &path, const QString &archive, bool usable, const Stamp &stamp)
{
    const auto job = m_jobs.find(path);
    if (job == m_jobs.end() || job->archive != archive) {
        // Discarded while it was packed.
        QFile::remove(archive);
        return;
    }
    // A failed packing counts as packed too, with usable false, so a waiting takeArchive still
    // gets its answer.
    job->packed = true;
    job->usable = usable;
    job->stamp = stamp;
    if (job->ready) {
        handOver(path);
    }
}

void ArchivePrefetcher::handOver(const QString &path)
{
    // The job leaves m_jobs before ready runs, so a prefetch of the same path made from within
    // ready starts afresh.
    Job job = m_jobs.take(path);
    // The file must still be what was packed.
    if (!job.usable || stampOfFile(path) != job.stamp) {
        QFile::remove(job.archive);
        job.ready(QString(), 0);
        return;
    }
    job.ready(job.archive, quint64(QFileInfo(job.archive).size()));
}
