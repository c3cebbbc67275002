#include "engine/ExplorerOperation.h"
#include "storage/RemotePaths.h"

#include <gtest/gtest.h>

// Whatever path a command or a bug hands the explorer's deletion, only the
// public folder's contents and the tasks' stored folders are ever asked of
// the storage; a path that reaches elsewhere through "." or ".." is not.
TEST(ExplorerOperation, OnlyThePublicFolderAndTheTasksFoldersMayBeDeleted)
{
    const struct Case {
        QString path;
        bool deletable;
    } cases[] = {
        {ShareRemoteDirectory + QStringLiteral("/photo.jpg"), true},
        {ShareRemoteDirectory + QStringLiteral("/Album/photo.jpg"), true},
        {MacRemoteDirectory + QStringLiteral("/Docs"), true},
        {MacRemoteDirectory + QStringLiteral("/Docs/home/a.txt"), true},
        {MacRemoteDirectory, false},
        {ShareRemoteDirectory, false},
        {QStringLiteral("/vurezaradov/lastlog.xml"), false},
        {QStringLiteral("/quota.xml"), false},
        {MacRemoteDirectory + QStringLiteral("/../lastlog.xml"), false},
        {ShareRemoteDirectory + QStringLiteral("/../_mac"), false},
        {MacRemoteDirectory + QStringLiteral("/Docs/../../_share"), false},
        {ShareRemoteDirectory + QStringLiteral("/./photo.jpg"), false},
    };
    for (const Case &test : cases) {
        EXPECT_EQ(ExplorerOperation::isDeletable(test.path), test.deletable) << qPrintable(test.path);
    }
}
