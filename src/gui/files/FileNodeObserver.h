#pragma once

class FileNode;

// Told of every change to a tree of nodes, before and after it, so that a
// model over the tree can announce it to its views. The observer is set on the
// top-level nodes; their descendants report to it through their parents.
class FileNodeObserver
{
public:
    virtual ~FileNodeObserver() = default;

    virtual void nodeWillInsertChildren(FileNode *parent, int first, int last) = 0;
    virtual void nodeDidInsertChildren(FileNode *parent) = 0;
    virtual void nodeWillRemoveChildren(FileNode *parent, int first, int last) = 0;
    virtual void nodeDidRemoveChildren(FileNode *parent) = 0;
    // The children are replaced in one go by others, some of the same nodes
    // among them, which keep their own children.
    virtual void nodeWillReplaceChildren(FileNode *parent) = 0;
    virtual void nodeDidReplaceChildren(FileNode *parent) = 0;
    // A shown value of the node changed (state, title, being loaded).
    virtual void nodeDidChange(FileNode *node) = 0;
};
