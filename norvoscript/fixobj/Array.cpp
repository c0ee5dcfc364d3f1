/*
 * Stores the elements of one layout back to back in a single allocator block and puts an
 * ObjectReference over each. init must run first; until it obtains memory the element list is
 * empty and data is null. Sorting rearranges the references, not the bytes, so indexing, searching
 * and JSON follow the sorted order, while copy and Base64 walk the memory in its original order.
 * Reference slots are read and moved atomically because the debugger may look at them during a
 * sort.
 */
#include "norvoscript/fixobj/Array.h"

#include "base/Base64Text.h"
#include "norvoscript/fixobj/Stack.h"

#include "engine/data/VariantBuffer.h"
#include "norvoscript/DebugInformation.h"
#include "norvoscript/ScriptErrorReport.h"
#include "norvoscript/SharedValuesObject.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <utility>

namespace norvo::fixobj
{
namespace
{
Array& self (ApiClass& a) { return static_cast<Array&> (a); }
} // namespace

Array::Array (Processor* owner, int length) : ConstScriptingObject (owner, 1)
{
    // init() reads the length back from this constant, so a negative length is already 0 there.
    addConstant ("length", juce::jmax (0, length));

    addFunction ("indexOf", 1, [] (ApiClass& a, const juce::var* args) -> juce::var { return self (a).indexOf (args[0]); });
    addFunction ("contains", 1, [] (ApiClass& a, const juce::var* args) -> juce::var { return self (a).indexOf (args[0]) != -1; });
    addFunction ("fill", 1, [] (ApiClass& a, const juce::var* args) -> juce::var { self (a).fill (args[0]); return {}; });
    addFunction ("clear", 0, [] (ApiClass& a, const juce::var*) -> juce::var { self (a).clear(); return {}; });
    addFunction ("copy", 2, [] (ApiClass& a, const juce::var* args) -> juce::var { return self (a).copy (args[0].toString(), args[1]); });
    addFunction ("size", 0, [] (ApiClass& a, const juce::var*) -> juce::var { return self (a).size(); });
    addFunction ("sort", 0, [] (ApiClass& a, const juce::var*) -> juce::var { self (a).sort(); return juce::var::undefined(); });
    addFunction ("toBase64", 0, [] (ApiClass& a, const juce::var*) -> juce::var { return self (a).toBase64(); });
    addFunction ("fromBase64", 1, [] (ApiClass& a, const juce::var* args) -> juce::var { return self (a).fromBase64 (args[0].toString()); });
}

Array::~Array()
{
    // Makes weak references to this array read null before its members are destroyed.
    masterReference.clear();
}

void Array::checkSize (juce::int64 length, juce::int64 bytesPerElement)
{
    // Checked before the multiplication below, so that product is formed from a bounded length. A
    // value equal to either limit passes.
    if (length > maxNumElements)
        throw juce::String ("Array length " + juce::String (length) + " is too large (at most " + juce::String (maxNumElements) + " elements)");

    if (length * bytesPerElement > maxTotalSize)
        throw juce::String ("Array of " + juce::String (length * bytesPerElement) + " bytes is too large (at most " + juce::String (maxTotalSize) + " bytes)");
}

void Array::init (const LayoutBase& factory)
{
    copyLayoutFrom (factory);
    numElements = juce::jmax (0, (int) getConstantValue (getConstantIndex ("length")));
    elementSize = computeElementSize (layoutItems);
    totalSize = elementSize * numElements;
    // The old references and pointer go before the early returns below, so a zero size or a failed
    // allocation leaves an empty array rather than views of earlier memory.
    elements.clear();
    data = nullptr;

    if (totalSize <= 0)
        return;

    data = allocator != nullptr ? allocator->allocate (totalSize) : nullptr;

    if (data == nullptr)
        return;

    elements.ensureStorageAllocated (numElements);

    for (int j = 0; j < numElements; ++j)
    {
        auto* element = new ObjectReference();
        // Elements sit elementSize bytes apart: with 12 bytes each, element 3 starts at byte 36.
        element->init (this, data + j * elementSize);
        elements.add (element);
    }
}

AssignableObject* Array::getIndexable (const juce::var& value)
{
    auto* o = value.getObject();

    if (o == nullptr)
        return nullptr;

    // typeid matches the exact class, so a subclass of an accepted one yields null unless it is
    // listed here. The match also makes the static_cast valid.
    auto& type = typeid (*o);

    if (type == typeid (ObjectReference::MemberReference))
        return static_cast<ObjectReference::MemberReference*> (o);

    if (type == typeid (Array))
        return static_cast<Array*> (o);

    if (type == typeid (Stack))
        return static_cast<Stack*> (o);

    return nullptr;
}

juce::Identifier Array::getObjectName() const
{
    static const juce::Identifier name ("FixObjectArray");
    return name;
}

juce::ReferenceCountedObjectPtr<DebugInformationBase> Array::getChildElement (int index)
{
    if (! juce::isPositiveAndBelow (index, elements.size()))
        return nullptr;

    return new LambdaValueInformation (AssignableObject::IndexedValue { index, this, this }, getIndexedName (index), {}, 4, getLocation(), {});
}

void Array::assign (int index, const juce::var& newValue)
{
    // Assignment goes into the existing element rather than swapping its slot. A value with no
    // bound object, or an index outside the list, is ignored.
    if (auto* source = ObjectReference::getBound (newValue); source != nullptr && juce::isPositiveAndBelow (index, elements.size()))
        *elements.getObjectPointerUnchecked (index) = *source;
}

juce::var Array::getAssignedValue (int index) const
{
    if (juce::isPositiveAndBelow (index, elements.size()))
        return juce::var (loadSlot (elements.begin() + index));

    return juce::var::undefined();
}

void Array::fill (const juce::var& value)
{
    // A bound object is assigned to the elements in turn; any other value resets them to their
    // defaults.
    if (auto* source = ObjectReference::getBound (value))
    {
        for (auto* e : elements)
            *e = *source;

        return;
    }

    for (auto* e : elements)
        if (e->isBound())
            e->resetToDefaults();
}

void Array::clear()
{
    // An empty var is no bound object, so fill() takes its reset path.
    fill ({});
}

namespace
{
int compareWith (const ObjectReference::CompareFunction* f, const ObjectReference& a, const ObjectReference& b)
{
    // Without a usable compare function, the elements' memory blocks decide the order.
    return f != nullptr && *f ? (*f) (a, b) : ObjectReference::compareBlocks (a, b);
}

// The sort moves the element list's slots on the script's threads while the debugger's element
// entries read them on the message thread: each move stores a slot whole.
void storeSlot (ObjectReference** slot, ObjectReference* element) noexcept
{
    std::atomic_ref<ObjectReference*> (*slot).store (element, std::memory_order_relaxed);
}

// Sinks slots[at] until neither child ranks above it; the children of i are 2i + 1 and 2i + 2. The
// moving element is held aside while larger children step up, then stored once: 1, 5, 3 becomes 5,
// 1, 3.
template <typename Before>
void siftDown (ObjectReference** slots, int at, int size, const Before& before)
{
    auto* moving = slots[at];

    for (auto child = 2 * at + 1; child < size; child = 2 * at + 1)
    {
        if (child + 1 < size && before (slots[child], slots[child + 1]))
            ++child;

        if (! before (moving, slots[child]))
            break;

        storeSlot (slots + at, slots[child]);
        at = child;
    }

    storeSlot (slots + at, moving);
}

// a heap sort needs no memory and stays inside the range even when a script's compare function
// is not a consistent order
template <typename Before>
void heapSort (ObjectReference** slots, int size, const Before& before)
{
    // Starts at the last slot that has a child, index 1 for five elements. Sizes 0 and 1 skip both
    // loops.
    for (auto i = size / 2 - 1; i >= 0; --i)
        siftDown (slots, i, size, before);

    for (auto last = size - 1; last > 0; --last)
    {
        // The largest element goes behind the shrinking heap: 5, 1, 3 becomes 3, 1, 5, and then 1,
        // 3, 5. Equal elements may change their relative order.
        auto* top = slots[0];
        storeSlot (slots, slots[last]);
        storeSlot (slots + last, top);
        siftDown (slots, 0, last, before);
    }
}
} // namespace

ObjectReference* Array::loadSlot (ObjectReference* const* slot) noexcept
{
    // The const is cast away just to form the atomic reference; the slot is only read.
    return std::atomic_ref<ObjectReference*> (*const_cast<ObjectReference**> (slot)).load (std::memory_order_relaxed);
}

int Array::indexOf (const juce::var& value) const
{
    auto* object = ObjectReference::get (value);

    if (object == nullptr)
        return -1;

    // held for the lookup, as for a sort: a compare function set meanwhile would end the one that runs
    const auto order = compareFunction;
    // size() alone can't bound the loop: the list is empty when init() got no memory.
    const auto n = juce::jmin (size(), elements.size());

    // Equality is whatever the compare function answers with 0, so a function that looks at one
    // member finds the first element matching in that member.
    for (int i = 0; i < n; ++i)
        if (compareWith (order.get(), *elements.getObjectPointerUnchecked (i), *object) == 0)
            return i;

    return -1;
}

bool Array::copy (const juce::String& memberName, const juce::var& target) const
{
    auto* item = findItem (memberName);

    if (item == nullptr)
        reportScriptError (getOwningProcessor(), "Can't find property ", memberName);

    // Still copes with an unknown member: array targets then receive undefined, and buffers
    // receive 0.
    auto valueOf = [&] (int i) { return item != nullptr ? item->readValue (data + i * elementSize, 0) : juce::var::undefined(); };

    if (auto* buffer = VariantBuffer::getBuffer (target))
    {
        if (buffer->getSize() != elements.size())
            reportScriptError (getOwningProcessor(), "buffer size mismatch");

        // A shorter buffer takes what fits; its own index error then ends the statement.
        for (int i = 0; i < elements.size(); ++i)
            buffer->setSample (i, item != nullptr ? (float) (double) valueOf (i) : 0.0f);

        return true;
    }

    if (auto* a = target.getArray())
    {
        // in the order of the values that hold the array, where the values it replaces go after it
        juce::Array<juce::var> replaced;

        // With keep, overwritten values move to that list and are released after the write;
        // without it, set() replaces them directly. Missing entries are appended and surplus ones
        // stay: three elements copied into an array of five change entries 0 to 2.
        const auto fill = [&] (juce::Array<juce::var>* keep) {
            a->ensureStorageAllocated (elements.size());

            for (int i = 0; i < elements.size(); ++i)
            {
                if (i >= a->size())
                    a->add (valueOf (i));
                else if (keep != nullptr)
                    keep->add (std::exchange (a->getReference (i), valueOf (i)));
                else
                    a->set (i, valueOf (i));
            }
        };

        SharedArrays::write (
            *a, [&] { fill (&replaced); }, [&] { fill (nullptr); });
        return true;
    }

    return false;
}

void Array::sort()
{
    // The heap below holds an element aside while it moves the others: a second sort of the
    // elements from inside the compare function would leave one of them twice in the array and
    // lose another. It is told after the first, which ends whole.
    if (sorting)
    {
        sortedFromCompare = true;
        return;
    }

    // held for the sort: a compare function set meanwhile would end the one that runs
    const auto order = compareFunction;
    auto before = [&order] (const ObjectReference* a, const ObjectReference* b) { return compareWith (order.get(), *a, *b) < 0; };

    {
        // Restores the flag even when the compare function throws; otherwise later sorts would be
        // turned away.
        const juce::ScopedValueSetter<bool> inSort (sorting, true);
        heapSort (elements.begin(), juce::jmin (size(), elements.size()), before);
    }

    // Reading the flag also clears it, so the next sort starts without it.
    if (std::exchange (sortedFromCompare, false))
        throw juce::String ("an array can't be sorted from its own compare function");
}

juce::String Array::toBase64() const
{
    // An array without memory still yields valid text, that of an empty block.
    if (data == nullptr)
        return juce::MemoryBlock().toBase64Encoding();

    return juce::MemoryBlock (data, (size_t) totalSize).toBase64Encoding();
}

bool Array::fromBase64 (const juce::String& text)
{
    juce::MemoryBlock block;

    // The decoded size must match exactly before the copy, as memcpy checks nothing: ten elements
    // of 12 bytes accept 120 bytes. On failure the elements keep their values.
    if (! Base64Text::decode (text, block) || data == nullptr || (juce::int64) block.getSize() != totalSize)
        return false;

    // Written in place, so existing element references show the new values at once.
    std::memcpy (data, block.getData(), block.getSize());
    return true;
}

void Array::writeAsJSON (juce::OutputStream& out, int indentLevel, bool allOnOneLine, int maximumDecimalPlaces)
{
    const juce::String newLine = allOnOneLine ? juce::String (" ") : juce::String (out.getNewLineString());
    const auto indent = allOnOneLine ? juce::String() : juce::String::repeatedString (" ", indentLevel);

    out << indent << "[" << newLine;

    const auto n = juce::jmin (size(), elements.size());

    for (int i = 0; i < n; ++i)
    {
        elements.getObjectPointerUnchecked (i)->writeAsJSON (out, indentLevel + 1, allOnOneLine, maximumDecimalPlaces);

        // Three elements get commas after the first two; an empty array writes just the brackets.
        if (i < n - 1)
            out << ",";
    }

    out << indent << "]" << newLine;
}
} // namespace norvo::fixobj
