/*
 * Starts a Python harness script as a child process, reads the single JSON line it prints
 * describing the storage, and answers every accessor from that object. Web replies are changed by
 * writing files into its web folder, received requests are read back from its log, and remote
 * files are written straight under dataFolder() and handed to the account's uid and gid. The
 * destructor ends the harness by closing its input, escalating to terminate and then kill.
 */
#include "LocalStorage.h"

#include "preferences/PreferencesManager.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMap>
#include <QSaveFile>

#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

namespace {

const QString ScriptPath = QStringLiteral(NORVI_SOURCE_DIR "/tests/support/storage/local_storage.py");
constexpr int StartTimeoutMilliseconds = 60000;

// The sshd processes below `root`, children first found last; read from /proc.
QList<pid_t> descendantsOf(pid_t root)
{
    // Maps each parent pid to its children, built from every numeric /proc entry whose stat file
    // can be read.
    QMap<pid_t, QList<pid_t>> children;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        bool isNumber = false;
        const pid_t pid = entry.toInt(&isNumber);
        QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
        if (!isNumber || !stat.open(QIODevice::ReadOnly)) {
            continue;
        }
        // The command name may hold spaces and parentheses: the fields follow the last ')'.
        const QByteArray text = stat.readAll();
        // For "42 (a b) S 7 ...", the text after ") " is "S 7 ...", so field 0 is the state and
        // field 1 the parent pid 7.
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1) {
            children[fields.at(1).toInt()].append(pid);
        }
    }
    QList<pid_t> found;
    // Walks the tree depth first from root; root itself is never in the result.
    QList<pid_t> pending{root};
    while (!pending.isEmpty()) {
        for (pid_t child : children.value(pending.takeLast())) {
            found.append(child);
            pending.append(child);
        }
    }
    return found;
}

} // namespace

LocalStorage::LocalStorage()
{
    // Should this process die without running the destructor, the harness goes with it.
    m_process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    m_process.setProgram(QStringLiteral("/usr/bin/python3"));
    m_process.setArguments({ScriptPath});
    m_process.start();
    if (!m_process.waitForStarted()) {
        m_error = QStringLiteral("cannot run /usr/bin/python3 %1: %2").arg(ScriptPath, m_process.errorString());
        return;
    }
    const QDeadlineTimer deadline(StartTimeoutMilliseconds);
    while (!m_process.canReadLine() && m_process.state() == QProcess::Running && !deadline.hasExpired()) {
        // At least 1 ms, since 0 would return at once and a negative value would mean no timeout.
        m_process.waitForReadyRead(static_cast<int>(qMax<qint64>(1, deadline.remainingTime())));
    }
    // Reached with no line when the deadline passed or the harness exited; its standard error
    // becomes the message.
    if (!m_process.canReadLine()) {
        if (m_process.state() == QProcess::Running) {
            m_process.kill();
        }
        m_process.waitForFinished();
        m_error = QStringLiteral("the local storage did not start: %1")
                      .arg(QString::fromUtf8(m_process.readAllStandardError()).trimmed());
        return;
    }
    // A line that is not a JSON object gives an empty m_info, which also makes isRunning() false.
    m_info = QJsonDocument::fromJson(m_process.readLine()).object();
    if (m_info.isEmpty()) {
        m_error = QStringLiteral("the local storage described itself in a way that cannot be read");
    }
}

LocalStorage::~LocalStorage()
{
    if (m_process.state() == QProcess::NotRunning) {
        return;
    }
    m_process.closeWriteChannel(); // the harness stops and cleans up at the end of its input
    // Waits 15 s for the harness to clean up, then 5 s after terminate, before killing it.
    if (!m_process.waitForFinished(15000)) {
        m_process.terminate();
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }
}

QString LocalStorage::value(const char *key) const
{
    return m_info.value(QLatin1String(key)).toString();
}

QString LocalStorage::host() const
{
    return value("host");
}

int LocalStorage::port() const
{
    // Read as a number, unlike the string fields; a missing key gives 0.
    return m_info.value(QLatin1String("port")).toInt();
}

QString LocalStorage::user() const
{
    return value("user");
}

QString LocalStorage::password() const
{
    return value("password");
}

QString LocalStorage::dataFolder() const
{
    return value("dataFolder");
}

QString LocalStorage::serviceURL() const
{
    return value("serviceURL");
}

QString LocalStorage::serverName() const
{
    return value("serverName");
}

QString LocalStorage::storageDomain() const
{
    return value("storageDomain");
}

QString LocalStorage::caFile() const
{
    return value("caFile");
}

QString LocalStorage::requestLog() const
{
    return value("requestLog");
}

QString LocalStorage::clientKeyFile() const
{
    return value("clientKey");
}

QString LocalStorage::sshdLog() const
{
    return value("sshdLog");
}

