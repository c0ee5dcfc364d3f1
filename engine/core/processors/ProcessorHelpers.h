#pragma once

#include "engine/core/processors/Processor.h"

#include <cmath>

namespace norvo
{

/** The root when its id matches (without a lock), else the first module in depth-first order
    whose id equals the text exactly; null when none does.
*/
Processor* findFirstProcessorWithId (Processor* root, const juce::String& id);

/** The module that holds p (a chain or a module with internal chains), or with the flag the
    nearest enclosing sound generator; null for the root and for modules outside the tree.
    Trusts the parent references first and searches the tree only when they are missing.
    Message or scripting thread.
*/
Processor* findParentProcessor (Processor* p, bool getParentSynth);

/** Attribute index of a control connected to a module: "Intensity" -2, "Bypass" -3,
    "Enabled" -4 (also without a module), -1 for an empty id or an unknown one.
*/
int getControlParameterIndex (const Processor* p, const juce::Identifier& id);

/** A script object with one property per property of the object's exported tree, in order. */
juce::var valueTreePropertiesToObject (const RestorableObject& object);

/** A tree as state text: the binary tree, GZIP level 9, memory-block Base64. */
juce::String valueTreeToStateText (const juce::ValueTree& tree);

/** The tree of a state text; an invalid tree (and the reason) when the text holds none. */
juce::ValueTree valueTreeFromStateText (const juce::String& stateText, juce::String& error);

/** The module's tree as compressed Base64 text. */
juce::String exportModuleState (const Processor& p);

/** Restores a module from exportModuleState() text; the module keeps its id. Fails, changing
    nothing, when the text holds no readable tree.
*/
juce::Result restoreModuleState (Processor& p, const juce::String& base64State);

/** A stored attribute or control value as its owner may take it: limited to its range, and the fallback for
    NaN and infinities, so no preset or host state hands the audio thread an unbounded value. */
template <typename Value>
inline Value limitRestoredValue (double value, juce::Range<Value> range, Value fallback) noexcept
{
    return std::isfinite (value) ? (Value) juce::jlimit ((double) range.getStart(), (double) range.getEnd(), value)
                                 : fallback;
}

/** True when no sample of any channel is louder than -90 dB. */
bool isSilent (const float* const* channels, int numChannels, int numSamples) noexcept;

} // namespace norvo
