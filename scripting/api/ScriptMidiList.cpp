/*
 * Keeps 128 integers in step with numSet, the count of those that are not -1. Writes go through
 * store(), and fill, writeEntry and the Base64 restore each bring numSet up to date, as isEmpty,
 * getIndex and getValueAmount rely on it. The constructor fills the list and then registers the
 * script functions, whose wrappers turn script values into integers before they call the methods.
 */
#include "scripting/api/ScriptMidiList.h"

#include "base/SaturatingCast.h"
#include "norvoscript/DebugInformation.h"

#include <atomic>

namespace norvo::ScriptingObjects
{
namespace
{
// The static cast holds because only MidiList's constructor registers the functions that use it.
MidiList& self (ApiClass& c) { return static_cast<MidiList&> (c); }
using A = const juce::var*;

constexpr int numBytes = MidiList::numEntries * (int) sizeof (juce::int32);

// One thread writes, and reads plainly; another thread's reads load atomically. The order of
// entries among themselves matters to no reader.
juce::int32 load (const juce::int32& entry) noexcept { return std::atomic_ref<juce::int32> (const_cast<juce::int32&> (entry)).load (std::memory_order_relaxed); }
void store (juce::int32& entry, juce::int32 value) noexcept { std::atomic_ref<juce::int32> (entry).store (value, std::memory_order_relaxed); }
} // namespace

MidiList::MidiList (Processor* owner) : ConstScriptingObject (owner, 0)
{
    // The array has no initialiser, so this call gives the entries their first values.
    fill (-1);

    addFunction ("fill", 1, [] (ApiClass& c, A a) -> juce::var { self (c).fill (saturatingInt (a[0])); return {}; });
    addFunction ("clear", 0, [] (ApiClass& c, A) -> juce::var { self (c).clear(); return {}; });
    addFunction ("getValue", 1, [] (ApiClass& c, A a) -> juce::var { return self (c).getValue (saturatingInt (a[0], -1)); });
    addFunction ("getValueAmount", 1, [] (ApiClass& c, A a) -> juce::var { return self (c).getValueAmount (saturatingInt (a[0])); });
    addFunction ("getIndex", 1, [] (ApiClass& c, A a) -> juce::var { return self (c).getIndex (saturatingInt (a[0])); });
    addFunction ("isEmpty", 0, [] (ApiClass& c, A) -> juce::var { return self (c).isEmpty(); });
    addFunction ("setRange", 3, [] (ApiClass& c, A a) -> juce::var { self (c).setRange (saturatingInt (a[0]), saturatingInt (a[1]), saturatingInt (a[2])); return {}; });
    addFunction ("getNumSetValues", 0, [] (ApiClass& c, A) -> juce::var { return self (c).getNumSetValues(); });
    addFunction ("setValue", 2, [] (ApiClass& c, A a) -> juce::var { self (c).setValue (saturatingInt (a[0], -1), saturatingInt (a[1])); return {}; });
    addFunction ("restoreFromBase64String", 1, [] (ApiClass& c, A a) -> juce::var { self (c).restoreFromBase64String (a[0].toString()); return {}; });
    addFunction ("getBase64String", 0, [] (ApiClass& c, A) -> juce::var { return self (c).getBase64String(); });
}

MidiList::~MidiList() = default;

DebugInformationBase::Ptr MidiList::getChildElement (int index)
{
    AssignableObject::IndexedValue value { index, this, this };
    return new LambdaValueInformation (value, getIndexedName (index), {}, 2, getLocation(), {});
}

void MidiList::fill (int value) noexcept
{
    for (auto& e : entries)
        store (e, value);

    // Filling with -1 empties the list; another value, 0 included, sets all 128 entries.
    numSet = value == -1 ? 0 : numEntries;
}

int MidiList::getValue (int index) const noexcept
{
    return juce::isPositiveAndBelow (index, numEntries) ? load (entries[(size_t) index]) : -1;
}

int MidiList::getValueAmount (int value) const noexcept
{
    // With numSet at 0 each entry is -1, so the count is 128 for -1 and 0 for another value.
    if (isEmpty())
        return value == -1 ? numEntries : 0;

    return (int) std::count (entries.begin(), entries.end(), value);
}

int MidiList::getIndex (int value) const noexcept
{
    // An empty list answers -1 for each value, -1 included. Once an entry is set, a search for -1
    // gives the index of the first unset one.
    if (isEmpty())
        return -1;

    const auto found = std::find (entries.begin(), entries.end(), value);
    return found != entries.end() ? (int) std::distance (entries.begin(), found) : -1;
}

// Does no range check: the index must lie in 0 to 127, which setRange and setValue see to.
void MidiList::writeEntry (int index, int value) noexcept
{
    auto& entry = entries[(size_t) index];
    // Needs the old entry, so it comes before the store. Going from -1 to 60 adds 1, from 60 to -1
    // takes 1 away, and from 60 to 64 changes nothing.
    numSet += (entry == -1 ? 1 : 0) - (value == -1 ? 1 : 0);
    store (entry, value);
}

void MidiList::setRange (int start, int count, int value) noexcept
{
    start = juce::jlimit (0, numEntries - 1, start);
    // Start 120 with count 20 leaves room for 8, so entries 120 to 127 are written. A start of -5
    // becomes 0 with the count unchanged, and a negative count writes nothing.
    const auto end = start + juce::jlimit (0, numEntries - start, count);

    for (int i = start; i < end; ++i)
        writeEntry (i, value);
}

void MidiList::setValue (int index, int value) noexcept
{
    if (juce::isPositiveAndBelow (index, numEntries))
        writeEntry (index, value);
}

juce::String MidiList::getBase64String() const
{
    juce::uint8 bytes[numBytes];

    // Shifting picks the bytes by value, so the text is the same whatever the machine's byte
    // order. An entry of 1 gives 1, 0, 0, 0 and an entry of -1 gives four times 255.
    for (int i = 0; i < numBytes; ++i)
        bytes[i] = (juce::uint8) ((juce::uint32) entries[(size_t) (i / 4)] >> ((i % 4) * 8));

    return juce::Base64::toBase64 (bytes, sizeof (bytes));
}

void MidiList::restoreFromBase64String (const juce::String& text)
{
    juce::MemoryOutputStream decoded;

    // A text read back from a file may end in its line end.
    if (! juce::Base64::convertFromBase64 (decoded, text.trim()) || decoded.getDataSize() > (size_t) numBytes)
        throw juce::String ("restoreFromBase64String: the text is no Base64 image of at most 512 bytes");

    auto* bytes = static_cast<const juce::uint8*> (decoded.getData());
    const auto size = (int) decoded.getDataSize();

    // Each byte replaces just its own 8 bits of an entry, so a short text leaves the rest alone: 6
    // bytes overwrite entry 0 and the low half of entry 1.
    for (int i = 0; i < size; ++i)
    {
        const auto shift = (i % 4) * 8;
        auto& entry = entries[(size_t) (i / 4)];
        const auto word = ((juce::uint32) entry & ~(0xFFu << shift)) | ((juce::uint32) bytes[i] << shift);
        store (entry, (juce::int32) word);
    }

    // The loop bypasses writeEntry and its running count, so the set entries are counted afresh.
    numSet = numEntries - (int) std::count (entries.begin(), entries.end(), -1);
}
} // namespace norvo::ScriptingObjects
