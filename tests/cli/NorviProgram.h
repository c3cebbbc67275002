#pragma once

#include <QByteArray>
#include <QList>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariantMap>

#include <ostream>

struct NorviResult {
    int status = -1;
    QString out;
    QString err;
};

inline std::ostream &operator<<(std::ostream &os, const NorviResult &result)
{
    return os << "status " << result.status << "\n--- stdout\n"
              << result.out.toStdString() << "--- stderr\n"
              << result.err.toStdString();
}

// The program "norvi" as a user runs it, in a throw-away home folder of its
// own (or a given one), with its exit status and both outputs.
class LocalStorage;
class QProcess;

class NorviProgram
{
public:
    NorviProgram();
    // Shares the given home folders (HOME, XDG_*) instead of making new ones.
    NorviProgram(const QString &home, const QString &configHome, const QString &dataHome);

    // Runs "norvi ARGUMENTS" with the input on its standard input (closed after it).
    NorviResult run(const QStringList &arguments, const QByteArray &input = QByteArray()) const;

    // Starts "norvi ARGUMENTS" in the process without waiting for it.
    void start(QProcess &process, const QStringList &arguments) const;

    // A small folder of the home to back up: one file.
    QString sampleFolder() const;
    // "norvi task add NAME --path <sample folder> OPTIONS".
    NorviResult addTask(const QString &name, const QStringList &options = QStringList()) const;

    // Points the program at the storage's web endpoints and certificate.
    void pointAt(const LocalStorage &storage);
    // Points the program at the storage and stores its account (user,
    // password, SFTP port) with "norvi account set", which tests it.
    NorviResult useStorage(const LocalStorage &storage);

    QProcessEnvironment &environment() { return m_environment; }

    QString preferencesFile() const;
    QString tasksFile() const;
    // What the program left on disk, read back as property lists.
    QVariantMap preferences() const;
    QList<QVariantMap> tasks() const;
    // Writes the preferences file as another program would.
    bool writePreferences(const QVariantMap &preferences) const;

private:
    QTemporaryDir m_home;
    QString m_configHome;
    QString m_dataHome;
    QProcessEnvironment m_environment;
};

// The output of a Python snippet run on a file (sys.argv[1]); the way a
// program outside this code base reads our property lists.
QString pythonOutput(const QString &snippet, const QString &file);

// The permission bits of a file (0600), or -1 when it is missing.
int fileMode(const QString &path);
