/*
 * Runs the blocking libssh work of one SFTP connection and reports each outcome as a signal.
 * Connecting takes two calls: connectToHost() opens the TCP socket, starts the SSH session and
 * checks the host key, then emits authenticationNeeded(); authenticate() logs in, starts SFTP,
 * reads the server's size limits and emits connected(). Each operation first compares its sequence
 * number with the Control shared with the main thread, which can abort older operations and
 * interrupt the socket from there. A failing step notes its FailureKind through failed(), the
 * signal reporting the error takes it with takeFailureKind(), and checkConnection() then closes a
 * session that has gone and reports the loss.
 */
#include "SFTPWorker.h"

#include "SFTPErrors.h"
#include "SFTPHostKey.h"
#include "SFTPListing.h"
#include "SFTPPacketChannel.h"
#include "platform/Localization.h"

#include <QDir>
#include <QFileInfo>
#include <QThread>

#include <openssl/crypto.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Serves both as the budget of the socket connect in openSocket() and as libssh's
// SSH_OPTIONS_TIMEOUT.
constexpr int ConnectTimeoutSeconds = 30;
// The slice length of the connect wait: 30 seconds are at most 300 polls of 100 ms.
constexpr int AbortCheckMilliseconds = 100;
// What every SFTP server must accept; larger requests only when the server says so.
constexpr quint32 MinimumRequestLength = 32 * 1024;
// The cap on a server's advertised limit in readServerLimits(), however large the server allows.
constexpr quint32 PreferredRequestLength = 255 * 1024;

// Host names and paths go to getaddrinfo and libssh as UTF-8.
QByteArray encoded(const QString &path)
{
    return path.toUtf8();
}

QString errnoText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace

// Both request lengths start at the minimum and only readServerLimits() raises them.
SFTPWorker::SFTPWorker(const QString &host, int port, const QString &knownHostsFile, std::shared_ptr<Control> control)
    : m_host(host), m_port(port), m_knownHostsFile(knownHostsFile), m_control(std::move(control)),
      m_readLength(MinimumRequestLength), m_writeLength(MinimumRequestLength)
{
}

SFTPWorker::~SFTPWorker()
{
    closeSession();
}

void SFTPWorker::Control::takeListing()
{
    // The count is atomic and needs no lock; the empty lock below only orders the wake-up against
    // a waiter's check.
    --listingsUntaken;
    // Under the lock, so that a worker about to wait sees the count or the wake-up.
    { const std::lock_guard lock(listingsMutex); }
    listingsTaken.notify_all();
}

void SFTPWorker::Control::abortOperationsBefore(quint64 sequence)
{
    // Set before the interruption and the wake-up, so whatever they wake finds its sequence
    // already aborted.
    abortBefore = sequence;
    interrupter.interrupt();
    { const std::lock_guard lock(listingsMutex); }
    listingsTaken.notify_all();
}

// Strictly below: with abortBefore 7, operation 6 is aborted and operation 7 still runs. The
// default of 0 aborts nothing.
bool SFTPWorker::isAborted(quint64 sequence) const
{
    return sequence < m_control->abortBefore.load();
}

// False when either handle is missing, so it is also false before connecting and after
// closeSession().
bool SFTPWorker::isConnectionAlive() const
{
    return m_session && m_sftp && ssh_is_connected(m_session.get()) && ssh_channel_is_open(m_sftp->channel) &&
           !ssh_channel_is_eof(m_sftp->channel);
}

// When the main thread asked for the close, the ending is ours and counts as Other, not as
// ConnectionLost; otherwise libssh's own text is used, with a generic one when it is empty.
QString SFTPWorker::sessionError(quint64 sequence)
{
    if (isAborted(sequence) || m_control->interrupter.isInterrupted()) {
        return failed(FailureKind::Other, localized("The connection was closed"));
    }
    const QString reason = m_session ? QString::fromUtf8(ssh_get_error(m_session.get())) : QString();
    return failed(FailureKind::ConnectionLost, reason.isEmpty() ? localized("The connection was lost") : reason);
}

