#pragma once

#include <juce_core/juce_core.h>

#include <memory>

namespace norvo
{
class ScriptValueKeepers;

/** Drops a value a script handed over, as the engine drops its own: the arrays and objects it
    reaches that nobody else holds are emptied first, so one that holds itself is freed too.
    Not on the audio thread: allocates. */
void releaseScriptValue (juce::var& value);

/** As releaseScriptValue, for a value of the engine whose keepers are given, dropped outside its
    runs or inside one. What only the value reaches goes at once. The containers it reaches that
    something else holds too go to that engine's let-go list, whose ring pass walks them in
    pieces beside the engine's realtime runs, so this thread never reads what such a run may
    write; until a pass completes, or the engine goes, the list holds them. Without keepers, once
    the engine has gone, and on a thread inside a realtime run, it drops as releaseScriptValue
    does. Not on the audio thread: allocates. */
void releaseScriptValue (juce::var& value, const std::shared_ptr<ScriptValueKeepers>& engineKeepers);

/** Drops a value a native object kept until a script stored another over it. While a script
    runs on this thread, a container that others still hold is kept by its engine until nothing
    else holds it, so one that holds itself goes with the engine at the latest; otherwise it goes
    as a variable's old value goes. Allocates nothing unless the engine's list is full. */
void releaseStoredOverValue (juce::var& old);

/** Whether two values are equal as the framework compares them, except that arrays are compared
    only as deep as a script's values may nest (512 levels): arrays nested deeper count as
    different, so no comparison recurses through a chain of any depth. */
bool scriptValuesEqual (const juce::var& a, const juce::var& b);

/** As scriptValuesEqual, except that values of different kinds (nothing, a number or truth value,
    a text, an array, an object, binary data, a native function) are different, in arrays too: no
    value is compared through a text made of it. Any thread, the audio thread too: allocates
    nothing. */
bool scriptValuesEqualInKind (const juce::var& a, const juce::var& b);

/** Empties the place, its value dropped as releaseScriptValue drops it when it is an array or an
    object, beside the runs of the engine whose keepers are given; anything else just goes,
    without the work list. For values an object keeps outside its properties, when it replaces
    them and when it goes. */
inline void dropScriptValue (juce::var& place, const std::shared_ptr<ScriptValueKeepers>& engineKeepers = {})
{
    if (place.isArray() || place.isObject())
        releaseScriptValue (place, engineKeepers);
    else
        place = juce::var();
}

/** Puts the new value in the place and drops the one it held as dropScriptValue does. */
inline void replaceScriptValue (juce::var& place, juce::var newValue, const std::shared_ptr<ScriptValueKeepers>& engineKeepers = {})
{
    std::swap (place, newValue);
    dropScriptValue (newValue, engineKeepers);
}

/** Drops every member of a native object as dropScriptValue does, for objects whose members a
    script may set: when the object goes, a deep chain it was the last to hold goes level by level.
    The keepers are a copy: a drop may free the object that holds them. */
inline void dropScriptMembers (juce::DynamicObject& object, std::shared_ptr<ScriptValueKeepers> engineKeepers = {})
{
    auto& members = object.getProperties();

    for (int i = 0; i < members.size(); ++i)
        dropScriptValue (*members.getVarPointerAt (i), engineKeepers);
}

/** Drops every element as dropScriptValue does, then empties the list. The keepers are a copy:
    a drop may free the object that holds them. */
inline void dropScriptValueList (juce::Array<juce::var>& values, std::shared_ptr<ScriptValueKeepers> engineKeepers = {})
{
    for (auto& v : values)
        dropScriptValue (v, engineKeepers);

    values.clear();
}
} // namespace norvo
