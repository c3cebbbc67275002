#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

// Counts how often folders are opened for listing, by anyone (here: the
// storage's SFTP server answering listing requests), through inotify.
class FolderOpenings
{
public:
    explicit FolderOpenings(const QStringList &folders);
    ~FolderOpenings();
    FolderOpenings(const FolderOpenings &) = delete;
    FolderOpenings &operator=(const FolderOpenings &) = delete;

    bool isValid() const { return m_descriptor >= 0 && m_folders.size() == m_watchedCount; }
    // Openings of the folder itself since this object was made.
    int count(const QString &folder);

private:
    void readEvents();

    int m_descriptor = -1;
    int m_watchedCount = 0;
    QHash<int, QString> m_folders;
    QHash<QString, int> m_openings;
};
