/*
 * Implements the storage session: a POST lookup asks a service endpoint which server holds the
 * account, the answer is stored in the preferences, and an SFTP connection to that host is then
 * opened through the connection registry. In check mode, two account files are downloaded and
 * parsed into the preferences before the delegate hears that the session is connected. Events
 * forwards every callback from the lookup and the SFTP connection to the session until it is
 * detached. A flag and a queue let one operation run at a time. A shared pointer with a custom
 * deleter, plus a self-reference held while connected, decides when the session dies.
 */
#include "NorviConnection.h"

#include "NorviConnectionContext.h"
#include "NorviConnectionDelegate.h"
#include "platform/ApplicationAdditions.h"
#include "platform/Localization.h"
#include "platform/ServiceConfiguration.h"
#include "platform/Timers.h"
#include "preferences/PreferencesManager.h"
#include "storage/RemotePaths.h"
#include "transfer/CKAuthenticationChallenge.h"
#include "transfer/CKAuthenticationChallengeSender.h"
#include "transfer/CKConnection.h"
#include "transfer/CKConnectionDelegate.h"
#include "transfer/CKConnectionRegistry.h"
#include "transfer/CKCredential.h"
#include "web/URLConnection.h"
#include "web/URLConnectionDelegate.h"
#include "web/URLRequest.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <QTimer>

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <limits>

