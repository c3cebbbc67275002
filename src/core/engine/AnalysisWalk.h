#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <stop_token>
#include <utility>

#include <sys/types.h>

// The walk of a run's local paths: which files take part and how big they are.
// It runs on a worker thread of its own, on a copy of the task's settings, and
// hands every finding to its report function on that thread, in walk order; it
// touches nothing else, so the task can record the findings on its own thread.
// Paths are texts made with StringAdditions::stringWithFileSystemRepresentation,
// so a name that is no UTF-8 still leads back to its file.
class AnalysisWalk
{
public:
    struct Settings {
        QStringList paths;
        bool excludeFileExtensions = false;
        QStringList fileExtensionsExcluded;
        // Skipped when found inside a walked folder.
        QString homeDirectory;
    };

    enum class Outcome {
        Examined,    // a folder, or a file that does not take part
        Listed,      // a file (or package) for the work list
        Missing,     // nothing exists at a path of the task, or it lies on a disk not mounted now
        Unreadable,  // a file that takes part but cannot be read, or a folder that cannot be listed
        NameTooLong, // a file whose stored name would be longer than the storage takes
    };

    struct Finding {
        QString path;
        Outcome outcome = Outcome::Examined;
        quint64 size = 0; // of a listed file
    };

    using Report = std::function<void(const Finding &)>;

    AnalysisWalk(Settings settings, Report report);

    // Walks every path of the settings, depth first; returns early once a
    // stop is requested.
    void analyse(const std::stop_token &stop);

    // The extension rule: false for a file whose extension (lower case; "-"
    // for none) is excluded.
    static bool isFileValid(const QString &path, bool excludeFileExtensions, const QStringList &fileExtensionsExcluded);

private:
    void analysePath(const QString &path, const std::stop_token &stop);
    void analyseFolder(const QString &path, const QStringList &names, const std::stop_token &stop);

    Settings m_settings;
    Report m_report;
    // Device and inode of every folder on the way down to the current one: a
    // symbolic link back to one of them would make the walk endless.
    QList<std::pair<dev_t, ino_t>> m_walkPath;
};
