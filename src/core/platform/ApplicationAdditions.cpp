#include "ApplicationAdditions.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <openssl/crypto.h>

#include <cerrno>
#include <malloc.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

namespace {

QString dataHome()
{
    const QString fromEnvironment = qEnvironmentVariable("XDG_DATA_HOME");
    if (!fromEnvironment.isEmpty() && QDir::isAbsolutePath(fromEnvironment)) {
        return fromEnvironment;
    }
    const QString home = QDir::homePath();
    return home.isEmpty() ? QString() : home + QStringLiteral("/.local/share");
}

// A plain file of the same name counts as present: the caller's first write
// into it fails and is handled there. The folders list every backed-up path
// and file name: private to the user, also when an older version made them
// readable by all.
QString ensureFolder(const QString &path)
{
    if (path.isEmpty()) {
        return path;
    }
    const QByteArray name = QFile::encodeName(path);
    struct stat status {};
    if (::lstat(name.constData(), &status) != 0) {
        ::mkdir(name.constData(), 0700);
    } else if (S_ISDIR(status.st_mode) && (status.st_mode & 077) != 0 && status.st_uid == ::geteuid()) {
        ::chmod(name.constData(), 0700);
    }
    return path;
}

QString subfolder(const QString &name)
{
    const QString support = ApplicationAdditions::supportDirectory();
    return support.isEmpty() ? QString() : ensureFolder(support + QLatin1Char('/') + name);
}

} // namespace

namespace ApplicationAdditions {

QString supportDirectory()
{
    const QString base = dataHome();
    if (base.isEmpty()) {
        return {};
    }
    // The data home itself may be missing on a fresh account.
    QDir().mkpath(base);
    return ensureFolder(base + QStringLiteral("/NorviBackupClient"));
}

QString logsDirectory()
{
    return subfolder(QStringLiteral("logs"));
}

QString tempDirectory()
{
    const QString temp = subfolder(QStringLiteral("temp"));
    return temp.isEmpty() ? QString() : ensureFolder(temp + u'/' + QString::number(::getpid()));
}

void clearTempDirectories()
{
    const QString own = tempDirectory();
    if (own.isEmpty()) {
        return;
    }
    QDir(own).removeRecursively();
    QDir parent = QFileInfo(own).dir();
    for (const QString &name : parent.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool isNumber = false;
        const pid_t pid = pid_t(name.toLongLong(&isNumber));
        // A folder of a process that is gone; one not named by a process is
        // left alone, as are those of running programs.
        if (isNumber && pid > 0 && ::kill(pid, 0) != 0 && errno == ESRCH) {
            QDir(parent.filePath(name)).removeRecursively();
        }
    }
    ensureFolder(own);
}

QString systemVersionFromRelease(const QString &release)
{
    static const QRegularExpression numbers(QStringLiteral("^(\\d+)(?:\\.(\\d+))?(?:\\.(\\d+))?"));
    const QRegularExpressionMatch match = numbers.match(release);
    int parts[3] = {0, 0, 0};
    for (int i = 0; i < 3 && match.hasMatch(); ++i) {
        parts[i] = match.captured(i + 1).toInt();
    }
    return QStringLiteral("%1.%2.%3").arg(parts[0]).arg(parts[1]).arg(parts[2]);
}

QString systemVersion()
{
    struct utsname name {
    };
    if (::uname(&name) != 0) {
        return QStringLiteral("0.0.0");
    }
    return systemVersionFromRelease(QString::fromLatin1(name.release));
}

void returnLargeBuffersToSystem()
{
    // A threshold set by hand no longer rises with the first large buffer freed.
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);
}

void returnFreedMemoryToSystem()
{
    malloc_trim(0);
}

void keepCryptoStateUntilExit()
{
    // Only the first initialisation decides whether the exit handler is registered.
    OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr);
}

} // namespace ApplicationAdditions
