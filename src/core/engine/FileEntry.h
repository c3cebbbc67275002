#pragma once

#include <QString>

// One local file of a run's work list: where the walk found it and how big it
// was then. Packages count as files; their size is the total of their contents.
struct FileEntry {
    // Absolute, as the walk built it (through symbolic links when it followed one).
    QString path;
    quint64 size = 0;

    friend bool operator==(const FileEntry &, const FileEntry &) = default;
};
