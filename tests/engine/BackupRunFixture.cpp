/*
 * Runs one backup task per test against the shared local storage and reads back what the run left
 * behind. SetUp points the preferences at that storage, builds a task named after the test over a
 * temporary folder, wraps it in a BackupRun and registers a copy with the tasks manager; it must
 * run before any other member, since m_task and m_run are made there. The runTask variants start
 * the run and spin the event loop until the taskDidEnd handler has bumped m_ended. The remaining
 * helpers derive remote names and paths, inspect the storage's data folder, unpack archives with
 * 7z, and read the sshd log and the run's saved log record.
 */
#include "BackupRunFixture.h"

#include "SharedLocalStorage.h"
#include "logs/Log.h"
#include "logs/LogElement.h"
#include "platform/StringAdditionsNaming.h"
#include "platform/StringAdditionsPaths.h"
#include "platform/Timers.h"
#include "preferences/PreferencesManager.h"
#include "tasks/TasksManager.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>

using namespace Qt::Literals::StringLiterals;

LocalStorage &BackupRunFixture::storage()
{
    return sharedLocalStorage();
}

void BackupRunFixture::SetUp()
{
    // An ASSERT here stops the test before anything is prepared, with the storage's own error as
    // the message.
    ASSERT_TRUE(storage().isRunning()) << qPrintable(storage().errorString());
    ASSERT_TRUE(m_local.isValid());
    storage().useForSession();
    PreferencesManager &preferences = PreferencesManager::sharedManager();
    preferences.setAccount(storage().user());
    preferences.setPassword(storage().password());
    preferences.setPortNumber(storage().port());
    preferences.setPinCode(QString::fromLatin1(PinCode));
    preferences.setSaveKeyOnServer(false);
    preferences.setSendLogs(false);
    // The scale is put back to 1 here and in TearDown, so a test that changes it does not slow or
    // speed the next one.
    Timers::setScale(1);

    const ::testing::TestInfo *test = ::testing::UnitTest::GetInstance()->current_test_info();
    // Example: suite "BackupRunSafetyTest" and test "OddNames" give
    // "BackupRunSafetyTest_OddNames"; the next line then turns any character outside letters,
    // digits and underscore, such as "/", into "_".
    m_name = QString::fromLatin1(test->test_suite_name()) + u'_' + QString::fromLatin1(test->name());
    m_name.replace(QRegularExpression(u"[^A-Za-z0-9_]"_s), u"_"_s);
    m_task = std::make_unique<Task>(QVariantMap{{TaskName, m_name}, {TaskPaths, QStringList{m_local.path()}}});
    m_run = std::make_unique<BackupRun>(*m_task);
    // Counts each end signal; waitForEnd expects exactly one per run.
    QObject::connect(m_run.get(), &BackupRun::taskDidEnd, [this] { ++m_ended; });
    // The stored task of the service, so that the latest-runs log keeps the run.
    TasksManager::sharedManager().insertTask(new Task(m_task->dictionary()));
    // The current size is the offset sshdLogSinceStart seeks to, so logins from earlier tests are
    // not counted.
    m_sshdLogStart = QFileInfo(storage().sshdLog()).size();
}

void BackupRunFixture::TearDown()
{
    Timers::setScale(1);
    // Looks up by m_name, the name set in SetUp.
    if (Task *stored = TasksManager::sharedManager().taskWithName(m_name)) {
        TasksManager::sharedManager().removeTask(stored);
    }
}

bool BackupRunFixture::runTask()
{
    return runTask({});
}

bool BackupRunFixture::runTask(const std::function<void(BackupRun &)> &onAction)
{
    // Reset so a second run in the same test waits for its own end rather than the previous one.
    m_ended = 0;
    QMetaObject::Connection watch;
    if (onAction) {
        // Connected only for this run and dropped after it, so the callback does not fire during
        // later runs.
        watch = QObject::connect(m_run.get(), &BackupRun::actionChanged, [this, onAction] { onAction(*m_run); });
    }
    m_run->startBackup();
    const bool ended = waitForEnd();
    QObject::disconnect(watch);
    return ended;
}

bool BackupRunFixture::runTaskDoing(const std::function<bool(BackupRun &)> &when,
                                    const std::function<void(BackupRun &)> &what)
{
    m_ended = 0;
    QTimer watch;
    // A zero interval fires on every turn of the event loop that qWaitFor spins.
    watch.setInterval(0);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        // Stopping before calling `what` makes it run once, even if `what` itself turns the event
        // loop.
        if (m_ended == 0 && when(*m_run)) {
            watch.stop();
            what(*m_run);
        }
    });
    watch.start();
    m_run->startBackup();
    const bool ended = waitForEnd();
    // A timer still active means `when` never held before the run ended.
    EXPECT_FALSE(watch.isActive()) << "the moment never came";
    return ended;
}

