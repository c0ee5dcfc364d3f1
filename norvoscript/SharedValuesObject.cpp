#include "norvoscript/SharedValuesObject.h"

#include "norvoscript/interpreter/RootObject.h"
#include "norvoscript/interpreter/RootObject_Nodes.h"

#include <atomic>
#include <mutex>
#include <unordered_map>

namespace norvo
{
namespace
{
struct NotedArrays
{
    std::mutex lock;
    std::unordered_map<const void*, std::weak_ptr<const SharedArrays::Order>> arrays;
    size_t sizeAfterLastSweep = 0;
};

NotedArrays& notedArrays()
{
    static NotedArrays noted;
    return noted;
}
} // namespace

void SharedArrays::note (const juce::Array<juce::var>& array, const std::shared_ptr<const Order>& order)
{
    auto& noted = notedArrays();
    const std::lock_guard<std::mutex> sl (noted.lock);
    noted.arrays[&array] = order;

    // what values that went noted is forgotten now and then, so the list grows with the live ones
    if (noted.arrays.size() > 2 * noted.sizeAfterLastSweep + 16)
    {
        for (auto i = noted.arrays.begin(); i != noted.arrays.end();)
            i = i->second.expired() ? noted.arrays.erase (i) : std::next (i);

        noted.sizeAfterLastSweep = noted.arrays.size();
    }

    numNoted = noted.arrays.size();
}

std::shared_ptr<const SharedArrays::Order> SharedArrays::orderOf (const juce::Array<juce::var>& array)
{
    auto& noted = notedArrays();

    if (script::ReleasedContainers::isRealtimeThread())
        return {};

    const std::lock_guard<std::mutex> sl (noted.lock);
    const auto found = noted.arrays.find (&array);

    if (found == noted.arrays.end())
        return {};

    auto order = found->second.lock();

    if (order == nullptr)
    {
        noted.arrays.erase (found);
        numNoted = noted.arrays.size();
    }

    return order;
}
} // namespace norvo
