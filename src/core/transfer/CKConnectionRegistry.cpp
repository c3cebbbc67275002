/*
 * Builds unconnected connections by protocol name through the single shared registry, which starts
 * with the SFTP maker. Callers may replace any maker, and may remove any but SFTP.
 */
#include "CKConnectionRegistry.h"

#include "SFTPConnection.h"

namespace {

const QString SFTPName = QStringLiteral("SFTP");

std::unique_ptr<CKConnection> makeSFTPConnection(const QString &host, int port, const QString &knownHostsFile)
{
    return std::make_unique<SFTPConnection>(host, port, knownHostsFile);
}

} // namespace

CKConnectionRegistry::CKConnectionRegistry()
{
    m_makers.insert(SFTPName, makeSFTPConnection);
}

CKConnectionRegistry &CKConnectionRegistry::sharedConnectionRegistry()
{
    static CKConnectionRegistry registry;
    return registry;
}

std::unique_ptr<CKConnection> CKConnectionRegistry::connectionWithName(const QString &name, const QString &host,
                                                                       int port, const QString &knownHostsFile) const
{
    // QHash::value() gives an empty std::function for an unknown name, which then yields a null
    // connection rather than a call.
    const Maker maker = m_makers.value(name);
    return maker ? maker(host, port, knownHostsFile) : nullptr;
}

void CKConnectionRegistry::registerConnectionMaker(const QString &name, Maker maker)
{
    if (maker) {
        m_makers.insert(name, std::move(maker));
    } else if (name == SFTPName) {
        m_makers.insert(name, makeSFTPConnection);
    } else {
        m_makers.remove(name);
    }
}
