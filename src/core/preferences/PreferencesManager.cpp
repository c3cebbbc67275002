/*
 * Keeps one process-wide dictionary of preferences in memory, guarded by m_mutex and loaded from
 * the property-list store. Typed getters read it tolerantly, and some of them fill in defaults in
 * memory. Each setter changes memory, emits preferencesChanged, merges just its key into the file
 * under the shared file lock, and then posts a distributed notification. Other processes answer
 * that notification by re-reading the named key from the store. When an embedded configuration
 * exists beside the executable, it replaces the user's file and nothing is ever written.
 */
#include "PreferencesManager.h"

#include "platform/DistributedNotificationCenter.h"
#include "platform/FileLock.h"
#include "platform/Localization.h"
#include "platform/PropertyList.h"
#include "platform/SharedFile.h"
#include "platform/StringAdditionsSizes.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>

#include <cmath>
#include <cstdio>
#include <limits>
#include <mutex>

namespace {

// Bool and Double are not listed here; callers test for them separately.
bool isInteger(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
        return true;
    default:
        return false;
    }
}

// Callers test this before isInteger, so large unsigned values never go through toLongLong.
bool isUnsignedInteger(const QVariant &value)
{
    return value.typeId() == QMetaType::UInt || value.typeId() == QMetaType::ULong ||
           value.typeId() == QMetaType::ULongLong || value.typeId() == QMetaType::UShort;
}

// The same number type that reading it back from the file gives.
QVariant numberVariant(quint64 number)
{
    // For example, 5368709120 fits and is stored as qint64; only numbers above 9223372036854775807
    // stay quint64.
    if (number <= quint64(std::numeric_limits<qint64>::max())) {
        return QVariant::fromValue(qint64(number));
    }
    return QVariant::fromValue(number);
}

QString configHome()
{
    const QString fromEnvironment = qEnvironmentVariable("XDG_CONFIG_HOME");
    // A relative XDG_CONFIG_HOME is ignored and ~/.config is used instead.
    if (!fromEnvironment.isEmpty() && QDir::isAbsolutePath(fromEnvironment)) {
        return fromEnvironment;
    }
    return QDir::homePath() + QStringLiteral("/.config");
}

bool isPreferences(const QByteArray &bytes)
{
    // An empty or whitespace-only file is accepted as having no preferences yet; any other content
    // must parse as a dictionary.
    return bytes.trimmed().isEmpty() || PropertyList::read(bytes).typeId() == QMetaType::QVariantMap;
}

// The user's file, read under the shared lock. One that does not read is
// kept aside under a numbered name (and the user told) before anything can
// replace it; keptAside then says where it went.
QVariantMap readUserFile(QString *keptAside)
{
    const std::lock_guard lock(FileLock::stores());
    SharedFile file(PreferencesManager::preferencesFile(), isPreferences, QStringLiteral("unreadable"));
    // toMap of anything that is not a dictionary gives an empty map.
    const QVariantMap stored = PropertyList::read(file.read()).toMap();
    if (keptAside) {
        *keptAside = file.keptAside();
    }
    return stored;
}

bool writeUserFile(const QVariantMap &preferences)
{
    const QString path = PreferencesManager::preferencesFile();
    // Creates the configuration directory, so the first save also works in a fresh home.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QString error;
    // The file holds the account password: readable by its owner only.
    if (!PropertyList::writeFile(path, preferences, 0600, &error)) {
        // On failure, the in-memory value stays changed even though the file is not.
        std::fprintf(stderr, "%s\n", qUtf8Printable(localized("The preferences could not be saved: %1.").arg(error)));
        return false;
    }
    return true;
}

} // namespace

PreferencesManager &PreferencesManager::sharedManager()
{
    // A function-local static, created on the first call from any thread.
    static PreferencesManager instance;
    return instance;
}

