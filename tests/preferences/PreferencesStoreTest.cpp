/*
 * Exercises how PreferencesManager stores its dictionary and keeps it in step with other
 * processes. Every setter writes the whole dictionary to a file in the config home with owner-only
 * permissions. Keys changed by others are kept, and the key is announced through the distributed
 * notification center. The manager handles announcements, including its own: a key announcement
 * reloads that key from the file, a general one replaces the dictionary. Damaged files are moved
 * aside with fileKeptAside emitted. The last test reads the saved file with Python's plistlib to
 * check the stored types.
 */
#include "PreferencesFixture.h"

#include <QProcess>
#include <QSignalSpy>
#include <QTimeZone>

#include <limits>
#include <sys/stat.h>

namespace {

// A notificationPosted spy records one argument list per post, with the name at index 0 and the
// object at index 1. The helper reports whether any recorded post matches both.
bool sawNotification(const QSignalSpy &spy, const QString &name, const QString &object)
{
    for (const QList<QVariant> &arguments : spy) {
        if (arguments.at(0).toString() == name && arguments.at(1).toString() == object) {
            return true;
        }
    }
    return false;
}

} // namespace

using PreferencesStore = PreferencesTest;

TEST_F(PreferencesStore, SetterWritesTheWholeDictionaryPrivately)
{
    // SetUp left an empty dictionary and no getter runs here. The saved size of 4 therefore shows
    // a setter writes only keys present in memory, not defaults.
    manager().setAccount(QStringLiteral("alice"));
    manager().setPortNumber(2222);
    manager().setSendLogs(true);
    manager().setUsedSpace(std::numeric_limits<quint64>::max());

    const QVariantMap saved = fileContents();
    EXPECT_EQ(saved.value(AccountAccount), QVariant(QStringLiteral("alice")));
    EXPECT_EQ(saved.value(SettingsPortNumber).toInt(), 2222);
    EXPECT_EQ(saved.value(SettingsSendLogs).typeId(), QMetaType::Bool);
    EXPECT_EQ(saved.value(AccountUsedSpace).toULongLong(), std::numeric_limits<quint64>::max());
    EXPECT_EQ(saved.size(), 4);
    EXPECT_TRUE(manager().description().contains(QStringLiteral("alice")));

    // Zero-initialized so that the fields hold nothing stale if stat fails.
    struct stat status {
    };
    ASSERT_EQ(::stat(QFile::encodeName(PreferencesManager::preferencesFile()).constData(), &status), 0);
    // Only the owner may read or write the file. The mode is masked to the permission bits.
    EXPECT_EQ(status.st_mode & 0777, 0600u) << "the file holds the account password";
}

// Another program saved a key a moment ago and its announcement has not
// arrived yet: our next save must not undo its change.
TEST_F(PreferencesStore, ASaveKeepsWhatAnotherProgramJustWrote)
{
    manager().setAccount(QStringLiteral("old"));
    manager().setPinCode(QStringLiteral("1111"));
    // This stands in for another program saving: the file gets a new account and loses the PIN
    // code, while our memory still holds the old values.
    QVariantMap elsewhere = fileContents();
    elsewhere.insert(AccountAccount, QStringLiteral("new"));
    elsewhere.remove(AccountPinCode);
    ASSERT_TRUE(PropertyList::writeFile(PreferencesManager::preferencesFile(), elsewhere, 0600));

    // The save that follows touches only the launch date. The expectations show that the file's
    // newer account and removed PIN code are kept rather than overwritten from memory.
    manager().setLaunchDate(QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5), Qt::UTC));

    const QVariantMap saved = fileContents();
    EXPECT_EQ(saved.value(AccountAccount).toString(), QStringLiteral("new"));
    EXPECT_FALSE(saved.contains(AccountPinCode));
    EXPECT_EQ(saved.value(ApplicationLaunchDate).toDateTime(), QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5), Qt::UTC));
}

