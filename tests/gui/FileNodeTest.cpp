/*
 * Unit tests for FileNode's tree behaviour and a few helpers used alongside it. The Tree fixture
 * builds a small fixed hierarchy and can set or read back the selection state of every node as a
 * path-to-state map. That lets the table-driven SelectionRules test describe each case as a
 * before-state, an action and an expected after-state, with 1 meaning on, 0 off and -1 mixed.
 * Further tests cover path lookup, child removal, editability by path, nodes built from remote
 * attribute maps and from local paths, the Loading placeholder, proportional image sizing, the
 * image cache and byte-size formatting.
 */
#include "files/FileIcons.h"
#include "files/FileNode.h"
#include "files/LoadingNode.h"
#include "images/ImageAdditions.h"
#include "transfer/CKConnection.h"
#include "transformers/SizeTransformer.h"
#include "platform/StringAdditionsSizes.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <functional>
#include <map>

namespace {

// children defaults to an empty list, so a folder built here counts as loaded and empty;
// UpdateStateOfAFolderNeverLoadedIsOff switches to never loaded by setting std::nullopt
// explicitly.
std::shared_ptr<FileNode> folder(const QString &path, FileNodeList children = {})
{
    auto node = std::make_shared<FileNode>();
    node->setIsDirectory(true);
    node->setPath(path);
    node->setChildren(children);
    return node;
}

// Leaves the directory flag at its default; the tests use these nodes as files.
std::shared_ptr<FileNode> file(const QString &path)
{
    auto node = std::make_shared<FileNode>();
    node->setPath(path);
    return node;
}

// /r holding the folder /r/a (files /r/a/1 and /r/a/2) and the file /r/b.
struct Tree {
    std::shared_ptr<FileNode> root = folder(QStringLiteral("/r"), {folder(QStringLiteral("/r/a"),
                                                                           {file(QStringLiteral("/r/a/1")),
                                                                            file(QStringLiteral("/r/a/2"))}),
                                                                    file(QStringLiteral("/r/b"))});
    // nodeForPath returns nullptr for an unknown path, and setStates dereferences the result, so
    // only paths present in the tree may be passed.
    FileNode *node(const char *path) { return root->nodeForPath(QString::fromLatin1(path)); }
    // Parents come before their children in this order, so a child's own
    // state overrides what its parent handed down: any mix can be set up.
    void setStates(const std::map<std::string, int> &states)
    {
        for (const auto &[path, state] : states) {
            node(path.c_str())->setState(state);
        }
    }
    // Reads the whole tree depth first into a map keyed by path; a node whose children are unset
    // contributes only itself.
    std::map<std::string, int> states()
    {
        std::map<std::string, int> result;
        // std::function rather than auto so the lambda can refer to itself and recurse.
        std::function<void(FileNode *)> walk = [&](FileNode *n) {
            result[n->path().toStdString()] = n->state();
            if (n->children()) {
                for (const auto &child : *n->children()) {
                    walk(child.get());
                }
            }
        };
        walk(root.get());
        return result;
    }
};

// One row of the SelectionRules table: states set first (unlisted nodes keep the default off), the
// action, and the full expected map, which must name every node including any that were added.
struct SelectionCase {
    const char *name;
    std::map<std::string, int> before;
    std::function<void(Tree &)> change;
    std::map<std::string, int> after;
};

} // namespace

