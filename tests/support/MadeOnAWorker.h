#pragma once

#include "tests/support/MessageLoop.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace brindle::test
{
/** What the objects made on a worker told the message thread, in order. */
struct Arrivals
{
    // Message thread.
    void arrive (int value)
    {
        heard.push_back (value);
        count.fetch_add (1, std::memory_order_relaxed);
    }

    std::vector<int> heard;
    // Relaxed: the worker's wait for it must order nothing after its making.
    std::atomic<int> count { 0 };
};

/** An object made on a worker that the message thread takes up once made (follow()), and that
    tells the arrivals its index at the tick that serves what it was asked for. */
struct FollowedOnceMade
{
    FollowedOnceMade (int i, Arrivals& a) : index (i), arrivals (a) {}
    virtual ~FollowedOnceMade() = default;
    virtual void follow() = 0;

    const int index;
    Arrivals& arrivals;
};

/** Makes objects one after another on a worker while the calling (message) thread runs its loop
    and calls tick at each turn. After each one the worker only waits, touching nothing the message
    thread reads, until the object's first work arrived there; so a pooled client whose start the
    message thread carries out before the worker finished making it has its tick race the making
    under ThreadSanitizer. Whatever the message thread calls must be made before the client (its
    start orders what came before). The objects go on the calling thread at the end. Returns the
    values that arrived. */
template <typename Made>
std::vector<int> makeOnAWorkerWhileTheMessageThreadTicks (int count, const std::function<std::unique_ptr<Made> (int, Arrivals&)>& make,
                                                          const std::function<void()>& tick)
{
    std::vector<std::unique_ptr<Made>> made ((size_t) count);
    Arrivals arrivals;
    std::atomic<bool> done { false };

    std::thread worker ([&] {
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds (60);

        for (int i = 0; i < count && std::chrono::steady_clock::now() < giveUp; ++i)
        {
            made[(size_t) i] = make (i, arrivals);

            while (arrivals.count.load (std::memory_order_relaxed) <= i && std::chrono::steady_clock::now() < giveUp)
                std::this_thread::yield();
        }

        done.store (true);
    });

    runMessageLoopUntil (
        [&] {
            tick();
            return done.load();
        },
        120000);

    worker.join();
    made.clear();
    return arrivals.heard;
}

/** As makeOnAWorkerWhileTheMessageThreadTicks, for objects the message thread takes up once they
    are made, as an editor or a script does: Made::follow() runs on the message thread at the first
    turn after it was made, after that turn's tick, since nothing orders the making before the tick
    that carries out a start posted while it was made. */
template <typename Made>
std::vector<int> makeOnAWorkerAndFollowWhileTheMessageThreadTicks (int count, const std::function<std::unique_ptr<Made> (int, Arrivals&)>& make,
                                                                   const std::function<void()>& tick)
{
    std::atomic<Made*> newest { nullptr };

    return makeOnAWorkerWhileTheMessageThreadTicks<Made> (
        count,
        [&] (int i, Arrivals& a) {
            auto made = make (i, a);
            newest.store (made.get());
            return made;
        },
        [&] {
            tick();

            if (auto* made = newest.exchange (nullptr))
                made->follow();
        });
}

/** The indices 0 to count - 1: what arrives when each of count objects made is reached once. */
inline std::vector<int> eachIndexOnce (int count)
{
    std::vector<int> indices ((size_t) count);

    for (int i = 0; i < count; ++i)
        indices[(size_t) i] = i;

    return indices;
}
} // namespace brindle::test