bool BackupRunFixture::waitForEnd()
{
    // 120000 ms is the two-minute limit; on timeout the end count is not checked.
    if (!QTest::qWaitFor([this] { return m_ended > 0; }, 120000)) {
        return false;
    }
    // Late callbacks of the session, the walk or a reconnection would come now.
    QTest::qWait(200);
    // A second end signal arriving in the 200 ms wait leaves m_ended at 2.
    EXPECT_EQ(m_ended, 1) << "the end of a run must be told once";
    return true;
}

QString BackupRunFixture::localPath(const QString &relativePath) const
{
    return m_local.filePath(relativePath);
}

QString BackupRunFixture::writeLocal(const QString &relativePath, const QByteArray &data, const QDateTime &modified)
{
    const QString path = localPath(relativePath);
    // Creates missing parents, e.g. "locked" for "locked/inside.txt".
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << qPrintable(path);
    file.write(data);
    // With the default invalid date, the file keeps the time its write gave it.
    if (modified.isValid()) {
        EXPECT_TRUE(file.setFileTime(modified, QFileDevice::FileModificationTime));
    }
    return path;
}

QString BackupRunFixture::dataPath(const QString &remotePath) const
{
    return storage().dataFolder() + remotePath;
}

QString BackupRunFixture::storedNameOf(const QString &localFile) const
{
    // The date comes from the file's current modification time in UTC, so call this after the
    // file's last write.
    return StringAdditions::remoteFilenameWithDate(StringAdditions::lastPathComponent(localFile),
                                                   QFileInfo(localFile).lastModified().toUTC(), u"zip"_s);
}

QString BackupRunFixture::storedPathOf(const QString &localFile) const
{
    return TaskRemotePaths::remoteDirectoryForPath(*m_task, localFile) + u'/' + storedNameOf(localFile);
}

QStringList BackupRunFixture::storedNamesBeside(const QString &localFile) const
{
    // A remote folder that does not exist yields an empty list.
    return QDir(dataPath(TaskRemotePaths::remoteDirectoryForPath(*m_task, localFile)))
        .entryList(QDir::Files, QDir::Name);
}

QByteArray BackupRunFixture::unpackedContent(const QString &archive, const QString &password)
{
    QProcess sevenZip;
    // "-so" sends the extracted content to standard output; the password is joined to "-p" with no
    // space.
    sevenZip.start(u"7z"_s, {u"x"_s, u"-so"_s, u"-p"_s + password, archive});
    // A timeout after 60 s or a nonzero exit records a failure and returns an empty array.
    if (!sevenZip.waitForFinished(60000) || sevenZip.exitCode() != 0) {
        ADD_FAILURE() << "7z could not unpack " << qPrintable(archive) << ": "
                      << sevenZip.readAllStandardError().constData();
        return {};
    }
    return sevenZip.readAllStandardOutput();
}

void BackupRunFixture::storeVersion(const QString &localFile, const QDateTime &date) const
{
    const QString name =
        StringAdditions::remoteFilenameWithDate(StringAdditions::lastPathComponent(localFile), date, u"zip"_s);
    ASSERT_TRUE(storage().writeFile(TaskRemotePaths::remoteDirectoryForPath(*m_task, localFile) + u'/' + name,
                                    "stored earlier"));
}

QString BackupRunFixture::sshdLogSinceStart() const
{
    QFile log(storage().sshdLog());
    if (!log.open(QIODevice::ReadOnly) || !log.seek(m_sshdLogStart)) {
        return {};
    }
    return QString::fromUtf8(log.readAll());
}

QByteArray BackupRunFixture::randomBytes(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator::global()->fillRange(reinterpret_cast<quint32 *>(bytes.data()), size / 4);
    return bytes;
}

void BackupRunFixture::restoreLookup()
{
    storage().setReply(u"secure_server.php"_s, "<?xml version=\"1.0\"?><reponse><serveur>" +
                                                   storage().serverName().toUtf8() + "</serveur></reponse>");
}

LogElement BackupRunFixture::savedRecord() const
{
    const std::shared_ptr<Log> log = m_run->log().log();
    if (!log) {
        return {};
    }
    // Reopens the log from its path and takes, for this task's element, the last "execution" of
    // the last "sauvegardes", i.e. the latest run.
    return Log::withPath(log->path())
        ->rootElement()
        .lastChildElement(u"JTaches"_s)
        .firstChildElementWithAttribute(u"nom"_s, m_task->name())
        .lastChildElement(u"sauvegardes"_s)
        .lastChildElement(u"execution"_s);
}

QStringList BackupRunFixture::logLines() const
{
    QStringList lines;
    for (const LogElement &part : savedRecord().lastChildElement(u"details"_s).children()) {
        for (const LogElement &line : part.lastChildElement(u"lignes"_s).children()) {
            // Text nodes, such as whitespace between elements, carry no line.
            if (!line.isTextNode()) {
                const QString text = line.textContent();
                // Drops the prefix up to " - ": "12:00:01 - Error during upload of x" gives "Error
                // during upload of x".
                lines.append(text.mid(text.indexOf(u" - "_s) + 3));
            }
        }
    }
    return lines;
}
