/*
 * Reads and writes the service's XDG autostart entry. isLaunchedAtLogin() decides from the entry's
 * Exec program and any Hidden=true line. setIsLaunchedAtLogin() relies on it, so it writes only a
 * missing or unfitting entry and removes only its own.
 */
#include "AutostartEntry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QStringList>

AutostartEntry::AutostartEntry(QString servicePath) : m_servicePath(std::move(servicePath)) {}

QString AutostartEntry::file()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/autostart/norvi-backup-service.desktop");
}

bool AutostartEntry::isLaunchedAtLogin() const
{
    QFile entry(file());
    if (!entry.open(QIODevice::ReadOnly | QIODevice::Text)) {
        return false;
    }
    bool startsService = false;
    bool hidden = false;
    const QStringList lines = QString::fromUtf8(entry.readAll()).split(QLatin1Char('\n'));
    for (const QString &line : lines) {
        if (line.startsWith(QLatin1String("Exec="))) {
            // Example: Exec="/opt/n b/service" --x gives /opt/n b/service from between the quotes,
            // and Exec=/usr/bin/service --x gives /usr/bin/service, the text before the first
            // space.
            const QString command = line.mid(5);
            const QString program = command.startsWith(QLatin1Char('"')) ? command.section(QLatin1Char('"'), 1, 1)
                                                                          : command.section(QLatin1Char(' '), 0, 0);
            // Resolved paths are compared, so a link or another spelling of the same program still
            // counts; a later Exec= line overrides an earlier one.
            startsService = QFileInfo(program).canonicalFilePath() == QFileInfo(m_servicePath).canonicalFilePath() &&
                            !program.isEmpty();
        } else if (line.trimmed() == QLatin1String("Hidden=true")) {
            hidden = true;
        }
    }
    return startsService && !hidden;
}

bool AutostartEntry::setIsLaunchedAtLogin(bool launched) const
{
    if (!launched) {
        // An entry that starts another program is left in place and counts as success.
        return !isLaunchedAtLogin() || QFile::remove(file());
    }
    if (isLaunchedAtLogin()) {
        return true;
    }
    if (!QDir().mkpath(QFileInfo(file()).absolutePath())) {
        return false;
    }
    // The entry is written aside and replaces the file only on commit, so a failed write leaves
    // the earlier one.
    QSaveFile entry(file());
    if (!entry.open(QIODevice::WriteOnly | QIODevice::Text)) {
        return false;
    }
    // The service has no window: nothing to hide at login.
    entry.write(QStringLiteral("[Desktop Entry]\n"
                               "Type=Application\n"
                               "Name=norvi Backup Service\n"
                               "Comment=Runs the scheduled norvi backups\n"
                               "Exec=\"%1\"\n"
                               "Terminal=false\n"
                               "NoDisplay=true\n"
                               "X-GNOME-Autostart-enabled=true\n")
                    .arg(m_servicePath)
                    .toUtf8());
    return entry.commit();
}
