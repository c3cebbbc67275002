#pragma once

#include "FileNode.h"

// Stands in as the only child of a folder whose contents are being fetched:
// "Loading..." beside a spinning indicator, which the view draws. It has no
// path, is no folder and can never be selected.
class LoadingNode : public FileNode
{
public:
    LoadingNode();
    static std::shared_ptr<LoadingNode> create() { return std::make_shared<LoadingNode>(); }

    bool isLoadingNode() const override { return true; }
};
