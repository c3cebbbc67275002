/*
 * Runs the SFTP connection end to end against a shared local storage server. Connections come from
 * the connection registry, every delegate callback is recorded in a RecordingDelegate, and
 * server-side results are checked by reading the storage's data folder directly. Each test gets a
 * fresh fixture: a temporary local directory holding its known-hosts file and source files, and a
 * remote folder named after the test. Most tests first connect through the fixture's helper, then
 * ask for operations and wait for the matching event name, relying on requests being answered in
 * the order asked. Two tests use a bare TCP listener instead of the server, and one installs a
 * static upload seam on the worker.
 */
#include "LocalStorage.h"
#include "RandomBytes.h"
#include "RecordingDelegate.h"
#include "SharedLocalStorage.h"
#include "transfer/CKConnection.h"
#include "transfer/CKConnectionRegistry.h"
#include "transfer/SFTPWorker.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include "RandomBytes.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>

namespace {

// Yields an empty array when the file cannot be opened, so a missing file reads the same as an
// empty one; tests that need to tell them apart use QFileInfo::exists instead.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeFile(const QString &path, const QByteArray &data)
{
    QFile file(path);
    // True only if the file opened and every byte was written; WriteOnly truncates an existing
    // file, so a rewrite never keeps old trailing bytes.
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

// Captures the warnings written to the system log while it lives.
class WarningCapture
{
public:
    // The buffer is cleared before the handler goes in, so text() holds only what was logged
    // during this capture's life.
    WarningCapture() { s_warnings.clear(), m_previous = qInstallMessageHandler(handler); }
    // Puts back whatever handler was installed before, so captures can nest in time without losing
    // the outer handler.
    ~WarningCapture() { qInstallMessageHandler(m_previous); }
    QString text() const { return s_warnings.join(QLatin1Char('\n')); }

private:
    // Static because qInstallMessageHandler takes a plain function pointer with no object; hence
    // the shared static list. Messages of any type other than warning are dropped.
    static void handler(QtMsgType type, const QMessageLogContext &, const QString &message)
    {
        if (type == QtWarningMsg) {
            s_warnings.append(message);
        }
    }
    static inline QStringList s_warnings;
    QtMessageHandler m_previous;
};

// Fixture shared by all tests: gtest builds a new instance per test, so the temporary directory,
// the remote folder and the known-hosts path never carry over from one test to the next.
class SFTPConnectionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Every test needs the shared server; stopping here with its error text keeps later
        // failures from hiding the real cause.
        ASSERT_TRUE(storage().isRunning()) << qPrintable(storage().errorString());
        ASSERT_TRUE(m_local.isValid());
        // The remote folder takes the current test's name, with any '/' turned into '_' so the
        // name stays one path component.
        m_folder = QStringLiteral("/vurezaradov/%1")
                       .arg(QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name())
                                .replace(QLatin1Char('/'), QLatin1Char('_')));
        ASSERT_TRUE(storage().makeFolder(m_folder));
        // The known-hosts file lives in this test's temporary directory, so each test starts with
        // no host key recorded.
        m_knownHosts = m_local.filePath(QStringLiteral("ssh/known_hosts"));
    }

    static LocalStorage &storage() { return sharedLocalStorage(); }

    std::unique_ptr<CKConnection> makeConnection(const QString &host, int port)
    {
        // Looks the connection up by protocol name and hands it the known-hosts path, so host-key
        // checks read and write only this test's file.
        return CKConnectionRegistry::sharedConnectionRegistry().connectionWithName(QStringLiteral("SFTP"), host, port,
                                                                                   m_knownHosts);
    }

    // A connection to the local storage, connected.
    void connect(std::unique_ptr<CKConnection> &connection, RecordingDelegate &delegate)
    {
        // The helper returns void and takes the pointer by reference because ASSERT_* may only be
        // used in void functions; a fatal failure returns from here alone, so callers wrap it in
        // ASSERT_NO_FATAL_FAILURE to stop the test too.
        connection = makeConnection(storage().host(), storage().port());
        ASSERT_TRUE(connection);
        connection->setDelegate(&delegate);
        connection->connect();
        ASSERT_TRUE(delegate.waitFor(QStringLiteral("connect")));
        // The second argument of the connect event carries the error text; the tests read an empty
        // string as success throughout.
        ASSERT_EQ(delegate.last().arguments.value(1), QString());
        ASSERT_TRUE(connection->isConnected());
    }

    // Built with the storage's user and password; RefusesAWrongPassword builds its delegate with
    // another password instead.
    RecordingDelegate makeDelegate() const { return RecordingDelegate(storage().user(), storage().password()); }
    QString remote(const QString &name) const { return m_folder + QLatin1Char('/') + name; }
    // Maps a remote path onto the file the storage keeps under its data folder, so results are
    // checked on disk without going through the connection under test.
    static QString onDisk(const QString &remotePath) { return storage().dataFolder() + remotePath; }
    QString local(const QString &name) const { return m_local.filePath(name); }
    // A folder the account may list but not write into.
    bool makeLockedFolder(const QString &name) const
    {
        // Owner may read and enter but not write, so listing works while creating a file inside
        // fails. Tests that lock a folder give owner write back at their end.
        return storage().makeFolder(remote(name)) &&
               QFile::setPermissions(onDisk(remote(name)), QFile::ReadOwner | QFile::ExeOwner);
    }

    QTemporaryDir m_local;
    QString m_folder;
    QString m_knownHosts;
};

TEST_F(SFTPConnectionTest, ConnectsTrustingTheHostKeyOnFirstUseAndRecordingIt)
{
    // First connection: no key is known, so the key is trusted and written to the known-hosts
    // file.
    RecordingDelegate delegate = makeDelegate();
    std::unique_ptr<CKConnection> connection;
    ASSERT_NO_FATAL_FAILURE(connect(connection, delegate));
    // Exactly one challenge for credentials, and the first recorded event names the host being
    // connected.
    EXPECT_EQ(delegate.count(QStringLiteral("challenge")), 1);
    EXPECT_EQ(delegate.events.first().arguments.value(0), storage().host());
    const QByteArray recorded = readFile(m_knownHosts);
    // The entry is keyed in the bracketed "[host]:port " form, the form used when a port is named
    // with the host.
    EXPECT_TRUE(recorded.contains(QStringLiteral("[%1]:%2 ").arg(storage().host()).arg(storage().port()).toUtf8()))
        << recorded.constData();

    RecordingDelegate again = makeDelegate();
    std::unique_ptr<CKConnection> second;
    ASSERT_NO_FATAL_FAILURE(connect(second, again));
    // A second connection matches the recorded key, so the file stays byte for byte the same
    // rather than gaining a second entry.
    EXPECT_EQ(readFile(m_knownHosts), recorded);
    // Every callback of both connections arrived on the main thread.
    EXPECT_FALSE(delegate.offMainThread || again.offMainThread);
}

