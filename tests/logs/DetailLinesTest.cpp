#include "logs/DetailLines.h"

#include <QDir>
#include <QStringList>

#include <gtest/gtest.h>

namespace {

QStringList linesOf(DetailLines &lines)
{
    QStringList read;
    EXPECT_TRUE(lines.forEach([&](QByteArrayView line) { read.append(QString::fromUtf8(line)); }));
    return read;
}

qsizetype openDescriptors()
{
    return QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System).size();
}

// Enough lines to go through the scratch file several times, with a release
// (as after each save) between appends, and texts XML cannot hold. A release
// lets the file's descriptor go: a program holds many records over a month.
TEST(DetailLinesTest, LinesComeBackInOrderAcrossReleases)
{
    const qsizetype descriptors = openDescriptors();
    DetailLines lines;
    QStringList expected;
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < 2000; ++i) {
            const QString line = QStringLiteral("round %1 line %2 %3").arg(round).arg(i).arg(QString(i % 50, u'x'));
            lines.append(line);
            expected.append(line);
        }
        lines.append(QStringLiteral("bell\x07 Ж ") + QChar(0));
        expected.append(QStringLiteral("bell\uFFFD Ж \uFFFD"));
        EXPECT_EQ(linesOf(lines), expected);
        lines.release();
        EXPECT_EQ(openDescriptors(), descriptors);
    }
    EXPECT_EQ(lines.count(), expected.size());
    EXPECT_EQ(linesOf(lines), expected);
}

} // namespace
