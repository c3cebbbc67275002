/*
 * Wraps libxml2 nodes of a Log's document in LogElement handles that carry the owning Log and that
 * Log's generation at the time the handle was made. Every accessor goes through node(), which
 * returns the node only while the Log's generation is unchanged, and treats a null node as empty.
 * Changes call Log::noteChange on the affected node so that the record holding it is written at
 * the next save. Text goes in through XmlSafeText::utf8 as attribute values or plain text nodes,
 * and reading gathers only text and CDATA content.
 */
#include "LogElement.h"

#include "logs/Log.h"
#include "logs/XmlSafeText.h"

#include <libxml/tree.h>

namespace {

xmlNode *asNode(void *node)
{
    return static_cast<xmlNode *>(node);
}

const xmlChar *xmlText(const QByteArray &utf8)
{
    return reinterpret_cast<const xmlChar *>(utf8.constData());
}

QString fromXml(const xmlChar *text)
{
    // A null libxml string gives a null QString, not an empty one.
    return text ? QString::fromUtf8(reinterpret_cast<const char *>(text)) : QString();
}

bool isShown(const xmlNode *node)
{
    // Comments, processing instructions and other node kinds are hidden from children().
    return node->type == XML_ELEMENT_NODE || node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE;
}

// Text and CDATA only: entity references stay unexpanded, so a crafted file
// cannot make a display or a report blow up.
void appendText(const xmlNode *node, QByteArray &out)
{
    // Walks the siblings and recurses into elements, in document order, so <a>x<b>y</b>z</a>
    // yields "xyz".
    for (; node; node = node->next) {
        if (node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE) {
            out.append(reinterpret_cast<const char *>(node->content));
        } else if (node->type == XML_ELEMENT_NODE) {
            appendText(node->children, out);
        }
    }
}

xmlAttr *findAttribute(xmlNode *node, const QByteArray &name)
{
    for (xmlAttr *attribute = node->properties; attribute; attribute = attribute->next) {
        if (xmlStrEqual(attribute->name, xmlText(name))) {
            return attribute;
        }
    }
    return nullptr;
}

QString attributeText(const xmlAttr *attribute)
{
    QByteArray value;
    // An attribute's value is stored as child text nodes, so it is read the same way as element
    // text.
    appendText(attribute->children, value);
    return QString::fromUtf8(value);
}

} // namespace

// A handle with no log keeps generation 0, and node() returns null for it.
LogElement::LogElement(std::shared_ptr<Log> log, void *node)
    : m_log(std::move(log)), m_node(node), m_generation(m_log ? m_log->m_generation : 0)
{
}

void *LogElement::node() const
{
    // Once the Log's generation has moved past the one recorded here, the handle reads as null and
    // never touches a freed node.
    return m_log && m_log->m_generation == m_generation ? m_node : nullptr;
}

LogElement LogElement::wrap(void *node) const
{
    // A null node gives a null handle; otherwise the new handle has the same log and the current
    // generation.
    return node ? LogElement(m_log, node) : LogElement();
}

bool LogElement::isTextNode() const
{
    const xmlNode *n = asNode(node());
    return n && (n->type == XML_TEXT_NODE || n->type == XML_CDATA_SECTION_NODE);
}

QString LogElement::name() const
{
    const xmlNode *n = asNode(node());
    // Text nodes have no name for callers, so only elements return one.
    return n && n->type == XML_ELEMENT_NODE ? fromXml(n->name) : QString();
}

QString LogElement::attribute(const QString &name) const
{
    xmlNode *n = asNode(node());
    if (!n || n->type != XML_ELEMENT_NODE) {
        return {};
    }
    const xmlAttr *attribute = findAttribute(n, name.toUtf8());
    return attribute ? attributeText(attribute) : QString();
}

void LogElement::setAttribute(const QString &name, const QString &value) const
{
    xmlNode *n = asNode(node());
    if (n && n->type == XML_ELEMENT_NODE) {
        // xmlSetProp takes the value as plain text: "&" and "<" are escaped
        // on output, never read as markup.
        xmlSetProp(n, xmlText(name.toUtf8()), xmlText(XmlSafeText::utf8(value)));
        m_log->noteChange(n);
    }
}

