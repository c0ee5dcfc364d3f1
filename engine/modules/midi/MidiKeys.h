/*
 * Holds the identifiers by which controls, properties, module types and sequence data are named,
 * so that writing and reading code share one spelling. The C++ name can be changed freely, but the
 * quoted text is the key itself: altering it means that states saved with the old text no longer
 * match.
 */
#pragma once

#include <juce_core/juce_core.h>

// The stored keys, control ids and type ids of the MIDI processors.
namespace norvo::MidiKeys
{
inline const juce::Identifier Content { "Content" };
// An entry for a control uses these three: the entry's type and its two properties. The texts "id"
// and "value" differ from their C++ names.
inline const juce::Identifier Control { "Control" };
inline const juce::Identifier ControlId { "id" };
inline const juce::Identifier ControlValue { "value" };

// Control properties.
inline const juce::Identifier text { "text" };
// Holds a combo box's items as one string with a line break between them, so an item can't contain
// a line break itself.
inline const juce::Identifier items { "items" };
inline const juce::Identifier tooltip { "tooltip" };
inline const juce::Identifier visible { "visible" };
inline const juce::Identifier mode { "mode" };

inline const juce::Identifier ChokeGroup { "ChokeGroup" };
inline const juce::Identifier LoKey { "LoKey" };
inline const juce::Identifier HiKey { "HiKey" };
inline const juce::Identifier KillVoice { "KillVoice" };
inline const juce::Identifier TransposeAmount { "TransposeAmount" };

inline const juce::Identifier ignoreButton { "ignoreButton" };
inline const juce::Identifier fixStuckNotes { "fixStuckNotes" };
inline const juce::Identifier channelNumber { "channelNumber" };
inline const juce::Identifier mpeStart { "mpeStart" };
inline const juce::Identifier mpeEnd { "mpeEnd" };
inline const juce::Identifier FirstCC { "FirstCC" };
inline const juce::Identifier SecondCC { "SecondCC" };
} // namespace norvo::MidiKeys

namespace norvo::MidiTypeIds
{
inline const juce::Identifier ScriptProcessor { "ScriptProcessor" };
inline const juce::Identifier Transposer { "Transposer" };
inline const juce::Identifier MidiPlayer { "MidiPlayer" };
inline const juce::Identifier ChokeGroupProcessor { "ChokeGroupProcessor" };
// LegatoProcessor::getType() returns this one; its text differs from the class name.
inline const juce::Identifier LegatoWithRetrigger { "LegatoWithRetrigger" };
inline const juce::Identifier CCSwapper { "CCSwapper" };
inline const juce::Identifier ReleaseTrigger { "ReleaseTrigger" };
inline const juce::Identifier CC2Note { "CC2Note" };
inline const juce::Identifier ChannelFilter { "ChannelFilter" };
inline const juce::Identifier ChannelSetter { "ChannelSetter" };
inline const juce::Identifier MidiMuter { "MidiMuter" };
inline const juce::Identifier Arpeggiator { "Arpeggiator" };
} // namespace norvo::MidiTypeIds

// The stored keys of MIDI sequences and the MIDI player.
namespace norvo::SequenceKeys
{
inline const juce::Identifier MidiFile { "MidiFile" };
// Comparison is case-sensitive, so this "ID" is a different key from the "id" of a control.
inline const juce::Identifier ID { "ID" };
inline const juce::Identifier Data { "Data" };
inline const juce::Identifier FileName { "FileName" };
inline const juce::Identifier TimeSignature { "TimeSignature" };
inline const juce::Identifier NumBars { "NumBars" };
// The spelling is part of the key and has to stay as it is for stored time signatures to be found.
inline const juce::Identifier Nominator { "Nominator" };
inline const juce::Identifier Denominator { "Denominator" };
inline const juce::Identifier LoopStart { "LoopStart" };
inline const juce::Identifier LoopEnd { "LoopEnd" };
inline const juce::Identifier Tempo { "Tempo" };
// A separate key from MidiFile above; the two differ by one letter and are easily confused.
inline const juce::Identifier MidiFiles { "MidiFiles" };
inline const juce::Identifier CurrentPosition { "CurrentPosition" };
inline const juce::Identifier CurrentSequence { "CurrentSequence" };
inline const juce::Identifier CurrentTrack { "CurrentTrack" };
inline const juce::Identifier LoopEnabled { "LoopEnabled" };
inline const juce::Identifier PlaybackSpeed { "PlaybackSpeed" };
} // namespace norvo::SequenceKeys
