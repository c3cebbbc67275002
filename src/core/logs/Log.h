#pragma once

#include "logs/DetailLines.h"
#include "logs/LogElement.h"

#include <QDate>
#include <QDateTime>
#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

// One XML log document and its file: a monthly log "%m-%Y.xml" or the
// latest-runs document "lastlog.xml", both in the logs folder. Used on the
// main thread only.
//
// Several programs write the same log. A save reads the file again under the
// shared lock and puts in it this program's own records (the `execution`
// elements it created, its `tachelog` entries), replacing their earlier
// copies, so the records other programs wrote in the meantime stay. The file
// is read and written as a stream, and the records' detail lines wait in
// scratch files: a month's log of large runs never has to fit in memory.
class Log : public std::enable_shared_from_this<Log>
{
public:
    // Reads the file at path. A missing file gives an empty document; so does
    // an unreadable one, which is first moved aside to "<path>.corrupt" (or
    // "<path>.<n>.corrupt") so that the next save does not destroy it.
    static std::shared_ptr<Log> withPath(const QString &path);
    // A log that only adds this program's records to the file: it does not
    // read the file, and its document holds those records only.
    static std::shared_ptr<Log> forRecords(const QString &path);
    ~Log();

    Log(const Log &) = delete;
    Log &operator=(const Log &) = delete;

    const QString &path() const { return m_path; }
    // Merges this program's records into the file and writes it in
    // ISO-8859-1 (other characters as character references), without
    // indentation, through a temporary file renamed over the old one. Returns
    // false when the file could not be written; callers may ignore it.
    bool save();
    // Null while the document is empty.
    LogElement rootElement();

    // Appends a line to the detail lines of a record of this log (one made
    // by a create call); other elements take none.
    void appendDetailLine(const LogElement &record, const QString &line);
    // The record's detail lines, in order.
    void forEachDetailLine(const LogElement &record, const std::function<void(const QString &line)> &visit);
    // The record is complete and saved: its lines and its place among this
    // program's records go, and later saves leave its copy in the file as it
    // is. A record changed since its last save stays.
    void finishRecord(const LogElement &record);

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
    Log(const QString &path, bool readFile);

    // A record of this program's, and a digest of what its copy in the file
    // looked like when it was last written there (empty before that).
    struct Record {
        void *node = nullptr;
        // `tachelog` entries: one per task name, replaced whole.
        bool oneOfItsName = false;
        QByteArray written;
        // Changed here since it was last written: only those go to the file.
        bool changed = true;
        // Made with the first line.
        std::unique_ptr<DetailLines> lines;
    };

    LogElement element(void *node);
    LogElement addRecord(const LogElement &record, bool oneOfItsName);
    Record *recordOf(const LogElement &element);
    LogElement rootOrNew(const QString &rootName);
    LogElement createExplorerRecord(const QString &groupName);
    void pruneDeletedTasks();
    // Unlinks and frees a node; handles made before then turn null.
    void freeNode(void *node);
    // Marks the record holding node (if any) as changed.
    void noteChange(void *node);

    QString m_path;
    // An xmlDoc, kept opaque so libxml2 stays out of the headers.
    void *m_document = nullptr;
    quint64 m_generation = 0;
    std::vector<Record> m_records;
    // Finished records, out of the document; handles may still point at them.
    std::vector<void *> m_finished;
    // Latest-runs entries dropped here since the last save.
    QStringList m_pruned;
};
