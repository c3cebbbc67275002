#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

// The test server of http_server.py on 127.0.0.1, with its own folder of
// reply files and its log of the requests it received.
class LocalHTTPServer
{
public:
    struct Request {
        QByteArray method;
        QByteArray path;
        QList<QPair<QByteArray, QByteArray>> headers;
        QByteArray body;

        // The header's value, or a null array when it was not sent.
        QByteArray header(const QByteArray &name) const;
    };

    // With a certificate and key (PEM files) the server speaks HTTPS.
    explicit LocalHTTPServer(const QString &certificateFile = QString(), const QString &keyFile = QString());
    ~LocalHTTPServer();

    bool isRunning() const { return m_port > 0; }
    // "http://127.0.0.1:PORT" + path (or https).
    QString url(const QString &path) const;
    // A file the server answers with under /files/NAME and the other paths.
    void setReply(const QString &name, const QByteArray &contents);
    QList<Request> requests() const;

private:
    QTemporaryDir m_folder;
    QProcess m_process;
    QString m_scheme;
    int m_port = 0;
};
