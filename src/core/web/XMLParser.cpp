/*
 * Turns XML bytes into an XMLNode tree with QXmlStreamReader, keeping a cursor on the element
 * being filled. A start tag appends a child to the cursor and moves down; character data collects
 * in a buffer; an end tag stores the buffered text and moves back up through the parent link. The
 * root is a nameless node, so top-level elements become its children. Any reader error, too deep a
 * nesting included, discards the whole tree.
 */
#include "XMLParser.h"

#include <QXmlStreamReader>

std::unique_ptr<XMLNode> XMLParser::rootNodeFromData(const QByteArray &data)
{
    // A fresh parser for each call, so no cursor or buffer carries over between documents.
    return XMLParser().parseData(data);
}

std::unique_ptr<XMLNode> XMLParser::parseData(const QByteArray &data)
{
    auto root = std::make_unique<XMLNode>();
    m_currentElement = root.get();
    m_currentText.clear();

    QXmlStreamReader reader(data);
    // Element names are taken as written, prefixes included.
    reader.setNamespaceProcessing(false);
    int depth = 0;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement: {
            // raiseError makes the reader end with an error, so the loop stops and null is
            // returned; with MaximumDepth at 256, a 257th nested start tag is refused.
            if (++depth > MaximumDepth) {
                reader.raiseError(QStringLiteral("Elements nested too deeply"));
                break;
            }
            XMLNode::Attributes attributes;
            for (const QXmlStreamAttribute &attribute : reader.attributes()) {
                attributes.insert(attribute.qualifiedName().toString(), attribute.value().toString());
            }
            parserDidStartElement(reader.qualifiedName().toString(), attributes);
            break;
        }
        case QXmlStreamReader::Characters:
            parserFoundCharacters(reader.text());
            break;
        case QXmlStreamReader::EndElement:
            --depth;
            parserDidEndElement();
            break;
        default:
            break;
        }
    }
    m_currentElement = nullptr;
    m_currentText.clear();
    if (reader.hasError()) {
        return nullptr;
    }
    return root;
}

void XMLParser::parserDidStartElement(const QString &elementName, const XMLNode::Attributes &attributes)
{
    m_currentElement = m_currentElement->addChild(std::make_unique<XMLNode>(elementName, attributes));
    m_currentText.clear();
}

void XMLParser::parserFoundCharacters(QStringView characters)
{
    m_currentText += characters;
}

void XMLParser::parserDidEndElement()
{
    // Each start and end clears the buffer, so for <a>x<b>y</b>z</a> element b gets "y" and a gets
    // "z".
    QString text = m_currentText.trimmed();
    // Tabs are removed everywhere in the text, not only at its ends, which trimmed has already
    // stripped.
    text.remove(u'\t');
    // An ended element always has a text, if only an empty one.
    m_currentElement->setText(text.isNull() ? QStringLiteral("") : text);
    // Moves the cursor up; at the end of a top-level element it returns to the root.
    m_currentElement = m_currentElement->parent();
    m_currentText.clear();
}
