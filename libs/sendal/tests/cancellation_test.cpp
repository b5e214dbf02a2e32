/*
 * Pins down how a cancellation source, its token and the registration handles behave together. A
 * source hands out a shared token, callbacks are registered on the token, and the handle that
 * comes back decides how long a registration lasts. The tests cover order and repetition,
 * ownership and moves, changes made from inside a callback, exceptions and threads. Most of them
 * record calls in a local variable that the callback captures by reference, and compare it after
 * Cancel().
 */
#include "sendal/Cancellation.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

using utils::CancellationToken;
using utils::CancellationTokenRegistrationHandle;
using utils::CancellationTokenSource;

namespace {

TEST(SendalCancellation, CallbacksRunOnceInRegistrationOrder)
{
    CancellationTokenSource source;
    auto token = source.GetToken();
    std::vector<int> calls;
    auto h1 = token->Register([&] { calls.push_back(1); });
    auto h2 = token->Register([&] { calls.push_back(2); });
    auto h3 = token->Register([&] { calls.push_back(3); });
    h2.Unregister();
    EXPECT_FALSE(token->isCanceled());
    source.Cancel();
    // The second Cancel() must add nothing: a repeat would give 1, 3, 1, 3.
    source.Cancel();
    EXPECT_TRUE(token->isCanceled());
    EXPECT_EQ(calls, (std::vector<int>{1, 3}));
}

TEST(SendalCancellation, RegistrationAfterCancelIsNeverCalled)
{
    CancellationTokenSource source;
    source.Cancel();
    bool called = false;
    auto handle = source.GetToken()->Register([&] { called = true; });
    // The handle counts as registered although the token is already cancelled; the callback runs
    // neither now nor on a further Cancel().
    EXPECT_TRUE(handle.isRegistered());
    source.Cancel();
    EXPECT_FALSE(called);
    EXPECT_TRUE(source.GetToken()->isCanceled());
}

TEST(SendalCancellation, UnregisterTwiceAndDestroyAfterUnregister)
{
    CancellationTokenSource source;
    int calls = 0;
    {
        auto first = source.GetToken()->Register([&] { ++calls; });
        // Adding 10 here and 1 above tells the callbacks apart in a failure: 1 is the first, 10
        // the second, 11 both.
        auto second = source.GetToken()->Register([&] { calls += 10; });
        first.Unregister();
        first.Unregister();
        EXPECT_FALSE(first.isRegistered());
    }
    // Both handles are gone, so both registrations are.
    source.Cancel();
    EXPECT_EQ(calls, 0);
}

TEST(SendalCancellation, DestroyingTheSourceCancelsNothing)
{
    // Declared outside the block, so that the token and the registration outlive the source.
    std::shared_ptr<CancellationToken> token;
    bool called = false;
    CancellationTokenRegistrationHandle handle;
    {
        CancellationTokenSource source;
        token = source.GetToken();
        handle = token->Register([&] { called = true; });
    }
    EXPECT_FALSE(token->isCanceled());
    EXPECT_FALSE(called);
    // The registration is still alive, and cancelling through the token itself reaches it.
    token->setCanceled();
    EXPECT_TRUE(called);
}

TEST(SendalCancellation, MoveAssignmentUnregistersTheEarlierEntry)
{
    CancellationTokenSource source;
    auto token = source.GetToken();
    std::vector<int> calls;
    auto handle = token->Register([&] { calls.push_back(1); });
    // The new entry is registered before the assignment drops the old one, so for a moment both
    // exist; only 2 may be left.
    handle = token->Register([&] { calls.push_back(2); });
    EXPECT_TRUE(handle.isRegistered());
    // Moving hands the registration over without ending it: the callback still runs once, now held
    // by the new handle.
    CancellationTokenRegistrationHandle moved(std::move(handle));
    EXPECT_FALSE(handle.isRegistered());
    source.Cancel();
    EXPECT_EQ(calls, (std::vector<int>{2}));
}

TEST(SendalCancellation, EmptyCallbackIsRefused)
{
    CancellationTokenSource source;
    auto handle = source.GetToken()->Register(std::function<void()>());
    EXPECT_FALSE(handle.isRegistered());
    EXPECT_NO_THROW(source.Cancel());
}

TEST(SendalCancellation, MovedFromSourceHoldsNoToken)
{
    CancellationTokenSource source;
    auto token = source.GetToken();
    CancellationTokenSource other(std::move(source));
    // The token went along with the move, so cancelling the emptied source must neither throw nor
    // reach it. After the second move the token answers to third.
    EXPECT_EQ(source.GetToken(), nullptr);
    EXPECT_NO_THROW(source.Cancel());
    EXPECT_FALSE(token->isCanceled());
    CancellationTokenSource third;
    third = std::move(other);
    third.Cancel();
    EXPECT_TRUE(token->isCanceled());
}

TEST(SendalCancellation, CallbacksMayChangeRegistrationsDuringThePass)
{
    CancellationTokenSource source;
    auto token = source.GetToken();
    std::vector<int> calls;
    // These handles are declared before the callbacks that capture them by reference and change
    // them during the pass.
    CancellationTokenRegistrationHandle h2;
    CancellationTokenRegistrationHandle late;
    auto h1 = token->Register([&] {
        calls.push_back(1);
        // Entry 2 is removed before its turn, and the entry added next must not run in the same
        // pass, so neither 2 nor 99 is recorded. Entry 3 removes itself, and 4 must still be
        // reached after that.
        h2.Unregister();
        late = token->Register([&] { calls.push_back(99); });
    });
    h2 = token->Register([&] { calls.push_back(2); });
    CancellationTokenRegistrationHandle h3;
    h3 = token->Register([&] {
        calls.push_back(3);
        h3.Unregister(); // its own entry, while it runs
    });
    auto h4 = token->Register([&] { calls.push_back(4); });
    source.Cancel();
    EXPECT_EQ(calls, (std::vector<int>{1, 3, 4}));
}

TEST(SendalCancellation, ThrowingCallbackEndsThePassButKeepsTheFlag)
{
    CancellationTokenSource source;
    auto token = source.GetToken();
    bool laterCalled = false;
    auto h1 = token->Register([] { throw std::runtime_error("boom"); });
    auto h2 = token->Register([&] { laterCalled = true; });
    // The exception leaves Cancel() itself. The flag is set all the same, and the callback
    // registered behind the throwing one is not run.
    EXPECT_THROW(source.Cancel(), std::runtime_error);
    EXPECT_TRUE(token->isCanceled());
    EXPECT_FALSE(laterCalled);
    // The lock was released: registering still works.
    auto h3 = token->Register([] {});
    EXPECT_TRUE(h3.isRegistered());
}

TEST(SendalCancellation, CallbacksRunOnTheCancellingThread)
{
    CancellationTokenSource source;
    auto token = source.GetToken();
    std::thread::id callbackThread;
    auto handle = token->Register([&] { callbackThread = std::this_thread::get_id(); });
    std::atomic<bool> seen{false};
    std::thread watcher([&] {
        while (!token->isCanceled())
            std::this_thread::yield();
        seen = true;
    });
    std::thread canceller([&] { source.Cancel(); });
    // Taken before join(), because a joined thread object no longer has the id of its thread.
    const std::thread::id cancellerId = canceller.get_id();
    // Joining first also makes it safe to read callbackThread, a plain variable written on the
    // other thread.
    canceller.join();
    watcher.join();
    EXPECT_TRUE(seen);
    EXPECT_EQ(callbackThread, cancellerId);
}

TEST(SendalCancellation, CapturedObjectsLiveWhileTheHandleDoes)
{
    auto shared = std::make_shared<int>(5);
    std::weak_ptr<int> weak = shared;
    CancellationTokenSource source;
    auto handle = source.GetToken()->Register([shared] { (void)shared; });
    // From here the copy captured by the callback is what keeps the integer alive, so weak shows
    // whether the callback still exists.
    shared.reset();
    source.Cancel();
    EXPECT_FALSE(weak.expired());
    // Cancelling did not release the callback; replacing the handle with an empty one does.
    handle = CancellationTokenRegistrationHandle();
    EXPECT_TRUE(weak.expired());
}

TEST(SendalCancellation, HandleOutlivingItsTokenIsHarmless)
{
    CancellationTokenRegistrationHandle handle;
    {
        CancellationTokenSource source;
        handle = source.GetToken()->Register([] {});
    }
    // The source is gone, yet the handle reports its registration until Unregister() is called,
    // which must cope with that.
    EXPECT_TRUE(handle.isRegistered());
    handle.Unregister();
    EXPECT_FALSE(handle.isRegistered());
}

} // namespace
