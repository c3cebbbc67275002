#pragma once

#include <QByteArray>
#include <QStringList>

#include <memory>
#include <vector>

class DetailLines;
class QIODevice;

// Writes a log file anew with this program's records in it, reading the file
// as it is and writing the new one as streams: a month's log of a large tree
// does not fit in memory, let alone twice.
//
// Each record goes where the earlier copy it wrote is, or at the end of the
// element standing where its parent stands in this program's document (same
// names, same `nom` attributes on the way; made when missing). Everything
// else in the file is copied as it is.
class LogMerge
{
public:
    struct Record {
        // The record's element in this program's document (an xmlNode).
        void *node = nullptr;
        // A `tachelog` entry: its earlier copy is the one of its name.
        bool oneOfItsName = false;
        // The digest of its copy in the file; empty before it was written.
        QByteArray written;
        bool changed = true;
        // Its detail lines, written into its last `details`; may be null.
        DetailLines *lines = nullptr;
    };

    // root is the root element of this program's document (an xmlNode);
    // pruned names latest-runs entries to drop unless a record has the name.
    LogMerge(void *root, std::vector<Record> records, const QStringList &pruned);
    ~LogMerge();

    LogMerge(const LogMerge &) = delete;
    LogMerge &operator=(const LogMerge &) = delete;

    // Reads the file through, finding where each record goes. False when it
    // is not a readable XML document.
    bool scan(QIODevice &file);
    // Whether anything is to be written into a file that is not there: only
    // records changed since they were last written.
    bool hasChanges() const;
    // Writes the merged document; file is the one scanned, read again from
    // its start, or null when there is none. With wholeDocument the file was
    // unreadable and this program's document is written whole instead.
    bool write(QIODevice *file, QIODevice &out, bool wholeDocument);
    // Reads what write made back: false when it is not a readable document.
    // Takes the digest of each record's new copy.
    bool check(QIODevice &written);
    // Per record, the digest of its copy in the file after the write.
    const std::vector<QByteArray> &digests() const { return m_digests; }

private:
    struct Place;
    struct State;

    std::unique_ptr<State> m_state;
    std::vector<QByteArray> m_digests;
};
