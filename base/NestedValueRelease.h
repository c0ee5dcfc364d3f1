#pragma once

#include <juce_core/juce_core.h>

namespace norvo
{
/** The reference-counted holder of a var's array, which the var does not hand out; null for a
    var without an array, or where this build's var is not laid out as expected (see
    arrayHoldersAreReadable). */
const juce::ReferenceCountedObject* arrayHolderOf (const juce::var& v) noexcept;

/** Whether arrayHolderOf reads the holder in this build, checked once. */
bool arrayHoldersAreReadable() noexcept;

/** Whether the var is the only holder of its array or object. */
bool isOnlyReference (const juce::var& v) noexcept;

/** Lets go of the value, as assigning an empty var would. An array or plain object that nobody
    else holds is taken apart one level at a time, so a chain nested to any depth goes without
    one stack frame per level. Not on the audio thread: a chain allocates a work list. */
void releaseNestedValue (juce::var& value);

/** Empties the object, its values released as releaseNestedValue does. */
void clearReleasingNestedValues (juce::DynamicObject& object);
} // namespace norvo
