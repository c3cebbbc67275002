#pragma once

#include <QHash>
#include <QString>

#include <functional>
#include <memory>

class CKConnection;

// Makes connections by protocol name. "SFTP" is built in; tests may register other makers
// (e.g. a connection that fails on chosen paths) under any name, "SFTP" included.
class CKConnectionRegistry
{
public:
    using Maker =
        std::function<std::unique_ptr<CKConnection>(const QString &host, int port, const QString &knownHostsFile)>;

    static CKConnectionRegistry &sharedConnectionRegistry();

    // A new unconnected connection, or none for an unknown protocol. Host keys are checked
    // against knownHostsFile (trusted on first use and recorded there).
    std::unique_ptr<CKConnection> connectionWithName(const QString &name, const QString &host, int port,
                                                     const QString &knownHostsFile) const;

    // Replaces the maker of that name; an empty maker restores the built-in one.
    void registerConnectionMaker(const QString &name, Maker maker);

private:
    CKConnectionRegistry();

    QHash<QString, Maker> m_makers;
};
