/*
 * Replaces URLConnection's success step: the received bytes are parsed on a separate thread, and
 * only when it finishes is the delegate told, with error set when no tree came back.
 */
#include "XMLConnection.h"

#include "XMLParser.h"

#include <QDebug>
#include <QThread>

XMLConnection::~XMLConnection()
{
    if (m_parsing) {
        // Blocks until a parse still running has ended, before this object's members go away.
        m_parsing->wait();
    }
}

void XMLConnection::connectionDidFinishLoading()
{
    // The worker sees nothing but its own copy of the bytes and the new tree.
    auto result = std::make_shared<std::unique_ptr<XMLNode>>();
    m_parsing.reset(QThread::create([data = receivedData(), result] { *result = XMLParser::rootNodeFromData(data); }));
    connect(m_parsing.get(), &QThread::finished, this, [this, result] { parserDidFinish(std::move(*result)); });
    m_parsing->start();
}

void XMLConnection::parserDidFinish(std::unique_ptr<XMLNode> root)
{
    m_document = std::move(root);
    if (!m_document) {
        qInfo().noquote() << QStringLiteral("XML error in %1").arg(request().url().toString());
        qInfo().noquote() << QString::fromLatin1(receivedData());
    }
    finishWithError(!m_document);
}
