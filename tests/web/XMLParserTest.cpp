#include "QtPrinters.h"

#include "platform/PropertyList.h"
#include "web/XMLNode.h"
#include "web/XMLParser.h"

#include <gtest/gtest.h>

#include <random>

namespace {

std::unique_ptr<XMLNode> parse(const char *xml)
{
    return XMLParser::rootNodeFromData(QByteArray(xml));
}

QByteArray nested(int depth)
{
    return QByteArray("<e>").repeated(depth) + QByteArray("</e>").repeated(depth);
}

void expectSameTree(const XMLNode &restored, const XMLNode &original)
{
    EXPECT_EQ(restored.name(), original.name());
    EXPECT_EQ(restored.name().isNull(), original.name().isNull());
    EXPECT_EQ(restored.text(), original.text());
    EXPECT_EQ(restored.text().isNull(), original.text().isNull());
    EXPECT_EQ(restored.attributes(), original.attributes());
    EXPECT_EQ(restored.parent(), nullptr);
    ASSERT_EQ(restored.children().size(), original.children().size());
    for (size_t i = 0; i < restored.children().size(); ++i) {
        expectSameTree(*restored.children()[i], *original.children()[i]);
    }
}

} // namespace

TEST(XMLParser, BuildsTheTreeOfAMailRelayReply)
{
    const auto root = parse("<?xml version=\"1.0\"?>\n<document>\n  <send>1</send>\n</document>\n");
    ASSERT_NE(root, nullptr);
    EXPECT_TRUE(root->name().isNull());
    EXPECT_EQ(root->parent(), nullptr);
    ASSERT_EQ(root->children().size(), 1u);
    XMLNode *document = root->childNamed(QStringLiteral("document"));
    ASSERT_NE(document, nullptr);
    EXPECT_EQ(document->parent(), root.get());
    XMLNode *send = document->childNamed(QStringLiteral("send"));
    ASSERT_NE(send, nullptr);
    EXPECT_EQ(send->text(), QStringLiteral("1"));
    EXPECT_EQ(send->parent(), document);
    // An element with children keeps only what follows its last child.
    EXPECT_EQ(document->text(), QStringLiteral(""));
    EXPECT_FALSE(document->text().isNull());
}

TEST(XMLParser, ElementTextIsTrimmedAndLosesItsTabs)
{
    const struct {
        const char *xml;
        const char16_t *text;
    } cases[] = {
        {"<a>  a\tb \n</a>", u"ab"},
        {"<a>\n\t one two\t</a>", u"one two"},
        {"<a>x<b>y</b> z <c/>\n last </a>", u"last"},
        {"<a>&lt;&amp;&#233;&#x20AC;</a>", u"<&\u00e9\u20ac"},
        {"<a><![CDATA[ <kept> ]]></a>", u"<kept>"},
        {"<a/>", u""},
    };
    for (const auto &c : cases) {
        const auto root = parse(c.xml);
        ASSERT_NE(root, nullptr) << c.xml;
        EXPECT_EQ(root->childNamed(QStringLiteral("a"))->text(), QString::fromUtf16(c.text)) << c.xml;
    }
}

TEST(XMLParser, ReadsAttributesChildrenInOrderAndTheDeclaredEncoding)
{
    const auto root = XMLParser::rootNodeFromData(QByteArray(
        "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>"
        "<list kind=\"r\xe9sum\xe9\" n:x=\"1\"><item id=\"1\">a</item><other/><item id=\"2\">b</item></list>"));
    ASSERT_NE(root, nullptr);
    XMLNode *list = root->childNamed(QStringLiteral("list"));
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->attributes(), (XMLNode::Attributes{{QStringLiteral("kind"), QStringLiteral("r\u00e9sum\u00e9")},
                                                       {QStringLiteral("n:x"), QStringLiteral("1")}}));
    EXPECT_EQ(list->attributeNamed(QStringLiteral("kind")), QStringLiteral("r\u00e9sum\u00e9"));
    EXPECT_TRUE(list->attributeNamed(QStringLiteral("missing")).isNull());

    const QList<XMLNode *> items = list->childrenNamed(QStringLiteral("item"));
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[0]->attributeNamed(QStringLiteral("id")), QStringLiteral("1"));
    EXPECT_EQ(items[1]->text(), QStringLiteral("b"));
    EXPECT_EQ(list->childNamed(QStringLiteral("item")), items[0]);
    EXPECT_EQ(list->childNamed(QStringLiteral("absent")), nullptr);
    EXPECT_TRUE(list->childrenNamed(QStringLiteral("absent")).isEmpty());
}

