#include "platform/PendingWork.h"

#include <gtest/gtest.h>

#include <future>
#include <optional>

// A thread started through PendingWork keeps the end of main waiting until
// its job is over and the thread has gone; the wait gives up at its limit.
TEST(PendingWork, TheEndOfMainWaitsForAThreadUntilItsJobIsOver)
{
    ASSERT_EQ(PendingWork::count(), 0) << "nothing else of this program is pending";
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::promise<void> startedPromise;
    std::future<void> started = startedPromise.get_future();
    PendingWork::startThread([released, &startedPromise] {
        startedPromise.set_value();
        released.wait();
    });
    started.wait();
    EXPECT_EQ(PendingWork::count(), 1);
    {
        // Held on purpose: the wait must run out, whatever its limit.
        testing::internal::CaptureStderr();
        EXPECT_FALSE(PendingWork::waitUntilNoneLeft(50));
        EXPECT_NE(testing::internal::GetCapturedStderr().find("did not end in time"), std::string::npos);
    }
    EXPECT_EQ(PendingWork::count(), 1);

    release.set_value();
    EXPECT_TRUE(PendingWork::waitUntilNoneLeft(60000));
    EXPECT_EQ(PendingWork::count(), 0);
}

TEST(PendingWork, EachHolderCountsWhileItLives)
{
    const int before = PendingWork::count();
    std::optional<PendingWork> first(std::in_place);
    {
        const PendingWork second;
        EXPECT_EQ(PendingWork::count(), before + 2);
    }
    EXPECT_EQ(PendingWork::count(), before + 1);
    first.reset();
    EXPECT_EQ(PendingWork::count(), before);
}