namespace {

// Protocol name handed to the connection registry to get an SFTP connection.
const QString SFTPProtocol = QStringLiteral("SFTP");
// Appended to the service endpoint URL for the server lookup.
const QString LookupPath = QStringLiteral("/secure_server.php");
// Untranslated texts; failToConnect passes them through localized() and may append the actual
// reason.
const char *const LookupFailedMessage = "Error while getting the server for your account";
const char *const ConnectFailedMessage = "Error while connecting to the server";
// Far above any real account file; a bigger one is not read at all.
constexpr qint64 MaximumInformationFileSize = 1024 * 1024;

// Numbers the sessions of this process in the order they open their SFTP
// connection. Main thread only.
int sessionCounter = 0;

// What the lookup sends: the account name as it is, in ASCII. Accented letters
// lose their accents; anything else outside ASCII becomes "?".
QByteArray lookupBody(const QString &account)
{
    QByteArray body = QByteArrayLiteral("key=velrakey&login=");
    // Decomposition splits an accented letter into its base letter and a combining mark, so "é"
    // becomes "e" followed by U+0301.
    const QString decomposed = account.normalized(QString::NormalizationForm_D);
    for (const QChar character : decomposed) {
        if (character.unicode() < 0x80) {
            body += char(character.unicode());
        } else if (character.category() != QChar::Mark_NonSpacing) {
            body += '?';
        }
    }
    return body;
}

// Reads bytes as XML, repairing what it can, and gives for each name the text
// of the root's last child element of that name. A name without such a child,
// or bytes that give no document, give nothing.
QHash<QString, QString> lastChildTexts(const QByteArray &data, const QStringList &names)
{
    QHash<QString, QString> texts;
    // xmlReadMemory takes an int length, so data larger than that cannot be passed; empty data
    // cannot form a document.
    if (data.isEmpty() || data.size() > std::numeric_limits<int>::max()) {
        return texts;
    }
    // RECOVER builds a tree from malformed input, NONET forbids fetching external resources, and
    // the last two silence libxml's error output.
    const int options = XML_PARSE_RECOVER | XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
    xmlDoc *document = xmlReadMemory(data.constData(), int(data.size()), nullptr, nullptr, options);
    if (!document) {
        return texts;
    }
    const xmlNode *root = xmlDocGetRootElement(document);
    // Only the root's direct children are examined. Because insert replaces an existing key, a
    // later element of the same name wins over an earlier one.
    for (const xmlNode *child = root ? root->children : nullptr; child; child = child->next) {
        if (child->type != XML_ELEMENT_NODE) {
            continue;
        }
        const QString name = QString::fromUtf8(reinterpret_cast<const char *>(child->name));
        if (!names.contains(name)) {
            continue;
        }
        // Gives the concatenated text of every descendant. The buffer belongs to the caller and
        // must be freed with xmlFree once it has been copied.
        xmlChar *content = xmlNodeGetContent(child);
        texts.insert(name, QString::fromUtf8(reinterpret_cast<const char *>(content)));
        xmlFree(content);
    }
    // Every text has been copied into a QString by now, so the whole tree can go.
    xmlFreeDoc(document);
    return texts;
}

// The leading decimal integer of a text, after blanks and an optional sign,
// held at the type's limits; 0 when there is none.
qint64 leadingInteger(const QString &text, qint64 minimum, qint64 maximum)
{
    qsizetype index = 0;
    while (index < text.size() && text.at(index).isSpace()) {
        ++index;
    }
    bool negative = false;
    if (index < text.size() && (text.at(index) == u'-' || text.at(index) == u'+')) {
        negative = text.at(index) == u'-';
        ++index;
    }
    qint64 value = 0;
    for (; index < text.size() && text.at(index) >= u'0' && text.at(index) <= u'9'; ++index) {
        const int digit = text.at(index).unicode() - u'0';
        // A negative number is built downward, so the minimum itself can be reached. Clamping at
        // each step keeps the arithmetic from overflowing. Example: "  -12x" skips two blanks,
        // reads the sign, goes 0 → -1 → -12, and stops at 'x'.
        value = negative ? qMax(minimum, value * 10 - digit) : qMin(maximum, value * 10 + digit);
        // Once a value is clamped, further digits would only clamp it again, so reading stops. For
        // example, integer("99999999999") gives 2147483647.
        if (value == minimum || value == maximum) {
            break;
        }
    }
    return value;
}

// A size in KiB from the account file, in bytes; nonsense below 0 counts as 0.
quint64 kibibytes(const QString &text)
{
    // The upper limit keeps the multiplication by 1024 inside qint64. Example: "2048" gives
    // 2097152, and "-5" is raised to 0 before the cast.
    constexpr qint64 limit = std::numeric_limits<qint64>::max() / 1024;
    return quint64(qMax<qint64>(0, leadingInteger(text, std::numeric_limits<qint64>::min(), limit))) * 1024;
}

// Clamped to int. An empty or non-numeric text gives 0, which is what a missing element yields.
int integer(const QString &text)
{
    return int(leadingInteger(text, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

// ok is false when the file cannot be opened or exceeds MaximumInformationFileSize; the result is
// then empty.
QByteArray readSmallFile(const QString &path, bool *ok)
{
    QFile file(path);
    *ok = file.open(QIODevice::ReadOnly) && file.size() <= MaximumInformationFileSize;
    return *ok ? file.readAll() : QByteArray();
}

// For log lines only: an empty error prints as "(null)" so that a success is visible.
QString orNull(const QString &text)
{
    return text.isEmpty() ? QStringLiteral("(null)") : text;
}

} // namespace

// Everything the lookup request and the SFTP connection report, passed on to
// the session while it is still in use.
class NorviConnection::Events : public CKConnectionDelegate, public URLConnectionDelegate
{
public:
    // Not owned. The session outlives this object or detaches it first, and after detach() every
    // callback does nothing.
    explicit Events(NorviConnection *session) : m_session(session) {}
    void detach() { m_session = nullptr; }

    void connectionDidFinishWithError(URLConnection *, bool error) override
    {
        if (m_session) {
            m_session->serverConnectionDidFinish(error);
        }
    }

    void connectionDidConnectToHost(CKConnection *, const QString &host, const QString &error) override
    {
        if (m_session) {
            m_session->didConnectToHost(host, error);
        }
    }
    void connectionDidDisconnectFromHost(CKConnection *, const QString &host) override
    {
        if (m_session) {
            m_session->didDisconnectFromHost(host);
        }
    }
    void connectionDidReceiveError(CKConnection *, const QString &error) override
    {
        if (m_session) {
            m_session->didReceiveError(error);
        }
    }
    void connectionDidReceiveAuthenticationChallenge(CKConnection *,
                                                     const CKAuthenticationChallenge &challenge) override
    {
        // After release, the challenge is cancelled so that the SFTP side is not left waiting for
        // an answer.
        if (!m_session) {
            challenge.sender()->cancelAuthenticationChallenge(challenge);
            return;
        }
        const PreferencesManager &preferences = PreferencesManager::sharedManager();
        // The login uses the account and password currently in the preferences.
        challenge.sender()->useCredential(CKCredential(preferences.account(), preferences.password()), challenge);
    }
    void connectionUploadSentDataOfLength(CKConnection *, const QString &, quint64 length) override
    {
        if (m_session) {
            // The context key says which running total the length is added to.
            m_session->transferDidProgress(NorviConnectionContext::UploadedSize, length);
        }
    }
    void connectionDownloadReceivedDataOfLength(CKConnection *, const QString &, quint64 length) override
    {
        if (m_session) {
            m_session->transferDidProgress(NorviConnectionContext::DownloadedSize, length);
        }
    }
    void connectionUploadDidFinish(CKConnection *, const QString &remotePath, const QString &error) override
    {
        if (m_session) {
            m_session->uploadDidFinish(remotePath, error);
        }
    }
    void connectionDownloadDidFinish(CKConnection *, const QString &remotePath, const QString &error) override
    {
        if (m_session) {
            m_session->downloadDidFinish(remotePath, error);
        }
    }
    void connectionDidReceiveContents(CKConnection *, const QList<QVariantMap> &contents, const QString &directory,
                                      const QString &error) override
    {
        if (m_session) {
            // Converts the typed list into the QVariantList form used by the listing code.
            QVariantList entries;
            entries.reserve(contents.size());
            for (const QVariantMap &entry : contents) {
                entries.append(entry);
            }
            m_session->didReceiveContents(entries, directory, error);
        }
    }
    void connectionDidChangeToDirectory(CKConnection *, const QString &directory, const QString &error) override
    {
        if (m_session) {
            m_session->didChangeToDirectory(directory, error);
        }
    }
    void connectionDidCreateDirectory(CKConnection *, const QString &directory, const QString &error) override
    {
        if (m_session) {
            m_session->didCreateDirectory(directory, error);
        }
    }
    void connectionDidRename(CKConnection *, const QString &fromPath, const QString &toPath,
                             const QString &error) override
    {
        if (m_session) {
            m_session->didRename(fromPath, toPath, error);
        }
    }
    void connectionDidDeleteFile(CKConnection *, const QString &path, const QString &error) override
    {
        if (m_session) {
            m_session->didDeleteFile(path, error);
        }
    }
    void connectionDidDeleteDirectory(CKConnection *, const QString &path, const QString &error) override
    {
        if (m_session) {
            m_session->didDeleteDirectory(path, error);
        }
    }

private:
    NorviConnection *m_session;
};

std::shared_ptr<NorviConnection> NorviConnection::withDelegate(NorviConnectionDelegate *delegate, bool checkConnection)
{
    // The last owner may let go inside one of the session's callbacks: the
    // session goes quiet at once and is deleted once the event loop is back.
    return std::shared_ptr<NorviConnection>(new NorviConnection(delegate, checkConnection),
                                            [](NorviConnection *session) {
                                                // On the session's own thread, release() silences
                                                // the delegate and the timers at once. Deletion then
                                                // waits for the event loop, so an owner letting go
                                                // inside a callback does not destroy the object
                                                // under it.
                                                if (QThread::currentThread() == session->thread()) {
                                                    session->release();
                                                    session->deleteLater();
                                                } else {
                                                    // A worker let go last: the session's timers and events belong to
                                                    // the main thread.
                                                    QMetaObject::invokeMethod(
                                                        session,
                                                        [session] {
                                                            // Runs on the session's thread. Until it runs, the
                                                            // session may still call its delegate.
                                                            session->release();
                                                            session->deleteLater();
                                                        },
                                                        Qt::QueuedConnection);
                                                }
                                            });
}

// The timers are children of the session, so Qt deletes them with it. release() relies on them
// existing for the session's whole life.
NorviConnection::NorviConnection(NorviConnectionDelegate *delegate, bool checkConnection)
    : m_events(std::make_unique<Events>(this)), m_checkConnection(checkConnection), m_delegate(delegate),
      m_killTimer(new QTimer(this)), m_cacheTimer(new QTimer(this))
{
    m_killTimer->setSingleShot(true);
    connect(m_killTimer, &QTimer::timeout, this, &NorviConnection::killConnection);
    m_cacheTimer->setSingleShot(true);
    // Replays the listing of m_cachedDirectory once the timer fires. release() and
    // closeConnection() stop it so that no replay arrives afterwards.
    connect(m_cacheTimer, &QTimer::timeout, this, [this] { sendCache(m_cachedDirectory); });

    // The flag starts false, so this emits a change and resets progress to 0 while the lookup
    // runs.
    setProgressIsIndeterminate(true);
    setProgress(0);
    // The lookup starts in the constructor. m_operationRunning starts true, so requests made
    // before the login are queued.
    createServerConnection();
}

NorviConnection::~NorviConnection()
{
    // Repeating release() is harmless; it only sets flags and stops timers.
    release();
    m_serverConnection.reset();
    if (m_connection) {
        // The connection is told to stop using m_events before it is destroyed, since m_events
        // goes away with the session.
        m_connection->setDelegate(nullptr);
        m_connection.reset();
    }
    if (!m_tempDirectory.isEmpty()) {
        // QDir::rmdir removes only an empty folder, so the process folder stays while another
        // session's folder remains in it.
        QDir(m_tempDirectory).removeRecursively();
        // The folder of this process goes with its last session.
        QDir().rmdir(QFileInfo(m_tempDirectory).path());
    }
}

// Called by the deleter and again by the destructor. Each step here can be repeated.
void NorviConnection::release()
{
    m_released = true;
    m_events->detach();
    m_killTimer->stop();
    m_cacheTimer->stop();
}

NorviConnectionDelegate *NorviConnection::activeDelegate() const
{
    return m_released ? nullptr : m_delegate;
}

bool NorviConnection::isSystemPath(const QString &remotePath)
{
    return remotePath == QuotaRemotePath || remotePath == RenewalDateRemotePath;
}

void NorviConnection::setStatus(const QString &status)
{
    // Signals are emitted only on an actual change; the same holds for the two setters below.
    if (status == m_status) {
        return;
    }
    m_status = status;
    Q_EMIT statusChanged();
}

void NorviConnection::setProgress(float progress)
{
    if (progress == m_progress) {
        return;
    }
    m_progress = progress;
    Q_EMIT progressChanged();
}

void NorviConnection::setProgressIsIndeterminate(bool progressIsIndeterminate)
{
    if (progressIsIndeterminate == m_progressIsIndeterminate) {
        return;
    }
    m_progressIsIndeterminate = progressIsIndeterminate;
    Q_EMIT progressIsIndeterminateChanged();
    // Switching between indeterminate and determinate display starts the bar from 0.
    setProgress(0);
}

void NorviConnection::createServerConnection()
{
    URLRequest request = URLRequest::withPOSTBody(ServiceConfiguration::endpointURL(LookupPath),
                                                  lookupBody(PreferencesManager::sharedManager().account()));
    // The service has always been sent both types, in this order.
    request.setValueForHTTPHeaderField(QByteArrayLiteral("application/x-www-form-urlencoded"),
                                       QByteArrayLiteral("Content-Type"));
    // Added rather than set, so the request carries both Content-Type values.
    request.addValueForHTTPHeaderField(QByteArrayLiteral("multipart/form-data; boundary=") + URLRequest::Boundary,
                                       QByteArrayLiteral("Content-Type"));
    // The reply comes back through m_events to serverConnectionDidFinish.
    m_serverConnection = std::make_unique<URLConnection>(request, QVariant(), m_events.get());
}

void NorviConnection::serverConnectionDidFinish(bool error)
{
    // Everything needed is copied out first, because the reset below destroys the object that
    // holds the data.
    const QByteArray reply = m_serverConnection->receivedData();
    const FailureKind kind = m_serverConnection->failureKind();
    const QString reason = m_serverConnection->errorString();
    // 0 when no HTTP response arrived at all.
    const int status = m_serverConnection->receivedResponse() ? m_serverConnection->receivedResponse()->statusCode : 0;
    // Allowed inside the request's own callback.
    m_serverConnection.reset();
    const QString ServerElement = QStringLiteral("serveur");
    // The reply is parsed only when the request itself succeeded.
    const QHash<QString, QString> texts = error ? QHash<QString, QString>() : lastChildTexts(reply, {ServerElement});
    if (error) {
        failToConnect(LookupFailedMessage, reason, kind);
        return;
    }
    if (!texts.contains(ServerElement)) {
        failToConnect(LookupFailedMessage,
                      localized("the service's reply (HTTP status %1) names no storage server").arg(status));
        return;
    }
    // storageHost() reads this value when the SFTP connection is created.
    PreferencesManager::sharedManager().setServer(texts.value(ServerElement));
    // A session closed during the lookup records the server but does not connect.
    if (!m_closingConnection) {
        createConnection();
    }
}

void NorviConnection::failToConnect(const char *message, const QString &reason, FailureKind kind)
{
    // Ends the indeterminate display and resets progress to 0.
    setProgressIsIndeterminate(false);
    // Stored before the callback, so the delegate can read failureKind() while handling it.
    m_failureKind = kind;
    // The message people know comes first; what actually happened follows.
    const QString text = reason.isEmpty() ? localized(message) : localized(message) + QStringLiteral(": ") + reason;
    if (NorviConnectionDelegate *delegate = activeDelegate()) {
        delegate->connectionDidFailToConnectWithError(this, text);
    }
}

QString NorviConnection::storageHost()
{
    return ServiceConfiguration::storageHost(PreferencesManager::sharedManager().server());
}

QString NorviConnection::knownHostsFile()
{
    return ApplicationAdditions::supportDirectory() + QStringLiteral("/known_hosts");
}

void NorviConnection::createConnection()
{
    const QString temp = ApplicationAdditions::tempDirectory();
    const QString support = ApplicationAdditions::supportDirectory();
    if (temp.isEmpty() || support.isEmpty()) {
        // Without a home there is no place for scratch files and known host keys.
        failToConnect(ConnectFailedMessage, localized("there is no home folder for scratch files and host keys"));
        return;
    }
    // One folder per process, so that two programs never share scratch files;
    // a folder left by an earlier process of the same number is emptied first.
    m_tempDirectory =
        QStringLiteral("%1/%2/%3").arg(temp).arg(QCoreApplication::applicationPid()).arg(sessionCounter++);
    // Example: temp "/tmp/a", pid 4321, counter 0 gives "/tmp/a/4321/0"; the next session of this
    // process gets "/tmp/a/4321/1".
    QDir(m_tempDirectory).removeRecursively();
    QDir().mkpath(m_tempDirectory);

    // The registry picks the implementation by protocol name. A null result means no SFTP
    // implementation is available.
    m_connection = CKConnectionRegistry::sharedConnectionRegistry().connectionWithName(
        SFTPProtocol, storageHost(), PreferencesManager::sharedManager().portNumber(), knownHostsFile());
    if (!m_connection) {
        failToConnect(ConnectFailedMessage, localized("no SFTP support"));
        return;
    }
    // The delegate is set before connect() so that no early callback is lost.
    m_connection->setDelegate(m_events.get());
    m_connection->connect();
}

void NorviConnection::didConnectToHost(const QString &host, const QString &error)
{
    qInfo().noquote() << QStringLiteral("didConnectToHost %1 %2").arg(host, orNull(error));
    if (!error.isEmpty()) {
        // The failure kind comes from the SFTP connection, not from the lookup.
        failToConnect(ConnectFailedMessage, error, m_connection->failureKind());
        return;
    }
    // Valid because the private constructor is only reached through withDelegate, which hands out
    // a shared_ptr. This reference keeps the session alive until didDisconnectFromHost.
    m_selfHold = shared_from_this();
    // In check mode, connectionDidConnect is sent only after both account files have been handled.
    if (m_checkConnection) {
        refreshAccountInformation();
        return;
    }
    setProgressIsIndeterminate(false);
    if (NorviConnectionDelegate *delegate = activeDelegate()) {
        delegate->connectionDidConnect(this);
    }
    // Ends the opening "operation" that m_operationRunning started with, and serves the first
    // queued request.
    operationDidFinish();
}

void NorviConnection::refreshAccountInformation()
{
    // Marks the downloads that follow as belonging to the account refresh.
    m_refreshingAccountInformation = true;
    // Size 0: the size is not known beforehand.
    startDownload(QuotaRemotePath, 0, m_tempDirectory);
}

void NorviConnection::accountInformationFileDidDownload(const QString &remotePath)
{
    PreferencesManager &preferences = PreferencesManager::sharedManager();
    bool readable = false;
    if (remotePath == QuotaRemotePath) {
        const QByteArray data =
            readSmallFile(m_currentContext.value(NorviConnectionContext::File).toString(), &readable);
        // An unreadable file gives empty data and so no texts. All four figures then become 0.
        const QHash<QString, QString> texts =
            lastChildTexts(data, {QStringLiteral("nbFichiers"), QStringLiteral("qtaFichiers"),
                                  QStringLiteral("espaceUtil"), QStringLiteral("espaceTotal")});
        preferences.setSavedFiles(integer(texts.value(QStringLiteral("nbFichiers"))));
        preferences.setQuotaFiles(integer(texts.value(QStringLiteral("qtaFichiers"))));
        preferences.setUsedSpace(kibibytes(texts.value(QStringLiteral("espaceUtil"))));
        preferences.setMaxSpace(kibibytes(texts.value(QStringLiteral("espaceTotal"))));
        // The renewal date is fetched only after the quota file, so the two downloads run in
        // sequence.
        startDownload(RenewalDateRemotePath, 0, m_tempDirectory);
        return;
    }
    const QByteArray data = readSmallFile(m_currentContext.value(NorviConnectionContext::File).toString(), &readable);
    // A readable file is taken as Latin-1 text; an unreadable one clears the date.
    preferences.setRenewalDate(readable ? QString::fromLatin1(data) : QString());
    m_refreshingAccountInformation = false;
    if (NorviConnectionDelegate *delegate = activeDelegate()) {
        delegate->connectionDidConnect(this);
    }
    operationDidFinish();
}

bool NorviConnection::deferOperation(std::function<void()> request)
{
    // A closing session starts nothing new.
    if (m_closingConnection) {
        // True makes the caller drop the request, since the queue is never served once closing.
        return true;
    }
    if (m_operationRunning) {
        m_pendingOperations.push_back(std::move(request));
        return true;
    }
    // The caller runs the operation now and must end with operationDidFinish.
    m_operationRunning = true;
    return false;
}

void NorviConnection::operationDidFinish()
{
    m_operationRunning = false;
    // A released or closing session serves nothing more.
    if (m_released || m_closingConnection || m_pendingOperations.empty()) {
        return;
    }
    // Moved out before the call. The request calls deferOperation again, which now finds no
    // operation running and starts it.
    const std::function<void()> next = std::move(m_pendingOperations.front());
    m_pendingOperations.pop_front();
    next();
}

void NorviConnection::closeConnection()
{
    if (m_closingConnection) {
        return;
    }
    m_closingConnection = true;
    // Queued requests are given up and get no callback.
    m_pendingOperations.clear();
    m_cacheTimer->stop();
    // A lookup still running would otherwise go on to connect.
    m_serverConnection.reset();
    if (m_connection) {
        // A running transfer is cancelled first; otherwise the connection is asked to disconnect.
        if (m_connection->numberOfTransfers() > 0) {
            m_connection->cancelTransfer();
        } else {
            m_connection->disconnect();
        }
    }
    // If no disconnection is reported within this delay, killConnection forces it.
    m_killTimer->start(Timers::interval(Timers::ForcedDisconnectDelay));
}

void NorviConnection::killConnection()
{
    m_cacheTimer->stop();
    if (m_connection) {
        m_connection->forceDisconnect();
    }
}

void NorviConnection::didDisconnectFromHost(const QString &host)
{
    qInfo().noquote() << QStringLiteral("didDisconnectFromHost %1").arg(host);
    // The disconnection happened, so the forced one is no longer needed.
    m_killTimer->stop();
    setProgressIsIndeterminate(false);
    if (NorviConnectionDelegate *delegate = activeDelegate()) {
        delegate->connectionDidDisconnect(this);
    }
    // Given up last: should it be the last reference, the deletion waits for the event loop.
    m_selfHold.reset();
}

void NorviConnection::didReceiveError(const QString &error)
{
    qInfo().noquote() << QStringLiteral("didReceiveError %1").arg(error);
    // An error also ends any indeterminate display before the delegate hears of it.
    setProgressIsIndeterminate(false);
    if (NorviConnectionDelegate *delegate = activeDelegate()) {
        delegate->connectionDidReceiveError(this, error);
    }
}