TEST(FileNode, SelectionRules)
{
    // Downward cases use setState: 0 or 1 is copied to every descendant, -1 is not, and re-setting
    // the current value leaves the children alone. Upward cases call updateState on /r/a, which
    // recomputes /r/a from its children and then /r from its children. For example, /r/a/1 on
    // beside an off /r/a/2 makes /r/a -1, and /r, holding a mixed child, becomes -1 too. All
    // children on gives 1.
    const SelectionCase cases[] = {
        {"downward on reaches every descendant", {}, [](Tree &t) { t.root->setState(1); },
         {{"/r", 1}, {"/r/a", 1}, {"/r/a/1", 1}, {"/r/a/2", 1}, {"/r/b", 1}}},
        {"downward off again", {{"/r", 1}, {"/r/a", 1}, {"/r/a/1", 1}, {"/r/a/2", 1}, {"/r/b", 1}},
         [](Tree &t) { t.root->setState(0); },
         {{"/r", 0}, {"/r/a", 0}, {"/r/a/1", 0}, {"/r/a/2", 0}, {"/r/b", 0}}},
        {"mixed stays with the node", {{"/r/a/1", 1}}, [](Tree &t) { t.node("/r/a")->setState(-1); },
         {{"/r", 0}, {"/r/a", -1}, {"/r/a/1", 1}, {"/r/a/2", 0}, {"/r/b", 0}}},
        {"the same value does not touch the children", {{"/r/a", 1}, {"/r/a/1", 0}},
         [](Tree &t) { t.node("/r/a")->setState(1); },
         {{"/r", 0}, {"/r/a", 1}, {"/r/a/1", 0}, {"/r/a/2", 1}, {"/r/b", 0}}},
        {"upward: one on, one off makes mixed up to the top", {{"/r/a/1", 1}},
         [](Tree &t) { t.node("/r/a")->updateState(); },
         {{"/r", -1}, {"/r/a", -1}, {"/r/a/1", 1}, {"/r/a/2", 0}, {"/r/b", 0}}},
        {"upward: all on makes on, the parent recomputed", {{"/r/a/1", 1}, {"/r/a/2", 1}, {"/r/a", -1}},
         [](Tree &t) { t.node("/r/a")->updateState(); },
         {{"/r", -1}, {"/r/a", 1}, {"/r/a/1", 1}, {"/r/a/2", 1}, {"/r/b", 0}}},
        {"upward: everything on", {{"/r/a/1", 1}, {"/r/a/2", 1}, {"/r/b", 1}},
         [](Tree &t) { t.node("/r/a")->updateState(); },
         {{"/r", 1}, {"/r/a", 1}, {"/r/a/1", 1}, {"/r/a/2", 1}, {"/r/b", 1}}},
        {"a new child under an on folder becomes on", {{"/r/a", 1}, {"/r/a/1", 1}, {"/r/a/2", 1}},
         [](Tree &t) { t.node("/r/a")->addChild(file(QStringLiteral("/r/a/3"))); },
         {{"/r", 0}, {"/r/a", 1}, {"/r/a/1", 1}, {"/r/a/2", 1}, {"/r/a/3", 1}, {"/r/b", 0}}},
        {"a new child under an off folder becomes off", {},
         [](Tree &t) {
             // The child is switched on before it is added, and the expected map shows the off
             // parent overriding it with 0.
             auto child = file(QStringLiteral("/r/a/3"));
             child->setState(1);
             t.node("/r/a")->addChild(child);
         },
         {{"/r", 0}, {"/r/a", 0}, {"/r/a/1", 0}, {"/r/a/2", 0}, {"/r/a/3", 0}, {"/r/b", 0}}},
        {"a new child under a mixed folder keeps its state", {{"/r/a", -1}, {"/r/a/1", 1}},
         [](Tree &t) {
             // Under a mixed parent neither the on child nor the default-off child is changed, and
             // the parent stays -1.
             auto on = file(QStringLiteral("/r/a/3"));
             on->setState(1);
             t.node("/r/a")->addChild(on);
             t.node("/r/a")->addChild(file(QStringLiteral("/r/a/4")));
         },
         {{"/r", 0}, {"/r/a", -1}, {"/r/a/1", 1}, {"/r/a/2", 0}, {"/r/a/3", 1}, {"/r/a/4", 0}, {"/r/b", 0}}},
        {"children set under an on folder become on", {{"/r/a", 1}},
         [](Tree &t) { t.node("/r/a")->setChildren(FileNodeList{file(QStringLiteral("/r/a/5"))}); },
         {{"/r", 0}, {"/r/a", 1}, {"/r/a/5", 1}, {"/r/b", 0}}},
        {"a folder without children becomes off", {{"/r/a", 1}},
         [](Tree &t) {
             // Empty, forced to mixed, then recomputed: with no children updateState yields off,
             // and /r stays 0.
             t.node("/r/a")->setChildren(FileNodeList{});
             t.node("/r/a")->setState(-1);
             t.node("/r/a")->updateState();
         },
         {{"/r", 0}, {"/r/a", 0}, {"/r/b", 0}}},
    };
    for (const SelectionCase &testCase : cases) {
        // A fresh Tree for each case, so no state carries over from one case to the next.
        Tree tree;
        tree.setStates(testCase.before);
        testCase.change(tree);
        EXPECT_EQ(tree.states(), testCase.after) << testCase.name;
    }
}

