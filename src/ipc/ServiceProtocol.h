#pragma once

#include <QString>

// Where the service's remote object (com.norvi.ServiceProtocol) lives on the
// session bus.
inline const QString ServiceBusName = QStringLiteral("com.norvi.BackupService");
inline const QString ServiceObjectPath = QStringLiteral("/");
