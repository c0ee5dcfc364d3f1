/*
 * Copies a value only along the branches that lead to shared values and hands back the original
 * wherever nothing below had to change. The walk goes down through copy, which sends arrays and
 * plain objects to copyItems and copyMembers; these call copy again for what they hold. One walker
 * serves one call, since its records of visited containers are keyed by address.
 */
#include "scripting/api/WholeWalk.h"

#include "engine/core/util/CheckedClone.h"
#include "norvoscript/SharedValuesObject.h"

#include <unordered_map>
#include <unordered_set>

namespace norvo
{
namespace
{
// Compares identity, not content. Two plain numbers both give null pointers and count as the same,
// which is right here because copy hands such values back untouched.
bool sameValue (const juce::var& a, const juce::var& b) noexcept
{
    return a.getObject() == b.getObject() && a.getArray() == b.getArray();
}

class WholeWalk
{
public:
    juce::var copy (const juce::var& v, int depth)
    {
        auto* list = v.getArray();
        auto* object = list == nullptr ? v.getDynamicObject() : nullptr;

        if (object != nullptr && SharedValuesObject::of (*object) != nullptr)
            return SharedValuesObject::forWalk (v);

        // an array or a plain object the values hold is copied whole in their order, what it
        // holds as well
        if (list != nullptr || object != nullptr)
            if (auto ordered = SharedArrays::forWalk (v); ! sameValue (ordered, v))
                return ordered;

        // The exact class is asked for: an object of a derived class is returned as it is, as a
        // plain copy would lose what the class adds.
        const bool plain = object != nullptr && &typeid (*object) == &typeid (juce::DynamicObject);
        const void* container = list != nullptr ? static_cast<const void*> (list) : plain ? static_cast<const void*> (object)
                                                                                          : nullptr;

        // A container already on the path holds itself, and going on would never end.
        if (container == nullptr || depth > CloneLimits {}.maxDepth || path.count (container) != 0)
            return v;

        // a branch reached along several paths is walked once and stays one branch
        if (const auto known = walked.find (container); known != walked.end())
            return known->second;

        // On the path only while its own contents are walked, so a sibling that refers to it as
        // well is not mistaken for a loop.
        path.insert (container);
        auto result = list != nullptr ? copyItems (v, *list, depth) : copyMembers (v, *object, depth);
        path.erase (container);
        walked.emplace (container, result);
        return result;
    }

private:
    juce::var copyItems (const juce::var& v, const juce::Array<juce::var>& list, int depth)
    {
        juce::var result = v;

        for (int i = 0; i < list.size(); ++i)
        {
            auto item = copy (list.getReference (i), depth + 1);

            if (sameValue (item, list.getReference (i)))
                continue;

            // The first changed item makes the copy, later ones write into it. In [1, x, 3] with a
            // shared x, only index 1 is replaced and the source list is never written.
            if (result.getArray() == &list)
                result = juce::Array<juce::var> (list);

            result.getArray()->getReference (i) = std::move (item);
        }

        return result;
    }

    juce::var copyMembers (const juce::var& v, juce::DynamicObject& object, int depth)
    {
        juce::var result = v;
        const auto& members = object.getProperties();

        for (int i = 0; i < members.size(); ++i)
        {
            auto member = copy (members.getValueAt (i), depth + 1);

            if (sameValue (member, members.getValueAt (i)))
                continue;

            if (result.getDynamicObject() == &object)
            {
                auto* o = new juce::DynamicObject();
                // The whole set is copied in its order, so index i means the same member in both.
                o->getProperties() = members;
                result = juce::var (o);
            }

            *result.getDynamicObject()->getProperties().getVarPointerAt (i) = std::move (member);
        }

        return result;
    }

    // The containers between the root and the current value.
    std::unordered_set<const void*> path;
    // Finished results, which also keep their copies alive until the walk ends.
    std::unordered_map<const void*, juce::var> walked;
};
} // namespace

juce::var forWholeWalk (const juce::var& value)
{
    return WholeWalk().copy (value, 1);
}
} // namespace norvo
