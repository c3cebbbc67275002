#pragma once

#include <QList>
#include <QString>

#include <memory>

class Log;

// A handle on one node (an element or a text node) of a Log's document. It
// keeps the Log alive, so a run holding its `execution` element can go on
// writing to it even after the process has moved to a new month's log.
// A null handle (default-constructed, or one taken before nodes were removed
// from its document) does nothing and answers empty values.
class LogElement
{
public:
    LogElement() = default;

    bool isNull() const { return node() == nullptr; }
    bool isTextNode() const;
    // The Log whose document holds the node; save it to keep what was written.
    std::shared_ptr<Log> log() const { return m_log; }

    // The element's name; empty for a text node.
    QString name() const;
    // Empty when the attribute is missing.
    QString attribute(const QString &name) const;
    void setAttribute(const QString &name, const QString &value) const;
    // All text below the node, in document order (entity references are not
    // expanded).
    QString textContent() const;

    // Element and text children, in document order.
    QList<LogElement> children() const;
    int childElementCount() const;
    LogElement lastChildElement(const QString &name) const;
    // The first child element that has the attribute and whose value equals value.
    LogElement firstChildElementWithAttribute(const QString &attributeName, const QString &value) const;

    // Handles are like pointers: a const handle still reaches a mutable node.
    LogElement appendChild(const QString &name) const;
    LogElement appendTextChild(const QString &name, const QString &text) const;
    // Both free the removed nodes; every other handle on this document taken
    // before turns null instead of dangling.
    void removeFromParent();
    void removeAllChildren();

    friend bool operator==(const LogElement &a, const LogElement &b) { return a.node() == b.node(); }

private:
    friend class Log;
    LogElement(std::shared_ptr<Log> log, void *node);

    // The node, or null once the document has freed nodes since this handle
    // was made.
    void *node() const;
    LogElement wrap(void *node) const;

    std::shared_ptr<Log> m_log;
    // An xmlNode of m_log's document, kept opaque so libxml2 stays out of the
    // headers.
    void *m_node = nullptr;
    quint64 m_generation = 0;
};
