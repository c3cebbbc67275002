#pragma once

#include <QString>

// The other programs that the settings program starts or copies, and the
// version they carry: the settings program is installed beside them.
struct InstalledPrograms {
    QString servicePath;
    QString explorerPath;
    // The version of the service at servicePath.
    QString serviceVersion;

    // The programs beside this one, else those of the build tree, else those
    // found on PATH.
    static InstalledPrograms beside();
};