// Checked in this order: no SFTP session and no abort gives Not connected; a dead connection gives
// the connection's reason; only a live one reads the SFTP status. An aborted operation without
// SFTP thus reports that the connection was closed.
QString SFTPWorker::failureReason(quint64 sequence)
{
    if (!m_sftp && !isAborted(sequence)) {
        return failed(FailureKind::ConnectionLost, localized("Not connected"));
    }
    if (!isConnectionAlive()) {
        return sessionError(sequence);
    }
    const int status = sftp_get_error(m_sftp.get());
    return failed(SFTPErrors::kind(status), SFTPErrors::description(status));
}

QString SFTPWorker::failed(FailureKind kind, const QString &text)
{
    m_failureKind = kind;
    return text;
}

// Always resets the noted kind. An empty error gives None whatever was noted; a non-empty error
// with no kind noted, such as an option failure in startSession(), gives Other.
FailureKind SFTPWorker::takeFailureKind(const QString &error)
{
    const FailureKind kind = std::exchange(m_failureKind, FailureKind::None);
    if (error.isEmpty()) {
        return FailureKind::None;
    }
    return kind == FailureKind::None ? FailureKind::Other : kind;
}

// Does nothing while connecting, because finishConnecting() reports that path's failures. The
// reason and whether the close was asked for are taken before closeSession(), since
// failureReason() reads the handles it resets; connectionLost is emitted only for an unasked loss,
// but disconnected always.
void SFTPWorker::checkConnection(quint64 sequence)
{
    if (!m_session || m_connecting || isConnectionAlive()) {
        return;
    }
    const bool asked = isAborted(sequence) || m_control->interrupter.isInterrupted();
    const QString reason = failureReason(sequence);
    closeSession();
    if (!asked) {
        emit connectionLost(localized("The connection to %1 was lost: %2").arg(m_host, reason));
    }
    reportDisconnection();
}

void SFTPWorker::reportDisconnection()
{
    // At most once per connection; connectToHost() clears the flag.
    if (!m_disconnectReported) {
        m_disconnectReported = true;
        emit disconnected();
    }
}

void SFTPWorker::closeSession()
{
    // Dropped first, while the SFTP session it belongs to still exists.
    m_openedAhead.reset(); // the server closes its handle with the session
    m_sftp.reset();
    m_control->interrupter.forget(); // before libssh closes the socket
    m_session.reset();
    // So a late authenticate() on a closed session is ignored.
    m_awaitingCredentials = false;
}

void SFTPWorker::finishConnecting(const QString &error)
{
    // Both flags are cleared before the signal, so a slot reacting to it sees the worker idle.
    m_connecting = false;
    m_awaitingCredentials = false;
    if (!error.isEmpty()) {
        closeSession();
    }
    emit connected(error, takeFailureKind(error));
}

// On success m_connecting stays true until authenticate() or cancelAuthentication() ends the
// attempt through finishConnecting().
void SFTPWorker::connectToHost(quint64 sequence)
{
    if (isAborted(sequence)) {
        return;
    }
    if (m_session || m_connecting) {
        // Reports the refusal without touching the session already there.
        emit connected(localized("Already connected to %1").arg(m_host), FailureKind::Other);
        return;
    }
    m_connecting = true;
    m_disconnectReported = false;
    // Clears an interruption left from an earlier connection before this attempt can be
    // interrupted.
    m_control->interrupter.reset();
    if (isAborted(sequence)) { // a forced disconnection came between the two checks
        finishConnecting(failed(FailureKind::Other, localized("The connection was closed")));
        return;
    }
    QString error;
    const int socket = openSocket(sequence, &error);
    if (socket < 0) {
        finishConnecting(localized("Cannot connect to %1: %2").arg(m_host, error));
        return;
    }
    error = startSession(sequence, socket);
    if (error.isEmpty()) {
        error = verifyHostKey();
    }
    if (!error.isEmpty()) {
        finishConnecting(error);
        return;
    }
    m_awaitingCredentials = true;
    emit authenticationNeeded();
}