PreferencesManager::PreferencesManager()
{
    m_preferences = readStoredPreferences();
    // Notifications are handled on the main thread, whoever asks first.
    if (QCoreApplication *application = QCoreApplication::instance()) {
        if (thread() != application->thread()) {
            moveToThread(application->thread());
        }
    }
    // Changes that other programs post arrive through notificationPosted.
    connect(&DistributedNotificationCenter::defaultCenter(), &DistributedNotificationCenter::notificationPosted, this,
            &PreferencesManager::notificationPosted);
}

PreferencesManager::~PreferencesManager() = default;

QVariantMap PreferencesManager::preferences() const
{
    QMutexLocker locker(&m_mutex);
    return m_preferences;
}

void PreferencesManager::setPreferences(const QVariantMap &preferences)
{
    {
        QMutexLocker locker(&m_mutex);
        // Replaces memory only; nothing is written to the file.
        m_preferences = preferences;
    }
    // Emitted after the lock is released, so slots that read preferences can take it.
    Q_EMIT preferencesChanged();
}

// ---- reading ----

std::optional<QVariant> PreferencesManager::value(const QString &key) const
{
    QMutexLocker locker(&m_mutex);
    const auto found = m_preferences.constFind(key);
    if (found == m_preferences.cend()) {
        return std::nullopt;
    }
    return found.value();
}

// A value of the wrong type, or one that does not fit, reads as missing.
std::optional<qint64> PreferencesManager::integerValue(const QString &key, qint64 minimum, qint64 maximum) const
{
    const std::optional<QVariant> stored = value(key);
    if (!stored) {
        return std::nullopt;
    }
    qint64 number = 0;
    // Unsigned values are tested first: for 2^63, toLongLong would wrap to a negative number, so
    // here it reads as missing instead.
    if (isUnsignedInteger(*stored)) {
        const quint64 unsignedNumber = stored->toULongLong();
        if (unsignedNumber > quint64(std::numeric_limits<qint64>::max())) {
            return std::nullopt;
        }
        number = qint64(unsignedNumber);
    } else if (isInteger(*stored)) {
        number = stored->toLongLong();
    } else if (stored->typeId() == QMetaType::Double) {
        // Truncation goes toward zero, so 22.9 gives 22. The negated range test also rejects NaN,
        // and it runs before the cast because converting an out-of-range double is undefined.
        const double real = std::trunc(stored->toDouble());
        if (!(real >= double(minimum) && real <= double(maximum))) {
            return std::nullopt;
        }
        number = qint64(real);
    } else {
        return std::nullopt;
    }
    // The final bounds check applies to the integer types.
    if (number < minimum || number > maximum) {
        return std::nullopt;
    }
    return number;
}

std::optional<quint64> PreferencesManager::unsignedValue(const QString &key) const
{
    const std::optional<QVariant> stored = value(key);
    if (!stored) {
        return std::nullopt;
    }
    if (isUnsignedInteger(*stored)) {
        return stored->toULongLong();
    }
    if (isInteger(*stored)) {
        const qint64 number = stored->toLongLong();
        // A negative value such as -1 reads as missing.
        return number < 0 ? std::nullopt : std::optional<quint64>(quint64(number));
    }
    if (stored->typeId() == QMetaType::Double) {
        const double real = std::trunc(stored->toDouble());
        // 2^64 itself is the first double out of range.
        if (!(real >= 0 && real < 18446744073709551616.0)) {
            return std::nullopt;
        }
        return quint64(real);
    }
    return std::nullopt;
}

// Fills in the default, in memory only, when the key is missing or unusable.
bool PreferencesManager::boolWithDefault(const QString &key, bool defaultValue) const
{
    QMutexLocker locker(&m_mutex);
    const QVariant stored = m_preferences.value(key);
    // An integer counts as true when it is not zero, so 2 gives true; strings and doubles get the
    // default.
    if (stored.typeId() == QMetaType::Bool) {
        return stored.toBool();
    }
    if (isInteger(stored)) {
        return stored.toULongLong() != 0;
    }
    // m_filledDefaults remembers the key, so saveKeys can later write the default if the file
    // still lacks it.
    m_preferences.insert(key, defaultValue);
    m_filledDefaults.insert(key);
    return defaultValue;
}