TEST(FileNode, UpdateStateOfAFolderNeverLoadedIsOff)
{
    auto node = folder(QStringLiteral("/x"));
    // nullopt marks the children as never loaded, unlike the empty list folder() sets; updateState
    // then turns even an on folder off.
    node->setChildren(std::nullopt);
    node->setState(1);
    node->updateState();
    EXPECT_EQ(node->state(), 0);
}

TEST(FileNode, SelectedPaths)
{
    Tree tree;
    EXPECT_TRUE(tree.root->selectedPaths().isEmpty()) << "off";
    tree.root->setState(1);
    // An on folder reports only its own path, with its descendants implied by it.
    EXPECT_EQ(tree.root->selectedPaths(), QStringList{QStringLiteral("/r")}) << "on: the folder, not its children";
    tree.root->setState(0);
    tree.node("/r/a/2")->setState(1);
    tree.node("/r/b")->setState(1);
    // Recomputes /r/a (one of two files on, so -1) and then /r (mixed /r/a beside on /r/b, so -1).
    tree.node("/r/a")->updateState();
    EXPECT_EQ(tree.root->state(), -1);
    EXPECT_EQ(tree.root->selectedPaths(), (QStringList{QStringLiteral("/r/a/2"), QStringLiteral("/r/b")}))
        << "mixed: on children and the selected paths of mixed sub-folders, in child order";
}

TEST(FileNode, NodeForPath)
{
    Tree tree;
    EXPECT_EQ(tree.root->nodeForPath(QStringLiteral("/r")), tree.root.get());
    EXPECT_EQ(tree.root->nodeForPath(QStringLiteral("/nowhere")), nullptr);
    // Two nodes sharing a path: the first depth first.
    auto twin = file(QStringLiteral("/r/a/1"));
    // The twin is appended to /r after /r/a, so the depth-first search meets the original inside
    // /r/a first.
    tree.root->addChild(twin);
    EXPECT_EQ(tree.root->nodeForPath(QStringLiteral("/r/a/1")), tree.root->children()->at(0)->children()->at(0).get());
    // Removing /r/a takes the original with it; the lookup now reaches the twin, whose row drops
    // from 2 to 1.
    tree.root->removeChild(tree.root->children()->at(0).get());
    EXPECT_EQ(tree.root->nodeForPath(QStringLiteral("/r/a/1")), twin.get());
    EXPECT_EQ(twin->row(), 1) << "rows renumbered after a removal";
}

TEST(FileNode, RemoveChildIgnoresAStranger)
{
    Tree tree;
    auto stranger = file(QStringLiteral("/elsewhere"));
    // A node that is not a child is a no-op for removeChild: both of /r's children remain.
    tree.root->removeChild(stranger.get());
    EXPECT_EQ(tree.root->children()->size(), 2);
}

