#include "LocalHTTPServer.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

QByteArray LocalHTTPServer::Request::header(const QByteArray &name) const
{
    for (const auto &[headerName, value] : headers) {
        if (headerName.compare(name, Qt::CaseInsensitive) == 0) {
            return value;
        }
    }
    return QByteArray();
}

LocalHTTPServer::LocalHTTPServer(const QString &certificateFile, const QString &keyFile)
    : m_scheme(certificateFile.isEmpty() ? QStringLiteral("http") : QStringLiteral("https"))
{
    QStringList arguments{QStringLiteral(NORVI_TEST_DIR "/web/http_server.py"), QStringLiteral("--root"),
                          m_folder.path(), QStringLiteral("--log"), m_folder.filePath(QStringLiteral("requests.log"))};
    if (!certificateFile.isEmpty()) {
        arguments << QStringLiteral("--certificate") << certificateFile << QStringLiteral("--key") << keyFile;
    }
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(QStringLiteral("/usr/bin/python3"), arguments);
    if (m_process.waitForStarted() && m_process.waitForReadyRead(10000)) {
        m_port = m_process.readLine().trimmed().toInt();
    }
}

LocalHTTPServer::~LocalHTTPServer()
{
    m_process.kill();
    m_process.waitForFinished();
}

QString LocalHTTPServer::url(const QString &path) const
{
    return QStringLiteral("%1://127.0.0.1:%2%3").arg(m_scheme).arg(m_port).arg(path);
}

void LocalHTTPServer::setReply(const QString &name, const QByteArray &contents)
{
    QFile file(m_folder.filePath(name));
    if (file.open(QIODevice::WriteOnly)) {
        file.write(contents);
    }
}

QList<LocalHTTPServer::Request> LocalHTTPServer::requests() const
{
    QList<Request> requests;
    QFile log(m_folder.filePath(QStringLiteral("requests.log")));
    if (!log.open(QIODevice::ReadOnly)) {
        return requests;
    }
    while (!log.atEnd()) {
        const QJsonObject record = QJsonDocument::fromJson(log.readLine()).object();
        Request request;
        request.method = record.value(QStringLiteral("method")).toString().toLatin1();
        request.path = record.value(QStringLiteral("path")).toString().toLatin1();
        for (const QJsonValue &header : record.value(QStringLiteral("headers")).toArray()) {
            const QJsonArray pair = header.toArray();
            request.headers.append({pair.at(0).toString().toLatin1(), pair.at(1).toString().toLatin1()});
        }
        request.body = QByteArray::fromBase64(record.value(QStringLiteral("body")).toString().toLatin1());
        requests.append(request);
    }
    return requests;
}