TEST_F(SFTPConnectionTest, RefusesAWrongPassword)
{
    RecordingDelegate delegate(storage().user(), QStringLiteral("not the password"));
    std::unique_ptr<CKConnection> connection = makeConnection(storage().host(), storage().port());
    connection->setDelegate(&delegate);
    connection->connect();
    ASSERT_TRUE(delegate.waitFor(QStringLiteral("connect")));
    EXPECT_TRUE(delegate.last().arguments.value(1).contains(QLatin1String("refused")))
        << qPrintable(delegate.last().arguments.value(1));
    EXPECT_FALSE(connection->isConnected());
}

TEST_F(SFTPConnectionTest, RefusesAServerWhoseHostKeyChanged)
{
    // An entry of the same key type and one of another type: both are a different server.
    for (const QString &type : {QStringLiteral("ed25519"), QStringLiteral("ecdsa")}) {
        SCOPED_TRACE(qPrintable(type));
        const QString key = local(QStringLiteral("other_") + type);
        // Makes a new key pair of the given type with no passphrase into the temporary directory;
        // a nonzero exit means the tool failed or is absent.
        ASSERT_EQ(QProcess::execute(QStringLiteral("ssh-keygen"),
                                    {QStringLiteral("-q"), QStringLiteral("-t"), type, QStringLiteral("-N"), QString(),
                                     QStringLiteral("-f"), key}),
                  0);
        // Keeps only the first two space-separated fields of the public key line, the type and the
        // key, dropping the trailing comment to form a known-hosts entry.
        const QByteArray publicKey = readFile(key + QStringLiteral(".pub")).split(' ').mid(0, 2).join(' ');
        // The known-hosts folder does not exist yet in a fresh fixture, so it is made before the
        // entry is written.
        ASSERT_TRUE(QDir().mkpath(QFileInfo(m_knownHosts).path()));
        ASSERT_TRUE(
            writeFile(m_knownHosts, QStringLiteral("[%1]:%2 ").arg(storage().host()).arg(storage().port()).toUtf8() +
                                        publicKey + '\n'));

        RecordingDelegate delegate = makeDelegate();
        std::unique_ptr<CKConnection> connection = makeConnection(storage().host(), storage().port());
        connection->setDelegate(&delegate);
        connection->connect();
        ASSERT_TRUE(delegate.waitFor(QStringLiteral("connect")));
        EXPECT_TRUE(delegate.last().arguments.value(1).contains(QLatin1String("identity")))
            << qPrintable(delegate.last().arguments.value(1));
        // The key is refused before authentication, so no password is asked.
        EXPECT_EQ(delegate.count(QStringLiteral("challenge")), 0);
        EXPECT_FALSE(connection->isConnected());
        // The refusal names both keys, so the user can compare them.
        const QString message = delegate.last().arguments.value(1);
        EXPECT_EQ(message.count(QLatin1String("SHA256:")), 2) << qPrintable(message);
        // Besides the message text, the connection exposes the failure as a kind that callers can
        // test without parsing text.
        EXPECT_EQ(connection->failureKind(), FailureKind::HostKeyChanged);
    }
}

TEST_F(SFTPConnectionTest, UploadsAndDownloadsFilesOfEverySize)
{
    RecordingDelegate delegate = makeDelegate();
    std::unique_ptr<CKConnection> connection;
    ASSERT_NO_FATAL_FAILURE(connect(connection, delegate));
    // Empty, one byte, exactly one request, several requests, and a large file sent with
    // many requests in flight.
    const QList<qsizetype> sizes{0, 1, 32 * 1024, (1 << 20) + 7, 24 << 20};
    for (qsizetype size : sizes) {
        SCOPED_TRACE(size);
        const QString name = QStringLiteral("file-%1.bin").arg(size);
        // Seeded with the size, so each file's contents are the same on every run.
        const QByteArray data = randomBytes(size, quint32(size));
        ASSERT_TRUE(writeFile(local(name), data));

        delegate.events.clear();
        // Assigning a fresh delegate resets what was recorded while keeping the same object, so
        // the pointer the connection holds still reaches it.
        delegate = makeDelegate();
        connection->uploadFile(local(name), remote(name), false);
        // The transfer counts as pending as soon as it is asked, before any event arrives.
        EXPECT_EQ(connection->numberOfTransfers(), 1);
        ASSERT_TRUE(delegate.waitFor(QStringLiteral("upload")));
        EXPECT_EQ(delegate.last().arguments, QStringList({remote(name), QString()}));
        // The progress events add up to exactly the file's size, with none counted twice.
        EXPECT_EQ(delegate.bytes(QStringLiteral("uploadProgress")), quint64(size));
        EXPECT_EQ(connection->numberOfTransfers(), 0);
        EXPECT_TRUE(readFile(onDisk(remote(name))) == data);

        const QString into = local(QStringLiteral("down-%1").arg(size));
        ASSERT_TRUE(QDir().mkpath(into));
        // Downloads into a folder; the file keeps its remote name there.
        connection->downloadFile(remote(name), into, true);
        ASSERT_TRUE(delegate.waitFor(QStringLiteral("download")));
        EXPECT_EQ(delegate.last().arguments, QStringList({remote(name), QString()}));
        EXPECT_EQ(delegate.bytes(QStringLiteral("downloadProgress")), quint64(size));
        EXPECT_TRUE(readFile(into + QLatin1Char('/') + name) == data);
        // Hidden files are listed too, so any temporary or partial file left beside the result
        // would show up here.
        EXPECT_EQ(QDir(into).entryList(QDir::Files | QDir::Hidden), QStringList{name});
    }
    // Checked on the last delegate only, the one assigned for the largest file.
    EXPECT_FALSE(delegate.offMainThread);
}

