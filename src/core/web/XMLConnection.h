#pragma once

#include "URLConnection.h"
#include "XMLNode.h"

#include <QThread>

#include <memory>

// A URLConnection whose reply is parsed into an XMLNode tree on a worker
// thread before the delegate hears of it, on the main thread; the delegate's
// error flag is then true when the reply gave no document.
class XMLConnection : public URLConnection
{
    Q_OBJECT

public:
    using URLConnection::URLConnection;
    // Waits for a parse still running.
    ~XMLConnection() override;

    // The root of the parsed reply (no name; the top-level elements are its
    // children), or null until parsing succeeded.
    XMLNode *document() const { return m_document.get(); }

protected:
    void connectionDidFinishLoading() override;

private:
    void parserDidFinish(std::unique_ptr<XMLNode> root);

    std::unique_ptr<XMLNode> m_document;
    std::unique_ptr<QThread> m_parsing;
};