// Tries each resolved address in turn and keeps the first that connects; the error text is that of
// the last address tried, or No address when the lookup gave none.
int SFTPWorker::openSocket(quint64 sequence, QString *error)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *addresses = nullptr;
    const int lookup =
        ::getaddrinfo(encoded(m_host).constData(), QByteArray::number(m_port).constData(), &hints, &addresses);
    if (lookup != 0) {
        // These lookup failures mean the name has no usable address and are reported as an unknown
        // host; any other is Other with the resolver's text.
        const bool unknown = lookup == EAI_NONAME || lookup == EAI_NODATA || lookup == EAI_FAIL || lookup == EAI_AGAIN;
        const QString reason = QString::fromLocal8Bit(::gai_strerror(lookup));
        *error = unknown ? failed(FailureKind::HostNameUnknown,
                                  localized("the server name cannot be found (%1)").arg(reason))
                         : failed(FailureKind::Other, reason);
        return -1;
    }
    // Frees the address list on every return below.
    std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> owner(addresses, ::freeaddrinfo);
    *error = localized("No address");
    for (const addrinfo *address = addresses; address; address = address->ai_next) {
        const int socket =
            ::socket(address->ai_family, address->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, address->ai_protocol);
        if (socket < 0) {
            *error = errnoText(errno);
            continue;
        }
        // Watched before connect(), so a forced disconnection can cut the wait below.
        m_control->interrupter.watch(socket);
        // Non-blocking, so connect() gives 0, EINPROGRESS or a real failure at once.
        int result = ::connect(socket, address->ai_addr, address->ai_addrlen) == 0 ? 0 : errno;
        // Polled in slices, so that a forced disconnection ends the wait.
        for (int waited = 0; result == EINPROGRESS; waited += AbortCheckMilliseconds) {
            // Checked before each slice, and an abort wins over the timeout. The budget counts
            // slices, not real time.
            if (isAborted(sequence) || waited >= ConnectTimeoutSeconds * 1000) {
                result = isAborted(sequence) ? ECANCELED : ETIMEDOUT;
                break;
            }
            pollfd watched{socket, POLLOUT, 0};
            // Once writable, SO_ERROR holds the connect's outcome: 0 for success ends the loop,
            // and an error ends it as well.
            if (::poll(&watched, 1, AbortCheckMilliseconds) > 0) {
                socklen_t length = sizeof(result);
                ::getsockopt(socket, SOL_SOCKET, SO_ERROR, &result, &length);
            }
        }
        // Back to blocking mode, which libssh's calls on this descriptor then use.
        if (result == 0) {
            const int on = 1;
            ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
            ::fcntl(socket, F_SETFL, ::fcntl(socket, F_GETFL) & ~O_NONBLOCK);
            return socket;
        }
        *error = result == ECANCELED ? failed(FailureKind::Other, errnoText(result))
                                     : failed(FailureKind::HostUnreachable,
                                              localized("the server cannot be reached (%1)").arg(errnoText(result)));
        // The descriptor is forgotten before it is closed, as in closeSession().
        m_control->interrupter.forget();
        ::close(socket);
    }
    return -1;
}

QString SFTPWorker::startSession(quint64 sequence, int socket)
{
    // Until SSH_OPTIONS_FD is set the socket is still ours, so this failure closes it here.
    m_session.reset(ssh_new());
    if (!m_session) {
        ::close(socket);
        m_control->interrupter.forget();
        return localized("Cannot connect to %1: %2").arg(m_host, localized("out of memory"));
    }
    ssh_session session = m_session.get();
    // From here on libssh owns the socket. Our own socket (rather than libssh's) can be shut
    // down from the main thread at any time; it has TCP_NODELAY already, which is what
    // SSH_OPTIONS_NODELAY would set: without it every write waits for the previous one's ack.
    socket_t descriptor = socket;
    // Kept in locals because ssh_options_set takes pointers to the values.
    const QByteArray host = encoded(m_host);
    const QByteArray knownHosts = QFile::encodeName(m_knownHostsFile);
    const unsigned int port = static_cast<unsigned int>(m_port);
    const long timeout = ConnectTimeoutSeconds;
    const int verbosity = SSH_LOG_NOLOG;
    const int no = 0;
    const int nodelay = 1;
    // The user's own ssh configuration plays no part.
    const bool optionsSet = ssh_options_set(session, SSH_OPTIONS_FD, &descriptor) == SSH_OK &&
                            ssh_options_set(session, SSH_OPTIONS_HOST, host.constData()) == SSH_OK &&
                            ssh_options_set(session, SSH_OPTIONS_PORT, &port) == SSH_OK &&
                            ssh_options_set(session, SSH_OPTIONS_PROCESS_CONFIG, &no) == SSH_OK &&
                            ssh_options_set(session, SSH_OPTIONS_KNOWNHOSTS, knownHosts.constData()) == SSH_OK &&
                            ssh_options_set(session, SSH_OPTIONS_GLOBAL_KNOWNHOSTS, "/dev/null") == SSH_OK &&
                            ssh_options_set(session, SSH_OPTIONS_TIMEOUT, &timeout) == SSH_OK &&
                            ssh_options_set(session, SSH_OPTIONS_NODELAY, &nodelay) == SSH_OK &&
                            ssh_options_set(session, SSH_OPTIONS_LOG_VERBOSITY, &verbosity) == SSH_OK;
    // The session is not reset here; finishConnecting() closes it when the error reaches it.
    if (!optionsSet) {
        return localized("Cannot connect to %1: %2").arg(m_host, QString::fromUtf8(ssh_get_error(session)));
    }
    // sessionError() notes ConnectionLost or Other here.
    if (ssh_connect(session) != SSH_OK) {
        const QString reason = sessionError(sequence);
        // The server is there but does not speak with us.
        if (m_failureKind == FailureKind::ConnectionLost) {
            m_failureKind = FailureKind::HostUnreachable;
        }
        return localized("Cannot connect to %1: %2").arg(m_host, reason);
    }
    return QString();
}

