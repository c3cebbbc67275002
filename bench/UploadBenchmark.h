#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <functional>

class LocalStorage;

// What the upload benchmarks share: their test files, the timing, and OpenSSH's
// sftp client in batch mode as the yardstick, uploading the same files to the
// same local storage.
namespace UploadBenchmark {

// One large file of random bytes and small ones of 1 byte to 16 KiB, in a scratch folder.
struct Files {
    QString large;
    // Relative to the scratch folder, all below "small/".
    QStringList smallNames;
};

// Command line: [large MiB = 256] [small files = 2000] [rounds = 3].
struct Settings {
    qint64 largeMiB = 256;
    int smallCount = 2000;
    int rounds = 3;
};
Settings settingsFromArguments(const QStringList &arguments);

bool prepareFiles(const QString &scratchFolder, const Settings &settings, Files *files);

// Seconds taken by `run`, or a negative number when it failed.
double timed(const std::function<bool()> &run);

// Uploads the files into remoteFolder (small ones below remoteFolder/small) with the sftp
// client, one batch for the large file and one for the small files, each with its own login.
// Gives the seconds of each, or false when a batch failed.
bool uploadWithSftpClient(const LocalStorage &storage, const QString &scratchFolder, const Files &files,
                          const QString &remoteFolder, double *largeSeconds, double *smallSeconds);

// True when every (local, remote) pair has the same size on the storage.
bool sameSizes(const QList<QPair<QString, QString>> &files, const QString &dataFolder);

// The table of best times: `best` holds the measured side's large and small times, then the
// sftp client's.
void printSummary(const char *side, const double best[4], const Settings &settings);

using Uploads = QList<QPair<QString, QString>>;

// The rounds of a benchmark: `upload` (one login, then the given (local, remote) pairs) for the
// large file and for the small files, against the sftp client, each into a fresh remote folder;
// prints every round and the summary. Gives the program's exit status.
int compareWithSftpClient(const char *side, LocalStorage &storage, const QString &scratchFolder, const Files &files,
                          const Settings &settings, const std::function<bool(const Uploads &)> &upload);

} // namespace UploadBenchmark
