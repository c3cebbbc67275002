/*
 * Tests that BatchedInsertion::insertChildren fills a shown, expanded folder in chunks of
 * BatchSize rows. The first chunk goes in synchronously and each later chunk runs only after the
 * event loop turns. The "Loading..." row stays last until the final chunk, and the done callback
 * runs once. The node helper builds plain file nodes, and ShownFolder wires a model, a fatal
 * QAbstractItemModelTester and a FilesOutlineView around one open folder, so each test starts from
 * a folder whose listing is in flight. A further test checks that destroying the context object
 * stops any batches still pending.
 */
#include "files/BatchedInsertion.h"
#include "files/FileTreeModel.h"
#include "files/FilesOutlineView.h"
#include "files/LoadingNode.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QTest>
#include <QTimer>

namespace {

std::shared_ptr<FileNode> node(const QString &path, bool isFolder)
{
    auto result = std::make_shared<FileNode>();
    result->setPath(path);
    result->setIsDirectory(isFolder);
    result->updateTitleWithName(path.section(u'/', -1), QIcon());
    return result;
}

FileNodeList entries(int count)
{
    FileNodeList nodes;
    for (int index = 0; index < count; ++index) {
        // Zero-padded to five digits, so index 7 becomes /big/f00007.
        nodes.append(node(QStringLiteral("/big/f%1").arg(index, 5, 10, QLatin1Char('0')), false));
    }
    return nodes;
}

// A shown folder of the tree, open, its "Loading..." row showing.
struct ShownFolder {
    FileTreeModel model{{FileTreeModel::Column::Name}};
    // Fatal mode fails the test at the first model-consistency violation, so every insertion
    // signal a batch emits is checked as it happens.
    QAbstractItemModelTester tester{&model, QAbstractItemModelTester::FailureReportingMode::Fatal};
    std::shared_ptr<FileNode> folder = node(QStringLiteral("/big"), true);
    FilesOutlineView view;

    ShownFolder()
    {
        model.setRootNodes({folder});
        view.setModel(&model);
        view.show();
        // A loading flag plus a single placeholder child, made visible by the expand below; that
        // visible placeholder is what the view animates, as the first test checks.
        folder->setIsBeingLoaded(true);
        folder->setChildren(FileNodeList{LoadingNode::create()});
        view.expand(model.indexForNode(folder.get()));
    }
};

} // namespace

TEST(BatchedInsertion, RowsComeInByBatchesWithTheEventLoopTurningBetween)
{
    ShownFolder shown;
    FileNode *folder = shown.folder.get();
    // Two full batches and a short third one of 500, so both batch boundaries and a remainder are
    // exercised.
    const FileNodeList children = entries(2 * BatchedInsertion::BatchSize + 500);
    // At each batch: where it went, whether "Loading..." was still last, and
    // how many events posted at earlier batches had run.
    struct Batch {
        int first;
        int last;
        bool loadingLast;
        int turns;
    };
    QList<Batch> batches;
    int turns = 0;
    // Each insertion records its batch and then posts a zero-delay timer that bumps turns, so a
    // batch recorded with turns == k proves that k events posted at earlier batches ran first,
    // that is, that the event loop turned between batches.
    QObject::connect(&shown.model, &QAbstractItemModel::rowsInserted, [&](const QModelIndex &, int first, int last) {
        batches.append({first, last, folder->children()->last()->isLoadingNode(), turns});
        QTimer::singleShot(0, [&turns] { ++turns; });
    });
    int prepared = 0;
    int done = 0;
    QObject context;
    // The context object owns the pending work; the second test shows that deleting it cancels the
    // batches not yet run.
    BatchedInsertion::insertChildren(
        &context, shown.folder, children, [&](FileNode *) { ++prepared; }, [&] { ++done; });
    // The first batch goes in at once, the rest waits for the event loop.
    EXPECT_EQ(folder->children()->size(), BatchedInsertion::BatchSize + 1);
    // The +1 in the size check above is the Loading row, still at the end; prepare has run only
    // for the nodes of the first batch.
    EXPECT_EQ(prepared, BatchedInsertion::BatchSize);
    EXPECT_TRUE(shown.view.isAnimatingLoading());
    // qWaitFor spins the event loop, which is what lets the queued batches run, for up to 30 s.
    ASSERT_TRUE(QTest::qWaitFor([&] { return done == 1; }, 30000));

    const int size = BatchedInsertion::BatchSize;
    ASSERT_EQ(batches.size(), 3);
    // With BatchSize = N the batches span rows 0..N-1, N..2N-1 and 2N..2N+499, each inserted in
    // front of the Loading row and each one event-loop turn after the one before.
    const Batch expected[] = {
        {0, size - 1, true, 0}, {size, 2 * size - 1, true, 1}, {2 * size, 2 * size + 499, true, 2}};
    for (int index = 0; index < 3; ++index) {
        EXPECT_EQ(batches.at(index).first, expected[index].first) << index;
        EXPECT_EQ(batches.at(index).last, expected[index].last) << index;
        EXPECT_EQ(batches.at(index).loadingLast, expected[index].loadingLast) << index;
        EXPECT_EQ(batches.at(index).turns, expected[index].turns) << index << ": the event loop turned before it";
    }
    EXPECT_EQ(*folder->children(), children) << "every node, in order, and no \"Loading...\" row";
    // The last node's row() must match its final index, size - 1.
    EXPECT_EQ(folder->children()->last()->row(), int(children.size()) - 1);
    EXPECT_EQ(prepared, int(children.size()));
    EXPECT_FALSE(shown.view.isAnimatingLoading());
    // One more loop turn shows that no late event calls done a second time.
    QTest::qWait(0);
    EXPECT_EQ(done, 1);
}

TEST(BatchedInsertion, NothingMoreComesOnceItsContextIsGone)
{
    ShownFolder shown;
    int done = 0;
    auto context = std::make_unique<QObject>();
    BatchedInsertion::insertChildren(
        context.get(), shown.folder, entries(BatchedInsertion::BatchSize + 1), [](FileNode *) {}, [&] { ++done; });
    // Deleting the context while the second batch (a single node) is still queued must drop it:
    // only the first batch and the Loading row remain, and done never fires.
    context.reset();
    QTest::qWait(0);
    QCoreApplication::processEvents();
    EXPECT_EQ(shown.folder->children()->size(), BatchedInsertion::BatchSize + 1);
    EXPECT_EQ(done, 0);
}

TEST(BatchedInsertion, AFolderWithoutLoadingRowGetsOneUntilTheEnd)
{
    ShownFolder shown;
    // Starts with no Loading row; 3 entries make a single synchronous batch, so done is already 1
    // and no placeholder is left behind.
    shown.folder->setChildren(FileNodeList{});
    int done = 0;
    QObject context;
    const FileNodeList children = entries(3);
    BatchedInsertion::insertChildren(
        &context, shown.folder, children, [](FileNode *) {}, [&] { ++done; });
    EXPECT_EQ(done, 1) << "one batch: done at once";
    EXPECT_EQ(*shown.folder->children(), children);
}