QString SFTPWorker::verifyHostKey()
{
    ssh_session session = m_session.get();
    // The folder must exist for ssh_session_update_known_hosts to write the file.
    QDir().mkpath(QFileInfo(m_knownHostsFile).absolutePath());
    const ssh_known_hosts_e state = ssh_session_is_known_server(session);
    switch (state) {
    case SSH_KNOWN_HOSTS_OK:
        return QString();
    case SSH_KNOWN_HOSTS_NOT_FOUND:
    // Neither a recorded key nor a file: the key is accepted, and a failure to record it only
    // warns, so the next connection asks again.
    case SSH_KNOWN_HOSTS_UNKNOWN:
        // Trust on first use.
        if (ssh_session_update_known_hosts(session) != SSH_OK) {
            qWarning("Cannot record the host key of %s:%d in %s: %s", qPrintable(m_host), m_port,
                     qPrintable(m_knownHostsFile), ssh_get_error(session));
        }
        return QString();
    // Both refuse the connection and show the offered and the recorded fingerprints side by side.
    case SSH_KNOWN_HOSTS_CHANGED:
    case SSH_KNOWN_HOSTS_OTHER: {
        const QString recorded = SFTPHostKey::recordedFingerprints(m_host, m_port, m_knownHostsFile);
        ssh_key rawKey = nullptr;
        // Stays ? when libssh cannot give the server's key.
        QString offered = QStringLiteral("?");
        if (ssh_get_server_publickey(session, &rawKey) == SSH_OK) {
            const LibsshHandles::Key key(rawKey);
            offered = SFTPHostKey::fingerprint(key.get());
        }
        return failed(FailureKind::HostKeyChanged,
                      localized("The identity of the server %1 has changed: its key is now %2, the key recorded "
                                "in %3 is %4. The connection was refused. If the service announced the change, "
                                "'norvi account trust-host' accepts the new key.")
                          .arg(m_host, offered, m_knownHostsFile, recorded));
    }
    // No kind is noted, so takeFailureKind() turns this into Other.
    case SSH_KNOWN_HOSTS_ERROR:
    default:
        return localized("Cannot check the identity of the server %1: %2")
            .arg(m_host, QString::fromUtf8(ssh_get_error(session)));
    }
}

void SFTPWorker::authenticate(quint64 sequence, const CKCredential &credential)
{
    if (isAborted(sequence) || !m_awaitingCredentials) {
        return;
    }
    // Cleared first, so a second authenticate() for the same attempt is ignored.
    m_awaitingCredentials = false;
    QString error = logIn(credential);
    if (error.isEmpty()) {
        // SFTP starts only after a successful login.
        m_sftp.reset(sftp_new(m_session.get()));
        if (!m_sftp || sftp_init(m_sftp.get()) != SSH_OK) {
            error = localized("Cannot start SFTP on %1: %2").arg(m_host, sessionError(sequence));
        }
    }
    if (error.isEmpty()) {
        // Its failures leave both lengths at the minimum and do not fail the connection.
        readServerLimits();
    }
    finishConnecting(error);
}

