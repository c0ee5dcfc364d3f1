#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <memory>

namespace norvo
{
/** A plain object whose members another thread reads and writes as well (the values a dialog
    shows, which the message thread changes while the script runs on its own threads). A script
    reads and writes its members through the two calls below, never in place, so that the object
    can order each access against that thread. Other walks over all its properties than those
    through forWalk() are not ordered. */
class SharedValuesObject : public juce::DynamicObject
{
public:
    /** Writes the member and answers the value it replaced, void when there was none. */
    virtual juce::var exchangeMember (const juce::Identifier& name, const juce::var& newValue) = 0;

    /** The member's value, void when there is none. */
    virtual juce::var readMember (const juce::Identifier& name) const = 0;

    /** A plain object that holds the members as they are now: a walk over all of them (a JSON
        text) reads the copy rather than the members another thread writes meanwhile. */
    virtual juce::DynamicObject::Ptr copyMembers() = 0;

    /** Whether this thread reads and writes the members in place, unordered: the audio thread,
        which must neither wait nor allocate. */
    virtual bool accessesInPlace() const = 0;

    /** The object as one of these; null for any other, told cheaply for a plain object. */
    static SharedValuesObject* of (juce::DynamicObject& o) noexcept
    {
        return &typeid (o) == &typeid (juce::DynamicObject) ? nullptr : dynamic_cast<SharedValuesObject*> (&o);
    }

    /** What a walk over all the members of v reads: v itself, or for such an object a copy of its
        members taken in their order, unless this thread accesses them in place. */
    static juce::var forWalk (const juce::var& v)
    {
        if (auto* o = v.getDynamicObject())
            if (auto* shared = of (*o); shared != nullptr && ! shared->accessesInPlace())
                return juce::var (shared->copyMembers().get());

        return v;
    }
};

/** The arrays nested in such objects, which the interpreter writes in place: its writes into one
    on a script's thread run in the order of the values that noted it, for as long as those
    values live. A new array that takes the place of a noted one freed meanwhile is ordered as
    well, which costs only the wait. A realtime run writes at once, unordered, as it must not wait. */
class SharedArrays
{
public:
    /** Runs a write of the values' members in their order. */
    using Order = std::function<void (const std::function<void()>& write)>;

    /** Notes the array as one the values whose order this is hold. */
    static void note (const juce::Array<juce::var>& array, const std::shared_ptr<const Order>& order);

    /** Runs the write of the array in the order of the values that hold it, or at once. The
        write lets go of no value (what it replaces or removes goes after it). */
    template <typename Write>
    static void write (const juce::Array<juce::var>& array, Write&& w)
    {
        // while no values note an array, a write costs this one read (the audio thread's too)
        if (numNoted.load() != 0)
        {
            if (const auto order = orderOf (array))
            {
                (*order) (w);
                return;
            }
        }

        w();
    }

private:
    static std::shared_ptr<const Order> orderOf (const juce::Array<juce::var>& array);

    static inline std::atomic<size_t> numNoted { 0 };
};
} // namespace norvo
