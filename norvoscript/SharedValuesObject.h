#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <typeinfo>
#include <vector>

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

    /** The members as they are now, read in the object's order, their values as they stand
        (nothing they hold is copied): for a walk that follows what each member refers to. */
    virtual juce::NamedValueSet readMembers() = 0;

    /** Whether this thread reads and writes the members in place, unordered: the audio thread,
        which must neither wait nor allocate. */
    virtual bool accessesInPlace() const = 0;

    /** The object as one of these; null for any other, told cheaply for a plain object. */
    static SharedValuesObject* of (juce::DynamicObject& o) noexcept
    {
        return &typeid (o) == &typeid (juce::DynamicObject) ? nullptr : dynamic_cast<SharedValuesObject*> (&o);
    }

    /** What a walk over all the members of v reads: v itself, or for such an object a copy of its
        members taken in their order, unless this thread accesses them in place; for an array
        such values hold, a copy as SharedArrays::forWalk takes it. */
    static juce::var forWalk (const juce::var& v);

    /** What a walk over the members of o reads, one level deep (a check that follows each value):
        its members, or for such an object a copy of them read in its order (copy holds it),
        unless this thread accesses them in place. */
    static const juce::NamedValueSet& membersForWalk (juce::DynamicObject& o, juce::NamedValueSet& copy);
};

/** The arrays nested in such objects, which the interpreter writes in place: its writes into one
    on a script's thread run in the order of the values that noted it, for as long as those
    values live. A new array that takes the place of a noted one freed meanwhile is ordered as
    well, which costs only the wait. A realtime run writes at once, unordered, as it must not wait. */
class SharedArrays
{
public:
    /** The order of the values that hold noted arrays. */
    class Order
    {
    public:
        virtual ~Order() = default;

        /** Runs a write of the values' members in their order. */
        virtual void run (const std::function<void()>& write) const = 0;

        /** What a noted array holds for a value put into it, as the values' members hold it
            (an object a copy in their order, an array noted). Called outside the order. */
        virtual juce::var share (const juce::var& v) const = 0;

        /** A plain copy of a noted array or plain object, taken in the order, the values,
            arrays and plain objects nested in it copied too. Called outside the order. */
        virtual juce::var copy (const juce::var& array) const = 0;
    };

    /** Notes the array as one the values whose order this is hold. */
    static void note (const juce::Array<juce::var>& array, const std::shared_ptr<const Order>& order);

    /** Runs the write of the array in the order of the values that hold it, or at once. The
        write lets go of no value (what it replaces or removes goes after it). */
    template <typename Write>
    static void write (const juce::Array<juce::var>& array, Write&& w)
    {
        write (array, w, w);
    }

    /** As write, with a write of its own for an array no values hold (one that keeps the
        array's room, say, where the ordered one may not). */
    template <typename Ordered, typename AtOnce>
    static void write (const juce::Array<juce::var>& array, Ordered&& ordered, AtOnce&& atOnce)
    {
        // while no values note an array, a write costs this one read (the audio thread's too)
        if (numNoted.load() != 0)
        {
            if (const auto order = orderOf (array))
            {
                order->run (ordered);
                return;
            }
        }

        atOnce();
    }

    /** Runs a read of the array in the order of the values that hold it, or at once, and
        answers what the read answers: the values' other thread writes such an array in place. */
    template <typename Read>
    static auto read (const juce::Array<juce::var>& array, Read&& r) -> decltype (r())
    {
        if (numNoted.load() != 0)
        {
            if (const auto order = orderOf (array))
            {
                std::optional<decltype (r())> result;
                order->run ([&] { result.emplace (r()); });
                noteReachedIn (*result, order);
                return std::move (*result);
            }
        }

        return r();
    }

    /** What a walk over the elements of the array reads: the array itself, or when values hold
        it a copy of its elements taken in their order (copy holds it). */
    static const juce::Array<juce::var>& forWalk (const juce::Array<juce::var>& array, juce::Array<juce::var>& copy)
    {
        if (numNoted.load() != 0)
        {
            if (const auto order = orderOf (array))
            {
                order->run ([&] { copy = array; });

                for (const auto& element : copy)
                    noteReached (element, order);

                return copy;
            }
        }

        return array;
    }

    /** What a walk over the whole of v reads (a JSON text, a clone): v itself, or when v is an
        array or a plain object values hold a plain copy taken in their order, nested values and
        arrays copied. */
    static juce::var forWalk (const juce::var& v)
    {
        if (numNoted.load() != 0)
            if (auto* array = v.getArray())
                if (const auto order = orderOf (*array))
                    return order->copy (v);

        if (auto* o = notedObjectOf (v))
            if (const auto order = orderOf (o))
                return order->copy (v);

        return v;
    }

    /** Whether any plain object is noted: while none is, a plain object's member is read and
        written in place at the cost of this one read. Any thread, the audio thread too. */
    static bool anyObjectNoted() noexcept { return numNotedObjects.load (std::memory_order_relaxed) != 0; }