QString SFTPWorker::logIn(const CKCredential &credential)
{
    ssh_session session = m_session.get();
    // The user name must be on the session before password authentication.
    if (ssh_options_set(session, SSH_OPTIONS_USER, encoded(credential.user()).constData()) != SSH_OK) {
        return localized("Cannot log in to %1: %2").arg(m_host, QString::fromUtf8(ssh_get_error(session)));
    }
    switch (ssh_userauth_password(session, nullptr, encoded(credential.password()).constData())) {
    case SSH_AUTH_SUCCESS:
        return QString();
    case SSH_AUTH_DENIED:
    // Partial success still leaves the login unfinished, so it counts as refused.
    case SSH_AUTH_PARTIAL:
        return failed(FailureKind::AuthenticationFailed,
                      localized("The account name or password was refused by %1").arg(m_host));
    default:
        return localized("Cannot log in to %1: %2").arg(m_host, QString::fromUtf8(ssh_get_error(session)));
    }
}

void SFTPWorker::readServerLimits()
{
    // OpenSSH tells how large requests may be; otherwise stay with what every server takes.
    if (sftp_extension_supported(m_sftp.get(), "limits@openssh.com", "1") != 1) {
        return;
    }
    SFTPPacketChannel channel(m_sftp.get());
    // Sent on the channel directly, as libssh does not know this request; no other request is
    // outstanding at this point.
    const quint32 id = channel.nextRequestId();
    if (!channel.sendRequest(SSH_FXP_EXTENDED, id, QByteArrayLiteral("limits@openssh.com"))) {
        return;
    }
    const std::optional<SFTPPacketChannel::Reply> reply = channel.readReply();
    // A reply of any other type or id leaves both lengths at the minimum.
    if (!reply || reply->id != id || reply->type != SSH_FXP_EXTENDED_REPLY) {
        return;
    }
    // Example: 262144 is capped to 261120, 16384 (below the minimum) gives 32768, and a missing
    // number gives 32768.
    const auto length = [](std::optional<quint64> limit) {
        return limit && *limit >= MinimumRequestLength ? quint32(qMin<quint64>(*limit, PreferredRequestLength))
                                                       : MinimumRequestLength;
    };
    // Number 1 is used for reads and number 2 for writes.
    m_readLength = length(SFTPPacketChannel::number(*reply, 1));
    m_writeLength = length(SFTPPacketChannel::number(*reply, 2));
}

void SFTPWorker::cancelAuthentication(quint64 sequence)
{
    if (!isAborted(sequence) && m_awaitingCredentials) {
        finishConnecting(failed(FailureKind::Other, localized("The login to %1 was cancelled").arg(m_host)));
    }
}

void SFTPWorker::closeConnection(quint64 sequence)
{
    if (isAborted(sequence)) {
        return;
    }
    // A connection still being set up is ended with an error first, so its connected() signal is
    // still emitted.
    if (m_connecting) {
        finishConnecting(
            failed(FailureKind::Other, localized("The connection to %1 was closed before it was ready").arg(m_host)));
    }
    // Then disconnected is emitted at most once, even when nothing was open.
    closeSession();
    reportDisconnection();
}

// Emits nothing: closeSession() sends no signal, and this thread's event loop ends.
void SFTPWorker::shutDown()
{
    closeSession();
    // libssh used libcrypto on this thread: its state goes now, as the thread
    // ends after its owner stopped waiting and would race libcrypto's cleanup at exit.
    OPENSSL_thread_stop();
    QThread::currentThread()->quit();
}

void SFTPWorker::listDirectory(quint64 sequence, const QString &directory)
{
    if (isAborted(sequence)) {
        return;
    }
    // Without SFTP this reports through directoryNotEntered, not contentsReceived, so it is not
    // counted as a listing told.
    if (!m_sftp) {
        const QString error = localized("Cannot open the folder %1: %2").arg(directory, failureReason(sequence));
        emit directoryNotEntered(directory, error, takeFailureKind(error));
        return;
    }
    // Closed when the handle leaves scope, on every return below.
    const LibsshHandles::SFTPDirectory handle(sftp_opendir(m_sftp.get(), encoded(directory).constData()));
    if (!handle) {
        const QString error = localized("Cannot open the folder %1: %2").arg(directory, failureReason(sequence));
        emit directoryNotEntered(directory, error, takeFailureKind(error));
        checkConnection(sequence);
        return;
    }
    QList<QVariantMap> contents;
    // Each entry's attributes are freed at the end of its turn; entries that SFTPListing::entry()
    // rejects are dropped.
    while (const LibsshHandles::SFTPAttributes attributes{sftp_readdir(m_sftp.get(), handle.get())}) {
        if (std::optional<QVariantMap> entry = SFTPListing::entry(*attributes)) {
            contents.append(*entry);
        }
    }
    // The loop also ends on a failed read; only the end of the directory counts as a complete
    // listing. A partial listing is never told: the error goes with an empty list.
    if (!sftp_dir_eof(handle.get())) {
        const QString error = localized("Cannot list the folder %1: %2").arg(directory, failureReason(sequence));
        tellContents({}, directory, error, takeFailureKind(error));
        checkConnection(sequence);
        return;
    }
    tellContents(contents, directory, QString(), FailureKind::None);
}

