#include "logs/DetailLines.h"

#include <QStringList>

#include <gtest/gtest.h>

namespace {

QStringList linesOf(DetailLines &lines)
{
    QStringList read;
    EXPECT_TRUE(lines.forEach([&](QByteArrayView line) { read.append(QString::fromUtf8(line)); }));
    return read;
}

// Enough lines to go through the scratch file several times, read back
// between appends (as each save does), and texts XML cannot hold.
TEST(DetailLinesTest, LinesComeBackInOrderBetweenAppends)
{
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
    }
    EXPECT_EQ(lines.count(), expected.size());
    EXPECT_EQ(linesOf(lines), expected);
}

} // namespace
