#include "engine/FindingQueue.h"

#include <QList>

#include <gtest/gtest.h>

#include <thread>

namespace {

AnalysisWalk::Finding finding(int number)
{
    return {QStringLiteral("/home/u/file%1").arg(number), AnalysisWalk::Outcome::Listed, quint64(number)};
}

} // namespace

// A walk far ahead of the run never has more than the capacity waiting, and
// every finding comes out once, in the order found; the run is told when the
// first of a batch comes.
TEST(FindingQueueTest, AWalkAheadOfTheRunWaitsForRoomAndLosesNothing)
{
    constexpr int Capacity = 8;
    constexpr int Count = 5 * Capacity + 3;
    FindingQueue queue(Capacity);
    std::stop_source stop;
    QList<bool> told;
    std::thread walk([&] {
        for (int number = 0; number < Count; ++number) {
            told.append(queue.push(finding(number), stop.get_token()));
        }
    });
    QList<int> taken;
    while (taken.size() < Count) {
        const std::deque<AnalysisWalk::Finding> batch = queue.takeAll();
        ASSERT_LE(batch.size(), std::size_t(Capacity));
        for (const AnalysisWalk::Finding &found : batch) {
            EXPECT_EQ(found.path, finding(taken.size()).path);
            EXPECT_EQ(found.size, quint64(taken.size()));
            taken.append(int(found.size));
        }
    }
    walk.join();
    EXPECT_TRUE(queue.takeAll().empty());
    ASSERT_EQ(told.size(), Count);
    EXPECT_TRUE(told.first()) << "the first finding of all is told";
    EXPECT_GE(told.count(true), Count / Capacity) << "each batch is told";
}

// A stop frees a walk waiting for room; what waits stays as it was.
TEST(FindingQueueTest, AStopEndsTheWaitForRoomAndDropsThatFinding)
{
    constexpr int Capacity = 4;
    FindingQueue queue(Capacity);
    std::stop_source stop;
    QList<bool> told;
    std::thread walk([&] {
        for (int number = 0; number <= Capacity; ++number) {
            told.append(queue.push(finding(number), stop.get_token()));
        }
    });
    stop.request_stop();
    walk.join();

    EXPECT_EQ(told, (QList<bool>{true, false, false, false, false}));
    const std::deque<AnalysisWalk::Finding> waiting = queue.takeAll();
    ASSERT_EQ(waiting.size(), std::size_t(Capacity));
    EXPECT_EQ(waiting.back().path, finding(Capacity - 1).path);
}
