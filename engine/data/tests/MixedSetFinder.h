#pragma once

#include "engine/data/SliderPackData.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <thread>
#include <vector>

namespace norvo::test
{
/** Runs writes on a thread of its own, started once this thread reads, and reads the pack's
    values whole meanwhile: the first set read that held two values, described, or an empty text
    when every set held one. */
inline juce::String findAMixedSetWhile (const SliderPackData& pack, const std::function<void()>& writes)
{
    std::atomic<bool> done { false }, reading { false };

    std::thread writer ([&] {
        while (! reading.load())
            std::this_thread::yield();

        writes();
        done = true;
    });

    std::vector<float> set (SliderPackData::maxNumSliders);
    juce::String mixed;

    while (! done.load() && mixed.isEmpty())
    {
        int count = 0;
        reading = true;

        if (pack.copyWholeValues (set.data(), (int) set.size(), count) && count > 0)
            if (const auto [lo, hi] = std::minmax_element (set.begin(), set.begin() + count); *lo != *hi)
                mixed << "a set held " << *lo << " beside " << *hi;
    }

    writer.join();
    return mixed;
}
} // namespace norvo::test
