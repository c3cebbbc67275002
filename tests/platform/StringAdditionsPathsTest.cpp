/*
 * Runs table rows through the StringAdditions slash-path helpers and compares each result with the
 * row's expected text. The first test splits a path into components, takes the last one, drops the
 * last one, and drops an extension. The second test joins a path and a component. Each expectation
 * streams the row's input, so a failure names the row that broke.
 */
#include "QtPrinters.h"

#include "platform/StringAdditionsPaths.h"

#include <gtest/gtest.h>

using namespace StringAdditions;

TEST(StringAdditionsPaths, SplitsAndJoinsSlashSeparatedPaths)
{
    // The "//a//b.tar.gz/" row expects repeated and trailing slashes to collapse and only the
    // final extension to go. The "/a.d" rows expect a dot in a parent folder, or a leading-dot
    // name, not to count as an extension.
    const struct {
        const char *path;
        const char *components; // separated by "|"
        const char *last;
        const char *parent;
        const char *withoutExtension;
    } cases[] = {
        {"/a/b.txt", "/|a|b.txt", "b.txt", "/a", "/a/b"},
        {"/a", "/|a", "a", "/", "/a"},
        {"/", "/", "/", "/", "/"},
        {"a", "a", "a", "", "a"},
        {"", "", "", "", ""},
        {"//a//b.tar.gz/", "/|a|b.tar.gz", "b.tar.gz", "/a", "/a/b.tar"},
        {"/a.d/.profile", "/|a.d|.profile", ".profile", "/a.d", "/a.d/.profile"},
        {"/a.d/file", "/|a.d|file", "file", "/a.d", "/a.d/file"},
    };
    for (const auto &c : cases) {
        const QString path = QLatin1String(c.path);
        // SkipEmptyParts makes the "" row expect an empty list rather than a list holding one
        // empty string.
        EXPECT_EQ(pathComponents(path), QString::fromLatin1(c.components).split(u'|', Qt::SkipEmptyParts)) << c.path;
        EXPECT_EQ(lastPathComponent(path), QLatin1String(c.last)) << c.path;
        EXPECT_EQ(stringByDeletingLastPathComponent(path), QLatin1String(c.parent)) << c.path;
        EXPECT_EQ(stringByDeletingPathExtension(path), QLatin1String(c.withoutExtension)) << c.path;
    }
}

TEST(StringAdditionsPaths, AppendingAComponentLeavesNoDoubleSlash)
{
    const struct {
        const char *path;
        const char *component;
        const char *joined;
    } cases[] = {
        {"/vurezaradov/_mac", "Docs", "/vurezaradov/_mac/Docs"},
        {"/vurezaradov/_mac/Docs", "/Users/ann", "/vurezaradov/_mac/Docs/Users/ann"},
        {"/a/", "/b/", "/a/b"},
        {"/a", "/", "/a"},
        {"/a", "", "/a"},
        {"", "b", "b"},
        {"/", "b", "/b"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(stringByAppendingPathComponent(QLatin1String(c.path), QLatin1String(c.component)),
                  QLatin1String(c.joined))
            << c.path << " + " << c.component;
    }
}
