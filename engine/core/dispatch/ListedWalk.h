#pragma once

#include "engine/core/updates/ListenerCalls.h"

#include <algorithm>
#include <cstdint>
#include <optional>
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

/** An entry of a list that walkStillListed walks. The number tells one listed at an address from
    one listed there before it, which went during a walk that had called it already. */
template <typename T>
struct Listed
{
    T* item = nullptr;
    std::uint64_t number = 0;

    bool operator== (const Listed&) const = default;
};

// Never the same twice, across every list.
std::uint64_t nextListedNumber() noexcept;

template <typename T>
bool isListed (const std::vector<Listed<T>>& list, const T* t)
{
    return std::any_of (list.begin(), list.end(), [t] (const Listed<T>& l) { return l.item == t; });
}

// Under the list's write lock.
template <typename T>
void addListed (std::vector<Listed<T>>& list, T* t)
{
    list.push_back ({ t, nextListedNumber() });
}

// Under the list's write lock.
template <typename T>
void removeListed (std::vector<Listed<T>>& list, const T* t)
{
    list.erase (std::remove_if (list.begin(), list.end(), [t] (const Listed<T>& l) { return l.item == t; }), list.end());
}

/** Calls `call` for each of `list` that is still listed when its turn comes, without holding
    `lock` while it runs: a call may delete or make one of the list on the walking thread (a
    listener hearing a state change or a flush), so none is skipped, reached twice or reached once
    gone, and one joining meanwhile is reached at the end, at the address of one called already
    too. A call may also delete `owner`, the owner of the list and the lock, once it left its own
    list (waitUntilNoWalkIsInside): the walk then ends at once and returns false, and its caller
    reads nothing more of the owner. A call on another thread waits for no lock the walk holds.
    Never the audio thread (it allocates). */
template <typename T, typename Call>
bool walkStillListed (juce::ReadWriteLock& lock, const std::vector<Listed<T>>& list, const void* owner, Call&& call)
{
    const detail::WalkedCall ownersWalk (owner);
    std::vector<Listed<T>> walked;

    for (;;)
    {
        std::vector<Listed<T>> next;

        {
            const juce::ScopedReadLock sl (lock);

            for (const auto& l : list)
                if (std::find (walked.begin(), walked.end(), l) == walked.end())
                    next.push_back (l);
        }

        if (next.empty())
            return true;

        for (const auto& l : next)
        {
            std::optional<ListenerCalls::Call> inside;

            {
                const juce::ScopedReadLock sl (lock);
                inside.emplace (listedWalkCalls(), l.item, std::find (list.begin(), list.end(), l) != list.end());
            }

            if (! inside->entered())
                continue;

            {
                const detail::WalkedCall called (l.item);
                call (*l.item);
            }

            if (ownersWalk.went)
                return false;
        }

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
