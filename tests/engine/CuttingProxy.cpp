/*
 * Joins each local connection to a new connection on the target port and copies bytes both ways,
 * so a test can cut links on demand. Each pair is a heap Link that lives in m_links until close
 * removes and frees it. Bytes from the client pass through forwardFromClient, which counts them
 * and cuts the pair once the count passes the limit. Removing the link from the list first lets
 * every socket signal call close safely more than once.
 */
#include "CuttingProxy.h"

#include <QHostAddress>
#include <QTcpSocket>

CuttingProxy::CuttingProxy(quint16 targetPort) : m_targetPort(targetPort)
{
    connect(&m_server, &QTcpServer::newConnection, this, &CuttingProxy::accept);
    // No port is given, so the system picks a free one; port() reports it.
    m_server.listen(QHostAddress::LocalHost);
}

CuttingProxy::~CuttingProxy()
{
    while (!m_links.isEmpty()) {
        // Each call removes the first link, so the loop ends.
        close(m_links.constFirst(), false);
    }
}

void CuttingProxy::accept()
{
    while (QTcpSocket *client = m_server.nextPendingConnection()) {
        ++m_connections;
        auto *link = new Link{client, new QTcpSocket(this)};
        m_links.append(link);
        // What the client sends before the server is reached waits in the socket's buffer.
        link->server->connectToHost(QHostAddress::LocalHost, m_targetPort);
        connect(client, &QTcpSocket::readyRead, this, [this, link] { forwardFromClient(link); });
        connect(link->server, &QTcpSocket::readyRead, this,
                [link] { link->client->write(link->server->readAll()); });
        for (QTcpSocket *end : {client, link->server}) {
            connect(end, &QTcpSocket::disconnected, this, [this, link] { close(link, false); });
            connect(end, &QTcpSocket::errorOccurred, this, [this, link] { close(link, false); });
        }
    }
}

void CuttingProxy::forwardFromClient(Link *link)
{
    const QByteArray data = link->client->readAll();
    link->sent += data.size();
    // With a limit of 100, sends of 60 then 50 bring the count to 110, and the pair is cut without
    // forwarding those 50 bytes; exactly 100 still passes.
    if (m_cutAfter > 0 && link->sent > m_cutAfter) {
        close(link, true);
        return;
    }
    link->server->write(data);
}

void CuttingProxy::cutAll()
{
    // Iterates over a copy, since close removes from m_links.
    for (Link *link : QList<Link *>(m_links)) {
        close(link, true);
    }
}

void CuttingProxy::close(Link *link, bool cut)
{
    if (!m_links.removeOne(link)) {
        return;
    }
    m_cuts += cut ? 1 : 0;
    for (QTcpSocket *end : {link->client, link->server}) {
        // Dropping the connections first stops any lambda that holds this link from running after
        // it is deleted.
        end->disconnect(this);
        if (cut) {
            end->abort();
        } else {
            // What one end sent before it went still reaches the other.
            end->disconnectFromHost();
        }
        // Deferred, since this may run inside one of the socket's own signals.
        end->deleteLater();
    }
    delete link;
}
