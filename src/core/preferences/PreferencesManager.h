#pragma once

#include <QDateTime>
#include <QMutex>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <optional>

inline const QString AccountAccount = QStringLiteral("AccountAccount");
inline const QString AccountPassword = QStringLiteral("AccountPassword");
inline const QString AccountServer = QStringLiteral("AccountServer");
inline const QString AccountPinCode = QStringLiteral("AccountPinCode");
inline const QString AccountPhrase = QStringLiteral("AccountPhrase");
inline const QString AccountSaveKeyOnServer = QStringLiteral("AccountSaveKeyOnServer");
inline const QString AccountRenewalDate = QStringLiteral("AccountRenewalDate");
inline const QString AccountSavedFiles = QStringLiteral("AccountSavedFiles");
inline const QString AccountQuotaFiles = QStringLiteral("AccountQuotaFiles");
inline const QString AccountUsedSpace = QStringLiteral("AccountUsedSpace");
inline const QString AccountMaxSpace = QStringLiteral("AccountMaxSpace");
inline const QString SettingsPortNumber = QStringLiteral("SettingsPortNumber");
inline const QString SettingsDisableSleep = QStringLiteral("SettingsDisableSleep");
inline const QString SettingsDisableProgressWindow = QStringLiteral("SettingsDisableProgressWindow");
inline const QString SettingsCheckUpdate = QStringLiteral("SettingsCheckUpdate");
inline const QString SettingsCompressionLevel = QStringLiteral("SettingsCompressionLevel");
inline const QString SettingsSendLogs = QStringLiteral("SettingsSendLogs");
inline const QString SettingsMailAddress = QStringLiteral("SettingsMailAddress");
inline const QString SettingsSenderAddress = QStringLiteral("SettingsSenderAddress");
inline const QString SettingsRunTask = QStringLiteral("SettingsRunTask");
inline const QString ApplicationLaunchDate = QStringLiteral("ApplicationLaunchDate");
inline const QString ApplicationFirstLaunch = QStringLiteral("ApplicationFirstLaunch");
// Only in exported configurations: the raw bytes of the task list file.
inline const QString Tasks = QStringLiteral("Tasks");

inline const QString NorviBackupPreferenceDidChange = QStringLiteral("NorviBackupPreferenceDidChange");
inline const QString NorviBackupPreferencesDidChange = QStringLiteral("NorviBackupPreferencesDidChange");

// The preferences domain shared by the three programs.
inline const QString PreferencesDomain = QStringLiteral("com.norvi.backup");

// The account and the settings of the user, one dictionary per process, kept
// in the preferences file and shared with the other programs through
// distributed notifications. Setters and the notification handlers run on the
// main thread; getters may be called from any thread.
class PreferencesManager : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QVariantMap preferences READ preferences WRITE setPreferences NOTIFY preferencesChanged)
    Q_PROPERTY(QString account READ account WRITE setAccount NOTIFY preferencesChanged)
    Q_PROPERTY(QString password READ password WRITE setPassword NOTIFY preferencesChanged)
    Q_PROPERTY(QString server READ server WRITE setServer NOTIFY preferencesChanged)
    Q_PROPERTY(QString pinCode READ pinCode WRITE setPinCode NOTIFY preferencesChanged)
    Q_PROPERTY(QString phrase READ phrase WRITE setPhrase NOTIFY preferencesChanged)
    Q_PROPERTY(bool saveKeyOnServer READ saveKeyOnServer WRITE setSaveKeyOnServer NOTIFY preferencesChanged)
    Q_PROPERTY(QString renewalDate READ renewalDate WRITE setRenewalDate NOTIFY preferencesChanged)
    Q_PROPERTY(int savedFiles READ savedFiles WRITE setSavedFiles NOTIFY preferencesChanged)
    Q_PROPERTY(int quotaFiles READ quotaFiles WRITE setQuotaFiles NOTIFY preferencesChanged)
    Q_PROPERTY(quint64 usedSpace READ usedSpace WRITE setUsedSpace NOTIFY preferencesChanged)
    Q_PROPERTY(quint64 maxSpace READ maxSpace WRITE setMaxSpace NOTIFY preferencesChanged)
    Q_PROPERTY(int portNumber READ portNumber WRITE setPortNumber NOTIFY preferencesChanged)
    Q_PROPERTY(bool disableSleep READ disableSleep WRITE setDisableSleep NOTIFY preferencesChanged)
    Q_PROPERTY(
        bool disableProgressWindow READ disableProgressWindow WRITE setDisableProgressWindow NOTIFY preferencesChanged)
    Q_PROPERTY(bool checkUpdate READ checkUpdate WRITE setCheckUpdate NOTIFY preferencesChanged)
    Q_PROPERTY(int compressionLevel READ compressionLevel WRITE setCompressionLevel NOTIFY preferencesChanged)
    Q_PROPERTY(bool sendLogs READ sendLogs WRITE setSendLogs NOTIFY preferencesChanged)
    Q_PROPERTY(QString mailAddress READ mailAddress WRITE setMailAddress NOTIFY preferencesChanged)
    Q_PROPERTY(QString senderAddress READ senderAddress WRITE setSenderAddress NOTIFY preferencesChanged)
    Q_PROPERTY(bool runTask READ runTask WRITE setRunTask NOTIFY preferencesChanged)
    Q_PROPERTY(QDateTime launchDate READ launchDate WRITE setLaunchDate NOTIFY preferencesChanged)
    Q_PROPERTY(bool firstLaunch READ firstLaunch WRITE setFirstLaunch NOTIFY preferencesChanged)
    Q_PROPERTY(QString defaultPinCode READ defaultPinCode CONSTANT)
    Q_PROPERTY(QString encryptionKey READ encryptionKey NOTIFY preferencesChanged)
    Q_PROPERTY(QString filesInfo READ filesInfo NOTIFY preferencesChanged)
    Q_PROPERTY(QString spaceInfo READ spaceInfo NOTIFY preferencesChanged)

