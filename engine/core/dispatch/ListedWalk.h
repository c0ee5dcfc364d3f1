#pragma once

#include "engine/core/updates/ListenerCalls.h"

#include <algorithm>
#include <vector>

namespace norvo::dispatch
{
/** The calls of the walks of the root's managers and of a manager's sources, shared by every root. */
ListenerCalls& listedWalkCalls();

namespace detail
{
// The ones this thread's walks are calling, innermost first.
struct WalkedCall
{
    explicit WalkedCall (const void* t) : walked (t) { innermost = this; }
    ~WalkedCall() { innermost = outer; }

    WalkedCall (const WalkedCall&) = delete;
    WalkedCall& operator= (const WalkedCall&) = delete;

    const void* const walked;
    bool went = false;
    WalkedCall* const outer = innermost;

    static inline thread_local WalkedCall* innermost = nullptr;
};
} // namespace detail

/** Whether `t`, which a walk on this thread is calling, went during the call (a listener deleted
    its own source): the code the walk called then reads nothing more of it. Compares addresses only. */
bool wentDuringItsWalk (const void* t) noexcept;

/** Calls `call` for each of `list` that is still listed when its turn comes, without holding
    `lock` while it runs: a call may delete or make one of the list on the walking thread (a
    listener hearing a state change or a flush), so none is skipped, reached twice or reached once
    gone, and one joining meanwhile is reached at the end. A call on another thread waits for no
    lock the walk holds. Never the audio thread (it allocates). */
template <typename T, typename Call>
void walkStillListed (juce::ReadWriteLock& lock, const std::vector<T*>& list, Call&& call)
{
    const auto isListed = [&list] (T* t) { return std::find (list.begin(), list.end(), t) != list.end(); };
    std::vector<T*> walked;

    for (;;)
    {
        std::vector<T*> next;

        {
            const juce::ScopedReadLock sl (lock);

            for (auto* t : list)
                if (std::find (walked.begin(), walked.end(), t) == walked.end())
                    next.push_back (t);
        }

        if (next.empty())
            return;

        callEachStillListed (
            next,
            [&lock] (auto&& f) {
                const juce::ScopedReadLock sl (lock);
                f();
            },
            isListed, listedWalkCalls(),
            [&call] (T& t) {
                const detail::WalkedCall inside (&t);
                call (t);
            },
            [] { return true; });

        walked.insert (walked.end(), next.begin(), next.end());
    }
}

/** After `t` left its list under the list's write lock: waits for a walk's call inside it on
    another thread, so it may go once this returns. One on this thread learns that it went. */
inline void waitUntilNoWalkIsInside (const void* t, const char* list)
{
    for (auto* c = detail::WalkedCall::innermost; c != nullptr; c = c->outer)
        if (c->walked == t)
            c->went = true;

    listedWalkCalls().waitUntilLeft (t, list);
}
} // namespace norvo::dispatch
