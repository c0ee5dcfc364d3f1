/*
 * Gives the properties of a prototype types and byte offsets, and moves script values in and out
 * of blocks laid out that way. createItems settles type, length, offset and default of each
 * member; after that, reads, writes, resets and comparisons add a member's offset to a block
 * pointer and use the same 4-byte atomic loads and stores. The items are counted and shared:
 * copyLayoutFrom hands the same ones on, which lets haveSameLayout settle most checks within one
 * factory by pointer.
 */
#include "norvoscript/fixobj/LayoutBase.h"

#include "base/CheckedJson.h"
#include "base/SaturatingCast.h"
#include "norvoscript/SharedValuesObject.h"

#include <atomic>
#include <cmath>

namespace norvo::fixobj
{
namespace
{
// The debugger reads members on the message thread while callbacks write them on the audio
// thread, which takes no lock: both go through relaxed atomics, plain moves on that thread. Every
// value lies on a 4-byte boundary of an aligned block.
template <typename T>
T load (const juce::uint8* p) noexcept
{
    // atomic_ref takes no const type here, hence the const_cast; nothing is written. Relaxed order
    // keeps each value whole but says nothing about its neighbours, so a reader may see one member
    // from before a callback and the next from after it.
    return std::atomic_ref<T> (*reinterpret_cast<T*> (const_cast<juce::uint8*> (p))).load (std::memory_order_relaxed);
}

template <typename T>
void store (juce::uint8* p, T v) noexcept
{
    std::atomic_ref<T> (*reinterpret_cast<T*> (p)).store (v, std::memory_order_relaxed);
}

// An array member takes its type from its first entry, nested arrays from the innermost one.
const juce::var& firstScalarOf (const juce::var& value)
{
    const auto* v = &value;

    while (auto* a = v->getArray())
    {
        if (a->isEmpty())
        {
            // Static because the function returns a reference. The void value makes typeOf answer
            // Invalid, so a member declared as [] fails the layout.
            static const juce::var none;
            return none;
        }

        v = &a->getReference (0);
    }

    return *v;
}

// A layout keeps its defaults in arrays of its own: the script's may be arrays another thread
// writes, and they change after the layout is made. Deeper than a value may nest, or round
// again, an entry holds nothing and its type is refused.
juce::var ownCopy (const juce::var& value, int depth)
{
    auto* a = value.getArray();

    if (a == nullptr)
        return value;

    juce::Array<juce::var> ordered, copy;

    if (depth < JsonLimits {}.maxDepth)
        for (const auto& element : SharedArrays::forWalk (*a, ordered))
            copy.add (ownCopy (element, depth + 1));
    else
        copy.add (juce::var());

    return copy;
}

// The kind of value decides, not its size: 1 gives Integer and 1.0 gives Float, so a prototype has
// to write 1.0 for a member that shall hold fractions. Strings, objects and void are Invalid.
int typeOf (const juce::var& v)
{
    if (v.isBool())
        return LayoutBase::Boolean;

    if (v.isInt() || v.isInt64())
        return LayoutBase::Integer;

    if (v.isDouble())
        return LayoutBase::Float;

    return LayoutBase::Invalid;
}
} // namespace

juce::var LayoutBase::MemoryLayoutItem::readValue (const juce::uint8* block, int index) const noexcept
{
    if (block == nullptr || ! juce::isPositiveAndBelow (index, numElements))
        return juce::var::undefined();

    // Offsets count bytes and indexes count values: value 2 of a member at offset 12 lies at byte
    // 20.
    auto* p = block + offset + 4 * index;

    switch (type)
    {
        case Integer: return load<int> (p);
        case Boolean: return load<juce::int32> (p) != 0;
        case Float: return (double) load<float> (p);
        default: return juce::var::undefined();
    }
}

void LayoutBase::MemoryLayoutItem::writeValueAt (juce::uint8* block, int index, const juce::var& value) const noexcept
{
    if (block == nullptr || value.isArray() || ! juce::isPositiveAndBelow (index, numElements))
        return;

    auto* p = block + offset + 4 * index;

    switch (type)
    {
        case Integer: store<int> (p, saturatingInt (value)); break;
        case Boolean: store<juce::int32> (p, (bool) value ? 1 : 0); break;
        case Float:
        {
            // A finite number past float's range is its largest; an infinity or NaN stays as written.
            const auto d = (double) value;
            store<float> (p, std::isfinite (d) ? saturatingFloat (d) : (float) d);
            break;
        }
        // An invalid member takes no bytes, so its offset is also that of the member after it.
        // Storing nothing here keeps that member's value intact.
        default: break;
    }
}

void LayoutBase::MemoryLayoutItem::writeValue (juce::uint8* block, const juce::var& value) const noexcept
{
    if (numElements == 1)
    {
        writeValueAt (block, 0, value);
        return;
    }

    if (auto* a = value.getArray(); a != nullptr && a->size() == numElements)
        for (int i = 0; i < numElements; ++i)
            writeValueAt (block, i, a->getReference (i));
}

void LayoutBase::MemoryLayoutItem::resetToDefault (juce::uint8* block) const noexcept
{
    // The default of a member declared as [5] is still an array, which writeValueAt ignores, so
    // the number inside it is passed on instead.
    writeValue (block, numElements == 1 ? firstScalarOf (defaultValue) : defaultValue);
}

// Moves each word as a 32-bit integer whatever its member's type, which keeps the bits of floats,
// NaNs included. A rest of fewer than 4 bytes is not copied; sizes from computeElementSize leave
// none.
void LayoutBase::copyValues (juce::uint8* to, const juce::uint8* from, int numBytes) noexcept
{
    for (int i = 0; i + 4 <= numBytes; i += 4)
        store<juce::int32> (to + i, load<juce::int32> (from + i));
}

int LayoutBase::MemoryLayoutItem::compare (const juce::uint8* a, const juce::uint8* b) const noexcept
{
    // Missing blocks and invalid members tie, so that a comparator with further keys goes on to
    // the next one.
    if (a == nullptr || b == nullptr || type == Invalid)
        return 0;

    for (int i = 0; i < numElements; ++i)
    {
        auto* pa = a + offset + 4 * i;
        auto* pb = b + offset + 4 * i;
        int r = 0;

        if (type == Float)
        {
            auto va = load<float> (pa), vb = load<float> (pb);
            // A NaN is neither less nor greater, so it ties with every number and the next value
            // decides.
            r = va < vb ? -1 : (vb < va ? 1 : 0);
        }
        else
        {
            auto va = load<juce::int32> (pa), vb = load<juce::int32> (pb);
            r = va < vb ? -1 : (vb < va ? 1 : 0);
        }

        if (r != 0)
            return r;
    }

    return 0;
}

LayoutBase::~LayoutBase()
{
    // From here on, objects that refer to this layout weakly report themselves as unbound, even
    // though their counted items and allocator live on.
    masterReference.clear();
}

LayoutBase::MemoryLayoutItem::List LayoutBase::createItems (const juce::var& prototype, Allocator::Ptr allocatorToUse, juce::Result& result)
{
    MemoryLayoutItem::List items;
    auto* d = prototype.getDynamicObject();
    juce::NamedValueSet ordered;

    if (d == nullptr || prototype.isArray() || SharedValuesObject::membersForWalk (*d, ordered).isEmpty())
    {
        result = juce::Result::fail ("No data");
        return items;
    }

    int offset = 0;

    for (auto& property : SharedValuesObject::membersForWalk (*d, ordered))
    {
        // Counts as depth 1 because the value already lies one level inside the prototype.
        const auto value = ownCopy (property.value, 1);
        auto* item = new MemoryLayoutItem();
        item->id = property.name;
        item->defaultValue = value;
        item->allocator = allocatorToUse;

        auto& scalar = firstScalarOf (value);
        item->type = typeOf (scalar);

        // The loop goes on after an error, so the list still gets an item for every property and a
        // later error replaces this one.
        if (item->type == Invalid)
            result = juce::Result::fail ("illegal data type: \"" + scalar.toString() + "\"");

        if (auto* a = value.getArray())
        {
            // Only the outer array is counted, whatever its entries hold.
            item->numElements = a->size();
        }
        else
        {
            item->numElements = 1;

            // Such a value has already failed as an illegal data type; this text replaces that
            // one.
            if (value.isString() || value.isObject())
                result = juce::Result::fail ("illegal type");
        }

        item->offset = offset;
        // Members are packed without gaps: { x: 0, gain: 1.0, on: false, steps: [0, 0, 0, 0] }
        // gets the offsets 0, 4, 8 and 12 and takes 28 bytes in all.
        offset += item->getByteSize();
        items.add (item);
    }

    return items;
}

int LayoutBase::computeLayoutHash (const MemoryLayoutItem::List& items)
{
    juce::String text;

    // { x: 0, gain: 1.0 } hashes the text "x0gain2". Array lengths are not part of it, so equal
    // hashes do not prove equal layouts; haveSameLayout does compare the lengths.
    for (auto* item : items)
        text << item->id.toString() << item->type;

    return text.hashCode();
}

juce::int64 LayoutBase::computeElementSize (const MemoryLayoutItem::List& items)
{
    juce::int64 size = 0;

    for (auto* item : items)
        size += item->getByteSize();

    return size;
}

bool LayoutBase::haveSameLayout (const MemoryLayoutItem::List& a, const MemoryLayoutItem::List& b)
{
    if (a.size() != b.size())
        return false;

    for (int i = 0; i < a.size(); ++i)
    {
        auto* x = a.getObjectPointerUnchecked (i);
        auto* y = b.getObjectPointerUnchecked (i);

        // Layouts copied from one another share their items, and the pointer test then spares the
        // field comparison. Items of two factories with matching prototypes pass by their fields;
        // defaults are not compared.
        if (x != y && (x->id != y->id || x->type != y->type || x->numElements != y->numElements || x->offset != y->offset))
            return false;
    }

    return true;
}

void LayoutBase::copyLayoutFrom (const LayoutBase& other)
{
    allocator = other.allocator;
    // The list is new but its items are shared. initResult is not taken over and remains the
    // caller's to set.
    layoutItems = other.layoutItems;
    layoutHash = computeLayoutHash (layoutItems);
}

LayoutBase::MemoryLayoutItem* LayoutBase::findItem (juce::StringRef name) const noexcept
{
    if (name.isEmpty())
        return nullptr;

    for (auto* item : layoutItems)
        if (item->id == name)
            return item;

    return nullptr;
}
} // namespace norvo::fixobj
