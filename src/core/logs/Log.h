#pragma once

#include "logs/LogElement.h"

#include <QDate>
#include <QDateTime>
#include <QMap>
#include <QString>

#include <memory>

// One XML log document and its file: a monthly log "%m-%Y.xml" or the
// latest-runs document "lastlog.xml", both in the logs folder. Used on the
// main thread only.
class Log : public std::enable_shared_from_this<Log>
{
public:
    // Reads the file at path. A missing file gives an empty document; so does
    // an unreadable one, which is first moved aside to "<path>.corrupt" so that
    // the next save does not destroy it.
    static std::shared_ptr<Log> withPath(const QString &path);
    ~Log();

    Log(const Log &) = delete;
    Log &operator=(const Log &) = delete;

    const QString &path() const { return m_path; }
    // Writes ISO-8859-1 (other characters as character references), without
    // indentation, through a temporary file renamed over the old one. Returns
    // false when the file could not be written; callers may ignore it.
    bool save();
    // Null while the document is empty.
    LogElement rootElement();

    // The log of the current month, cached per process. At a month change the
    // old month's log is saved one last time and a new one takes its place.
    static std::shared_ptr<Log> currentLog();
    // "lastlog.xml", cached per process; entries of tasks that no longer exist
    // are dropped on every call.
    static std::shared_ptr<Log> lastLog();
    // Every monthly log of the logs folder, from its path to the first day of
    // its month (local midnight, as UTC).
    static QMap<QString, QDateTime> availableLogs();

    // The month a monthly log's file name stands for ("05-2011.xml" is May
    // 2011); invalid for any other name.
    static QDate monthOfFileName(const QString &fileName);
    static QString fileNameForMonth(const QDate &date);

    // A new `execution` element for a backup run of the named task.
    LogElement createBackupWithName(const QString &name);
    // New `execution` elements for deletions and restores made from the explorer.
    LogElement createDelete();
    LogElement createRestore();
    // The task's `tachelog` element of the latest-runs document, emptied and
    // filled anew.
    LogElement taskWithName(const QString &name);

private:
    friend class LogElement;
    explicit Log(const QString &path);

    LogElement element(void *node);
    LogElement rootOrNew(const QString &rootName);
    LogElement createExplorerRecord(const QString &groupName);
    void pruneDeletedTasks();
    // Unlinks and frees a node; handles made before then turn null.
    void freeNode(void *node);

    QString m_path;
    // An xmlDoc, kept opaque so libxml2 stays out of the headers.
    void *m_document = nullptr;
    quint64 m_generation = 0;
};
