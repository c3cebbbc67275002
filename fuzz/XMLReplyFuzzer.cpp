// Parses arbitrary bytes as a web reply and reads the tree as the mail relay
// does: nothing may crash, a tree that is built must be consistent, and its
// archive must give the same tree back.
#include "web/XMLNode.h"
#include "web/XMLParser.h"

#include <QString>

#include <cstdint>
#include <cstdlib>

namespace {

// Aborts the process on any false condition, so the fuzzer records the input that broke a property
// as a crash.
void check(bool condition)
{
    if (!condition) {
        std::abort();
    }
}

// Walks the whole parsed tree and requires text that is already trimmed and free of tabs, depth
// within XMLParser::MaximumDepth, each child's parent pointing back at this node, and attribute
// lookup agreeing with the attribute map.
void checkTree(const XMLNode &node, int depth)
{
    check(depth <= XMLParser::MaximumDepth);
    const QString &text = node.text();
    check(!text.contains(u'\t'));
    check(text == text.trimmed());
    for (const auto &child : node.children()) {
        check(child->parent() == &node);
        // Only non-null is required: with two children of the same name, childNamed may return the
        // other one.
        check(node.childNamed(child->name()) != nullptr);
        checkTree(*child, depth + 1);
    }
    for (auto it = node.attributes().cbegin(); it != node.attributes().cend(); ++it) {
        check(node.attributeNamed(it.key()) == it.value());
    }
}

void checkSameTree(const XMLNode &restored, const XMLNode &original)
{
    // Null and empty QStrings compare equal with ==, so nullness is compared separately to catch a
    // round trip that turns one into the other.
    check(restored.name() == original.name() && restored.name().isNull() == original.name().isNull());
    check(restored.text() == original.text() && restored.text().isNull() == original.text().isNull());
    check(restored.attributes() == original.attributes());
    check(restored.children().size() == original.children().size());
    for (size_t i = 0; i < restored.children().size(); ++i) {
        checkSameTree(*restored.children()[i], *original.children()[i]);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const auto root = XMLParser::rootNodeFromData(bytes);
    if (!root) {
        return 0;
    }
    // The node returned by rootNodeFromData is expected to have a null name.
    check(root->name().isNull());
    checkTree(*root, 0);

    // These lookups are made only to exercise the accessors on untrusted trees; their results are
    // discarded.
    if (const XMLNode *document = root->childNamed(QStringLiteral("document"))) {
        if (const XMLNode *send = document->childNamed(QStringLiteral("send"))) {
            (void)send->text();
        }
        for (const XMLNode *error : document->childrenNamed(QStringLiteral("erreur"))) {
            (void)error->childNamed(QStringLiteral("lastErrorComment"));
        }
    }

    // Round trip: the tree is encoded into a QVariantMap, rebuilt with withCoder and compared node
    // by node with the original.
    QVariantMap archive;
    root->encodeWithCoder(archive);
    checkSameTree(*XMLNode::withCoder(archive), *root);
    return 0;
}