QString LogElement::textContent() const
{
    const xmlNode *n = asNode(node());
    if (!n) {
        return {};
    }
    if (n->type != XML_ELEMENT_NODE) {
        // Text and CDATA nodes keep their text directly in content.
        return fromXml(n->content);
    }
    QByteArray text;
    appendText(n->children, text);
    return QString::fromUtf8(text);
}

QList<LogElement> LogElement::children() const
{
    QList<LogElement> result;
    const xmlNode *n = asNode(node());
    if (n && n->type == XML_ELEMENT_NODE) {
        for (xmlNode *child = n->children; child; child = child->next) {
            if (isShown(child)) {
                result.append(wrap(child));
            }
        }
    }
    return result;
}

int LogElement::childElementCount() const
{
    const xmlNode *n = asNode(node());
    // Only element children are counted; text nodes are not.
    return n && n->type == XML_ELEMENT_NODE ? int(xmlChildElementCount(const_cast<xmlNode *>(n))) : 0;
}

LogElement LogElement::lastChildElement(const QString &name) const
{
    const xmlNode *n = asNode(node());
    if (!n || n->type != XML_ELEMENT_NODE) {
        return {};
    }
    const QByteArray wanted = name.toUtf8();
    // The search starts from the end, so the newest matching child wins.
    for (xmlNode *child = n->last; child; child = child->prev) {
        if (child->type == XML_ELEMENT_NODE && xmlStrEqual(child->name, xmlText(wanted))) {
            return wrap(child);
        }
    }
    return {};
}

LogElement LogElement::firstChildElementWithAttribute(const QString &attributeName, const QString &value) const
{
    const xmlNode *n = asNode(node());
    if (!n || n->type != XML_ELEMENT_NODE) {
        return {};
    }
    const QByteArray wantedName = attributeName.toUtf8();
    for (xmlNode *child = n->children; child; child = child->next) {
        if (child->type != XML_ELEMENT_NODE) {
            continue;
        }
        const xmlAttr *found = findAttribute(child, wantedName);
        // The first match in document order wins, and the value is compared after its text is
        // gathered.
        if (found && attributeText(found) == value) {
            return wrap(child);
        }
    }
    return {};
}

LogElement LogElement::appendChild(const QString &name) const
{
    xmlNode *n = asNode(node());
    if (!n || n->type != XML_ELEMENT_NODE) {
        return {};
    }
    // The new node is created in the same document and without a namespace; the parent is marked
    // as changed before the node is attached.
    xmlNode *child = xmlNewDocNode(n->doc, nullptr, xmlText(name.toUtf8()), nullptr);
    m_log->noteChange(n);
    return wrap(xmlAddChild(n, child));
}

LogElement LogElement::appendTextChild(const QString &name, const QString &text) const
{
    // If appendChild fails, the child is null and the text is skipped; empty text gives an empty
    // element.
    LogElement child = appendChild(name);
    xmlNode *n = asNode(child.node());
    if (n && !text.isEmpty()) {
        // A text node, not xmlNewChild's content, so that "&" in a message is
        // kept as it is instead of being read as an entity reference.
        xmlAddChild(n, xmlNewDocText(n->doc, xmlText(XmlSafeText::utf8(text))));
    }
    return child;
}

void LogElement::removeFromParent()
{
    xmlNode *n = asNode(node());
    // The root element, whose parent is the document, is never removed.
    if (n && n->parent && n->parent->type == XML_ELEMENT_NODE) {
        m_log->freeNode(n);
    }
}

void LogElement::removeAllChildren()
{
    xmlNode *n = asNode(node());
    if (!n || n->type != XML_ELEMENT_NODE) {
        return;
    }
    xmlNode *child = n->children;
    while (child) {
        // The next sibling is saved before the current one is unlinked and freed.
        xmlNode *next = child->next;
        m_log->freeNode(child);
        child = next;
    }
    // This node itself is still there.
    m_generation = m_log->m_generation;
}
