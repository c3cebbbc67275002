#pragma once

#include <QString>

// The per-user folders and the system version, shared by every program.
namespace ApplicationAdditions {

// $XDG_DATA_HOME/NorviBackupClient, created when missing; empty when no data
// folder is known.
QString supportDirectory();
QString logsDirectory();
// This program's own scratch folder, "temp/<process id>" in the support
// folder: programs running at once never clear each other's files.
QString tempDirectory();
// Empties this program's scratch folder and removes those of programs that
// no longer run; the folders of running programs stay.
void clearTempDirectories();

// Called first in every program's main: buffers of 256 KiB and more (file
// slices, transfer packets) go straight back to the system when freed.
// Otherwise the allocator soon keeps them in the heap of each thread that
// packed or sent, and a program grows with every run it makes.
void returnLargeBuffersToSystem();
// Hands the free pages of the heap back to the system, after a large
// structure of many small parts was let go: they would otherwise stay with
// the process, and what it makes next would come on top of them.
void returnFreedMemoryToSystem();

// Called first in every program's main, before anything uses libcrypto: its
// global state stays until the process is gone instead of being freed by an
// exit handler. Threads that Qt starts detached (the network threads) free
// their libcrypto state on their way out, which can be after main returned;
// freed global state under them is a double free at exit.
void keepCryptoStateUntilExit();

// The first three numbers of the kernel release, "%d.%d.%d".
QString systemVersion();
// The same from a given release text (e.g. "6.1.0-18-amd64" gives "6.1.0").
QString systemVersionFromRelease(const QString &release);

} // namespace ApplicationAdditions