void LocalStorage::useForSession() const
{
    // These affect only this process and children started after the call.
    qputenv("NORVI_SERVICE_URL", serviceURL().toUtf8());
    qputenv("NORVI_STORAGE_DOMAIN", storageDomain().toUtf8());
    qputenv("NORVI_CA_FILE", caFile().toUtf8());
}

void LocalStorage::useAsAccount() const
{
    useForSession();
    PreferencesManager &preferences = PreferencesManager::sharedManager();
    preferences.setAccount(user());
    preferences.setPassword(password());
    preferences.setPortNumber(port());
}

QList<LocalStorage::Request> LocalStorage::receivedRequests(const QString &path) const
{
    QList<Request> requests;
    QFile log(requestLog());
    if (!log.open(QIODevice::ReadOnly)) {
        return requests;
    }
    while (!log.atEnd()) {
        // A line that is not a JSON object yields an empty request, kept only when no path filter
        // is given.
        const QJsonObject record = QJsonDocument::fromJson(log.readLine()).object();
        Request request;
        request.method = record.value(QLatin1String("method")).toString();
        request.path = record.value(QLatin1String("path")).toString();
        if (!path.isEmpty() && request.path != path) {
            continue;
        }
        const QJsonArray headers = record.value(QLatin1String("headers")).toArray();
        for (const QJsonValue &header : headers) {
            const QJsonArray pair = header.toArray();
            // Each header is a two-element array of name and value.
            request.headers.append({pair.at(0).toString(), pair.at(1).toString()});
        }
        // The log holds bodies in base64, so binary bodies survive the JSON line.
        request.body = QByteArray::fromBase64(record.value(QLatin1String("body")).toString().toLatin1());
        requests.append(request);
    }
    return requests;
}

bool LocalStorage::setReply(const QString &endpoint, const QByteArray &body, int status) const
{
    const QString path = value("webFolder") + QLatin1Char('/') + endpoint;
    // QSaveFile writes to a temporary file and renames it on commit, so the server never reads a
    // half-written reply.
    QSaveFile reply(path);
    QSaveFile statusFile(path + QStringLiteral(".status"));
    // The body is committed before the status, so if the status fails the new body is already in
    // place.
    return reply.open(QIODevice::WriteOnly) && reply.write(body) == body.size() && reply.commit() &&
           statusFile.open(QIODevice::WriteOnly) && statusFile.write(QByteArray::number(status)) > 0 &&
           statusFile.commit();
}

bool LocalStorage::setReplyDelay(const QString &endpoint, double seconds) const
{
    QSaveFile delay(value("webFolder") + QLatin1Char('/') + endpoint + QStringLiteral(".delay"));
    return delay.open(QIODevice::WriteOnly) && delay.write(QByteArray::number(seconds)) > 0 && delay.commit();
}

bool LocalStorage::chownToAccount(const QString &path) const
{
    // The account's ids come from the harness description.
    const uid_t uid = static_cast<uid_t>(m_info.value(QLatin1String("uid")).toInt());
    const gid_t gid = static_cast<gid_t>(m_info.value(QLatin1String("gid")).toInt());
    return ::chown(QFile::encodeName(path).constData(), uid, gid) == 0;
}

bool LocalStorage::makeFolder(const QString &remotePath) const
{
    // Empty parts are skipped, so "/a//b/" makes a and b under dataFolder(); an empty path makes
    // nothing and succeeds.
    const QStringList parts = remotePath.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString path = dataFolder();
    for (const QString &part : parts) {
        path += QLatin1Char('/') + part;
        // Existing folders are kept as they are, owner included; only new ones are chowned.
        if (!QFileInfo(path).isDir() && !(QDir().mkdir(path) && chownToAccount(path))) {
            return false;
        }
    }
    return true;
}

bool LocalStorage::writeFile(const QString &remotePath, const QByteArray &data) const
{
    const int slash = remotePath.lastIndexOf(QLatin1Char('/'));
    // For "/a/b.txt" the last slash is at 2, so "/a" is made first.
    if (!makeFolder(remotePath.left(slash))) {
        return false;
    }
    // A leading '/' is dropped so the joined path has a single separator.
    QFile file(dataFolder() + QLatin1Char('/') + remotePath.mid(remotePath.startsWith(QLatin1Char('/')) ? 1 : 0));
    // The comma expression closes the file before its owner changes, and the chown result decides
    // the return.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(data) == data.size() &&
           (file.close(), chownToAccount(file.fileName()));
}

int LocalStorage::cutConnections() const
{
    // A missing sshdPid reads as 0, so nothing is killed.
    const pid_t sshd = static_cast<pid_t>(m_info.value(QLatin1String("sshdPid")).toInt());
    if (sshd <= 0) {
        return 0;
    }
    int killed = 0;
    // Only the descendants of the listening sshd are killed, the processes serving clients; the
    // listener itself keeps running.
    for (pid_t pid : descendantsOf(sshd)) {
        // Counts only kills that succeeded; a process already gone is not counted.
        killed += ::kill(pid, SIGKILL) == 0 ? 1 : 0;
    }
    return killed;
}
