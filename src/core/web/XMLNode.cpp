/*
 * Holds a parsed XML element tree in which each node owns its children through unique pointers and
 * keeps a raw, non-owning link to its parent, which only addChild sets. The lookups scan direct
 * children only, in insertion order. encodeWithCoder and withCoder turn a tree into nested
 * QVariantMaps and back, recursing once per level. The round trip keeps the difference between a
 * null and an empty name or text.
 */
#include "XMLNode.h"

namespace {

// The archive's keys; encodeWithCoder and withCoder must use the same ones for an archive to read
// back.
const QString NameKey = QStringLiteral("name");
const QString TextKey = QStringLiteral("text");
const QString AttributesKey = QStringLiteral("attributes");
const QString ChildrenKey = QStringLiteral("children");

} // namespace

XMLNode::XMLNode(const QString &name, const Attributes &attributes) : m_name(name), m_attributes(attributes) {}

XMLNode *XMLNode::addChild(std::unique_ptr<XMLNode> child)
{
    // Set before the move, since child is empty afterwards; the raw link stays valid because this
    // node now owns the child.
    child->m_parent = this;
    m_children.push_back(std::move(child));
    // The returned pointer stays valid while this node lives: growing the vector moves the
    // unique_ptrs, not the nodes they own.
    return m_children.back().get();
}

XMLNode *XMLNode::childNamed(const QString &name) const
{
    for (const auto &child : m_children) {
        if (child->name() == name) {
            return child.get();
        }
    }
    return nullptr;
}

QList<XMLNode *> XMLNode::childrenNamed(const QString &name) const
{
    QList<XMLNode *> found;
    for (const auto &child : m_children) {
        if (child->name() == name) {
            found.append(child.get());
        }
    }
    return found;
}

QString XMLNode::attributeNamed(const QString &name) const
{
    return m_attributes.value(name);
}

void XMLNode::encodeWithCoder(QVariantMap &coder) const
{
    // A null name, such as the root's, is left out, so withCoder reads it back as null; an empty
    // name is kept and read back as empty.
    if (!m_name.isNull()) {
        coder.insert(NameKey, m_name);
    }
    if (!m_text.isNull()) {
        coder.insert(TextKey, m_text);
    }
    QVariantMap attributes;
    for (auto it = m_attributes.cbegin(); it != m_attributes.cend(); ++it) {
        attributes.insert(it.key(), it.value());
    }
    coder.insert(AttributesKey, attributes);
    QVariantList children;
    for (const auto &child : m_children) {
        QVariantMap childCoder;
        // One level of the archive per level of the tree, each child in its own map.
        child->encodeWithCoder(childCoder);
        children.append(childCoder);
    }
    coder.insert(ChildrenKey, children);
}

std::unique_ptr<XMLNode> XMLNode::withCoder(const QVariantMap &coder)
{
    auto node = std::make_unique<XMLNode>();
    // A key that is present holds a string, if only an empty one.
    const auto string = [&coder](const QString &key) {
        // An absent key gives a null string, matching what encodeWithCoder left out.
        if (!coder.contains(key)) {
            return QString();
        }
        const QString value = coder.value(key).toString();
        return value.isNull() ? QStringLiteral("") : value;
    };
    node->m_name = string(NameKey);
    node->m_text = string(TextKey);
    // A missing or non-map value gives an empty map and so no attributes; each value is converted
    // with toString.
    const QVariantMap attributes = coder.value(AttributesKey).toMap();
    for (auto it = attributes.cbegin(); it != attributes.cend(); ++it) {
        node->m_attributes.insert(it.key(), it.value().toString());
    }
    const QVariantList children = coder.value(ChildrenKey).toList();
    // The parent link is not archived: children read back have none.
    for (const QVariant &child : children) {
        // Pushed directly rather than through addChild, which is why these children get no parent
        // link.
        node->m_children.push_back(withCoder(child.toMap()));
    }
    return node;
}
