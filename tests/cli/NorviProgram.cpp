/*
 * Drives the norvi command-line program as a child process with a home folder of its own. The
 * constructors build the environment, with HOME and the XDG folders, that run and start hand to
 * every process; pointAt adds the storage's service URL, domain and CA file, and useStorage then
 * saves and tests an account through "account set". preferences and tasks read back the property
 * lists the program left on disk, and writePreferences writes preferences as an outside program
 * would. Two free helpers read a file through a Python snippet and return a file's permission
 * bits.
 */
#include "NorviProgram.h"

#include "LocalStorage.h"
#include "platform/PropertyList.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>

#include <sys/stat.h>

// m_home is declared before m_configHome and m_dataHome, so the temporary folder already exists
// when the initializers read its path; the system environment keeps PATH and the rest, and the
// inserts below override only the home variables.
NorviProgram::NorviProgram()
    : m_configHome(m_home.path() + QStringLiteral("/config")), m_dataHome(m_home.path() + QStringLiteral("/data")),
      m_environment(QProcessEnvironment::systemEnvironment())
{
    m_environment.insert(QStringLiteral("HOME"), m_home.path());
    m_environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_configHome);
    m_environment.insert(QStringLiteral("XDG_DATA_HOME"), m_dataHome);
    m_environment.insert(QStringLiteral("XDG_CACHE_HOME"), m_home.path() + QStringLiteral("/cache"));
}

NorviProgram::NorviProgram(const QString &home, const QString &configHome, const QString &dataHome)
    : m_configHome(configHome), m_dataHome(dataHome), m_environment(QProcessEnvironment::systemEnvironment())
{
    // XDG_CACHE_HOME is not set here, so the cache goes wherever the system environment points it.
    m_environment.insert(QStringLiteral("HOME"), home);
    m_environment.insert(QStringLiteral("XDG_CONFIG_HOME"), configHome);
    m_environment.insert(QStringLiteral("XDG_DATA_HOME"), dataHome);
}

void NorviProgram::start(QProcess &process, const QStringList &arguments) const
{
    // QProcess reads the environment when the process starts, so later changes to m_environment
    // reach only later runs.
    process.setProcessEnvironment(m_environment);
    process.start(QStringLiteral(NORVI_CLI_PROGRAM), arguments);
}

NorviResult NorviProgram::run(const QStringList &arguments, const QByteArray &input) const
{
    QProcess process;
    start(process, arguments);
    NorviResult result;
    // If the program cannot start, status stays -1 and err holds Qt's reason.
    if (!process.waitForStarted()) {
        result.err = process.errorString();
        return result;
    }
    process.write(input);
    // Closing the write channel sends end of file, so a program reading a password from standard
    // input stops waiting; with no input it sees end of file at once.
    process.closeWriteChannel();
    // A backup against the local storage takes a few seconds; a hung run fails the test.
    if (!process.waitForFinished(300000)) {
        // After five minutes the process is killed and waited for; status stays -1 and err starts
        // with a note followed by what it had written to standard error.
        process.kill();
        process.waitForFinished();
        result.err = QStringLiteral("norvi did not end\n") + QString::fromUtf8(process.readAllStandardError());
        return result;
    }
    result.out = QString::fromUtf8(process.readAllStandardOutput());
    result.err = QString::fromUtf8(process.readAllStandardError());
    // A crash or kill gives -1, so it cannot be mistaken for an exit code such as 0 or 1.
    result.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return result;
}

NorviResult NorviProgram::addTask(const QString &name, const QStringList &options) const
{
    return run(
        QStringList{QStringLiteral("task"), QStringLiteral("add"), name, QStringLiteral("--path"), sampleFolder()} +
        options);
}

void NorviProgram::pointAt(const LocalStorage &storage)
{
    m_environment.insert(QStringLiteral("NORVI_SERVICE_URL"), storage.serviceURL());
    m_environment.insert(QStringLiteral("NORVI_STORAGE_DOMAIN"), storage.storageDomain());
    m_environment.insert(QStringLiteral("NORVI_CA_FILE"), storage.caFile());
}

NorviResult NorviProgram::useStorage(const LocalStorage &storage)
{
    pointAt(storage);
    return run({QStringLiteral("account"), QStringLiteral("set"), QStringLiteral("--name"), storage.user(),
                QStringLiteral("--password-stdin"), QStringLiteral("--port"), QString::number(storage.port())},
               storage.password().toUtf8() + '\n');
}

QString NorviProgram::sampleFolder() const
{
    // The folder is built under HOME as the environment gives it, so with the second constructor
    // it is inside the shared home; note.txt is written only if it does not exist yet, so an
    // edited note is left as it is.
    const QString folder = m_environment.value(QStringLiteral("HOME")) + QStringLiteral("/sample");
    if (QDir().mkpath(folder)) {
        QFile file(folder + QStringLiteral("/note.txt"));
        if (!file.exists() && file.open(QIODevice::WriteOnly)) {
            file.write("a note to back up\n");
        }
    }
    return folder;
}

QString NorviProgram::preferencesFile() const
{
    return m_configHome + QStringLiteral("/com.norvi.backup.plist");
}

QString NorviProgram::tasksFile() const
{
    return m_dataHome + QStringLiteral("/NorviBackupClient/tasks.plist");
}

QVariantMap NorviProgram::preferences() const
{
    return PropertyList::readFile(preferencesFile()).toMap();
}

QList<QVariantMap> NorviProgram::tasks() const
{
    QList<QVariantMap> tasks;
    // The tasks file holds a list at its top level; each entry is converted to a map on its own.
    for (const QVariant &task : PropertyList::readFile(tasksFile()).toList()) {
        tasks.append(task.toMap());
    }
    return tasks;
}

bool NorviProgram::writePreferences(const QVariantMap &preferences) const
{
    // The config folder does not exist until the program has written to it; 0600 leaves the file
    // readable and writable only by its owner.
    QDir().mkpath(m_configHome);
    return PropertyList::writeFile(preferencesFile(), preferences, 0600);
}

QString pythonOutput(const QString &snippet, const QString &file)
{
    QProcess python;
    // The snippet runs after plistlib and sys are imported, and finds the file path in
    // sys.argv[1].
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral("-c"), QStringLiteral("import plistlib, sys\n") + snippet, file});
    // A timeout or a non-zero exit returns "python failed: " with Python's error output, so a
    // comparison in a test shows why.
    if (!python.waitForFinished(30000) || python.exitCode() != 0) {
        return QStringLiteral("python failed: ") + QString::fromUtf8(python.readAllStandardError());
    }
    return QString::fromUtf8(python.readAllStandardOutput()).trimmed();
}

int fileMode(const QString &path)
{
    struct stat status {
    };
    // Masking with 07777 keeps the permission, setuid, setgid and sticky bits and drops the file
    // type; -1 means stat failed, for example because the file is missing.
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? int(status.st_mode & 07777) : -1;
}