TEST(FileNode, IsEditableOnlyInsideThePublicFolder)
{
    // Editable exactly at or below the _share folder under the account folder; a sibling whose
    // name only starts with _share, another sibling folder, the account folder itself and the
    // empty path are all not.
    const std::pair<const char *, bool> cases[] = {
        {"/vurezaradov/_share", true},  {"/vurezaradov/_share/a/b", true}, {"/vurezaradov/_sharex", false},
        {"/vurezaradov/_mac/a", false}, {"/vurezaradov", false},          {"", false},
    };
    for (const auto &[path, editable] : cases) {
        EXPECT_EQ(file(QString::fromLatin1(path))->isEditable(), editable) << path;
    }
}

TEST(FileNode, RemoteTitlesAndIcons)
{
    // Stored folder names of the special form map to fixed titles; any other name is shown as
    // stored.
    const std::pair<const char *, const char *> specialNames[] = {
        {"0spec__documents__box", "Documents"},
        {"0spec__musiques__box", "Music"},
        {"0spec__photos__box", "Photos"},
        {"0spec__videos__box", "Videos"},
        {"Holidays", "Holidays"},
    };
    for (const auto &[stored, shown] : specialNames) {
        const QString path = QStringLiteral("/vurezaradov/_mac/T/") + QLatin1String(stored);
        auto node = FileNode::withRemotePath(
            path, {{NSFileType, NSFileTypeDirectory}, {QStringLiteral("name"), QLatin1String(stored)}});
        EXPECT_EQ(node->title(), QLatin1String(shown));
        EXPECT_EQ(node->path(), path) << "the path keeps the stored name";
        EXPECT_TRUE(node->isDirectory());
        // Equal cacheKeys show that every special folder gets the very same cached Folder pixmap.
        EXPECT_EQ(node->titleIcon().cacheKey(), FileIcons::imageNamed(QStringLiteral("Folder")).cacheKey());
    }
    const QDateTime date(QDate(2024, 5, 1), QTime(10, 0), Qt::UTC);
    // The stored file name differs from the shown one: the title comes from the name attribute,
    // not from the last path component.
    auto pdf = FileNode::withRemotePath(QStringLiteral("/vurezaradov/_mac/T/DATETx-a.pdf.zip"),
                                        {{NSFileType, NSFileTypeRegular},
                                         {NSFileSize, quint64(5000000000)},
                                         {QStringLiteral("name"), QStringLiteral("a.pdf")},
                                         {QStringLiteral("date"), date},
                                         {QStringLiteral("version"), 3}});
    EXPECT_FALSE(pdf->isDirectory());
    EXPECT_EQ(pdf->title(), QStringLiteral("a.pdf"));
    // 5000000000 is above the 32-bit range, so this checks that the size is not truncated.
    EXPECT_EQ(pdf->size(), quint64(5000000000));
    EXPECT_EQ(pdf->version(), 3);
    EXPECT_EQ(pdf->date(), date);
    // The same cached icon FileIcons gives for the pdf type, and its first available size is no
    // wider than TitleIconSize.
    EXPECT_EQ(pdf->titleIcon().cacheKey(), FileIcons::iconForFileType(QStringLiteral("pdf")).cacheKey());
    EXPECT_FALSE(pdf->titleIcon().isNull());
    EXPECT_LE(pdf->titleIcon().availableSizes().value(0).width(), FileIcons::TitleIconSize);
}

