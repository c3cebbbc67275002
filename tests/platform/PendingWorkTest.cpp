#include "platform/PendingWork.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <optional>
#include <pthread.h>
#include <thread>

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

namespace {

std::atomic_bool threadDataDestroyed = false;

} // namespace

// Libraries free their per-thread state in thread-specific data destructors,
// which run after the job: the end of main must wait for them as well, or
// they race with the libraries' cleanup at exit. The job itself is let go of
// on the main thread, as the objects it captured expect.
TEST(PendingWork, TheEndOfMainWaitsUntilTheThreadHasGoneAndLetsGoOfTheJobOnTheMainThread)
{
    ASSERT_EQ(PendingWork::count(), 0) << "nothing else of this program is pending";
    pthread_key_t key;
    ASSERT_EQ(pthread_key_create(&key, [](void *) { threadDataDestroyed = true; }), 0);
    threadDataDestroyed = false;
    auto destroyedOn = std::make_shared<std::thread::id>();
    // Its deleter runs where the last copy of the job goes.
    std::shared_ptr<int> capture(new int(0), [destroyedOn](int *value) {
        *destroyedOn = std::this_thread::get_id();
        delete value;
    });
    PendingWork::startThread([key, capture = std::move(capture)] { pthread_setspecific(key, &threadDataDestroyed); });

    EXPECT_TRUE(PendingWork::waitUntilNoneLeft(60000));
    EXPECT_TRUE(threadDataDestroyed);
    EXPECT_EQ(*destroyedOn, std::this_thread::get_id());
    pthread_key_delete(key);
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
