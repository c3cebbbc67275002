#pragma once

#include "FileNode.h"

#include <QObject>

#include <functional>
#include <memory>

// Hands a long listing to a folder on the main thread a batch of rows at a
// time, the event loop turning between batches, so that a window showing a
// folder of a hundred thousand entries keeps answering while they come in.
// The folder's "Loading..." row (given to it first if it has none) stays
// last until the last batch is in.
namespace BatchedInsertion {

// Rows put in before the event loop turns again.
constexpr int BatchSize = 1000;

// prepare runs on each node of a batch just before the batch goes in (while
// no shown tree holds it); done runs once the last batch is in and the
// "Loading..." row has gone. Nothing more happens once context is deleted.
void insertChildren(QObject *context, const std::shared_ptr<FileNode> &folder, const FileNodeList &children,
                    const std::function<void(FileNode *)> &prepare, const std::function<void()> &done);

} // namespace BatchedInsertion
