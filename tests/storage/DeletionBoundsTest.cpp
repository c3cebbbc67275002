/*
 * Checks DeletionBounds::isInsideFolder against a table of paths, each expected inside or outside
 * one folder, and against two folders that bound nothing.
 */
#include "storage/DeletionBounds.h"

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

TEST(DeletionBounds, OnlyPathsStrictlyInsideTheFolderMayBeDeleted)
{
    // In the table only absolute paths one or more plain segments below the folder are inside; the
    // folder itself, prefix siblings, dot segments, double slashes, relative and empty paths are
    // not.
    const QString folder = u"/vurezaradov/_mac/Docs"_s;
    const struct Case {
        QString path;
        bool inside;
    } cases[] = {
        {u"/vurezaradov/_mac/Docs/home/a.txt"_s, true},
        {u"/vurezaradov/_mac/Docs/home"_s, true},
        {u"/vurezaradov/_mac/Docs/home/"_s, true},
        {u"/vurezaradov/_mac/Docs"_s, false}, // the folder itself
        {u"/vurezaradov/_mac/Docs/"_s, false},
        {u"/vurezaradov/_mac/Docs 2/a.txt"_s, false},
        {u"/vurezaradov/_mac/Docsx/a.txt"_s, false},
        {u"/vurezaradov/_mac/Other/a.txt"_s, false},
        {u"/vurezaradov/_mac/Docs/../Other/a.txt"_s, false},
        {u"/vurezaradov/_mac/Docs/./a.txt"_s, false},
        {u"/vurezaradov/_mac/Docs//a.txt"_s, false},
        {u"/vurezaradov/_mac/Docs/.."_s, false},
        {u"vurezaradov/_mac/Docs/a.txt"_s, false},
        {u"/vurezaradov/lastlog.xml"_s, false},
        {u""_s, false},
    };
    for (const Case &test : cases) {
        EXPECT_EQ(DeletionBounds::isInsideFolder(test.path, folder), test.inside) << qPrintable(test.path);
    }
    // A folder with a detour of its own bounds nothing.
    EXPECT_FALSE(DeletionBounds::isInsideFolder(u"/vurezaradov/_mac/x"_s, u"/vurezaradov/_mac/Docs/.."_s));
    // An empty folder bounds nothing either.
    EXPECT_FALSE(DeletionBounds::isInsideFolder(u"/a"_s, u""_s));
}
