/*
 * Opens a separate libssh session, taken only as far as key exchange, to read the server's key. It
 * compares the key's SHA256 fingerprint with those recorded for the host in the given known-hosts
 * file. trust rewrites that file without the host's lines and has libssh record the current key.
 * Each call connects anew, and trust refuses if the key now offered differs from the fingerprint
 * the user accepted.
 */
#include "SFTPHostKey.h"

#include "LibsshHandles.h"
#include "platform/FileLock.h"
#include "platform/Localization.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringList>

#include <functional>
#include <mutex>

namespace {

// libssh reads SSH_OPTIONS_TIMEOUT through a pointer to long, hence the type.
constexpr long ConnectTimeoutSeconds = 30;

// A session connected to the server (its key exchanged, nobody logged in),
// or none with the reason.
LibsshHandles::Session connectedSession(const QString &host, int port, const QString &knownHostsFile, QString *error)
{
    LibsshHandles::Session session(ssh_new());
    if (!session) {
        *error = localized("out of memory");
        return {};
    }
    const QByteArray hostBytes = host.toUtf8();
    const QByteArray knownHosts = QFile::encodeName(knownHostsFile);
    const unsigned int portNumber = static_cast<unsigned int>(port);
    const int no = 0;
    // The && chain stops at the first option that fails, and connecting is then skipped. Config
    // processing is off and the global known-hosts file points at /dev/null, so only these options
    // and the given file apply.
    const bool optionsSet = ssh_options_set(session.get(), SSH_OPTIONS_HOST, hostBytes.constData()) == SSH_OK &&
                            ssh_options_set(session.get(), SSH_OPTIONS_PORT, &portNumber) == SSH_OK &&
                            ssh_options_set(session.get(), SSH_OPTIONS_PROCESS_CONFIG, &no) == SSH_OK &&
                            ssh_options_set(session.get(), SSH_OPTIONS_KNOWNHOSTS, knownHosts.constData()) == SSH_OK &&
                            ssh_options_set(session.get(), SSH_OPTIONS_GLOBAL_KNOWNHOSTS, "/dev/null") == SSH_OK &&
                            ssh_options_set(session.get(), SSH_OPTIONS_TIMEOUT, &ConnectTimeoutSeconds) == SSH_OK;
    if (!optionsSet || ssh_connect(session.get()) != SSH_OK) {
        *error = localized("Cannot connect to %1: %2").arg(host, QString::fromUtf8(ssh_get_error(session.get())));
        return {};
    }
    return session;
}

QString offeredFingerprint(ssh_session session)
{
    ssh_key rawKey = nullptr;
    if (ssh_get_server_publickey(session, &rawKey) != SSH_OK) {
        // An empty fingerprint is returned when the server's key cannot be read.
        return QString();
    }
    const LibsshHandles::Key key(rawKey);
    return SFTPHostKey::fingerprint(key.get());
}

// How the known-hosts file names the server: "host", or "[host]:port" off port 22.
QByteArray knownHostsName(const QString &host, int port)
{
    return port == 22 ? host.toUtf8() : QStringLiteral("[%1]:%2").arg(host).arg(port).toUtf8();
}

} // namespace

QString SFTPHostKey::fingerprint(ssh_key key)
{
    unsigned char *hash = nullptr;
    size_t length = 0;
    if (ssh_get_publickey_hash(key, SSH_PUBLICKEY_HASH_SHA256, &hash, &length) != SSH_OK) {
        // "?" stands in for a key that cannot be hashed, so a fingerprint is never empty for a key
        // that exists.
        return QStringLiteral("?");
    }
    char *text = ssh_get_fingerprint_hash(SSH_PUBLICKEY_HASH_SHA256, hash, length);
    const QString result = QString::fromUtf8(text);
    ssh_string_free_char(text);
    // Both buffers come from libssh and are released with its own free functions.
    ssh_clean_pubkey_hash(&hash);
    return result;
}

