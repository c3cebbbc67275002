#pragma once

#include <QString>

// The service's entry in the XDG autostart folder, which desktop sessions
// start at login: $XDG_CONFIG_HOME/autostart/norvi-backup-service.desktop.
class AutostartEntry
{
public:
    explicit AutostartEntry(QString servicePath);

    static QString file();

    // True when the entry exists, is not hidden and starts the service program.
    bool isLaunchedAtLogin() const;
    // Writing true leaves a fitting entry alone and writes one otherwise;
    // writing false removes the entry only when it is the service's.
    // False when the folder or the file could not be written.
    bool setIsLaunchedAtLogin(bool launched) const;

private:
    QString m_servicePath;
};