int PreferencesManager::intWithDefault(const QString &key, int defaultValue) const
{
    const std::optional<qint64> stored =
        integerValue(key, std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
    if (stored) {
        return int(*stored);
    }
    QMutexLocker locker(&m_mutex);
    // Stored as qint64, the same type the setters use.
    m_preferences.insert(key, QVariant::fromValue(qint64(defaultValue)));
    m_filledDefaults.insert(key);
    return defaultValue;
}

QString PreferencesManager::stringValue(const QString &key) const
{
    const std::optional<QVariant> stored = value(key);
    // A value that is not a string reads as empty, the same as a missing one.
    if (!stored || stored->typeId() != QMetaType::QString) {
        return {};
    }
    return stored->toString();
}

// ---- writing ----

void PreferencesManager::setValue(const QString &key, const QVariant &value)
{
    {
        QMutexLocker locker(&m_mutex);
        // An invalid QVariant removes the key; setString relies on this to delete empty strings.
        if (value.isValid()) {
            m_preferences.insert(key, value);
        } else {
            m_preferences.remove(key);
        }
    }
    Q_EMIT preferencesChanged();
    // Only this one key goes to the file, merged with what other programs stored.
    savePreference(key);
}

void PreferencesManager::setString(const QString &key, const QString &value)
{
    setValue(key, value.isEmpty() ? QVariant() : QVariant(value));
}

// ---- properties ----

QString PreferencesManager::account() const
{
    return stringValue(AccountAccount);
}

void PreferencesManager::setAccount(const QString &account)
{
    setString(AccountAccount, account);
}

QString PreferencesManager::password() const
{
    return stringValue(AccountPassword);
}

void PreferencesManager::setPassword(const QString &password)
{
    setString(AccountPassword, password);
}

QString PreferencesManager::server() const
{
    return stringValue(AccountServer);
}

void PreferencesManager::setServer(const QString &server)
{
    setString(AccountServer, server);
}

QString PreferencesManager::pinCode() const
{
    return stringValue(AccountPinCode);
}

void PreferencesManager::setPinCode(const QString &pinCode)
{
    setString(AccountPinCode, pinCode);
}

QString PreferencesManager::phrase() const
{
    return stringValue(AccountPhrase);
}

void PreferencesManager::setPhrase(const QString &phrase)
{
    setString(AccountPhrase, phrase);
}

bool PreferencesManager::saveKeyOnServer() const
{
    return boolWithDefault(AccountSaveKeyOnServer, true);
}

void PreferencesManager::setSaveKeyOnServer(bool saveKeyOnServer)
{
    setValue(AccountSaveKeyOnServer, saveKeyOnServer);
}

QString PreferencesManager::renewalDate() const
{
    return stringValue(AccountRenewalDate);
}

void PreferencesManager::setRenewalDate(const QString &renewalDate)
{
    setString(AccountRenewalDate, renewalDate);
}

int PreferencesManager::savedFiles() const
{
    // A missing or out-of-range count reads as 0, and unlike intWithDefault nothing is filled in.
    return int(
        integerValue(AccountSavedFiles, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()).value_or(0));
}

void PreferencesManager::setSavedFiles(int savedFiles)
{
    setValue(AccountSavedFiles, QVariant::fromValue(qint64(savedFiles)));
}

int PreferencesManager::quotaFiles() const
{
    return int(
        integerValue(AccountQuotaFiles, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()).value_or(0));
}

void PreferencesManager::setQuotaFiles(int quotaFiles)
{
    setValue(AccountQuotaFiles, QVariant::fromValue(qint64(quotaFiles)));
}

quint64 PreferencesManager::usedSpace() const
{
    return unsignedValue(AccountUsedSpace).value_or(0);
}

void PreferencesManager::setUsedSpace(quint64 usedSpace)
{
    // numberVariant stores the type that reading the file back gives, so memory and file agree.
    setValue(AccountUsedSpace, numberVariant(usedSpace));
}

quint64 PreferencesManager::maxSpace() const
{
    return unsignedValue(AccountMaxSpace).value_or(0);
}

void PreferencesManager::setMaxSpace(quint64 maxSpace)
{
    setValue(AccountMaxSpace, numberVariant(maxSpace));
}

int PreferencesManager::portNumber() const
{
    return intWithDefault(SettingsPortNumber, 22);
}

void PreferencesManager::setPortNumber(int portNumber)
{
    setValue(SettingsPortNumber, QVariant::fromValue(qint64(portNumber)));
}

bool PreferencesManager::disableSleep() const
{
    return boolWithDefault(SettingsDisableSleep, true);
}

void PreferencesManager::setDisableSleep(bool disableSleep)
{
    setValue(SettingsDisableSleep, disableSleep);
}

bool PreferencesManager::disableProgressWindow() const
{
    return boolWithDefault(SettingsDisableProgressWindow, false);
}

void PreferencesManager::setDisableProgressWindow(bool disableProgressWindow)
{
    setValue(SettingsDisableProgressWindow, disableProgressWindow);
}

bool PreferencesManager::checkUpdate() const
{
    return boolWithDefault(SettingsCheckUpdate, false);
}

void PreferencesManager::setCheckUpdate(bool checkUpdate)
{
    setValue(SettingsCheckUpdate, checkUpdate);
}

int PreferencesManager::compressionLevel() const
{
    return intWithDefault(SettingsCompressionLevel, 9);
}

void PreferencesManager::setCompressionLevel(int compressionLevel)
{
    setValue(SettingsCompressionLevel, QVariant::fromValue(qint64(compressionLevel)));
}

bool PreferencesManager::sendLogs() const
{
    return boolWithDefault(SettingsSendLogs, false);
}

void PreferencesManager::setSendLogs(bool sendLogs)
{
    setValue(SettingsSendLogs, sendLogs);
}

QString PreferencesManager::mailAddress() const
{
    return stringValue(SettingsMailAddress);
}

void PreferencesManager::setMailAddress(const QString &mailAddress)
{
    setString(SettingsMailAddress, mailAddress);
}

QString PreferencesManager::senderAddress() const
{
    return stringValue(SettingsSenderAddress);
}

void PreferencesManager::setSenderAddress(const QString &senderAddress)
{
    setString(SettingsSenderAddress, senderAddress);
}

bool PreferencesManager::runTask() const
{
    return boolWithDefault(SettingsRunTask, true);
}

void PreferencesManager::setRunTask(bool runTask)
{
    setValue(SettingsRunTask, runTask);
}

QDateTime PreferencesManager::launchDate() const
{
    const std::optional<QVariant> stored = value(ApplicationLaunchDate);
    // A missing, non-date or invalid value reads as a null QDateTime.
    if (!stored || stored->typeId() != QMetaType::QDateTime || !stored->toDateTime().isValid()) {
        return {};
    }
    return stored->toDateTime().toUTC();
}

void PreferencesManager::setLaunchDate(const QDateTime &launchDate)
{
    if (!launchDate.isValid()) {
        setValue(ApplicationLaunchDate, QVariant());
        return;
    }
    // Down to the whole second, also before 1970 (floor, not truncation).
    const qint64 milliseconds = launchDate.toMSecsSinceEpoch();
    // This floors to the second: -1500 ms gives ((-500)+1000)%1000 = 500, so the result is -2000
    // ms; 2500 ms gives 2000 ms.
    const qint64 fraction = ((milliseconds % 1000) + 1000) % 1000;
    setValue(ApplicationLaunchDate, QDateTime::fromMSecsSinceEpoch(milliseconds - fraction, Qt::UTC));
}

bool PreferencesManager::firstLaunch() const
{
    return boolWithDefault(ApplicationFirstLaunch, true);
}

void PreferencesManager::setFirstLaunch(bool firstLaunch)
{
    setValue(ApplicationFirstLaunch, firstLaunch);
}

// ---- derived texts ----

QString PreferencesManager::defaultPinCode() const
{
    return QStringLiteral("47130");
}

QString PreferencesManager::encryptionKey() const
{
    const QString pin = pinCode();
    // An empty PIN code falls back to defaultPinCode.
    return pin.isEmpty() ? defaultPinCode() : pin;
}

QString PreferencesManager::filesInfo() const
{
    const auto intRange = [this](const QString &key) {
        // The counts are limited to the int range; a value outside it shows as "-".
        return integerValue(key, std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
    };
    const std::optional<qint64> saved = intRange(AccountSavedFiles);
    const std::optional<qint64> quota = intRange(AccountQuotaFiles);
    const QString savedText = saved ? QString::number(*saved) : QStringLiteral("-");
    QString quotaText = QStringLiteral("-");
    if (quota) {
        // A quota of zero or below shows as "Unlimited", and a missing one as "-".
        quotaText = *quota <= 0 ? localized("Unlimited") : QString::number(*quota);
    }
    return QStringLiteral("%1 / %2").arg(savedText, quotaText);
}

QString PreferencesManager::spaceInfo() const
{
    const std::optional<quint64> used = unsignedValue(AccountUsedSpace);
    const std::optional<quint64> maximum = unsignedValue(AccountMaxSpace);
    const QString usedText = used ? StringAdditions::byteSizeWithULongLong(*used) : QStringLiteral("-");
    QString maximumText = QStringLiteral("-");
    if (maximum) {
        // A maximum of 0 shows as "Unlimited"; the sizes use byteSizeWithULongLong, so 1536 bytes
        // show as 1 K followed by the unit.
        maximumText = *maximum == 0 ? localized("Unlimited") : StringAdditions::byteSizeWithULongLong(*maximum);
    }
    return QStringLiteral("%1 / %2").arg(usedText, maximumText);
}

// ---- the store ----

QString PreferencesManager::preferencesFile()
{
    // The file is named after PreferencesDomain, with ".plist", directly in the configuration
    // home.
    return configHome() + QLatin1Char('/') + PreferencesDomain + QStringLiteral(".plist");
}

QString PreferencesManager::embeddedConfigurationFile()
{
    // The embedded file is found relative to the executable's directory, not to the user's home.
    return QCoreApplication::applicationDirPath() + QStringLiteral("/Contents/Resources/") + PreferencesDomain +
           QStringLiteral(".plist");
}

QVariantMap PreferencesManager::storedPreferences()
{
    const QString embedded = embeddedConfigurationFile();
    // Missing and empty files read as no preferences.
    return QFileInfo::exists(embedded) ? PropertyList::readFile(embedded).toMap() : readUserFile(nullptr);
}

QVariantMap PreferencesManager::readStoredPreferences()
{
    // Unlike storedPreferences, this reports a file that was kept aside through fileKeptAside.
    if (QFileInfo::exists(embeddedConfigurationFile())) {
        return storedPreferences();
    }
    QString keptAside;
    const QVariantMap stored = readUserFile(&keptAside);
    if (!keptAside.isEmpty()) {
        Q_EMIT fileKeptAside(keptAside);
    }
    return stored;
}

void PreferencesManager::setStoredPreferences(const QVariantMap &preferences)
{
    // A copied explorer works on its embedded configuration and never
    // touches the preferences of the user who runs it.
    if (QFileInfo::exists(embeddedConfigurationFile())) {
        return;
    }
    const std::lock_guard lock(FileLock::stores());
    // The file is read first so that an unreadable one is kept aside before writeUserFile replaces
    // it.
    readUserFile(nullptr);
    writeUserFile(preferences);
}

bool PreferencesManager::saveKeys(const QStringList &keys)
{
    // The embedded configuration is never written; changes stay in memory.
    if (QFileInfo::exists(embeddedConfigurationFile())) {
        return true;
    }
    // Only these keys (and defaults filled in here that the file still lacks)
    // go from memory to the file, read again under the lock: other programs
    // save other keys at the same time, and writing our whole dictionary
    // would undo their changes.
    const std::lock_guard lock(FileLock::stores());
    // The file is read again under the lock, so values saved meanwhile by other programs are kept.
    QVariantMap stored = readStoredPreferences();
    {
        QMutexLocker locker(&m_mutex);
        for (const QString &filled : std::as_const(m_filledDefaults)) {
            // A filled-in default goes to the file only when the file lacks that key, so it never
            // replaces a value another program wrote.
            if (!stored.contains(filled) && m_preferences.contains(filled)) {
                stored.insert(filled, m_preferences.value(filled));
            }
        }
        for (const QString &key : keys) {
            const auto found = m_preferences.constFind(key);
            if (found != m_preferences.cend()) {
                stored.insert(key, found.value());
            } else {
                // A key that is missing from memory is removed from the file as well.
                stored.remove(key);
            }
        }
    }
    return writeUserFile(stored);
}

void PreferencesManager::savePreference(const QString &key)
{
    if (saveKeys({key})) {
        // The notification is posted only after a successful write, and it carries the key so
        // receivers re-read that key alone.
        DistributedNotificationCenter::defaultCenter().postNotification(NorviBackupPreferenceDidChange, key);
    }
}

void PreferencesManager::preferenceDidChange(const QString &key)
{
    // A notification without a key changes nothing.
    if (key.isEmpty()) {
        return;
    }
    // The value comes from the store, not from the notification.
    const QVariantMap stored = readStoredPreferences();
    {
        QMutexLocker locker(&m_mutex);
        const auto found = stored.constFind(key);
        if (found != stored.cend()) {
            m_preferences.insert(key, found.value());
        } else {
            m_preferences.remove(key);
        }
    }
    Q_EMIT preferencesChanged();
}

void PreferencesManager::preferencesDidChange()
{
    // Replaces the whole map, which also drops defaults filled in memory; saveKeys then no longer
    // finds them to write.
    setPreferences(readStoredPreferences());
}

void PreferencesManager::notificationPosted(const QString &name, const QString &object)
{
    if (name == NorviBackupPreferenceDidChange) {
        preferenceDidChange(object);
    } else if (name == NorviBackupPreferencesDidChange) {
        preferencesDidChange();
    }
}

QStringList PreferencesManager::keys()
{
    // These eleven keys are the ones export and import move; keys such as the used space or the
    // launch date stay out.
    return {AccountAccount,         AccountPassword,    AccountServer,       AccountPinCode,           AccountPhrase,
            AccountSaveKeyOnServer, SettingsPortNumber, SettingsCheckUpdate, SettingsCompressionLevel, SettingsSendLogs,
            SettingsRunTask};
}

QVariantMap PreferencesManager::exportPreferences() const
{
    QVariantMap configuration;
    {
        QMutexLocker locker(&m_mutex);
        // Keys missing from memory are left out of the export, so importing that file later
        // removes them.
        for (const QString &key : keys()) {
            const auto found = m_preferences.constFind(key);
            if (found != m_preferences.cend()) {
                configuration.insert(key, found.value());
            }
        }
    }
    return configuration;
}

void PreferencesManager::importPreferences(const QVariantMap &configuration)
{
    {
        QMutexLocker locker(&m_mutex);
        for (const QString &key : keys()) {
            const auto found = configuration.constFind(key);
            if (found != configuration.cend()) {
                m_preferences.insert(key, found.value());
            } else {
                // A key the configuration lacks is removed, so its getter goes back to its
                // default.
                m_preferences.remove(key);
            }
        }
    }
    Q_EMIT preferencesChanged();
    // Every transferable key is written, and the plural notification makes receivers reload the
    // whole store.
    if (saveKeys(keys())) {
        DistributedNotificationCenter::defaultCenter().postNotification(NorviBackupPreferencesDidChange);
    }
}

QString PreferencesManager::description() const
{
    QString text;
    // QDebug writes the dictionary into text through the string overload.
    QDebug(&text).nospace() << preferences();
    return text;
}