SFTPHostKey::Check SFTPHostKey::check(const QString &host, int port, const QString &knownHostsFile)
{
    Check check;
    const LibsshHandles::Session session = connectedSession(host, port, knownHostsFile, &check.error);
    if (!session) {
        // connectedSession has filled in the error, and offered and recorded stay empty.
        return check;
    }
    check.offered = offeredFingerprint(session.get());
    check.recorded = recordedFingerprints(host, port, knownHostsFile);
    return check;
}

namespace {

// Calls `recorded` with every line of the file and whether it records a key
// of the server, with that key's entry.
void forEachKnownHostsLine(const QString &host, int port, const QString &knownHostsFile,
                           const std::function<void(const QByteArray &, const ssh_knownhosts_entry *)> &recorded)
{
    QFile file(knownHostsFile);
    if (!file.open(QIODevice::ReadOnly)) {
        return;
    }
    const QByteArray name = knownHostsName(host, port);
    // The text after the final newline comes out as one more, empty, line.
    for (const QByteArray &line : file.readAll().split('\n')) {
        ssh_knownhosts_entry *entry = nullptr;
        // Blank and comment lines are never parsed. Parsing against the host's name fails for
        // lines of other hosts, so those lines are passed with a null entry.
        const bool forHost = !line.trimmed().isEmpty() && !line.trimmed().startsWith('#') &&
                             ssh_known_hosts_parse_line(name.constData(), line.constData(), &entry) == SSH_OK;
        recorded(line, forHost ? entry : nullptr);
        ssh_knownhosts_entry_free(entry);
    }
}

} // namespace

QString SFTPHostKey::recordedFingerprints(const QString &host, int port, const QString &knownHostsFile)
{
    QStringList fingerprints;
    forEachKnownHostsLine(host, port, knownHostsFile, [&](const QByteArray &, const ssh_knownhosts_entry *entry) {
        // Entries without a public key contribute no fingerprint.
        if (entry && entry->publickey) {
            fingerprints.append(fingerprint(entry->publickey));
        }
    });
    return fingerprints.join(QStringLiteral(", "));
}

QString SFTPHostKey::trust(const QString &host, int port, const QString &knownHostsFile,
                           const QString &acceptedFingerprint)
{
    QString error;
    const LibsshHandles::Session session = connectedSession(host, port, knownHostsFile, &error);
    if (!session) {
        return error;
    }
    // Guards against the key changing between the check the user saw and this call.
    if (offeredFingerprint(session.get()) != acceptedFingerprint) {
        return localized("The server %1 shows yet another key now; nothing is changed.").arg(host);
    }
    // Creates the folder so that both the lock file and the known-hosts file can be created there.
    QDir().mkpath(QFileInfo(knownHostsFile).absolutePath());
    // Other programs of the user record keys in the same file meanwhile.
    FileLock lock(knownHostsFile + QStringLiteral(".lock"));
    const std::lock_guard held(lock);
    // lock_guard has called lock(), so this tells whether the lock was actually obtained.
    if (!lock.isLocked()) {
        return localized("Cannot lock %1.").arg(knownHostsFile);
    }
    QByteArray kept;
    forEachKnownHostsLine(host, port, knownHostsFile, [&](const QByteArray &line, const ssh_knownhosts_entry *entry) {
        // Keeps every line that is not for this host and drops empty lines.
        if (!entry && !line.isEmpty()) {
            kept += line + '\n';
        }
    });
    // QSaveFile writes to a temporary file and replaces the original only on commit, so a failed
    // write leaves the old file intact.
    QSaveFile replacement(knownHostsFile);
    const bool written =
        replacement.open(QIODevice::WriteOnly) && replacement.write(kept) == kept.size() && replacement.commit();
    // The host's old lines are removed first and the current key is added afterwards. In the
    // reverse order the rewrite would drop the new key.
    if (written && ssh_session_update_known_hosts(session.get()) != SSH_OK) {
        error = localized("Cannot record the key in %1: %2")
                    .arg(knownHostsFile, QString::fromUtf8(ssh_get_error(session.get())));
    } else if (!written) {
        error = localized("Cannot write %1.").arg(knownHostsFile);
    }
    return error;
}
