#pragma once

#include "engine/modules/midi/MidiPlayer.h"
#include "scripting/engine/ScriptingObject.h"

namespace norvo
{
class ProcessorWithScriptingContent;

namespace ScriptingObjects
{
/** "MidiPlayer": drives one MIDI player from a script: its transport, its sequences and their
    time signatures, undo of sequence edits. Sequence indices are one-based, -1 is the current
    sequence. Every method checks the player itself and gives its default once it is gone.
*/
class ScriptedMidiPlayer : public ConstScriptingObject
{
public:
    ScriptedMidiPlayer (ProcessorWithScriptingContent* owner, MidiPlayer* player);
    ~ScriptedMidiPlayer() override;

    juce::Identifier getObjectName() const override { return "MidiPlayer"; }
    bool objectExists() const override { return player != nullptr; }
    bool objectDeleted() const override { return player == nullptr; }

    /** The position with two decimals; empty without a player or a current sequence. */
    juce::String getDebugValue() const override;

    MidiPlayer* getPlayer() const noexcept { return dynamic_cast<MidiPlayer*> (player.get()); }

    /** The sequence's time signature as a script object; undefined without that sequence. */
    juce::var getTimeSignatureObject (int oneBasedIndex) const;

    /** Writes the object's nominator, denominator, bars and loop range to the sequence; false
        (and nothing changed) unless the sequence exists and all three counts are above 0. */
    bool setTimeSignatureObject (int oneBasedIndex, const juce::var& timeSignature);

private:
    juce::WeakReference<Processor> player;
};
} // namespace ScriptingObjects
} // namespace norvo
