#pragma once

#include "engine/modules/midi/MidiProcessor.h"

#include <array>
#include <atomic>

namespace norvo
{

/** The base of the built-in MIDI processors: processors that behave like script MIDI
    processors without a script.

    Its controls are its attributes, in creation order; a changed value reaches onControl().
    The event callbacks work on the current event in place and reach the event operations a
    script has (making a note artificial, ending one by id, adding one) natively.
*/
class HardcodedScriptProcessor : public MidiProcessor
{
public:
    static constexpr int maxControls = 32;

    HardcodedScriptProcessor (ProcessorModelHost* host, const juce::String& id);
    ~HardcodedScriptProcessor() override;

    /** Builds the controls; runs after creation and again on every restore. */
    virtual void onInit() {}
    virtual void onNoteOn() {}
    virtual void onNoteOff() {}
    virtual void onController() {}
    virtual void onTimer (int offsetInBuffer) { juce::ignoreUnused (offsetInBuffer); }
    virtual void onControl (int controlIndex, float newValue) { juce::ignoreUnused (controlIndex, newValue); }
    virtual void onAllNotesOff() {}

    /** Leads to onControl(). */
    void controlCallback (int controlIndex, float newValue);

    float getAttribute (int index) const override;
    void setInternalAttribute (int index, float newValue) override;

    /** Audio thread. */
    void processNorvoEvent (NorvoEvent& e) override;

    juce::ValueTree exportAsValueTree() const override;
    void restoreFromValueTree (const juce::ValueTree& v) override;

    int getNumControls() const noexcept { return numControls; }
    juce::Identifier getControlId (int index) const { return controls[(size_t) index].id; }

    /** The keys held by real (not artificial) notes. */
    int getNumPressedKeys() const noexcept { return numPressedKeys; }
    bool isKeyDown (int noteNumber) const noexcept { return juce::isPositiveAndBelow (noteNumber, 128) && keyDown[(size_t) noteNumber]; }

protected:
    /** Creates a control, or finds the one of that id that an earlier onInit() made. */
    int addButton (const juce::Identifier& controlId);
    int addKnob (const juce::Identifier& controlId, float minimum, float maximum, float stepSize);

    float getControlValue (int index) const noexcept;

    /** Sets the value without the control callback. */
    void setControlValue (int index, float newValue) noexcept;

    /** The event being processed; null outside an event callback. */
    NorvoEvent* getCurrentEvent() const noexcept { return currentEvent; }

    /** Makes the current note-on artificial with a fresh id; an artificial one keeps its id.
        -1 when no note-on is being processed. Audio thread.
    */
    int makeArtificial();

    /** Ends the artificial note of that id at the current event's position. Audio thread. */
    void noteOffByEventId (int eventId);

    /** Starts an artificial note at the current event's position plus the offset; answers its
        id, -1 when refused. Audio thread.
    */
    int addNoteOn (int midiChannel, int noteNumber, int velocity, int timeStampOffset);

private:
    struct Control
    {
        juce::Identifier id;
        bool isButton = false;
        float minimum = 0.0f;
        float maximum = 1.0f;
        float stepSize = 1.0f;
    };

    int addControl (const Control& c);
    void followKeyState (const NorvoEvent& e) noexcept;
    int currentTimeStamp() const noexcept;

    std::array<Control, maxControls> controls;
    std::array<std::atomic<float>, maxControls> values {};
    int numControls = 0;

    NorvoEvent* currentEvent = nullptr;
    std::array<bool, 128> keyDown {};
    int numPressedKeys = 0;
};

} // namespace norvo