TEST(XMLParser, BytesThatAreNotWellFormedGiveNoTree)
{
    const char *cases[] = {
        "",
        "not xml at all",
        "<a>",
        "<a></b>",
        "<a><b></a></b>",
        "<a/><b/>",
        "<a/>trailing",
        "<a>&undefined;</a>",
        "<a x=\"1\" x=\"2\"/>",
        "<a>\xff\xfe</a>",
        "<document><send>1</send>",
        "<!DOCTYPE a [<!ENTITY a \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\"><!ENTITY b \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">"
        "<!ENTITY c \"&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;\"><!ENTITY d \"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\">]>"
        "<a>&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;</a>",
    };
    for (const char *xml : cases) {
        EXPECT_EQ(parse(xml), nullptr) << xml;
    }
}

TEST(XMLParser, RefusesNestingBeyondItsLimit)
{
    const auto deepest = XMLParser::rootNodeFromData(nested(XMLParser::MaximumDepth));
    ASSERT_NE(deepest, nullptr);
    int depth = 0;
    for (const XMLNode *node = deepest.get(); !node->children().empty(); node = node->children().front().get()) {
        ++depth;
    }
    EXPECT_EQ(depth, XMLParser::MaximumDepth);

    EXPECT_EQ(XMLParser::rootNodeFromData(nested(XMLParser::MaximumDepth + 1)), nullptr);
    EXPECT_EQ(XMLParser::rootNodeFromData(nested(200000)), nullptr);
}

TEST(XMLParser, MangledRepliesNeverCrashIt)
{
    const QByteArray reply(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><document><erreur a=\"1\"><lastErrorComment>"
        "Quota &amp; more</lastErrorComment></erreur><send>0</send><![CDATA[x]]><!-- c --></document>");
    std::mt19937 random(20100615);
    int trees = 0;
    for (int round = 0; round < 20000; ++round) {
        QByteArray mangled = reply;
        const int edits = 1 + int(random() % 4);
        for (int edit = 0; edit < edits; ++edit) {
            const qsizetype at = qsizetype(random() % mangled.size());
            switch (random() % 3) {
            case 0:
                mangled[at] = char(random() % 256);
                break;
            case 1:
                mangled.remove(at, 1 + qsizetype(random() % 8));
                break;
            default:
                mangled.insert(at, mangled.mid(qsizetype(random() % mangled.size()), 1 + qsizetype(random() % 16)));
                break;
            }
            if (mangled.isEmpty()) {
                mangled = reply;
            }
        }
        const auto root = XMLParser::rootNodeFromData(mangled);
        if (root) {
            ++trees;
            // A tree that was built is a proper one: every child knows its parent.
            for (const auto &child : root->children()) {
                EXPECT_EQ(child->parent(), root.get());
            }
        }
    }
    // Some edits keep the document well-formed, most do not.
    EXPECT_GT(trees, 0);
    EXPECT_LT(trees, 20000);
}

TEST(XMLNode, AddChildSetsTheParent)
{
    XMLNode parent(QStringLiteral("p"), {});
    XMLNode *child = parent.addChild(std::make_unique<XMLNode>(QStringLiteral("c"), XMLNode::Attributes{}));
    EXPECT_EQ(child->parent(), &parent);
    ASSERT_EQ(parent.children().size(), 1u);
    EXPECT_EQ(parent.children().front().get(), child);
    EXPECT_TRUE(child->text().isNull());
}

TEST(XMLNode, ArchivedTreeComesBackWithoutParentLinks)
{
    const auto original = parse(
        "<document version=\"2\" lang=\"fr\"><erreur><lastErrorComment>Quota d\xc3\xa9pass\xc3\xa9</lastErrorComment>"
        "</erreur><send>0</send><empty/></document>");
    ASSERT_NE(original, nullptr);
    // One element whose text never ended, which must stay "none".
    original->childNamed(QStringLiteral("document"))
        ->addChild(std::make_unique<XMLNode>(QStringLiteral("open"), XMLNode::Attributes{}));

    QVariantMap archive;
    original->encodeWithCoder(archive);
    // The archive is a property list and survives being stored as one.
    const QVariant stored = PropertyList::read(PropertyList::writeXml(archive));
    ASSERT_TRUE(stored.isValid());
    const auto restored = XMLNode::withCoder(stored.toMap());

    expectSameTree(*restored, *original);
    const XMLNode *comment = restored->childNamed(QStringLiteral("document"))
                                 ->childNamed(QStringLiteral("erreur"))
                                 ->childNamed(QStringLiteral("lastErrorComment"));
    ASSERT_NE(comment, nullptr);
    EXPECT_EQ(comment->text(), QStringLiteral("Quota d\u00e9pass\u00e9"));
    EXPECT_FALSE(archive.contains(QStringLiteral("name")));
}
