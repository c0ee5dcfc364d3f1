#pragma once

#include "engine/core/events/EventIdHandler.h"
#include "engine/modules/midi/MidiProcessor.h"

#include <array>
#include <atomic>

namespace norvo
{

/** Keeps a sound generator to a key range and takes part in a choke group: when another
    processor of its group receives a note-on, this one ends every note it let through.
*/
class ChokeGroupProcessor : public MidiProcessor,
                            public EventIdHandler::ChokeListener
{
public:
    enum Attributes
    {
        ChokeGroup = 0,
        LoKey,
        HiKey,
        KillVoice,
        numAttributes
    };

    static constexpr int maxNotes = 255;

    ChokeGroupProcessor (ProcessorModelHost* host, const juce::String& id);
    ~ChokeGroupProcessor() override;

    juce::Identifier getType() const override;
    juce::String getName() const override { return "Choke Group Processor"; }
    juce::String getDescription() const override { return "Kills notes when another choke group processor receives a note on."; }

    float getAttribute (int index) const override;
    void setInternalAttribute (int index, float newValue) override;

    /** Audio thread. */
    void processNorvoEvent (NorvoEvent& e) override;

    /** Audio thread, inside the sending processor's event call. */
    void chokeMessageSent() override;

    juce::ValueTree exportAsValueTree() const override;
    void restoreFromValueTree (const juce::ValueTree& v) override;

    /** Whether a note-on of this key (transposition included) passes. */
    bool isKeyInRange (int key) const noexcept;

    int getNumActiveNotes() const noexcept { return activeNotes.num; }
    int getNumStoredNoteOffs() const noexcept { return noteOffs.num; }

private:
    struct EventStack
    {
        void push (const NorvoEvent& e) noexcept;
        void removeFirstWithId (juce::uint16 eventId) noexcept;
        void clear() noexcept { num = 0; }

        std::array<NorvoEvent, maxNotes> events {};
        int num = 0;
    };

    void endNote (const NorvoEvent& e);

    std::atomic<int> loKey { 0 };
    std::atomic<int> hiKey { 127 };
    std::atomic<bool> killVoice { true };

    EventStack activeNotes;
    EventStack noteOffs;
};

} // namespace norvo
