#pragma once

#include <QString>
#include <QVariantMap>

#include <functional>

class QObject;

// A copy of the explorer program that carries the account's configuration,
// so it browses that account whoever runs it and wherever: the folder
// "norvi Explorer" holding the program and, at
// "Contents/Resources/com.norvi.backup.plist", the exported configuration
// (readable by its owner only: it holds the password and the PIN code).
namespace ExplorerCopy {

inline const QString CopyFolderName = QStringLiteral("norvi Explorer");

// Makes the copy inside the folder. An existing "norvi Explorer" there is an
// error and is left as it was; so is a copy that fails halfway (nothing of it
// stays). Returns the error text, empty on success. Blocks: call it off the
// main thread where people wait.
QString copyExplorer(const QString &program, const QVariantMap &configuration, const QString &folder);

// The same on a worker thread, with the configuration the preferences export
// now; done receives the error text (empty on success) on context's thread,
// unless context is gone by then.
void copyExplorerToPath(const QString &program, const QString &folder, QObject *context,
                        std::function<void(const QString &error)> done);

} // namespace ExplorerCopy
