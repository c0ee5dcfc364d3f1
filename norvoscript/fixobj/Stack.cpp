/*
 * Keeps a script-visible collection of distinct objects in elements the array owns. Slots below
 * position are in use, and size() answers position, so the lookup taken over from the array sees
 * just those. Adding copies an object into the first free slot, and removing fills the gap from
 * the end. The script functions registered in the constructor forward to the methods below.
 */
#include "norvoscript/fixobj/Stack.h"

#include "base/SaturatingCast.h"

namespace norvo::fixobj
{
namespace
{
Stack& self (ApiClass& a) { return static_cast<Stack&> (a); }
} // namespace

Stack::Stack (Processor* owner, int length) : Array (owner, length)
{
    // size, indexOf, contains and clear are the array's, which already follow size()
    addFunction ("insert", 1, [] (ApiClass& a, const juce::var* args) -> juce::var { return self (a).insert (args[0]); });
    // A value that is not in use gives index -1, which removeElement refuses, so the script gets
    // false.
    addFunction ("remove", 1, [] (ApiClass& a, const juce::var* args) -> juce::var { return self (a).removeElement (self (a).indexOf (args[0])); });
    addFunction ("removeElement", 1, [] (ApiClass& a, const juce::var* args) -> juce::var { return self (a).removeElement (saturatingInt (args[0], -1)); });
    addFunction ("isEmpty", 0, [] (ApiClass& a, const juce::var*) -> juce::var { return self (a).position == 0; });
    addFunction ("set", 1, [] (ApiClass& a, const juce::var* args) -> juce::var { self (a).set (args[0]); return juce::var::undefined(); });
    addFunction ("clearQuick", 0, [] (ApiClass& a, const juce::var*) -> juce::var { self (a).clearQuick(); return juce::var::undefined(); });
}

juce::Identifier Stack::getObjectName() const
{
    static const juce::Identifier name ("FixObjectStack");
    return name;
}

void Stack::clear()
{
    Array::clear();
    // Zeroed after the array's clear, which goes by size() and so by position.
    position = 0;
}

bool Stack::insert (const juce::var& value)
{
    auto* object = ObjectReference::getBound (value);

    // A full stack refuses the value instead of overwriting its last slot. The lookup's compare
    // function may fill the stack, so the room is looked at again after it.
    const auto hasRoom = [this] { return position < elements.size(); };

    if (object == nullptr || ! hasRoom() || indexOf (value) != -1 || ! hasRoom())
        return false;

    *elements.getObjectPointerUnchecked (position++) = *object;
    return true;
}

bool Stack::removeElement (int index)
{
    if (! juce::isPositiveAndBelow (index, position.load()))
        return false;

    // With 4 in use, removing index 1 lowers position to 3, copies slot 3 into slot 1 and resets
    // slot 3. Removing index 3 needs no copy, only the reset.
    --position;

    if (index != position)
        *elements.getObjectPointerUnchecked (index) = *elements.getObjectPointerUnchecked (position);

    elements.getObjectPointerUnchecked (position)->resetToDefaults();
    return true;
}

void Stack::set (const juce::var& value)
{
    auto* object = ObjectReference::getBound (value);

    if (object == nullptr || elements.isEmpty())
        return;

    // A full stack can still overwrite an equal element; a new value is then left out, and set
    // reports nothing.
    if (auto i = indexOf (value); i != -1)
        *elements.getObjectPointerUnchecked (i) = *object;
    else if (position < elements.size())
        *elements.getObjectPointerUnchecked (position++) = *object;
}
} // namespace norvo::fixobj