// Each file's writes and its closing go out together; a file that fails between others
// fails alone, with its reason, and the files after it are stored whole.
TEST_F(SFTPConnectionTest, UploadsInARowEachEndWithTheirOwnResult)
{
    RecordingDelegate delegate = makeDelegate();
    std::unique_ptr<CKConnection> connection;
    ASSERT_NO_FATAL_FAILURE(connect(connection, delegate));
    const QString locked = QStringLiteral("locked");
    // Failing cases upload into this locked folder while others go into the test folder, so a
    // failure sits between successful uploads.
    ASSERT_TRUE(makeLockedFolder(locked));
    struct Case {
        QString folder;
        qsizetype size;
    };
    // More than the bytes kept in flight (4 MiB): the closing waits for the last writes to go.
    const QList<Case> cases{{QString(), 30000},       {locked, 30000}, {QString(), 0},
                            {QString(), (5 << 20) + 3}, {locked, 0},     {QString(), 1}};
    for (qsizetype index = 0; index < cases.size(); ++index) {
        const Case &each = cases.at(index);
        SCOPED_TRACE(index);
        const QString name = QStringLiteral("row-%1.zip").arg(index);
        const QString target = each.folder.isEmpty() ? remote(name) : remote(each.folder + QLatin1Char('/') + name);
        // Seeded with index + 11, so each case has its own contents and no two cases share a seed
        // with the other tests' files.
        const QByteArray data = randomBytes(each.size, quint32(index + 11));
        ASSERT_TRUE(writeFile(local(name), data));

        connection->uploadFile(local(name), target, false);
        ASSERT_TRUE(delegate.waitFor(QStringLiteral("upload")));
        EXPECT_EQ(delegate.last().arguments.value(0), target);
        if (each.folder.isEmpty()) {
            EXPECT_EQ(delegate.last().arguments.value(1), QString());
            EXPECT_TRUE(readFile(onDisk(target)) == data);
        } else {
            // The error text names the file that failed, and the failure kind tells a permission
            // problem from others.
            EXPECT_TRUE(delegate.last().arguments.value(1).contains(target)) << qPrintable(delegate.last().arguments.value(1));
            EXPECT_EQ(connection->failureKind(), FailureKind::PermissionDenied);
            // A refused upload leaves no empty or partial file behind.
            EXPECT_FALSE(QFileInfo::exists(onDisk(target)));
        }
    }
    // Failed uploads fail alone; the connection stays usable throughout.
    EXPECT_TRUE(connection->isConnected());
    // Gives owner write back to the locked folder.
    ASSERT_TRUE(QFile::setPermissions(onDisk(remote(locked)), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
}

TEST_F(SFTPConnectionTest, DownloadReplacesAFileOnlyWhenAskedAndOnlyWhenComplete)
{
    RecordingDelegate delegate = makeDelegate();
    std::unique_ptr<CKConnection> connection;
    ASSERT_NO_FATAL_FAILURE(connect(connection, delegate));
    ASSERT_TRUE(storage().writeFile(remote(QStringLiteral("a.txt")), "new content"));
    ASSERT_TRUE(writeFile(local(QStringLiteral("a.txt")), "old content"));

    // Overwrite off and a local a.txt present: the download must fail and leave the old content.
    connection->downloadFile(remote(QStringLiteral("a.txt")), m_local.path(), false);
    ASSERT_TRUE(delegate.waitFor(QStringLiteral("download")));
    EXPECT_FALSE(delegate.last().arguments.value(1).isEmpty());
    EXPECT_EQ(readFile(local(QStringLiteral("a.txt"))), "old content");

    // A missing remote file leaves the local one as it was.
    ASSERT_TRUE(writeFile(local(QStringLiteral("missing.txt")), "kept"));
    // Overwrite on, but the remote file is absent, so nothing should touch the local one.
    connection->downloadFile(remote(QStringLiteral("missing.txt")), m_local.path(), true);
    ASSERT_TRUE(delegate.waitFor(QStringLiteral("download")));
    EXPECT_FALSE(delegate.last().arguments.value(1).isEmpty());
    EXPECT_EQ(readFile(local(QStringLiteral("missing.txt"))), "kept");

    connection->downloadFile(remote(QStringLiteral("a.txt")), m_local.path(), true);
    ASSERT_TRUE(delegate.waitFor(QStringLiteral("download")));
    EXPECT_EQ(delegate.last().arguments.value(1), QString());
    EXPECT_EQ(readFile(local(QStringLiteral("a.txt"))), "new content");
    // Only one progress event across the whole test, so neither failed download reported any
    // bytes.
    EXPECT_EQ(delegate.count(QStringLiteral("downloadProgress")), 1);
}

TEST_F(SFTPConnectionTest, UploadIntoAMissingFolderFailsBeforeAnyByteIsWritten)
{
    RecordingDelegate delegate = makeDelegate();
    std::unique_ptr<CKConnection> connection;
    ASSERT_NO_FATAL_FAILURE(connect(connection, delegate));
    ASSERT_TRUE(writeFile(local(QStringLiteral("f.zip")), randomBytes(100000, 1)));

    // Neither missing nor missing/deeper exists, so the upload must fail without creating folders.
    connection->uploadFile(local(QStringLiteral("f.zip")), remote(QStringLiteral("missing/deeper/f.zip")), false);
    ASSERT_TRUE(delegate.waitFor(QStringLiteral("upload")));
    EXPECT_FALSE(delegate.last().arguments.value(1).isEmpty());
    // No progress event at all: the failure comes before any data is sent.
    EXPECT_EQ(delegate.count(QStringLiteral("uploadProgress")), 0);
    EXPECT_FALSE(QFileInfo::exists(onDisk(remote(QStringLiteral("missing")))));

    // With the existence check, an existing file is refused and kept.
    ASSERT_TRUE(storage().writeFile(remote(QStringLiteral("f.zip")), "stored"));
    // The last argument asks for the existence check; the stored file must survive untouched.
    connection->uploadFile(local(QStringLiteral("f.zip")), remote(QStringLiteral("f.zip")), true);
    ASSERT_TRUE(delegate.waitFor(QStringLiteral("upload")));
    EXPECT_FALSE(delegate.last().arguments.value(1).isEmpty());
    EXPECT_EQ(readFile(onDisk(remote(QStringLiteral("f.zip")))), "stored");
    EXPECT_TRUE(connection->isConnected());
}

TEST_F(SFTPConnectionTest, RenameRefusesAnExistingTarget)
{
    RecordingDelegate delegate = makeDelegate();
    std::unique_ptr<CKConnection> connection;
    ASSERT_NO_FATAL_FAILURE(connect(connection, delegate));
    // Both names exist, so the rename below must not replace x.zip.
    ASSERT_TRUE(storage().writeFile(remote(QStringLiteral("x.zip.temp")), "new"));
    ASSERT_TRUE(storage().writeFile(remote(QStringLiteral("x.zip")), "old"));

    connection->rename(remote(QStringLiteral("x.zip.temp")), remote(QStringLiteral("x.zip")));
    ASSERT_TRUE(delegate.waitFor(QStringLiteral("rename")));
    // The rename event's arguments are source, target and error text, in that order.
    EXPECT_FALSE(delegate.last().arguments.value(2).isEmpty());
    EXPECT_EQ(readFile(onDisk(remote(QStringLiteral("x.zip")))), "old");
    EXPECT_EQ(readFile(onDisk(remote(QStringLiteral("x.zip.temp")))), "new");

    // The deletion is not waited for; the rename after it succeeds only because requests are
    // answered in the order they were asked.
    connection->deleteFile(remote(QStringLiteral("x.zip")));
    connection->rename(remote(QStringLiteral("x.zip.temp")), remote(QStringLiteral("x.zip")));
    ASSERT_TRUE(delegate.waitFor(QStringLiteral("rename")));
    EXPECT_EQ(delegate.last().arguments,
              QStringList({remote(QStringLiteral("x.zip.temp")), remote(QStringLiteral("x.zip")), QString()}));
    EXPECT_EQ(readFile(onDisk(remote(QStringLiteral("x.zip")))), "new");
    EXPECT_FALSE(QFileInfo::exists(onDisk(remote(QStringLiteral("x.zip.temp")))));
}

// The rename that goes with an upload ends as the upload and the rename asked one after the
// other do: the file under its final name only when both succeeded, and each failure with its
// reason (a folder the account may not write, a target that is there already).
TEST_F(SFTPConnectionTest, UploadWithItsRenameEndsAsTheTwoAskedInTurn)
{
    RecordingDelegate delegate = makeDelegate();
    std::unique_ptr<CKConnection> connection;
    ASSERT_NO_FATAL_FAILURE(connect(connection, delegate));
    const QString locked = QStringLiteral("locked");
    ASSERT_TRUE(makeLockedFolder(locked));
    ASSERT_TRUE(storage().writeFile(remote(QStringLiteral("taken.zip")), "stored before"));
    enum class End { Stored, UploadFails, RenameFails };
    struct Case {
        QString name;
        qsizetype size;
        End end;
    };
    // Five cases: a plain store, an upload into the locked folder, a rename onto the existing
    // taken.zip, an empty file and one above the 4 MiB kept in flight.
    const QList<Case> cases{{QStringLiteral("a.zip"), 30000, End::Stored},
                            {locked + QStringLiteral("/b.zip"), 30000, End::UploadFails},
                            {QStringLiteral("taken.zip"), 1000, End::RenameFails},
                            {QStringLiteral("empty.zip"), 0, End::Stored},
                            {QStringLiteral("large.zip"), (5 << 20) + 3, End::Stored}};
    for (qsizetype index = 0; index < cases.size(); ++index) {
        const Case &each = cases.at(index);
        SCOPED_TRACE(each.name.toStdString());
        const QString target = remote(each.name);
        // Each file is first written under its name plus ".temp", then renamed to the target.
        const QString temporary = target + QStringLiteral(".temp");
        const QByteArray data = randomBytes(each.size, quint32(index + 31));
        ASSERT_TRUE(writeFile(local(QString::number(index)), data));
        delegate.events.clear();
        // A fresh delegate per case, so the rename count below covers only this case.
        delegate = makeDelegate();

        // Returns whether the request was accepted; the outcome comes later through events.
        ASSERT_TRUE(connection->uploadFileAndRename(local(QString::number(index)), temporary, target));
        ASSERT_TRUE(delegate.waitFor(QStringLiteral("upload")));
        EXPECT_EQ(delegate.last().arguments.value(0), temporary);
        if (each.end == End::UploadFails) {
            EXPECT_TRUE(delegate.last().arguments.value(1).contains(temporary));
            EXPECT_EQ(connection->failureKind(), FailureKind::PermissionDenied);
            // Nothing else follows: a directory listing comes next, not a rename.
            connection->contentsOfDirectory(m_folder);
            ASSERT_TRUE(delegate.waitFor(QStringLiteral("contents")));
            EXPECT_EQ(delegate.count(QStringLiteral("rename")), 0);
            EXPECT_FALSE(QFileInfo::exists(onDisk(temporary)));
            EXPECT_FALSE(QFileInfo::exists(onDisk(target)));
            continue;
        }
        EXPECT_EQ(delegate.last().arguments.value(1), QString());
        ASSERT_TRUE(delegate.waitFor(QStringLiteral("rename")));
        if (each.end == End::RenameFails) {
            EXPECT_EQ(delegate.last().arguments.mid(0, 2), QStringList({temporary, target}));
            // The rename does not replace an existing target: the old file stays and the uploaded
            // data waits under the temporary name.
            EXPECT_TRUE(delegate.last().arguments.value(2).contains(QStringLiteral("already exists")))
                << qPrintable(delegate.last().arguments.value(2));
            EXPECT_EQ(readFile(onDisk(target)), "stored before");
            EXPECT_TRUE(readFile(onDisk(temporary)) == data);
            continue;
        }
        EXPECT_EQ(delegate.last().arguments, QStringList({temporary, target, QString()}));
        EXPECT_TRUE(readFile(onDisk(target)) == data);
        EXPECT_FALSE(QFileInfo::exists(onDisk(temporary)));
    }
    EXPECT_TRUE(connection->isConnected());
    // Once the renames are done, no transfer remains pending.
    EXPECT_EQ(connection->numberOfTransfers(), 0);
    // Gives owner write back to the locked folder.
    ASSERT_TRUE(QFile::setPermissions(onDisk(remote(locked)), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
}

// An upload told where the next one will write opens that file with its rename, so the next
// upload spares a round trip; whatever else comes instead first closes and removes it.
TEST_F(SFTPConnectionTest, AnUploadOpensTheNextOnesFileWithItsRenameForThatUploadOnly)
{
    RecordingDelegate delegate = makeDelegate();
    std::unique_ptr<CKConnection> connection;
    ASSERT_NO_FATAL_FAILURE(connect(connection, delegate));
    // ADisconnection comes last because the connection is not used again once it is disconnected.
    enum class Then { TheNextUpload, AnotherUpload, AListing, ADeletion, ADisconnection };
    const Then cases[] = {Then::TheNextUpload, Then::AnotherUpload, Then::AListing, Then::ADeletion,
                          Then::ADisconnection};
    // ASSERT_* inside the lambda returns from the lambda only, so each call is wrapped in
    // ASSERT_NO_FATAL_FAILURE. It checks a full store: the upload succeeds under the temporary
    // name, the rename succeeds, and only the target remains.
    const auto stores = [&](const QString &file, const QString &target, const QString &next,
                            const QByteArray &data) {
        const QString temporary = target + QStringLiteral(".temp");
        ASSERT_TRUE(writeFile(local(file), data));
        // The fourth argument names the temporary file the following upload is expected to write.
        ASSERT_TRUE(connection->uploadFileAndRename(local(file), temporary, target, next));
        ASSERT_TRUE(delegate.waitFor(QStringLiteral("upload")));
        EXPECT_EQ(delegate.last().arguments, QStringList({temporary, QString()}));
        ASSERT_TRUE(delegate.waitFor(QStringLiteral("rename")));
        EXPECT_EQ(delegate.last().arguments, QStringList({temporary, target, QString()}));
        EXPECT_TRUE(readFile(onDisk(target)) == data);
        EXPECT_FALSE(QFileInfo::exists(onDisk(temporary)));
    };
    for (int index = 0; index < int(std::size(cases)); ++index) {
        SCOPED_TRACE(index);
        const Then then = cases[index];
        // nextTarget plus ".temp" equals next, so in the TheNextUpload case the following upload
        // lands on the file opened ahead.
        const QString nextTarget = remote(QStringLiteral("next%1.zip").arg(index));
        const QString next = nextTarget + QStringLiteral(".temp");
        ASSERT_NO_FATAL_FAILURE(stores(QStringLiteral("a"), remote(QStringLiteral("a%1.zip").arg(index)), next,
                                       randomBytes(20000, quint32(index + 50))));
        // Opened, and empty, by the time the rename is told.
        EXPECT_TRUE(QFileInfo::exists(onDisk(next)));
        switch (then) {
        case Then::TheNextUpload:
            // An empty next here, so this upload opens nothing ahead itself.
            ASSERT_NO_FATAL_FAILURE(stores(QStringLiteral("n"), nextTarget, QString(), randomBytes(70000, 60)));
            break;
        case Then::AnotherUpload:
            ASSERT_NO_FATAL_FAILURE(
                stores(QStringLiteral("o"), remote(QStringLiteral("other.zip")), QString(), randomBytes(300, 61)));
            break;
        case Then::AListing: {
            connection->contentsOfDirectory(m_folder);
            ASSERT_TRUE(delegate.waitFor(QStringLiteral("contents")));
            for (const QVariantMap &entry : delegate.last().contents) {
                // The file opened ahead must be gone before the listing is read, so its name is
                // not among the entries.
                EXPECT_NE(entry.value(cxFilenameKey).toString(), QFileInfo(next).fileName());
            }
            break;
        }
        case Then::ADeletion:
            connection->deleteFile(remote(QStringLiteral("a%1.zip").arg(index)));
            ASSERT_TRUE(delegate.waitFor(QStringLiteral("deleteFile")));
            EXPECT_EQ(delegate.last().arguments.value(1), QString());
            EXPECT_FALSE(QFileInfo::exists(onDisk(remote(QStringLiteral("a%1.zip").arg(index)))));
            break;
        case Then::ADisconnection:
            connection->disconnect();
            ASSERT_TRUE(delegate.waitFor(QStringLiteral("disconnect")));
            break;
        }
        // In every case the opened-ahead file is gone: renamed to its target by the next upload,
        // or closed and removed by whatever came instead.
        EXPECT_FALSE(QFileInfo::exists(onDisk(next)));
    }
}

// The rename sent with the next opening reports its own failure, whatever became of that
// opening; and an opening that fails leaves the upload of that file to fail as it would have.
TEST_F(SFTPConnectionTest, ARenameSentWithTheNextOpeningReportsItsOwnFailure)
{
    RecordingDelegate delegate = makeDelegate();
    std::unique_ptr<CKConnection> connection;
    ASSERT_NO_FATAL_FAILURE(connect(connection, delegate));
    const QString locked = QStringLiteral("locked");
    // The locked folder is used both as a rename target and for a file opened ahead.
    ASSERT_TRUE(makeLockedFolder(locked));
    ASSERT_TRUE(writeFile(local(QStringLiteral("f")), "contents"));
    const QString first = remote(QStringLiteral("first.zip.temp"));
    const QString next = remote(QStringLiteral("next.zip.temp"));
    // A temporary file in the locked folder, which can never be opened.
    const QString refused = remote(locked + QStringLiteral("/x.zip.temp"));

    // Into a folder the account may not write: the rename fails, the opening in another succeeds.
    ASSERT_TRUE(connection->uploadFileAndRename(local(QStringLiteral("f")), first,
                                                remote(locked + QStringLiteral("/first.zip")), next));
    // The upload itself succeeds, so the test waits for the rename that follows it.
    ASSERT_TRUE(delegate.waitFor(QStringLiteral("rename")));
    // The rename error names the source, and the temporary file stays with its contents.
    EXPECT_TRUE(delegate.last().arguments.value(2).contains(first)) << qPrintable(delegate.last().arguments.value(2));
    EXPECT_EQ(connection->failureKind(), FailureKind::PermissionDenied);
    EXPECT_EQ(readFile(onDisk(first)), "contents");
    // The opening ahead was in the writable folder, so it succeeded despite the rename failing.
    EXPECT_TRUE(QFileInfo::exists(onDisk(next)));

    // The file opened ahead takes its upload; the opening ahead in the locked folder fails.
    ASSERT_TRUE(connection->uploadFileAndRename(local(QStringLiteral("f")), next, remote(QStringLiteral("next.zip")),
                                                refused));
    ASSERT_TRUE(delegate.waitFor(QStringLiteral("rename")));
    EXPECT_EQ(delegate.last().arguments.value(2), QString());
    EXPECT_EQ(readFile(onDisk(remote(QStringLiteral("next.zip")))), "contents");
    // The opening in the locked folder failed without a file left behind, and without a failure
    // reported on this upload or its rename.
    EXPECT_FALSE(QFileInfo::exists(onDisk(refused)));

    // No opening ahead succeeded for this path, so the upload must open it itself and fail as a
    // plain upload would.
    ASSERT_TRUE(connection->uploadFileAndRename(local(QStringLiteral("f")), refused,
                                                remote(locked + QStringLiteral("/x.zip"))));
    ASSERT_TRUE(delegate.waitFor(QStringLiteral("upload")));
    EXPECT_TRUE(delegate.last().arguments.value(1).contains(refused)) << qPrintable(delegate.last().arguments.value(1));
    EXPECT_EQ(connection->failureKind(), FailureKind::PermissionDenied);
    // The delegate was never reset here, so the two renames are those of the first two uploads;
    // the failed third upload reports no rename.
    EXPECT_EQ(delegate.count(QStringLiteral("rename")), 2);
    EXPECT_TRUE(connection->isConnected());
    // Gives owner write back to the locked folder.
    ASSERT_TRUE(QFile::setPermissions(onDisk(remote(locked)), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
}

// A stop asked once the last bytes went leaves the complete file under its temporary name, as
// the rename asked after the stop did: it is not renamed behind the stop's back.
TEST_F(SFTPConnectionTest, AStopAtTheEndOfAnUploadKeepsItFromItsRename)
{
    RecordingDelegate delegate = makeDelegate();
    std::unique_ptr<CKConnection> connection;
    ASSERT_NO_FATAL_FAILURE(connect(connection, delegate));
    const QByteArray data = randomBytes(100000, 41);
    ASSERT_TRUE(writeFile(local(QStringLiteral("f")), data));
    const QString target = remote(QStringLiteral("f.zip"));
    const QString temporary = target + QStringLiteral(".temp");
    // The worker waits at the last bytes until the stop was asked.
    auto stopped = std::make_shared<std::promise<void>>();
    // The seam is static on the worker and sees each upload's path and bytes sent so far; it is
    // cleared once the upload ends so no later upload is held.
    SFTPWorker::setUploadSeam([done = stopped->get_future().share(), size = quint64(data.size())](
                                  const QString &, quint64 sent) {
        if (sent == size) {
            // The hold ends when the stop is signalled or after 60 seconds, whichever comes first.
            done.wait_for(std::chrono::seconds(60));
        }
    });
    CKConnection *raw = connection.get();
    delegate.onEvent = [&](const RecordingDelegate::Event &event) {
        if (event.name == QLatin1String("uploadProgress") &&
            delegate.bytes(QStringLiteral("uploadProgress")) == quint64(data.size())) {
            raw->cancelTransfer();
            stopped->set_value();
        }
    };

    ASSERT_TRUE(connection->uploadFileAndRename(local(QStringLiteral("f")), temporary, target));
    ASSERT_TRUE(delegate.waitFor(QStringLiteral("upload")));
    SFTPWorker::setUploadSeam({});
    // The upload itself completed, so it reports success; only the rename after it is stopped.
    EXPECT_EQ(delegate.last().arguments, QStringList({temporary, QString()}));
    ASSERT_TRUE(delegate.waitFor(QStringLiteral("rename")));
    EXPECT_TRUE(delegate.last().arguments.value(2).contains(QLatin1String("cancelled")))
        << qPrintable(delegate.last().arguments.value(2));
    EXPECT_FALSE(QFileInfo::exists(onDisk(target)));
    EXPECT_TRUE(readFile(onDisk(temporary)) == data);
    EXPECT_TRUE(connection->isConnected());
}

TEST_F(SFTPConnectionTest, CreatesFoldersOnlyUnderAnExistingParent)
{
    RecordingDelegate delegate = makeDelegate();
    std::unique_ptr<CKConnection> connection;
    ASSERT_NO_FATAL_FAILURE(connect(connection, delegate));
    // Steps run in order, each depending on what the previous ones left.
    const struct {
        QString folder;
        bool succeeds;
    } steps[] = {
        {remote(QStringLiteral("a/b")), false}, // parent missing
        {remote(QStringLiteral("a")), true},
        {remote(QStringLiteral("a")), false}, // exists already
        {remote(QStringLiteral("a/b")), true},
    };
    for (const auto &step : steps) {
        connection->createDirectory(step.folder);
        ASSERT_TRUE(delegate.waitFor(QStringLiteral("createDirectory")));
        EXPECT_EQ(delegate.last().arguments.value(0), step.folder);
        EXPECT_EQ(delegate.last().arguments.value(1).isEmpty(), step.succeeds) << qPrintable(step.folder);
        // Only successful steps are checked on disk; a failing step may find the folder present
        // already.
        EXPECT_TRUE(QFileInfo(onDisk(step.folder)).isDir() || !step.succeeds);
    }
    // Creating a/b made nothing below it: folders are not created recursively.
    EXPECT_FALSE(QFileInfo::exists(onDisk(remote(QStringLiteral("a/b/c")))));
}

TEST_F(SFTPConnectionTest, ListsNamesTypesAndSizesWithoutDotEntries)
{
    RecordingDelegate delegate = makeDelegate();
    std::unique_ptr<CKConnection> connection;
    ASSERT_NO_FATAL_FAILURE(connect(connection, delegate));
    ASSERT_TRUE(storage().writeFile(remote(QStringLiteral("ten.bin")), "0123456789"));
    // An empty file, to check that a size of zero is still reported.
    ASSERT_TRUE(storage().writeFile(remote(QStringLiteral("empty")), QByteArray()));
    // Writing a file inside a folder makes the folder, so the listing has one directory entry.
    ASSERT_TRUE(storage().writeFile(remote(QStringLiteral("folder/inside.txt")), "x"));
    // A name outside ASCII, to check that names come back exactly as stored.
    ASSERT_TRUE(storage().writeFile(remote(QStringLiteral("DATET2024-été.zip")), "zip"));

    connection->contentsOfDirectory(m_folder);
    ASSERT_TRUE(delegate.waitFor(QStringLiteral("contents")));
    EXPECT_EQ(delegate.last().arguments, QStringList({m_folder, QString()}));
    QMap<QString, QVariantMap> byName;
    for (const QVariantMap &entry : delegate.last().contents) {
        byName.insert(entry.value(cxFilenameKey).toString(), entry);
    }
    // QMap keeps keys sorted, so the expected list is in that order: the uppercase 'D' sorts
    // before every lowercase initial. Exact equality also shows "." and ".." were left out.
    EXPECT_EQ(byName.keys(), QStringList({QStringLiteral("DATET2024-été.zip"), QStringLiteral("empty"),
                                          QStringLiteral("folder"), QStringLiteral("ten.bin")}));
    EXPECT_EQ(byName[QStringLiteral("ten.bin")].value(NSFileType), NSFileTypeRegular);
    EXPECT_EQ(byName[QStringLiteral("ten.bin")].value(NSFileSize).toULongLong(), 10u);
    EXPECT_EQ(byName[QStringLiteral("empty")].value(NSFileSize).toULongLong(), 0u);
    // Checked apart because value() of a missing key also turns into 0, which would hide an absent
    // size.
    EXPECT_TRUE(byName[QStringLiteral("empty")].contains(NSFileSize));
    EXPECT_EQ(byName[QStringLiteral("folder")].value(NSFileType), NSFileTypeDirectory);
    EXPECT_TRUE(byName[QStringLiteral("folder")].value(NSFileModificationDate).toDateTime().isValid());

    connection->contentsOfDirectory(remote(QStringLiteral("nowhere")));
    // A folder that is not there is reported through a changeDirectory event with an error, not as
    // an empty listing.
    ASSERT_TRUE(delegate.waitFor(QStringLiteral("changeDirectory")));
    EXPECT_EQ(delegate.last().arguments.value(0), remote(QStringLiteral("nowhere")));
    EXPECT_FALSE(delegate.last().arguments.value(1).isEmpty());
    EXPECT_EQ(delegate.count(QStringLiteral("contents")), 1);
}

TEST_F(SFTPConnectionTest, ListsManyFoldersTogetherAsItListsEachAlone)
{
    RecordingDelegate delegate = makeDelegate();
    std::unique_ptr<CKConnection> connection;
    ASSERT_NO_FATAL_FAILURE(connect(connection, delegate));
    // More folders than are listed at once, one with more names than a
    // server sends in one reply, one empty and one missing.
    QStringList folders;
    // 40 folders: folder 7 holds 250 files, the others index % 4 files, so f0, f4, f8... hold none
    // and are made explicitly to exist empty.
    for (int index = 0; index < 40; ++index) {
        const QString folder = remote(QStringLiteral("f%1").arg(index));
        folders.append(folder);
        for (int file = 0; file < (index == 7 ? 250 : index % 4); ++file) {
            // File n holds n bytes, so sizes run from 0 up to 249 and differ between entries.
            ASSERT_TRUE(storage().writeFile(folder + QStringLiteral("/n%1.zip").arg(file), QByteArray(file, 'x')));
        }
        if (index % 4 == 0) {
            ASSERT_TRUE(storage().makeFolder(folder));
        }
    }
    ASSERT_TRUE(storage().makeFolder(remote(QStringLiteral("f1/inner"))));
    // Inserted at position 20, so the missing folder sits mid-batch; the list then has 41 paths
    // and index 7 is still f7.
    folders.insert(20, remote(QStringLiteral("nowhere")));

    // Groups events by their name and path, merging the entries of all events for the same key, so
    // a listing delivered in several events compares equal to one delivered whole; any error text
    // is kept as an "(error)" entry.
    const auto byFolder = [&delegate](qsizetype from) {
        QMap<QString, QMap<QString, QVariantMap>> listings;
        for (qsizetype index = from; index < delegate.events.size(); ++index) {
            const RecordingDelegate::Event &event = delegate.events.at(index);
            QMap<QString, QVariantMap> &listing = listings[event.name + u' ' + event.arguments.value(0)];
            for (const QVariantMap &entry : event.contents) {
                listing.insert(entry.value(cxFilenameKey).toString(), entry);
            }
            if (!event.arguments.value(1).isEmpty()) {
                listing.insert(QStringLiteral("(error)"), {{QStringLiteral("text"), event.arguments.value(1)}});
            }
        }
        return listings;
    };
    qsizetype start = delegate.events.size();
    for (const QString &folder : folders) {
        connection->contentsOfDirectory(folder);
        // One at a time: each listing is waited for before the next is asked.
        ASSERT_TRUE(delegate.waitFor(folder.endsWith(QStringLiteral("nowhere")) ? QStringLiteral("changeDirectory")
                                                                                : QStringLiteral("contents")));
    }
    const auto alone = byFolder(start);
    start = delegate.events.size();
    connection->contentsOfDirectories(folders);
    for (int told = 0; told < folders.size(); ++told) {
        // Waits until at least one event per path has arrived, up to 60 seconds for each.
        ASSERT_TRUE(QTest::qWaitFor([&] { return delegate.events.size() > start + told; }, 60000));
    }
    const auto together = byFolder(start);

    EXPECT_EQ(together.keys(), alone.keys());
    // Names, types, sizes, dates and errors all match the one-at-a-time listings.
    EXPECT_EQ(together, alone);
    EXPECT_EQ(together.value(QStringLiteral("contents ") + folders.at(7)).size(), 250);
    EXPECT_EQ(together.value(QStringLiteral("contents ") + remote(QStringLiteral("f1"))).value(QStringLiteral("inner"))
                  .value(NSFileType),
              NSFileTypeDirectory);
    EXPECT_TRUE(together.value(QStringLiteral("changeDirectory ") + remote(QStringLiteral("nowhere")))
                    .contains(QStringLiteral("(error)")));
    EXPECT_TRUE(connection->isConnected());
}

TEST_F(SFTPConnectionTest, DeletesFilesAndEmptyFolders)
{
    RecordingDelegate delegate = makeDelegate();
    std::unique_ptr<CKConnection> connection;
    ASSERT_NO_FATAL_FAILURE(connect(connection, delegate));
    ASSERT_TRUE(storage().writeFile(remote(QStringLiteral("full/file")), "x"));
    const struct {
        bool folder;
        QString path;
        bool succeeds;
    } steps[] = {
        {false, remote(QStringLiteral("nothing")), false},
        {true, remote(QStringLiteral("full")), false}, // not empty
        {false, remote(QStringLiteral("full/file")), true},
        {true, remote(QStringLiteral("full")), true},
    };
    for (const auto &step : steps) {
        // The event name to wait for follows the kind of deletion asked.
        const QString event = step.folder ? QStringLiteral("deleteDirectory") : QStringLiteral("deleteFile");
        // The conditional is used only for its call; both results are ignored.
        step.folder ? connection->deleteDirectory(step.path) : connection->deleteFile(step.path);
        ASSERT_TRUE(delegate.waitFor(event));
        EXPECT_EQ(delegate.last().arguments.value(0), step.path);
        EXPECT_EQ(delegate.last().arguments.value(1).isEmpty(), step.succeeds) << qPrintable(step.path);
    }
    // The folder went once it was empty.
    EXPECT_FALSE(QFileInfo::exists(onDisk(remote(QStringLiteral("full")))));
}

TEST_F(SFTPConnectionTest, CancelTransferEndsTheRunningUploadAndLeavesNothingBehind)
{
    RecordingDelegate delegate = makeDelegate();
    std::unique_ptr<CKConnection> connection;
    ASSERT_NO_FATAL_FAILURE(connect(connection, delegate));
    // 96 << 20 is 100663296 bytes, large enough that the first progress event comes long before
    // the upload can finish.
    ASSERT_TRUE(writeFile(local(QStringLiteral("big")), randomBytes(96 << 20, 7)));
    ASSERT_TRUE(writeFile(local(QStringLiteral("small")), "small"));
    CKConnection *raw = connection.get();
    int transfersWhenCancelled = -1;
    delegate.onEvent = [&](const RecordingDelegate::Event &event) {
        // Only the first progress event cancels; the negative start value marks that no cancel
        // happened yet.
        if (event.name == QLatin1String("uploadProgress") && transfersWhenCancelled < 0) {
            transfersWhenCancelled = raw->numberOfTransfers();
            raw->cancelTransfer();
        }
    };
    connection->uploadFile(local(QStringLiteral("big")), remote(QStringLiteral("big")), false);
    connection->uploadFile(local(QStringLiteral("small")), remote(QStringLiteral("small")), false);
    // Both uploads are pending right after being asked.
    EXPECT_EQ(connection->numberOfTransfers(), 2);

    ASSERT_TRUE(delegate.waitFor(QStringLiteral("upload")));
    EXPECT_EQ(delegate.last().arguments.value(0), remote(QStringLiteral("big")));
    EXPECT_TRUE(delegate.last().arguments.value(1).contains(QLatin1String("cancelled")))
        << qPrintable(delegate.last().arguments.value(1));
    // When cancelled, the big upload was running and the small one still waiting.
    EXPECT_EQ(transfersWhenCancelled, 2);
    EXPECT_LT(delegate.bytes(QStringLiteral("uploadProgress")), quint64(96 << 20));
    // The partly written remote file was removed.
    EXPECT_FALSE(QFileInfo::exists(onDisk(remote(QStringLiteral("big")))));

    // The cancel stopped the running upload only; the queued one still goes through.
    ASSERT_TRUE(delegate.waitFor(QStringLiteral("upload")));
    EXPECT_EQ(delegate.last().arguments, QStringList({remote(QStringLiteral("small")), QString()}));
    EXPECT_EQ(connection->numberOfTransfers(), 0);
    EXPECT_TRUE(connection->isConnected());
}

TEST_F(SFTPConnectionTest, AConnectionCutMidTransferFailsTheTransferAndReportsTheLoss)
{
    RecordingDelegate delegate = makeDelegate();
    std::unique_ptr<CKConnection> connection;
    ASSERT_NO_FATAL_FAILURE(connect(connection, delegate));
    ASSERT_TRUE(writeFile(local(QStringLiteral("big")), randomBytes(96 << 20, 8)));
    int killed = -1;
    delegate.onEvent = [&](const RecordingDelegate::Event &event) {
        if (event.name == QLatin1String("uploadProgress") && killed < 0) {
            // Drops the server's connections at the first progress event and keeps how many were
            // dropped.
            killed = storage().cutConnections();
        }
    };
    connection->uploadFile(local(QStringLiteral("big")), remote(QStringLiteral("big")), false);
    ASSERT_TRUE(delegate.waitFor(QStringLiteral("upload")));
    EXPECT_GT(killed, 0);
    // The running upload ends with an error first, then the connection reports the loss and
    // disconnects.
    EXPECT_FALSE(delegate.last().arguments.value(1).isEmpty());
    ASSERT_TRUE(delegate.waitFor(QStringLiteral("error")));
    ASSERT_TRUE(delegate.waitFor(QStringLiteral("disconnect")));
    EXPECT_FALSE(connection->isConnected());

    // A request after the loss is answered with an error rather than left unanswered.
    connection->createDirectory(remote(QStringLiteral("later")));
    ASSERT_TRUE(delegate.waitFor(QStringLiteral("createDirectory")));
    EXPECT_FALSE(delegate.last().arguments.value(1).isEmpty());
    connection->disconnect();
    // Gives any second disconnect event time to arrive before counting.
    QTest::qWait(100);
    EXPECT_EQ(delegate.count(QStringLiteral("disconnect")), 1);
}

// A real server cannot be told to drop a client in the middle of the key exchange, nor to
// stay silent: these two use a bare TCP listener instead.
TEST_F(SFTPConnectionTest, AServerClosingDuringTheHandshakeFailsTheConnectionCleanly)
{
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    QObject::connect(&server, &QTcpServer::newConnection, [&] {
        while (QTcpSocket *socket = server.nextPendingConnection()) {
            // Sends an identification line so the client moves on to key exchange, then closes at
            // once.
            socket->write("SSH-2.0-OpenSSH_9.2\r\n");
            socket->flush();
            socket->close();
        }
    });
    RecordingDelegate delegate = makeDelegate();
    std::unique_ptr<CKConnection> connection = makeConnection(QStringLiteral("127.0.0.1"), server.serverPort());
    connection->setDelegate(&delegate);
    connection->connect();
    ASSERT_TRUE(delegate.waitFor(QStringLiteral("connect")));
    // The failure comes through the connect event, and no disconnect is reported until one is
    // asked.
    EXPECT_FALSE(delegate.last().arguments.value(1).isEmpty());
    EXPECT_FALSE(connection->isConnected());
    EXPECT_EQ(delegate.count(QStringLiteral("challenge")), 0);
    EXPECT_EQ(delegate.count(QStringLiteral("disconnect")), 0);

    connection->disconnect(); // answered once, as for any connection
    ASSERT_TRUE(delegate.waitFor(QStringLiteral("disconnect")));
}

TEST_F(SFTPConnectionTest, ForceDisconnectBreaksOffAHandshakeThatHangs)
{
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    RecordingDelegate delegate = makeDelegate();
    std::unique_ptr<CKConnection> connection = makeConnection(QStringLiteral("127.0.0.1"), server.serverPort());
    connection->setDelegate(&delegate);
    connection->connect();
    // Waits until the TCP connection reached the listener; nobody accepts it, so the handshake
    // gets no reply and hangs.
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.hasPendingConnections(); }, 10000));
    connection->forceDisconnect();
    // Well before the handshake's own 30-second limit.
    ASSERT_TRUE(delegate.waitFor(QStringLiteral("connect"), 10000));
    EXPECT_FALSE(delegate.last().arguments.value(1).isEmpty());
    ASSERT_TRUE(delegate.waitFor(QStringLiteral("disconnect"), 10000));
}

TEST_F(SFTPConnectionTest, DisconnectionIsReportedOnce)
{
    RecordingDelegate delegate = makeDelegate();
    std::unique_ptr<CKConnection> connection;
    ASSERT_NO_FATAL_FAILURE(connect(connection, delegate));
    connection->disconnect();
    // Asked after a disconnect already under way, the forced one adds no second event.
    connection->forceDisconnect();
    ASSERT_TRUE(delegate.waitFor(QStringLiteral("disconnect")));
    // Gives any late duplicate event time to arrive.
    QTest::qWait(200);
    EXPECT_EQ(delegate.count(QStringLiteral("disconnect")), 1);
    EXPECT_EQ(delegate.count(QStringLiteral("error")), 0);
    EXPECT_FALSE(connection->isConnected());

    RecordingDelegate unused = makeDelegate();
    std::unique_ptr<CKConnection> never = makeConnection(storage().host(), storage().port());
    never->setDelegate(&unused);
    // A connection never connected still answers a disconnect, and with that single event only.
    never->disconnect();
    ASSERT_TRUE(unused.waitFor(QStringLiteral("disconnect")));
    EXPECT_EQ(unused.events.size(), 1);
}

TEST_F(SFTPConnectionTest, DeliversOneEventAtATimeEvenToADelegateRunningAnEventLoop)
{
    RecordingDelegate delegate = makeDelegate();
    std::unique_ptr<CKConnection> connection;
    ASSERT_NO_FATAL_FAILURE(connect(connection, delegate));
    // 24 << 20 is 25165824 bytes, enough for many progress events.
    ASSERT_TRUE(writeFile(local(QStringLiteral("file")), randomBytes(24 << 20, 9)));
    bool waited = false;
    delegate.onEvent = [&](const RecordingDelegate::Event &event) {
        if (event.name == QLatin1String("uploadProgress") && !waited) {
            waited = true;
            // A nested event loop inside a callback; events arriving meanwhile must wait until it
            // returns.
            QTest::qWait(500); // as a modal question would
        }
    };
    connection->uploadFile(local(QStringLiteral("file")), remote(QStringLiteral("file")), false);
    ASSERT_TRUE(delegate.waitFor(QStringLiteral("upload")));
    EXPECT_TRUE(waited);
    // No event was delivered while another callback was still running.
    EXPECT_FALSE(delegate.overlapping);
    // Every byte was still reported once the nested loop returned.
    EXPECT_EQ(delegate.bytes(QStringLiteral("uploadProgress")), quint64(24 << 20));
}

TEST_F(SFTPConnectionTest, ADelegateMayDeleteABusyConnectionFromACallback)
{
    RecordingDelegate delegate = makeDelegate();
    std::unique_ptr<CKConnection> connection;
    ASSERT_NO_FATAL_FAILURE(connect(connection, delegate));
    ASSERT_TRUE(writeFile(local(QStringLiteral("big")), randomBytes(96 << 20, 10)));
    delegate.onEvent = [&](const RecordingDelegate::Event &event) {
        if (event.name == QLatin1String("uploadProgress")) {
            // Destroys the connection from inside its own callback while the upload runs; later
            // calls do nothing, the pointer being null.
            connection.reset();
        }
    };
    connection->uploadFile(local(QStringLiteral("big")), remote(QStringLiteral("big")), false);
    // Queued behind the upload, so the connection still has work when it is destroyed.
    connection->contentsOfDirectory(m_folder);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !connection; }, 60000));
    const qsizetype seen = delegate.events.size();
    QTest::qWait(300);
    // The delegate stays alive and records anything it is told, so an unchanged count shows no
    // event came after the connection was destroyed.
    EXPECT_EQ(delegate.events.size(), seen);
}

} // namespace
