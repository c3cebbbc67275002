#include "BatchedInsertion.h"

#include "LoadingNode.h"

#include <QTimer>

namespace BatchedInsertion {

namespace {

struct Insertion {
    QObject *context;
    std::shared_ptr<FileNode> folder;
    FileNodeList children;
    std::function<void(FileNode *)> prepare;
    std::function<void()> done;
    int next = 0;
};

bool endsWithLoadingRow(const FileNode &folder)
{
    return folder.children() && !folder.children()->isEmpty() && folder.children()->last()->isLoadingNode();
}

void insertNextBatch(const std::shared_ptr<Insertion> &insertion)
{
    FileNode &folder = *insertion->folder;
    const int end = std::min(int(insertion->children.size()), insertion->next + BatchSize);
    // Only our own batches go into a folder that shows "Loading...": without
    // that row, someone else has given the folder its children meanwhile.
    if (endsWithLoadingRow(folder) && insertion->next < end) {
        const FileNodeList batch = insertion->children.mid(insertion->next, end - insertion->next);
        for (const std::shared_ptr<FileNode> &node : batch) {
            insertion->prepare(node.get());
        }
        folder.insertChildren(int(folder.children()->size()) - 1, batch);
        insertion->next = end;
        if (end < insertion->children.size()) {
            // Posted now, run on the event loop's next turn, after what waits there.
            QTimer::singleShot(0, insertion->context, [insertion] { insertNextBatch(insertion); });
            return;
        }
    }
    if (endsWithLoadingRow(folder)) {
        folder.removeChildren(int(folder.children()->size()) - 1, int(folder.children()->size()) - 1);
    }
    insertion->done();
}

} // namespace

void insertChildren(QObject *context, const std::shared_ptr<FileNode> &folder, const FileNodeList &children,
                    const std::function<void(FileNode *)> &prepare, const std::function<void()> &done)
{
    if (!endsWithLoadingRow(*folder)) {
        folder->setChildren(FileNodeList{LoadingNode::create()});
    }
    insertNextBatch(std::make_shared<Insertion>(Insertion{context, folder, children, prepare, done}));
}

} // namespace BatchedInsertion
