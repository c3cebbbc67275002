#include "engine/FileWorkList.h"

#include <QList>

#include <gtest/gtest.h>

namespace {

// What the list gives from the front, to its end.
QList<FileEntry> contents(const FileWorkList &list)
{
    QList<FileEntry> entries;
    for (qsizetype index = 0; index < list.size(); ++index) {
        entries.append(list.at(index));
    }
    return entries;
}

} // namespace

// Every path comes back as it went in, in the order it went in, whatever it
// looks like: the list keeps folders and names apart.
TEST(FileWorkListTest, PathsAndSizesComeBackInOrder)
{
    const QList<FileEntry> entries{
        {QStringLiteral("/home/u/Docs/a.txt"), 10},
        {QStringLiteral("/home/u/Docs/b.txt"), 0},
        {QStringLiteral("/home/u/Docs/Sub/c"), 3},
        {QStringLiteral("/home/u/Docs/d.txt"), 4}, // back in a folder seen before
        {QStringLiteral("/top"), 5},
        {QStringLiteral("relative"), 6},
        {QStringLiteral("/home/u/Docs/Sub/"), 7}, // no name after the last slash
        {QStringLiteral("/home/u/\u00e9t\u00e9/\U0001F600 \u4e2d.txt"), quint64(1) << 40},
        {QStringLiteral("/home/u/odd/\xdc80\xdcff"), 8}, // a name that was no UTF-8
        {QStringLiteral("/home/u/Docs/a.txt"), 10}, // the same file twice
    };
    FileWorkList list;
    for (const FileEntry &entry : entries) {
        list.append(entry);
    }
    ASSERT_EQ(list.size(), entries.size());
    EXPECT_EQ(contents(list), entries);
    EXPECT_EQ(list.constFirst(), entries.first());

    list.removeFirst();
    list.removeFirst();
    EXPECT_EQ(contents(list), entries.mid(2));
    EXPECT_EQ(list.constFirst(), entries.at(2));
}

TEST(FileWorkListTest, AnEmptyListAndOneEmptiedAreEmpty)
{
    FileWorkList list;
    EXPECT_TRUE(list.isEmpty());
    EXPECT_EQ(list.size(), 0);

    list.append({QStringLiteral("/a/b"), 1});
    EXPECT_FALSE(list.isEmpty());
    list.removeFirst();
    EXPECT_TRUE(list.isEmpty());
    EXPECT_EQ(list.size(), 0);

    // Filled again after it was emptied, and after a clear.
    list.append({QStringLiteral("/a/c"), 2});
    EXPECT_EQ(contents(list), (QList<FileEntry>{{QStringLiteral("/a/c"), 2}}));
    list.clear();
    EXPECT_TRUE(list.isEmpty());
    list.append({QStringLiteral("/d/e"), 3});
    EXPECT_EQ(contents(list), (QList<FileEntry>{{QStringLiteral("/d/e"), 3}}));
}

// A long list taken from the front while more is added, as a run does while
// its walk goes on: what is taken is let go, and the rest stays in order.
TEST(FileWorkListTest, ALongListTakenFromTheFrontKeepsItsOrder)
{
    QList<FileEntry> expected;
    FileWorkList list;
    const auto add = [&](int index) {
        const FileEntry entry{QStringLiteral("/tree/folder%1/file%2.txt").arg(index / 37).arg(index), quint64(index)};
        expected.append(entry);
        list.append(entry);
    };
    for (int index = 0; index < 5000; ++index) {
        add(index);
    }
    for (int taken = 0; taken < 4000; ++taken) {
        ASSERT_EQ(list.constFirst(), expected.constFirst()) << taken;
        list.removeFirst();
        expected.removeFirst();
        if (taken % 3 == 0) {
            add(5000 + taken);
        }
    }
    EXPECT_EQ(contents(list), expected);
    while (!list.isEmpty()) {
        ASSERT_EQ(list.constFirst(), expected.takeFirst());
        list.removeFirst();
    }
    EXPECT_TRUE(expected.isEmpty());
}