    /** The order of the values that hold the plain object, null when none do, in which its
        members are read and written through readMembers and writeMembers below. Cheap while none
        is noted; an access looks it up once and hands it on. */
    static std::shared_ptr<const Order> orderOf (const juce::DynamicObject& object)
    {
        return anyObjectNoted() ? orderOf (static_cast<const void*> (&object)) : nullptr;
    }

    /** Runs a read of a plain object's members in the order of the values that hold it (as
        orderOf found it), or at once without one. The values' other thread writes a plain object
        it put into their arrays in place: what the read answers (a var) is noted as the object is. */
    template <typename Read>
    static auto readMembers (const std::shared_ptr<const Order>& order, Read&& r) -> decltype (r())
    {
        if (order == nullptr)
            return r();

        std::optional<decltype (r())> result;
        order->run ([&] { result.emplace (r()); });
        noteReachedIn (*result, order);
        return std::move (*result);
    }

    template <typename Read>
    static auto readMembers (const juce::DynamicObject& object, Read&& r) -> decltype (r())
    {
        if (anyObjectNoted())
            if (const auto order = orderOf (static_cast<const void*> (&object)))
                return readMembers (order, r);

        return r();
    }

    /** Runs a write of a plain object's members in the order of the values that hold it (as
        orderOf found it), or at once without one. The write lets go of no value (what it
        replaces goes after it), and is given the value to store as the object is to hold it,
        shared first when values hold it. */
    template <typename Write>
    static void writeMembers (const std::shared_ptr<const Order>& order, const juce::var& value, Write&& w)
    {
        if (order == nullptr)
        {
            w (value);
            return;
        }

        const auto stored = order->share (value);
        order->run ([&] { w (stored); });
    }

    /** What a walk over a plain object's members one level deep reads: its members, or when
        values hold it a copy of them taken in their order (copy holds it). */
    static const juce::NamedValueSet& membersForWalk (juce::DynamicObject& object, juce::NamedValueSet& copy)
    {
        if (anyObjectNoted())
        {
            if (const auto order = orderOf (static_cast<const void*> (&object)))
            {
                order->run ([&] { copy = object.getProperties(); });

                for (const auto& member : copy)
                    noteReached (member.value, order);

                return copy;
            }
        }

        return object.getProperties();
    }

    /** As write, for a write that puts the values into the array: w is given them as the array
        is to hold them, shared first when values hold the array. */
    template <typename Value, typename Write>
    static void put (const juce::Array<juce::var>& array, Value* values, int numValues, Write&& w)
    {
        if (numNoted.load() != 0)
        {
            if (const auto order = orderOf (array))
            {
                std::vector<juce::var> stored (values, values + numValues);

                for (auto& v : stored)
                    v = order->share (v);

                order->run ([&] { w (static_cast<Value*> (stored.data())); });
                return;
            }
        }

        w (values);
    }

private:
    static std::shared_ptr<const Order> orderOf (const juce::Array<juce::var>& array) { return orderOf (static_cast<const void*> (&array)); }

    static std::shared_ptr<const Order> orderOf (const void* container);

    static void noteContainer (const void* container, bool isObject, const std::shared_ptr<const Order>& order);

    static void recount (size_t numContainers, size_t numObjects) noexcept;

    // The plain object v holds, null for anything else, told cheaply while none is noted.
    static const juce::DynamicObject* notedObjectOf (const juce::var& v) noexcept
    {
        if (! anyObjectNoted())
            return nullptr;

        auto* o = v.getDynamicObject();
        return o != nullptr && &typeid (*o) == &typeid (juce::DynamicObject) ? o : nullptr;
    }

    // An array or a plain object read out of what values hold is held by them too: the other
    // thread that put it there writes it in place.
    static void noteReached (const juce::var& v, const std::shared_ptr<const Order>& order);

    template <typename Result>
    static void noteReachedIn (const Result& result, const std::shared_ptr<const Order>& order)
    {
        if constexpr (std::is_same_v<Result, juce::var>)
            noteReached (result, order);
        else if constexpr (std::is_same_v<Result, std::optional<juce::var>>)
        {
            if (result.has_value())
                noteReached (*result, order);
        }
        else if constexpr (HasBoxed<Result>::value)
        {
            if (auto* boxed = result.getBoxed())
                noteReached (*boxed, order);
        }
    }

    template <typename T, typename = void>
    struct HasBoxed : std::false_type
    {
    };

    template <typename T>
    struct HasBoxed<T, std::void_t<decltype (std::declval<const T&>().getBoxed())>> : std::true_type
    {
    };

    static inline std::atomic<size_t> numNoted { 0 }, numNotedObjects { 0 };
};

inline juce::var SharedValuesObject::forWalk (const juce::var& v)
{
    if (auto* o = v.getDynamicObject())
        if (auto* shared = of (*o); shared != nullptr)
            return shared->accessesInPlace() ? v : juce::var (shared->copyMembers().get());

    return SharedArrays::forWalk (v);
}

inline const juce::NamedValueSet& SharedValuesObject::membersForWalk (juce::DynamicObject& o, juce::NamedValueSet& copy)
{
    if (auto* shared = of (o))
    {
        if (shared->accessesInPlace())
            return o.getProperties();

        copy = shared->readMembers();
        return copy;
    }

    return SharedArrays::membersForWalk (o, copy);
}
} // namespace norvo
