#pragma once

#include <juce_core/juce_core.h>

#include <cmath>
#include <span>

namespace norvo
{

/** How a saved attribute is written into a module's stored tree. */
enum class StoredAs
{
    Number,  ///< the value as a number
    Integer, ///< the value rounded to a whole number
    Switch   ///< true above one half, else false
};

/** One attribute of a module type: its id, display name, range, default, whether, where and
    under which key it is saved, and what its restore waits for.

    A module declares its attributes once, as a `static constexpr` array of these in index order,
    and registers it in its constructor after its bases have registered theirs. The processor base
    answers ids, defaults, export and restore from the table; the module keeps only the getters and
    setters of its DSP state.
*/
struct AttributeSpec
{
    static constexpr int notSaved = -1;

    /** The bound of attributes whose setter takes any whole number: up to it a float holds
        every whole number exactly, and the conversion to int stays defined. */
    static constexpr float wholeNumberLimit = 16777216.0f;

    const juce::Identifier* id;
    const char* name;
    float minimum;
    float maximum;
    float defaultValue;

    /** The position among the table's saved attributes in the stored tree; notSaved for
        attributes that are only read (meters). */
    int savedPosition = notSaved;
    StoredAs storedAs = StoredAs::Number;

    /** The key of the stored tree where it is not the id: stored files keep the keys they had. */
    const juce::Identifier* storedKey = nullptr;

    /** The id of an attribute of the same table that a restore reads before this one, for a
        value whose meaning follows it (a rate that is a note value while tempo sync is on). */
    const juce::Identifier* restoresAfter = nullptr;

    constexpr bool isSaved() const noexcept { return savedPosition != notSaved; }
    constexpr const juce::Identifier& getStoredKey() const noexcept { return storedKey != nullptr ? *storedKey : *id; }
    constexpr bool contains (float v) const noexcept { return v >= minimum && v <= maximum; }

    /** A stored value as the module may take it: clamped to the range, and the default for NaN
        and infinities, so no preset or host state hands the audio thread an unbounded value. */
    float limit (double stored) const noexcept
    {
        return std::isfinite (stored) ? (float) juce::jlimit ((double) minimum, (double) maximum, stored) : defaultValue;
    }
};

/** A module type's attribute table, or the part of it one class of the type declares. */
using AttributeTable = std::span<const AttributeSpec>;

} // namespace norvo
