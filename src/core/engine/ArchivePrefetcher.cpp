#include "ArchivePrefetcher.h"

#include "archives/FileManagerAdditions.h"
#include "platform/ApplicationAdditions.h"
#include "platform/StringAdditionsFileSystem.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <algorithm>

#include <sys/stat.h>

ArchivePrefetcher::ArchivePrefetcher(const QString &password, int compressionLevel, QObject *parent)
    : QObject(parent), m_password(password), m_compressionLevel(compressionLevel),
      m_folder(ApplicationAdditions::tempDirectory() + QStringLiteral("/prefetch-XXXXXX"))
{
    // One core stays for the user and the transfer.
    const int workers = std::clamp(QThread::idealThreadCount() - 1, 1, 2);
    for (int i = 0; i < workers; ++i) {
        m_workers.emplace_back([this](const std::stop_token &stop) { work(stop); });
    }
}

ArchivePrefetcher::~ArchivePrefetcher()
{
    stop();
    for (std::jthread &worker : m_workers) {
        worker.request_stop();
    }
    m_wakeUp.notify_all();
    m_workers.clear();
}

void ArchivePrefetcher::prefetch(const QString &path)
{
    if (m_jobs.contains(path) || !m_folder.isValid()) {
        return;
    }
    Job &job = m_jobs[path];
    job.archive = m_folder.filePath(QString::number(++m_archiveCount) + QStringLiteral(".zip"));
    {
        const std::lock_guard lock(m_mutex);
        m_requests.push_back({path, job.archive});
    }
    m_wakeUp.notify_one();
}

void ArchivePrefetcher::takeArchive(const QString &path, ArchiveReady ready)
{
    const auto job = m_jobs.find(path);
    if (job == m_jobs.end()) {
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
        // Not packed yet: it is dropped from the queue, or removed by the
        // worker's result when it is under way.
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
    for (auto job = m_jobs.cbegin(); job != m_jobs.cend(); ++job) {
        QFile::remove(job->archive);
    }
    m_jobs.clear();
}

ArchivePrefetcher::Stamp ArchivePrefetcher::stampOfFile(const QString &path)
{
    struct stat status {
    };
    if (stat(StringAdditions::fileSystemRepresentation(path).constData(), &status) != 0) {
        return {};
    }
    return {qint64(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec, qint64(status.st_size)};
}

void ArchivePrefetcher::work(const std::stop_token &stop)
{
    while (true) {
        Request request;
        {
            std::unique_lock lock(m_mutex);
            if (!m_wakeUp.wait(lock, stop, [this] { return !m_requests.empty(); })) {
                return;
            }
            request = m_requests.front();
            m_requests.pop_front();
        }
        const Stamp before = stampOfFile(request.path);
        const bool packed = before.size >= 0 && FileManagerAdditions::stuffFileAtPath(
                                                    request.path, m_password, m_compressionLevel, request.archive);
        const bool usable = packed && stampOfFile(request.path) == before;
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
    job->packed = true;
    job->usable = usable;
    job->stamp = stamp;
    if (job->ready) {
        handOver(path);
    }
}

void ArchivePrefetcher::handOver(const QString &path)
{
    Job job = m_jobs.take(path);
    // The file must still be what was packed.
    if (!job.usable || stampOfFile(path) != job.stamp) {
        QFile::remove(job.archive);
        job.ready(QString(), 0);
        return;
    }
    job.ready(job.archive, quint64(QFileInfo(job.archive).size()));
}
