#pragma once

#include "engine/core/updates/LockfreeAsyncUpdater.h"
#include "engine/data/ExternalDataHolders.h"
#include "engine/modules/midi/MidiProcessor.h"

#include <array>
#include <atomic>

namespace norvo
{

class RoundRobinGroupTarget;

/** The base of the built-in MIDI processors: processors that behave like script MIDI
    processors without a script.

    Its controls are its attributes, appended in creation order, and are stored as the
    "Content" entries of script modules; a changed value reaches onControl().
    Slider packs and tables hold their data as the processor's external data objects. The event
    callbacks work on the current event in place and reach the event operations a script has
    (making a note artificial, ending one by id, adding one, timers, the uptime) natively.
*/
class HardcodedScriptProcessor : public MidiProcessor,
                                 public ProcessorWithDynamicExternalData,
                                 private Processor::AppendedAttributes
{
public:
    static constexpr int maxControls = 32;

    enum class ControlType
    {
        Button,
        Knob,
        ComboBox,
        Panel,
        SliderPack,
        Table,
        Label
    };

    /** Failures of native calls on the audio thread, reported on the console later. */
    enum class Failure : juce::uint32
    {
        AllTimersUsed = 1,
        EventEmpty = 2
    };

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

    /** The value the control starts with, which a preset clear brings back. */
    float getDefaultValue (int index) const override;

    /** Audio thread. */
    void processNorvoEvent (NorvoEvent& e) override;

    juce::ValueTree exportAsValueTree() const override;
    void restoreFromValueTree (const juce::ValueTree& v) override;

    int getNumControls() const noexcept { return numControls; }
    juce::Identifier getControlId (int index) const { return controls[(size_t) index].id; }
    ControlType getControlType (int index) const { return controls[(size_t) index].type; }
    int getControlIndex (const juce::Identifier& controlId) const noexcept;

    /** The named properties of a control ("text", "items", "visible", ...). Message thread. */
    juce::var getControlProperty (int index, const juce::Identifier& property) const;
    void setControlProperty (int index, const juce::Identifier& property, const juce::var& value);

    /** The data of a slider-pack or table control, null for the other kinds. */
    SliderPackData* getSliderPackOfControl (int index) const;
    Table* getTableOfControl (int index) const;

    /** Any thread but the audio thread: the pack of a slider-pack control, held, as a link may
        let it go meanwhile. */
    juce::ReferenceCountedObjectPtr<SliderPackData> holdSliderPackOfControl (int index) const;

    /** The interface size and name; nothing renders them in this layer. */
    void setContentSize (int width, int height) noexcept
    {
        contentWidth = width;
        contentHeight = height;
    }
    int getContentWidth() const noexcept { return contentWidth; }
    int getContentHeight() const noexcept { return contentHeight; }

    /** The keys held by real (not artificial) notes. */
    int getNumPressedKeys() const noexcept { return numPressedKeys; }
    bool isKeyDown (int noteNumber) const noexcept { return juce::isPositiveAndBelow (noteNumber, 128) && keyDown[(size_t) noteNumber]; }

protected:
    /** Creates a control, or finds the one of that id that an earlier onInit() made. A processor
        that names its parameters itself gives the control's parameter name; none leaves the
        control without one. */
    int addButton (const juce::Identifier& controlId, const juce::Identifier& parameterName = {});
    int addKnob (const juce::Identifier& controlId, float minimum, float maximum, float stepSize,
                 const juce::Identifier& parameterName = {});

    /** Items are numbered from 1; the value is the selected item. */
    int addComboBox (const juce::Identifier& controlId, const juce::StringArray& items, const juce::Identifier& parameterName = {});
    int addPanel (const juce::Identifier& controlId);
    int addLabel (const juce::Identifier& controlId, const juce::String& text);

    /** Its data becomes external slider pack dataIndex; an earlier onInit's data stays. */
    int addSliderPack (const juce::Identifier& controlId, int dataIndex, float minimum, float maximum, float stepSize,
                       int numSliders, float defaultValue);

    /** Its data becomes external table dataIndex. */
    int addTable (const juce::Identifier& controlId, int dataIndex);

    /** Keeps the parameter names apart from the control ids: the processor gives its own as it
        adds the controls, each at its control's index. */
    void setNamesParametersItself() noexcept { namesFromControls = false; }

    float getControlValue (int index) const noexcept;

    /** Sets the value without the control callback. */
    void setControlValue (int index, float newValue) noexcept;

    /** Sets the value the control starts with: its value now and its default. */
    void setInitialValue (int index, float newValue) noexcept;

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

    /** Ends the artificial note of that id after the delay, counted from the current event.
        Audio thread.
    */
    void noteOffDelayedByEventId (int eventId, int delayInSamples);

    /** Adds the event at its own time stamp: a note-on with a fresh id, a note-off for the
        note-on of its id, anything else as it is. Answers the note-on's id, else -1 (an empty
        event is refused). Audio thread.
    */
    int addMessageFromHolder (const NorvoEvent& e);

    /** Adds an event to the owner's chain at the current event's position plus the offset. */
    void addArtificialEvent (NorvoEvent e, int timeStampOffset = 0);

    /** Ends every note of the owner: an all-notes-off at the current event's position. */
    void requestAllNotesOff();

    /** Claims one of the owner's four timer slots on first use and fires every interval from
        now. False when all slots are taken. An interval below 4 ms only stops the firing.
    */
    bool startTimer (double seconds);
    void stopTimer();

    /** The engine's uptime at the current event. */
    double getUptime() const noexcept;

    /** The owner as a sampler with round-robin groups, or null. */
    RoundRobinGroupTarget* getRoundRobinTarget() const noexcept;

    /** Any thread; the console hears of it on the message thread. */
    void reportFailure (Failure f) noexcept;

private:
    struct Control
    {
        juce::Identifier id;
        ControlType type = ControlType::Knob;
        float minimum = 0.0f;
        float maximum = 1.0f;
        float stepSize = 1.0f;
        int dataIndex = -1;
        juce::NamedValueSet properties {};
        float defaultValue = 0.0f;
        juce::Identifier parameterName {};
    };

    int getNumAppended() const override { return numControls; }
    float getAppendedValue (int index) const override { return getControlValue (index); }
    void setAppendedValue (int index, float newValue) override { setInternalAttribute (index, newValue); }
    juce::Identifier getAppendedId (int index) const override;
    int findAppended (const juce::Identifier& parameterId) const override;
    juce::Identifier getStoredId (int index) const override { return getControlId (index); }
    juce::var getStoredValue (int index) const override;
    void restoreStoredValue (int index, const juce::var& stored) override;

    int addControl (Control c, const juce::Identifier& parameterName = {});
    static const EntryKeys contentKeys;
    ComplexDataUIBase* getDataObjectOfControl (int index);
    void followKeyState (const NorvoEvent& e) noexcept;
    int currentTimeStamp() const noexcept;
    static juce::String getFailureText (Failure f);

    struct FailureReporter : public LockfreeAsyncUpdater
    {
        explicit FailureReporter (HardcodedScriptProcessor& p) : LockfreeAsyncUpdater (p.getMainController()), owner (p) {}
        ~FailureReporter() override { cancelAndWait(); }
        void handleAsyncUpdate() override;

        HardcodedScriptProcessor& owner;
    };

    std::array<Control, maxControls> controls;
    std::array<std::atomic<float>, maxControls> values {};
    int numControls = 0;

    NorvoEvent* currentEvent = nullptr;
    std::array<bool, 128> keyDown {};
    int numPressedKeys = 0;
    bool namesFromControls = true;
    int contentWidth = 0, contentHeight = 0;

    std::atomic<juce::uint32> pendingFailures { 0 };
    FailureReporter failureReporter { *this };
};

} // namespace norvo