TEST(FileNode, SystemPaths)
{
    QTemporaryDir dir;
    // mkpath creates Pictures and, inside it, Trip.app, a directory that the package check below
    // must report as a file.
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("Pictures/Trip.app")));
    QFile text(dir.filePath(QStringLiteral("notes.txt")));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.close();

    // A path that does not exist still yields a node carrying that path, but with an empty title
    // and the file kind.
    auto missing = FileNode::withSystemPath(dir.filePath(QStringLiteral("gone")));
    EXPECT_EQ(missing->path(), dir.filePath(QStringLiteral("gone")));
    EXPECT_TRUE(missing->title().isEmpty());
    EXPECT_FALSE(missing->isDirectory());

    auto pictures = FileNode::withSystemPath(dir.filePath(QStringLiteral("Pictures")));
    EXPECT_TRUE(pictures->isDirectory());
    EXPECT_EQ(pictures->title(), QStringLiteral("Pictures"));
    EXPECT_FALSE(pictures->titleIcon().isNull());
    EXPECT_FALSE(FileNode::withSystemPath(dir.filePath(QStringLiteral("Pictures/Trip.app")))->isDirectory())
        << "a package counts as a file";
    EXPECT_FALSE(FileNode::withSystemPath(text.fileName())->isDirectory());
}

TEST(FileNode, LoadingNode)
{
    LoadingNode loading;
    EXPECT_EQ(loading.title(), QStringLiteral("Loading..."));
    EXPECT_TRUE(loading.path().isEmpty());
    EXPECT_FALSE(loading.isDirectory());
    EXPECT_TRUE(loading.isLoadingNode());
}

TEST(ImageAdditions, ProportionalSizes)
{
    // Fits the image inside the limit, keeping its aspect ratio and never enlarging: 32x16 into
    // 14x14 gives 14x7, 10x10 stays 10x10. A zero side in the limit leaves that axis free: 100x20
    // with height 10 gives 50x10, with width 20 gives 20x4, and 0x0 leaves it unchanged.
    const struct {
        QSizeF image, limit, expected;
    } cases[] = {
        {{32, 16}, {14, 14}, {14, 7}},
        {{10, 10}, {14, 14}, {10, 10}},
        {{16, 32}, {14, 14}, {7, 14}},
        {{100, 20}, {0, 10}, {50, 10}},
        {{100, 20}, {20, 0}, {20, 4}},
        {{100, 20}, {0, 0}, {100, 20}},
    };
    for (const auto &testCase : cases) {
        EXPECT_EQ(ImageAdditions::maxProportionalSizeForSize(testCase.image, testCase.limit), testCase.expected)
            << testCase.image.width() << "x" << testCase.image.height();
    }
    // The same computation applied to a real pixmap: 32x16 comes out 14x7.
    QPixmap wide(32, 16);
    wide.fill(Qt::red);
    EXPECT_EQ(ImageAdditions::resizedImageWithMaxSize(wide, {14, 14}).size(), QSize(14, 7));
}

TEST(ImageAdditions, ImagesAreLoadedOnceAndMissingOnesAreNull)
{
    const QPixmap folder = ImageAdditions::imageNamed(QStringLiteral("Folder"));
    ASSERT_FALSE(folder.isNull());
    // An equal cacheKey on the second call shows the image is loaded once and then served from a
    // cache.
    EXPECT_EQ(ImageAdditions::imageNamed(QStringLiteral("Folder")).cacheKey(), folder.cacheKey());
    EXPECT_FALSE(ImageAdditions::imageNamed(QStringLiteral("PublicFolder")).isNull());
    // An unknown name yields a null pixmap, not an error.
    EXPECT_TRUE(ImageAdditions::imageNamed(QStringLiteral("NoSuchImage")).isNull());
}

TEST(SizeTransformer, NumbersOnly)
{
    // Numbers, whether quint64 or int, format exactly like byteSizeWithULongLong; a numeric string
    // or an empty QVariant gives an invalid result rather than a parsed size.
    EXPECT_EQ(SizeTransformer::transformedValue(quint64(1048576)).toString(),
              StringAdditions::byteSizeWithULongLong(1048576));
    EXPECT_EQ(SizeTransformer::transformedValue(512).toString(), StringAdditions::byteSizeWithULongLong(512));
    EXPECT_FALSE(SizeTransformer::transformedValue(QStringLiteral("1048576")).isValid());
    EXPECT_FALSE(SizeTransformer::transformedValue(QVariant()).isValid());
}