public:
    static PreferencesManager &sharedManager();
    ~PreferencesManager() override;

    // The in-memory dictionary. Replacing it saves nothing.
    QVariantMap preferences() const;
    void setPreferences(const QVariantMap &preferences);

    // Strings and dates: empty / null means none, and a setter given none
    // removes its key.
    QString account() const;
    void setAccount(const QString &account);
    QString password() const;
    void setPassword(const QString &password);
    QString server() const;
    void setServer(const QString &server);
    QString pinCode() const;
    void setPinCode(const QString &pinCode);
    QString phrase() const;
    void setPhrase(const QString &phrase);
    bool saveKeyOnServer() const;
    void setSaveKeyOnServer(bool saveKeyOnServer);
    QString renewalDate() const;
    void setRenewalDate(const QString &renewalDate);

    // The account figures: 0 when missing, nothing filled in.
    int savedFiles() const;
    void setSavedFiles(int savedFiles);
    // 0 or less means unlimited.
    int quotaFiles() const;
    void setQuotaFiles(int quotaFiles);
    quint64 usedSpace() const;
    void setUsedSpace(quint64 usedSpace);
    // 0 means unlimited.
    quint64 maxSpace() const;
    void setMaxSpace(quint64 maxSpace);

    int portNumber() const;
    void setPortNumber(int portNumber);
    bool disableSleep() const;
    void setDisableSleep(bool disableSleep);
    bool disableProgressWindow() const;
    void setDisableProgressWindow(bool disableProgressWindow);
    bool checkUpdate() const;
    void setCheckUpdate(bool checkUpdate);
    int compressionLevel() const;
    void setCompressionLevel(int compressionLevel);
    bool sendLogs() const;
    void setSendLogs(bool sendLogs);
    QString mailAddress() const;
    void setMailAddress(const QString &mailAddress);
    QString senderAddress() const;
    void setSenderAddress(const QString &senderAddress);
    bool runTask() const;
    void setRunTask(bool runTask);
    // UTC; stored rounded down to the whole second.
    QDateTime launchDate() const;
    void setLaunchDate(const QDateTime &launchDate);
    bool firstLaunch() const;
    void setFirstLaunch(bool firstLaunch);

    QString defaultPinCode() const;
    // The password of every archive: the PIN code, or the default one.
    QString encryptionKey() const;
    QString filesInfo() const;
    QString spaceInfo() const;

    // The persisted dictionary: the embedded configuration of a copied
    // explorer when there is one (never written), else the user's file. A
    // user's file that does not read is kept aside under a numbered name
    // (the user is told on stderr) and reads as no preferences.
    static QVariantMap storedPreferences();
    // Replaces the whole file.
    static void setStoredPreferences(const QVariantMap &preferences);
    // Where each of them lives.
    static QString preferencesFile();
    static QString embeddedConfigurationFile();

    // Writes the key into the file (read again under the shared lock, other
    // keys as another program may just have saved them) and announces it.
    void savePreference(const QString &key);
    void preferenceDidChange(const QString &key);
    void preferencesDidChange();

    // The keys that travel in an exported configuration, in order.
    static QStringList keys();
    // Those keys that have a value (engine/ConfigurationTransfer adds the
    // task list).
    QVariantMap exportPreferences() const;
    // Takes the keys from the configuration (removing those it lacks), saves
    // and announces them.
    void importPreferences(const QVariantMap &configuration);

    // The description of the in-memory dictionary.
    QString description() const;

Q_SIGNALS:
    void preferencesChanged();
    // The preferences file did not read and was moved to keptPath; the user
    // has been told on stderr, a desktop program may tell it its own way.
    void fileKeptAside(const QString &keptPath);

private:
    PreferencesManager();

    // storedPreferences(), announcing a file kept aside.
    QVariantMap readStoredPreferences();
    // Merges these keys of memory into the file under the shared lock.
    bool saveKeys(const QStringList &keys);

    std::optional<QVariant> value(const QString &key) const;
    std::optional<qint64> integerValue(const QString &key, qint64 minimum, qint64 maximum) const;
    std::optional<quint64> unsignedValue(const QString &key) const;
    bool boolWithDefault(const QString &key, bool defaultValue) const;
    int intWithDefault(const QString &key, int defaultValue) const;
    QString stringValue(const QString &key) const;

    void setValue(const QString &key, const QVariant &value);
    void setString(const QString &key, const QString &value);

    void notificationPosted(const QString &name, const QString &object);

    mutable QMutex m_mutex;
    mutable QVariantMap m_preferences;
    // Keys whose value in memory is a default a getter filled in.
    mutable QSet<QString> m_filledDefaults;
};
