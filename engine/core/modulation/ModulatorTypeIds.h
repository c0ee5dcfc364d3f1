/*
 * Names each modulator type once, for the factory lists and the creator registry to share. The
 * text matters more than the variable: the registry looks creators up by it and stored trees hold
 * it, so changing a string cuts existing trees off from their module. The order here has no
 * effect, since a type's index comes from the order of the addEntry() calls.
 */
#pragma once

#include <juce_core/juce_core.h>

// The type ids of the modulator modules, as stored in "Type".
namespace norvo::ModulatorTypeIds
{
// The chain's own id; none of the factory lists in ModulatorFactoryTypes.cpp adds it.
inline const juce::Identifier ModulatorChain { "ModulatorChain" };

// From here to the last id, the groups follow the three factory lists: voice-start, time-variant,
// then envelopes.
inline const juce::Identifier Constant { "Constant" };
inline const juce::Identifier Velocity { "Velocity" };
inline const juce::Identifier KeyNumber { "KeyNumber" };
inline const juce::Identifier Random { "Random" };
inline const juce::Identifier GlobalVoiceStartModulator { "GlobalVoiceStartModulator" };
inline const juce::Identifier GlobalStaticTimeVariantModulator { "GlobalStaticTimeVariantModulator" };
inline const juce::Identifier ArrayModulator { "ArrayModulator" };
inline const juce::Identifier ScriptVoiceStartModulator { "ScriptVoiceStartModulator" };
inline const juce::Identifier EventDataModulator { "EventDataModulator" };

inline const juce::Identifier LFO { "LFO" };
inline const juce::Identifier PitchWheel { "PitchWheel" };
inline const juce::Identifier MidiController { "MidiController" };
inline const juce::Identifier MacroModulator { "MacroModulator" };
inline const juce::Identifier GlobalTimeVariantModulator { "GlobalTimeVariantModulator" };
inline const juce::Identifier ScriptTimeVariantModulator { "ScriptTimeVariantModulator" };
// Stored trees hold this id with its blanks.
inline const juce::Identifier HardcodedTimeVariantModulator { "Hardcoded Timevariant Modulator" };

inline const juce::Identifier SimpleEnvelope { "SimpleEnvelope" };
inline const juce::Identifier AHDSR { "AHDSR" };
inline const juce::Identifier TableEnvelope { "TableEnvelope" };
inline const juce::Identifier ScriptEnvelopeModulator { "ScriptEnvelopeModulator" };
inline const juce::Identifier MPEModulator { "MPEModulator" };
inline const juce::Identifier EventDataEnvelope { "EventDataEnvelope" };
inline const juce::Identifier GlobalEnvelopeModulator { "GlobalEnvelopeModulator" };
inline const juce::Identifier PatchgraphVoiceKiller { "PatchgraphVoiceKiller" };
} // namespace norvo::ModulatorTypeIds
