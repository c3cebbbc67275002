/*
 * Watches each given folder through one nonblocking inotify descriptor and counts IN_OPEN events
 * on the folder itself, read lazily whenever count() is called.
 */
#include "FolderOpenings.h"

#include <QFile>

#include <sys/inotify.h>
#include <unistd.h>

FolderOpenings::FolderOpenings(const QStringList &folders) : m_descriptor(inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
{
    for (const QString &folder : folders) {
        const int watch = inotify_add_watch(m_descriptor, QFile::encodeName(folder).constData(), IN_OPEN);
        if (watch >= 0) {
            m_folders.insert(watch, folder);
            // Counted apart from m_folders so isValid() fails when a watch could not be added, or
            // when two paths share one watch and the insert overwrites.
            ++m_watchedCount;
        }
    }
}

FolderOpenings::~FolderOpenings()
{
    if (m_descriptor >= 0) {
        close(m_descriptor);
    }
}

int FolderOpenings::count(const QString &folder)
{
    readEvents();
    return m_openings.value(folder);
}

void FolderOpenings::readEvents()
{
    alignas(inotify_event) char buffer[16384];
    ssize_t length;
    // The nonblocking read returns -1 once no events remain, which ends the loop.
    while ((length = read(m_descriptor, buffer, sizeof buffer)) > 0) {
        for (ssize_t offset = 0; offset < length;) {
            const auto *event = reinterpret_cast<const inotify_event *>(buffer + offset);
            // The folder itself (no name) opened as a folder: a listing.
            if ((event->mask & IN_OPEN) && (event->mask & IN_ISDIR) && event->len == 0) {
                ++m_openings[m_folders.value(event->wd)];
            }
            // Each record is a header followed by len name bytes, so the next one starts right
            // after the name.
            offset += ssize_t(sizeof(inotify_event)) + event->len;
        }
    }
}
