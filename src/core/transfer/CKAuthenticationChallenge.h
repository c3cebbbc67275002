#pragma once

#include <QString>

class CKAuthenticationChallengeSender;

// A connection's request for the user name and password, answered through sender().
class CKAuthenticationChallenge
{
public:
    CKAuthenticationChallenge(CKAuthenticationChallengeSender *sender, quint64 identifier, const QString &host,
                              int port)
        : m_sender(sender), m_identifier(identifier), m_host(host), m_port(port)
    {
    }

    CKAuthenticationChallengeSender *sender() const { return m_sender; }
    // Tells apart the challenges of one connection, so a late answer to an old one is ignored.
    quint64 identifier() const { return m_identifier; }
    QString host() const { return m_host; }
    int port() const { return m_port; }

private:
    CKAuthenticationChallengeSender *m_sender;
    quint64 m_identifier;
    QString m_host;
    int m_port;
};
