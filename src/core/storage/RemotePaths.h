#pragma once

#include <QString>

// Where things lie on the account's storage ("/"-separated, absolute).
// The account's own area; also holds the latest-runs log "lastlog.xml".
inline const QString AccountRemoteDirectory = QStringLiteral("/vurezaradov");
// The backups of this client: one folder per task, named after the task.
inline const QString MacRemoteDirectory = QStringLiteral("/vurezaradov/_mac");
// The account's shared folder, browsed with the explorer.
inline const QString ShareRemoteDirectory = QStringLiteral("/vurezaradov/_share");
// Zipped monthly logs and the escrowed key file.
inline const QString LogsRemoteDirectory = QStringLiteral("/vurezaradov/_log");
// Account usage figures.
inline const QString QuotaRemotePath = QStringLiteral("/quota.xml");
// Subscription renewal date.
inline const QString RenewalDateRemotePath = QStringLiteral("/date.txt");
// Path extension of the escrowed key file.
inline const QString PinCodeRemoteExtension = QStringLiteral("secure.zip");
