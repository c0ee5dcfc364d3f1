/*
 * Decides whether a script value can be deep-copied before any copying starts. One recursive walk
 * works out, for each container, the size and depth its copy would have, remembers finished
 * containers by address, and stops at the first failure. checkCloneable runs the walk,
 * cloneChecked copies once it has passed, and throwIfNotCloneable turns a failure into a thrown
 * text. The remembered addresses mean something only while the value is left unchanged.
 */
#include "engine/core/util/CheckedClone.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

namespace norvo
{
namespace
{
// Measures what juce::var::clone would copy, before it does: the arrays and the properties of
// every object. A branch reached along several paths is measured once and counted once per path,
// as the copy holds it once per path.
class CloneCheck
{
public:
    CloneCheck (const juce::String& valueName, const CloneLimits& l) : name (valueName), limits (l) {}

    struct Extent
    {
        // A plain value is one value on no level; a container adds itself and one level, so [1,
        // [2, 3]] has 5 values on 2 levels.
        size_t numValues = 1;
        int numLevels = 0;
    };

    juce::Result measure (const juce::var& v, int depth, Extent& extent)
    {
        extent = {};
        const auto* list = v.getArray();
        auto* object = list == nullptr ? v.getDynamicObject() : nullptr;
        const void* container = list != nullptr ? static_cast<const void*> (list) : static_cast<const void*> (object);

        if (container == nullptr)
            return juce::Result::ok();

        // Comes before the path test, so a finished branch met again counts as shared, not as a
        // cycle.
        if (const auto known = measured.find (container); known != measured.end())
        {
            extent = known->second;
            // A branch of 3 levels met at depth 5 reaches level 7, so it can fit in one place and
            // be too deep in another.
            return depth + extent.numLevels - 1 > limits.maxDepth ? tooDeep() : juce::Result::ok();
        }

        // Bounds the recursion of this walk as well.
        if (depth > limits.maxDepth)
            return tooDeep();

        // The path holds just the containers still open above this one, so meeting one again means
        // a cycle.
        if (! path.insert (container).second)
            return juce::Result::fail (name + " refers to itself");

        extent.numLevels = 1;
        auto result = juce::Result::ok();

        const auto add = [&] (const juce::var& child) {
            Extent e;
            result = measure (child, depth + 1, e);
            extent.numValues += e.numValues;
            extent.numLevels = std::max (extent.numLevels, e.numLevels + 1);

            // Tested after each child, so heavily shared branches stop the walk before the sum can
            // grow far past the limit.
            if (result.wasOk() && extent.numValues > limits.maxValues)
                result = juce::Result::fail (name + " holds more than " + juce::String ((juce::int64) limits.maxValues) + " values");
        };

        if (list != nullptr)
        {
            for (int i = 0; result.wasOk() && i < list->size(); ++i)
                add (list->getReference (i));
        }
        else
        {
            const auto& properties = object->getProperties();

            for (int i = 0; result.wasOk() && i < properties.size(); ++i)
                add (properties.getValueAt (i));
        }

        path.erase (container);

        if (result.wasOk())
            measured[container] = extent;

        return result;
    }

private:
    juce::Result tooDeep() const { return juce::Result::fail (name + " nests deeper than " + juce::String (limits.maxDepth) + " levels"); }

    const juce::String& name;
    const CloneLimits& limits;
    std::unordered_set<const void*> path;
    std::unordered_map<const void*, Extent> measured;
};
} // namespace

juce::Result checkCloneable (const juce::var& value, const juce::String& name, const CloneLimits& limits)
{
    CloneCheck::Extent extent;

    // The top level counts as the first, as in a JSON text.
    return CloneCheck (name, limits).measure (value, 1, extent);
}

void throwIfNotCloneable (const juce::var& value, const juce::String& name)
{
    if (const auto r = checkCloneable (value, name); r.failed())
        throw r.getErrorMessage();
}

juce::Result cloneChecked (const juce::var& value, juce::var& copy, const juce::String& name, const CloneLimits& limits)
{
    // Cleared before the value is read, so the two must be different variables.
    copy = juce::var();
    const auto result = checkCloneable (value, name, limits);

    if (result.wasOk())
        copy = value.clone();

    return result;
}
} // namespace norvo