TEST_F(PreferencesStore, FileLivesInTheConfigHome)
{
    // The file sits directly in XDG_CONFIG_HOME. When that variable is unset, the path falls back
    // to .config under the home folder. The variable is restored afterwards for later tests.
    EXPECT_EQ(PreferencesManager::preferencesFile(),
              qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/com.norvi.backup.plist"));
    const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
    qunsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(PreferencesManager::preferencesFile(),
              QDir::homePath() + QStringLiteral("/.config/com.norvi.backup.plist"));
    qputenv("XDG_CONFIG_HOME", saved);
}

TEST_F(PreferencesStore, SettingNoneRemovesTheKeyAndStillAnnouncesIt)
{
    manager().setAccount(QStringLiteral("alice"));
    manager().setPinCode(QStringLiteral("1234"));
    // Drained first, so that the spy below records only the posts caused by clearing the two keys.
    ASSERT_TRUE(drainNotifications());
    QSignalSpy spy(&DistributedNotificationCenter::defaultCenter(), &DistributedNotificationCenter::notificationPosted);

    // A null string and an empty string both remove the key from memory and file. The encryption
    // key then falls back to the default PIN.
    manager().setAccount(QString());
    manager().setPinCode(QStringLiteral(""));

    EXPECT_FALSE(fileContents().contains(AccountAccount));
    EXPECT_FALSE(fileContents().contains(AccountPinCode));
    EXPECT_FALSE(manager().preferences().contains(AccountAccount));
    EXPECT_EQ(manager().encryptionKey(), QStringLiteral("47130"));
    // Announcements arrive over the bus, so the first one must be waited for. The PIN code
    // announcement was posted after it, so it has been delivered by then.
    EXPECT_TRUE(waitUntil([&] { return sawNotification(spy, NorviBackupPreferenceDidChange, AccountAccount); }));
    EXPECT_TRUE(sawNotification(spy, NorviBackupPreferenceDidChange, AccountPinCode));
}

TEST_F(PreferencesStore, LaunchDateIsStoredToTheWholeSecond)
{
    // Milliseconds are dropped toward the earlier second: 750 ms goes to :00, and -250 ms before
    // the epoch goes to -1000 ms, not 0. A time given at UTC+2 is stored as the same instant in
    // UTC.
    const struct {
        QDateTime given;
        QDateTime stored;
    } cases[] = {
        {QDateTime(QDate(2026, 3, 29), QTime(12, 0, 0, 750), Qt::UTC),
         QDateTime(QDate(2026, 3, 29), QTime(12, 0, 0), Qt::UTC)},
        {QDateTime(QDate(2026, 3, 29), QTime(12, 0, 0), Qt::UTC),
         QDateTime(QDate(2026, 3, 29), QTime(12, 0, 0), Qt::UTC)},
        // Down, not toward zero, before 1970 as well.
        {QDateTime::fromMSecsSinceEpoch(-250, Qt::UTC), QDateTime::fromMSecsSinceEpoch(-1000, Qt::UTC)},
        // Another time zone names the same instant.
        {QDateTime(QDate(2026, 3, 29), QTime(14, 0, 0, 999), QTimeZone(7200)),
         QDateTime(QDate(2026, 3, 29), QTime(12, 0, 0), Qt::UTC)},
    };
    for (const auto &entry : cases) {
        manager().setLaunchDate(entry.given);
        EXPECT_EQ(manager().launchDate(), entry.stored) << entry.given.toString(Qt::ISODateWithMs).toStdString();
        EXPECT_EQ(fileContents().value(ApplicationLaunchDate).toDateTime(), entry.stored);
    }
    // Setting a null date removes the key from the file.
    manager().setLaunchDate(QDateTime());
    EXPECT_FALSE(fileContents().contains(ApplicationLaunchDate));
}

TEST_F(PreferencesStore, EverySetterAndHandlerTellsObservers)
{
    // Each of the five setters emits preferencesChanged once, whatever the type of the key it
    // writes.
    QSignalSpy changed(&manager(), &PreferencesManager::preferencesChanged);
    manager().setAccount(QStringLiteral("a"));
    manager().setCompressionLevel(3);
    manager().setLaunchDate(QDateTime::currentDateTimeUtc());
    manager().setMaxSpace(10);
    manager().setFirstLaunch(false);
    EXPECT_EQ(changed.count(), 5);

    // Our own announcements come back and are handled too: one more each.
    ASSERT_TRUE(drainNotifications());
    // Each of the five announcements comes back through the bus and is handled, emitting once
    // more, for ten in total.
    EXPECT_EQ(changed.count(), 10);
    // A direct call to the handler also emits, once.
    manager().preferencesDidChange();
    EXPECT_EQ(changed.count(), 11);

    // Properties announce through the same signal, for bindings.
    const QMetaObject *meta = manager().metaObject();
    // The account property's notify signal is preferencesChanged. Writing the property goes
    // through the setter, so the value also reaches the file.
    const QMetaProperty account = meta->property(meta->indexOfProperty("account"));
    ASSERT_TRUE(account.hasNotifySignal());
    EXPECT_EQ(account.notifySignal().name(), QByteArray("preferencesChanged"));
    EXPECT_TRUE(account.write(&manager(), QStringLiteral("bound")));
    EXPECT_EQ(fileContents().value(AccountAccount).toString(), QStringLiteral("bound"));
}

TEST_F(PreferencesStore, KeyAnnouncementReloadsThatKeyFromTheFile)
{
    manager().setAccount(QStringLiteral("mine"));
    manager().setServer(QStringLiteral("s1"));
    ASSERT_TRUE(drainNotifications());

    // Another program saved: its file has another account and no server.
    ASSERT_TRUE(PropertyList::writeFile(PreferencesManager::preferencesFile(),
                                        QVariantMap{{AccountAccount, QStringLiteral("theirs")}}));
    // setPreferences replaces memory without saving, so the file just written is left as it is and
    // memory still says "mine".
    manager().setPreferences(manager().preferences()); // nothing reloaded yet
    EXPECT_EQ(manager().account(), QStringLiteral("mine"));

    auto &center = DistributedNotificationCenter::defaultCenter();
    // The key name as the object makes the handler reload only that key. The server keeps its
    // in-memory value although the file has none.
    center.postNotification(NorviBackupPreferenceDidChange, AccountAccount);
    ASSERT_TRUE(waitUntil([&] { return manager().account() == QStringLiteral("theirs"); }));
    EXPECT_EQ(manager().server(), QStringLiteral("s1")) << "only the announced key is reloaded";

    center.postNotification(NorviBackupPreferenceDidChange, AccountServer);
    // The announced key is missing from the file, so the handler removes it from memory instead of
    // keeping the old value.
    ASSERT_TRUE(waitUntil([&] { return manager().server().isEmpty(); }));
    EXPECT_FALSE(manager().preferences().contains(AccountServer));
}

TEST_F(PreferencesStore, WholeAnnouncementReplacesTheDictionary)
{
    manager().setAccount(QStringLiteral("mine"));
    manager().setPortNumber(2200);
    ASSERT_TRUE(drainNotifications());
    ASSERT_TRUE(PropertyList::writeFile(PreferencesManager::preferencesFile(),
                                        QVariantMap{{AccountAccount, QStringLiteral("theirs")}}));
    // A general announcement with no object reloads everything. The port set earlier is gone and
    // the getter falls back to 22.
    DistributedNotificationCenter::defaultCenter().postNotification(NorviBackupPreferencesDidChange);
    ASSERT_TRUE(waitUntil([&] { return manager().account() == QStringLiteral("theirs"); }));
    EXPECT_EQ(manager().preferences(), (QVariantMap{{AccountAccount, QStringLiteral("theirs")}}));
    EXPECT_EQ(manager().portNumber(), 22);
}

TEST_F(PreferencesStore, BadFilesLoadAsNoPreferencesAndDamagedOnesAreKeptAside)
{
    // Wrong-typed values and an unknown key still form a readable dictionary. That file is loaded
    // as it is, not moved aside: the getters see defaults and the unknown key is kept.
    const QByteArray wrongTypes = PropertyList::writeXml(QVariantMap{
        {SettingsPortNumber, QStringLiteral("twenty-two")},
        {AccountAccount, qint64(7)},
        {SettingsRunTask, QStringLiteral("yes")},
        {QStringLiteral("SomethingNewer"), QStringLiteral("kept")},
    });
    const struct {
        const char *what;
        QByteArray bytes;
        bool exists;
        bool damaged;
    } cases[] = {
        {"missing", {}, false, false},
        {"empty", {}, true, false},
        {"wrong types", wrongTypes, true, false},
        {"text", "port = 22\n", true, true},
        {"truncated", PropertyList::writeXml(QVariantMap{{AccountAccount, QStringLiteral("x")}}).left(120), true, true},
        {"array root", PropertyList::writeXml(QVariantList{QStringLiteral("AccountAccount")}), true, true},
        {"binary garbage", QByteArray("bplist00\xff\xff\xff\xff", 12), true, true},
    };
    const QString kept = PreferencesManager::preferencesFile() + QStringLiteral(".unreadable");
    for (const auto &entry : cases) {
        SCOPED_TRACE(entry.what);
        QFile::remove(PreferencesManager::preferencesFile());
        QFile::remove(kept);
        if (entry.exists) {
            writeFileBytes(entry.bytes);
        }
        QSignalSpy keptAside(&manager(), &PreferencesManager::fileKeptAside);
        // Calling the handler directly reloads the whole dictionary from the file, as happens at
        // start-up.
        manager().preferencesDidChange(); // as at start-up: fill from the file
        EXPECT_EQ(manager().portNumber(), 22);
        EXPECT_TRUE(manager().account().isEmpty());
        EXPECT_TRUE(manager().runTask());
        EXPECT_EQ(manager().compressionLevel(), 9);
        EXPECT_EQ(manager().filesInfo(), QStringLiteral("- / -"));
        if (entry.damaged) {
            // Moved, not copied: the next reader finds no damage to report again.
            EXPECT_FALSE(QFile::exists(PreferencesManager::preferencesFile()));
            // fileKeptAside is emitted once and carries the path the damaged bytes were moved to.
            // Those bytes are compared unchanged below.
            ASSERT_EQ(keptAside.count(), 1);
            EXPECT_EQ(keptAside.first().first().toString(), kept);
            QFile file(kept);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            EXPECT_EQ(file.readAll(), entry.bytes);
        } else {
            EXPECT_TRUE(keptAside.isEmpty());
            // For undamaged cases, loading must neither create nor rewrite the file.
            EXPECT_EQ(QFile::exists(PreferencesManager::preferencesFile()), entry.exists) << "reading wrote a file";
            EXPECT_EQ(fileBytes(), entry.bytes) << "reading changed the file";
        }
    }
    // Keys this version does not know survive the next save.
    writeFileBytes(wrongTypes);
    manager().preferencesDidChange();
    // The save after loading writes back the unknown "SomethingNewer" key it read.
    manager().setAccount(QStringLiteral("alice"));
    EXPECT_EQ(fileContents().value(QStringLiteral("SomethingNewer")).toString(), QStringLiteral("kept"));
}

TEST_F(PreferencesStore, UnreadableFileIsKeptBesideTheNewOne)
{
    // XML cut off in the middle of a string value. It is unreadable, so loading moves it aside.
    const QByteArray damaged = "<?xml version=\"1.0\"?><plist><dict><key>AccountAccount</key><string>al";
    writeFileBytes(damaged);
    manager().preferencesDidChange();
    manager().setAccount(QStringLiteral("alice"));

    // The new file holds only what was set after the failed load, and the damaged bytes stay
    // beside it under the ".unreadable" name.
    EXPECT_EQ(fileContents(), (QVariantMap{{AccountAccount, QStringLiteral("alice")}}));
    QFile kept(PreferencesManager::preferencesFile() + QStringLiteral(".unreadable"));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), damaged);

    // A readable file is simply replaced.
    kept.close();
    QFile::remove(kept.fileName());
    // Saving over a readable file does not create another ".unreadable" copy.
    manager().setAccount(QStringLiteral("bob"));
    EXPECT_FALSE(QFile::exists(kept.fileName()));
}