// The failure text takes the path as %1 and the reason as %2. Without SFTP the request is not run
// and the reason is Not connected.
void SFTPWorker::runRequest(quint64 sequence, const char *failure, const QString &path,
                            const std::function<int(sftp_session, const char *)> &request,
                            void (SFTPWorker::*report)(const QString &, const QString &, FailureKind))
{
    if (isAborted(sequence)) {
        return;
    }
    const bool done = m_sftp && request(m_sftp.get(), encoded(path).constData()) == SSH_OK;
    const QString error = done ? QString() : localized(failure).arg(path, failureReason(sequence));
    // Emitted through the member pointer, so each caller picks its own signal; the kind is taken
    // before checkConnection() can note another one.
    emit(this->*report)(path, error, takeFailureKind(error));
    if (!done) {
        checkConnection(sequence);
    }
}

void SFTPWorker::createDirectory(quint64 sequence, const QString &directory)
{
    // New folders get permissions 0755.
    runRequest(
        sequence, "Cannot create the folder %1: %2", directory,
        [](sftp_session sftp, const char *path) { return sftp_mkdir(sftp, path, 0755); },
        &SFTPWorker::directoryCreated);
}

void SFTPWorker::rename(quint64 sequence, const QString &fromPath, const QString &toPath)
{
    if (isAborted(sequence)) {
        return;
    }
    reportRename(sequence, fromPath, toPath, renameFile(sequence, fromPath, toPath));
}

QString SFTPWorker::renameFile(quint64 sequence, const QString &fromPath, const QString &toPath)
{
    if (!m_sftp) {
        return failureReason(sequence);
    }
    // Any lstat failure counts as no target, whether the path is missing or the connection is
    // gone; renameChecked() tells the two apart.
    const LibsshHandles::SFTPAttributes target{sftp_lstat(m_sftp.get(), encoded(toPath).constData())};
    return renameChecked(sequence, fromPath, toPath, bool(target));
}

QString SFTPWorker::renameChecked(quint64 sequence, const QString &fromPath, const QString &toPath, bool targetExists)
{
    if (targetExists) {
        // Some servers replace an existing target; a rename here never does.
        return failed(FailureKind::AlreadyExists, SFTPErrors::description(SSH_FX_FILE_ALREADY_EXISTS));
    }
    // An lstat failure caused by a lost connection is reported as the connection's reason, not as
    // a rename status.
    if (!isConnectionAlive()) {
        return failureReason(sequence);
    }
    if (sftp_rename(m_sftp.get(), encoded(fromPath).constData(), encoded(toPath).constData()) != SSH_OK) {
        return failureReason(sequence);
    }
    return QString();
}

void SFTPWorker::reportRename(quint64 sequence, const QString &fromPath, const QString &toPath, const QString &error)
{
    // The raw reason is wrapped with both paths; the kind is taken before checkConnection() runs.
    emit renamed(fromPath, toPath,
                 error.isEmpty() ? QString() : localized("Cannot rename %1 to %2: %3").arg(fromPath, toPath, error),
                 takeFailureKind(error));
    if (!error.isEmpty()) {
        checkConnection(sequence);
    }
}

void SFTPWorker::deleteFile(quint64 sequence, const QString &path)
{
    // sftp_unlink fits the request type directly, with no lambda needed.
    runRequest(sequence, "Cannot delete %1: %2", path, sftp_unlink, &SFTPWorker::fileDeleted);
}

void SFTPWorker::deleteDirectory(quint64 sequence, const QString &path)
{
    runRequest(sequence, "Cannot delete the folder %1: %2", path, sftp_rmdir, &SFTPWorker::directoryDeleted);
}
