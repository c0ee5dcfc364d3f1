#pragma once

#include <atomic>
#include <functional>
#include <thread>

namespace brindle::test
{
/** Takes a lock on another thread and holds it until release() or destruction: for tests of
    code that must not wait for that lock. The function takes the lock and then calls the hold
    function it is given, which returns once the holder is released. */
class HeldElsewhere
{
public:
    using Hold = std::function<void()>;

    explicit HeldElsewhere (std::function<void (const Hold&)> takeAndHold)
        : holder ([this, takeAndHold] {
              takeAndHold ([this] {
                  held = true;

                  while (! released)
                      std::this_thread::yield();
              });
          })
    {
        while (! held)
            std::this_thread::yield();
    }

    ~HeldElsewhere() { release(); }

    /** Lets the lock go and returns once the other thread is done. */
    void release()
    {
        released = true;

        if (holder.joinable())
            holder.join();
    }

private:
    std::atomic<bool> held { false }, released { false };
    std::thread holder;
};
} // namespace brindle::test