TEST_F(PreferencesStore, PythonReadsTheFileWithTheRightTypes)
{
    manager().setAccount(QStringLiteral("alice é"));
    manager().setPortNumber(2222);
    manager().setSaveKeyOnServer(false);
    manager().setRunTask(true);
    manager().setUsedSpace(std::numeric_limits<quint64>::max());
    manager().setQuotaFiles(-1);
    // The 750 ms fraction is stored as the whole second, so Python sees no microseconds.
    manager().setLaunchDate(QDateTime(QDate(2026, 3, 29), QTime(12, 0, 0, 750), Qt::UTC));

    // The script prints each key in sorted order with its Python type name, and dates in ISO form,
    // so one string compare covers both types and values.
    const QString script = QStringLiteral("import plistlib, sys\n"
                                          "with open(sys.argv[1], 'rb') as f:\n"
                                          "    d = plistlib.load(f)\n"
                                          "for k in sorted(d):\n"
                                          "    v = d[k]\n"
                                          "    text = v.isoformat() if hasattr(v, 'isoformat') else v\n"
                                          "    print(k, type(v).__name__, text)\n");
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral("-c"), script, PreferencesManager::preferencesFile()});
    ASSERT_TRUE(python.waitForFinished(30000));
    ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    const QString output = QString::fromUtf8(python.readAllStandardOutput());
    // plistlib must see a str with non-ASCII text intact, real bools, -1 and the full quint64
    // maximum as ints, and a datetime. Exactly the seven keys set above appear, with no defaults
    // added.
    const QString expected = QStringLiteral("AccountAccount str alice é\n"
                                            "AccountQuotaFiles int -1\n"
                                            "AccountSaveKeyOnServer bool False\n"
                                            "AccountUsedSpace int 18446744073709551615\n"
                                            "ApplicationLaunchDate datetime 2026-03-29T12:00:00\n"
                                            "SettingsPortNumber int 2222\n"
                                            "SettingsRunTask bool True\n");
    EXPECT_EQ(output.toStdString(), expected.toStdString());
}
