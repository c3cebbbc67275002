#pragma once

#include "XMLNode.h"

#include <QByteArray>
#include <QString>

#include <memory>

// Builds an XMLNode tree from the bytes of an XML document, event by event.
// Only well-formed documents give a tree.
class XMLParser
{
public:
    // Documents nested deeper than this are refused, as by libxml2's default,
    // so that no reply can exhaust the stack of whoever walks the tree.
    static constexpr int MaximumDepth = 256;

    // The root (no name) whose children are the document's top-level
    // elements, or null when the bytes are not well-formed XML.
    static std::unique_ptr<XMLNode> rootNodeFromData(const QByteArray &data);

    XMLParser() = default;
    std::unique_ptr<XMLNode> parseData(const QByteArray &data);

    XMLNode *currentElement() const { return m_currentElement; }
    const QString &currentText() const { return m_currentText; }

private:
    void parserDidStartElement(const QString &elementName, const XMLNode::Attributes &attributes);
    void parserFoundCharacters(QStringView characters);
    void parserDidEndElement();

    XMLNode *m_currentElement = nullptr;
    QString m_currentText;
};
