#include "ArchiveTestSupport.h"

#include "archives/DeflateChunks.h"
#include "archives/DeflateProbe.h"

#include <gtest/gtest.h>

#include <QList>

#include <optional>

using namespace ArchiveTestSupport;

namespace {

// Text whose length and words vary with the variant, so that the pieces end at
// every bit position of their last byte.
QByteArray varyingText(int variant)
{
    QByteArray text;
    for (int i = 0; text.size() < 3000 + variant * 997 % 20000; ++i) {
        text += QByteArray::number((i * 7919 + variant * 104729) % 1000) + (i % 3 ? " files " : " folders\n");
    }
    return text;
}

} // namespace

// Slices deflated apart and joined in order are one stream that zlib reads to
// its end: text, random bytes, tiny and empty slices, at every kind of level.
TEST(DeflateChunks, PiecesJoinedInOrderInflateWithZlibIntoTheSlices)
{
    QList<QByteArray> texts;
    for (int variant = 0; variant < 24; ++variant) {
        texts.append(varyingText(variant));
    }
    const struct {
        const char *name;
        QList<QByteArray> slices;
    } cases[] = {
        {"text", texts},
        {"random", {randomBytes(70000, 1), randomBytes(1, 2), randomBytes(300000, 3)}},
        {"mixed", {texts[0], randomBytes(100000, 4), texts[1], randomBytes(5, 5), texts[2]}},
        {"tiny and empty", {"a", QByteArray(), "bc", texts[3], QByteArray()}},
        {"one slice", {texts[4]}},
    };
    for (const auto &c : cases) {
        for (int level : {0, 1, 6, 9}) {
            QByteArray stream;
            QByteArray original;
            for (qsizetype i = 0; i < c.slices.size(); ++i) {
                const std::optional<QByteArray> piece =
                    DeflateChunks::deflate(c.slices[i], level, i == c.slices.size() - 1);
                ASSERT_TRUE(piece) << c.name << " level " << level;
                stream += *piece;
                original += c.slices[i];
            }
            const std::optional<QByteArray> result = rawInflated(stream);
            ASSERT_TRUE(result) << c.name << " level " << level;
            EXPECT_TRUE(*result == original) << c.name << " level " << level;
        }
    }
}

TEST(DeflateProbe, TellsWhatShrinksFromAFewSlices)
{
    const QByteArray text = prose(200000);
    const QByteArray noise = randomBytes(2 * 1024 * 1024, 7);
    const struct {
        const char *name;
        QByteArray data;
        bool worthIt;
    } cases[] = {
        {"text", text, true},
        {"random bytes", noise, false},
        {"nothing", QByteArray(), false},
        {"random bytes, then text", noise + text, true},
        {"text, then random bytes", text + noise, true},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(DeflateProbe::isWorthDeflating(c.data.constData(), c.data.size()), c.worthIt) << c.name;
    }
}
