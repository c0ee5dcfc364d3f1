#pragma once

#include "patchgraph/core/ParameterSpec.h"

#include <atomic>
#include <cmath>
#include <cstdint>

namespace patchgraph::control
{
/** A linear parameter description of a control node; names, when given, set the range. */
template <typename T, void (T::*Setter) (double)>
ParameterSpec makeControlParameter (T& object, int index, const char* id, double min, double max, double step, double defaultValue,
                                    const juce::StringArray& valueNames = {})
{
    ParameterSpec p (id, ParameterRange (min, max, step));
    p.index = index;
    p.setValueNames (valueNames);
    p.defaultValue = (float) defaultValue;
    p.setCallback<T, Setter> (object);
    return p;
}

/** A node-owned source of random values in [0, 1) that any thread may draw from at once: each
    draw takes its own step of a counter and scrambles it, so no state is shared unguarded.
    Allocates nothing and takes no lock. */
class AtomicRandom
{
public:
    AtomicRandom();

    double nextDouble() noexcept
    {
        auto z = counter.fetch_add (increment, std::memory_order_relaxed) + increment;
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        z ^= z >> 31;
        return (double) (z >> 11) * 0x1.0p-53;
    }

private:
    static constexpr std::uint64_t increment = 0x9e3779b97f4a7c15ull;
    std::atomic<std::uint64_t> counter;
};
} // namespace patchgraph::control
