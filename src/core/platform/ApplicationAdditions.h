#pragma once

#include <QString>

// The per-user folders and the system version, shared by every program.
namespace ApplicationAdditions {

// $XDG_DATA_HOME/NorviBackupClient, created when missing; empty when no data
// folder is known.
QString supportDirectory();
QString logsDirectory();
QString tempDirectory();

// The first three numbers of the kernel release, "%d.%d.%d".
QString systemVersion();
// The same from a given release text (e.g. "6.1.0-18-amd64" gives "6.1.0").
QString systemVersionFromRelease(const QString &release);

} // namespace ApplicationAdditions
