#pragma once

#include <QList>
#include <QMap>
#include <QString>
#include <QVariantMap>

#include <memory>
#include <vector>

// One element of a web reply: name, text, attributes and child elements. The
// root of a parsed reply has no name; its children are the top-level elements.
class XMLNode
{
public:
    using Attributes = QMap<QString, QString>;

    XMLNode() = default;
    XMLNode(const QString &name, const Attributes &attributes);
    XMLNode(const XMLNode &) = delete;
    XMLNode &operator=(const XMLNode &) = delete;

    // The enclosing element; null for a root and for a node read back from
    // its archive.
    XMLNode *parent() const { return m_parent; }

    const QString &name() const { return m_name; }
    void setName(const QString &name) { m_name = name; }
    // Null until the element has ended.
    const QString &text() const { return m_text; }
    void setText(const QString &text) { m_text = text; }
    const Attributes &attributes() const { return m_attributes; }
    void setAttributes(const Attributes &attributes) { m_attributes = attributes; }
    const std::vector<std::unique_ptr<XMLNode>> &children() const { return m_children; }

    // Appends the node to the children and makes this node its parent.
    XMLNode *addChild(std::unique_ptr<XMLNode> child);
    // The first direct child with that name, or null.
    XMLNode *childNamed(const QString &name) const;
    // Every direct child with that name, in document order.
    QList<XMLNode *> childrenNamed(const QString &name) const;
    // The attribute's value, or a null string.
    QString attributeNamed(const QString &name) const;

    // The keyed archive: "name", "text", "attributes" and "children" (a list
    // of the children's archives); a missing value is left out. The archive
    // is a property list, so it can be stored with PropertyList. The parent
    // links are not archived: the nodes read back have none.
    void encodeWithCoder(QVariantMap &coder) const;
    static std::unique_ptr<XMLNode> withCoder(const QVariantMap &coder);

private:
    XMLNode *m_parent = nullptr;
    QString m_name;
    QString m_text;
    Attributes m_attributes;
    std::vector<std::unique_ptr<XMLNode>> m_children;
};
