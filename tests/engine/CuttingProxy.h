#pragma once

#include <QList>
#include <QObject>
#include <QTcpServer>

class QTcpSocket;

// A fake of a network that keeps failing: a TCP proxy on 127.0.0.1 in front
// of a real server, forwarding both ways, that cuts a connection (both ends
// reset) once its client has sent a given number of bytes through it. No
// real server drops connections on demand; everything past the proxy is real.
// Runs in the thread of its creation, which must keep its event loop turning.
class CuttingProxy : public QObject
{
public:
    explicit CuttingProxy(quint16 targetPort);
    ~CuttingProxy() override;

    bool isListening() const { return m_server.isListening(); }
    quint16 port() const { return m_server.serverPort(); }
    // 0 (the start): never.
    void setCutAfter(qint64 bytes) { m_cutAfter = bytes; }
    // Cuts every connection now.
    void cutAll();
    int connections() const { return m_connections; }
    int cuts() const { return m_cuts; }

private:
    struct Link {
        QTcpSocket *client;
        QTcpSocket *server;
        qint64 sent = 0;
    };

    void accept();
    void forwardFromClient(Link *link);
    void close(Link *link, bool cut);

    quint16 m_targetPort;
    QTcpServer m_server;
    QList<Link *> m_links;
    qint64 m_cutAfter = 0;
    int m_connections = 0;
    int m_cuts = 0;
};
