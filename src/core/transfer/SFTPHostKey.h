#pragma once

#include <QString>

#include <libssh/libssh.h>

// The key a server shows against the one recorded for it in a known-hosts
// file. A changed key refuses every connection (see SFTPWorker); when the
// service has really changed its key, the user accepts the new one here.
// Both calls connect to the server and block until it answered.
class SFTPHostKey
{
public:
    struct Check {
        // SHA256 fingerprints; the recorded one is empty when none is recorded.
        QString offered;
        QString recorded;
        // Why the server could not be asked; empty when it was.
        QString error;
    };

    static Check check(const QString &host, int port, const QString &knownHostsFile);
    // Records the key the server shows now in place of every key recorded for
    // it, provided it is still the one with the fingerprint the user accepted.
    // Returns why not; empty when done.
    static QString trust(const QString &host, int port, const QString &knownHostsFile,
                         const QString &acceptedFingerprint);

    static QString fingerprint(ssh_key key);
    // The fingerprints of the keys recorded for the server, ", " between
    // them; empty when none is.
    static QString recordedFingerprints(const QString &host, int port, const QString &knownHostsFile);
};
