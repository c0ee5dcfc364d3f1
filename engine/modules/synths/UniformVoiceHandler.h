#pragma once

#include "engine/core/events/NorvoEvent.h"

#include <juce_core/juce_core.h>

#include <array>

namespace norvo
{
class ModulatorSynth;

/** Gives the sound generators of a container one voice index per note: every child that starts
    a voice for a note-on starts it at the index the note got first, so that a voice index means
    the same note in each of them.

    An index is free again once no child plays a voice at it; when every index is taken, the one
    handed out longest ago is taken over. The children are read, never changed.

    Audio thread: allocates nothing and takes no lock.
*/
class UniformVoiceHandler
{
public:
    /** children is the container's list of child generators; it must outlive the handler. */
    explicit UniformVoiceHandler (const juce::Array<ModulatorSynth*>& children) noexcept : synths (children) {}

    /** The index for the note-on; -1 when no child has a voice to give. Audio thread. */
    int getVoiceIndex (const NorvoEvent& noteOn) noexcept;

    /** The indices below which every child has a voice it may start. */
    int getNumIndices() const noexcept;

    /** Whether a child plays a voice at the index. */
    bool isIndexInUse (int index) const noexcept;

private:
    struct Slot
    {
        juce::uint16 eventId = 0;
        int noteNumber = -1;
        int channel = -1;
        juce::uint32 stamp = 0;
    };

    static bool belongsTo (const Slot& s, const NorvoEvent& e) noexcept;

    const juce::Array<ModulatorSynth*>& synths;
    std::array<Slot, 256> slots {};
    juce::uint32 nextStamp = 0;

    JUCE_DECLARE_NON_COPYABLE (UniformVoiceHandler)
};
} // namespace norvo
