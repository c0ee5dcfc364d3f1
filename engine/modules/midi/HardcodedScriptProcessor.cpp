/*
 * Lets a native MIDI processor act like a scripted one: a subclass builds its controls in onInit()
 * and reacts to events through virtual callbacks. A control's position in the controls array is
 * also its index in values and its attribute index, so controls are appended and not reordered.
 * While processNorvoEvent() runs, currentEvent points at the event in hand, and the note, timer
 * and uptime helpers take their position from it. Restoring a state runs onInit() first, then
 * reads the stored values, then sends each one to onControl().
 */
#include "engine/modules/midi/HardcodedScriptProcessor.h"

#include "engine/core/controller/MainController.h"
#include "engine/core/events/EventIdHandler.h"
#include "engine/modules/midi/MidiKeys.h"
#include "engine/modules/midi/MidiProcessorChain.h"
#include "engine/modules/midi/RoundRobinGroupTarget.h"
#include "engine/modules/synths/ModulatorSynth.h"

namespace norvo
{

// No controls exist yet after construction. onInit() is not called here, because a virtual call in
// a base constructor would not reach the subclass.
HardcodedScriptProcessor::HardcodedScriptProcessor (ProcessorModelHost* host, const juce::String& id)
    : MidiProcessor (host, id), ProcessorWithDynamicExternalData (static_cast<ControlledObject&> (*this))
{
    appendAttributes (*this);
}

// The MidiKeys identifiers are inline variables from an included header, so they are initialised
// before this static copies them. Export and restore both use this set, which keeps the two
// formats in step.
const Processor::EntryKeys HardcodedScriptProcessor::contentKeys { MidiKeys::Control, MidiKeys::ControlId, MidiKeys::ControlValue };

HardcodedScriptProcessor::~HardcodedScriptProcessor()
{
    // First: a report under way on the message thread reads the processor.
    failureReporter.cancelAndWait();
    // Gives the timer slot back, so the synth does not keep a claim by a processor that no longer
    // exists.
    stopTimer();
}

int HardcodedScriptProcessor::addControl (Control c, const juce::Identifier& parameterName)
{
    // The search comes before the capacity check so that a repeated onInit() gets its old indices
    // back even with all 32 places taken. A known id leaves the existing value, default and
    // properties untouched; the same id with another type is refused with -1.
    for (int i = 0; i < numControls; ++i)
        if (controls[(size_t) i].id == c.id)
            return controls[(size_t) i].type == c.type ? i : -1;

    if (numControls >= maxControls)
        return -1;

    // Knobs and combo boxes start at their lowest value, as 0 may lie outside their range: a knob
    // from 20 to 20000 starts at 20, a combo box at item 1. The other types start at 0.
    const bool startsAtMinimum = c.type == ControlType::Knob || c.type == ControlType::ComboBox;
    c.defaultValue = startsAtMinimum ? c.minimum : 0.0f;
    // While parameters take their names from the controls, the parameterName argument is ignored.
    // A subclass must therefore call setNamesParametersItself() before it adds its first control.
    c.parameterName = namesFromControls ? c.id : parameterName;
    values[(size_t) numControls].store (c.defaultValue);
    controls[(size_t) numControls] = std::move (c);

    setNumAttributeSlots (numControls + 1);
    // The new index is the count before the increment: the first control gets 0, and the 32nd gets
    // 31.
    return numControls++;
}

int HardcodedScriptProcessor::addButton (const juce::Identifier& controlId, const juce::Identifier& parameterName)
{
    return addControl ({ controlId, ControlType::Button, 0.0f, 1.0f, 1.0f }, parameterName);
}

int HardcodedScriptProcessor::addKnob (const juce::Identifier& controlId, float minimum, float maximum, float stepSize,
                                       const juce::Identifier& parameterName)
{
    return addControl ({ controlId, ControlType::Knob, minimum, maximum, stepSize }, parameterName);
}

int HardcodedScriptProcessor::addComboBox (const juce::Identifier& controlId, const juce::StringArray& items,
                                           const juce::Identifier& parameterName)
{
    // Three items give the range 1 to 3. An empty list still gives 1 to 1, so the maximum does not
    // fall below the minimum.
    Control c { controlId, ControlType::ComboBox, 1.0f, (float) juce::jmax (1, items.size()), 1.0f };
    c.properties.set (MidiKeys::items, items.joinIntoString ("\n"));
    return addControl (std::move (c), parameterName);
}

int HardcodedScriptProcessor::addPanel (const juce::Identifier& controlId)
{
    return addControl ({ controlId, ControlType::Panel });
}

int HardcodedScriptProcessor::addLabel (const juce::Identifier& controlId, const juce::String& text)
{
    Control c { controlId, ControlType::Label };
    c.properties.set (MidiKeys::text, text);
    return addControl (std::move (c));
}

int HardcodedScriptProcessor::addSliderPack (const juce::Identifier& controlId, int dataIndex, float minimum, float maximum,
                                             float stepSize, int numSliders, float defaultValue)
{
    // The data index is kept in the control itself, because it is independent of the control
    // index: control 5 may own slider pack 0.
    const int index = addControl ({ controlId, ControlType::SliderPack, minimum, maximum, stepSize, dataIndex });

    if (index < 0)
        return index;

    // Data is created for an empty slot only, so a second onInit() finds the pack from the first
    // run and does not replace it.
    if (getSliderPack (dataIndex) == nullptr)
        registerExternalObject (ComplexDataType::SliderPack, dataIndex, createExternalData (ComplexDataType::SliderPack));

    // The held reference keeps the pack alive through the three calls below. They run on every
    // onInit(), so range, default and slider count are applied again to a pack that already
    // existed.
    if (const auto pack = holdSliderPack (dataIndex))
    {
        pack->setRange (minimum, maximum, stepSize);
        pack->setDefaultValue (defaultValue);
        pack->setNumSliders (numSliders);
    }

    return index;
}

int HardcodedScriptProcessor::addTable (const juce::Identifier& controlId, int dataIndex)
{
    const int index = addControl ({ controlId, ControlType::Table, 0.0f, 1.0f, 0.0f, dataIndex });

    if (index >= 0 && getTable (dataIndex) == nullptr)
        registerExternalObject (ComplexDataType::Table, dataIndex, createExternalData (ComplexDataType::Table));

    return index;
}

// Null means that the control has no data object and its state is the plain float in values.
// getStoredValue() and restoreStoredValue() both choose their format by this answer.
ComplexDataUIBase* HardcodedScriptProcessor::getDataObjectOfControl (int index)
{
    if (! juce::isPositiveAndBelow (index, numControls))
        return nullptr;

    const auto& c = controls[(size_t) index];

    if (c.type == ControlType::SliderPack)
        return getSliderPack (c.dataIndex);

    if (c.type == ControlType::Table)
        return getTable (c.dataIndex);

    return nullptr;
}

int HardcodedScriptProcessor::getControlIndex (const juce::Identifier& controlId) const noexcept
{
    for (int i = 0; i < numControls; ++i)
        if (controls[(size_t) i].id == controlId)
            return i;

    return -1;
}

juce::var HardcodedScriptProcessor::getControlProperty (int index, const juce::Identifier& property) const
{
    return juce::isPositiveAndBelow (index, numControls) ? controls[(size_t) index].properties[property] : juce::var();
}

void HardcodedScriptProcessor::setControlProperty (int index, const juce::Identifier& property, const juce::var& value)
{
    if (juce::isPositiveAndBelow (index, numControls))
        controls[(size_t) index].properties.set (property, value);
}

SliderPackData* HardcodedScriptProcessor::getSliderPackOfControl (int index) const
{
    if (! juce::isPositiveAndBelow (index, numControls) || controls[(size_t) index].type != ControlType::SliderPack)
        return nullptr;

    return const_cast<HardcodedScriptProcessor*> (this)->getSliderPack (controls[(size_t) index].dataIndex);
}

// Differs from getSliderPackOfControl() in ownership: the returned pointer counts as a reference,
// so the pack outlives a relink for as long as the caller keeps it.
juce::ReferenceCountedObjectPtr<SliderPackData> HardcodedScriptProcessor::holdSliderPackOfControl (int index) const
{
    if (! juce::isPositiveAndBelow (index, numControls) || controls[(size_t) index].type != ControlType::SliderPack)
        return nullptr;

    return holdSliderPack (controls[(size_t) index].dataIndex);
}

Table* HardcodedScriptProcessor::getTableOfControl (int index) const
{
    if (! juce::isPositiveAndBelow (index, numControls) || controls[(size_t) index].type != ControlType::Table)
        return nullptr;

    return const_cast<HardcodedScriptProcessor*> (this)->getTable (controls[(size_t) index].dataIndex);
}

// Relaxed order is enough to read one whole float, but it does not order any other data: a reader
// that sees a new value can't conclude that other writes made before it are visible too.
float HardcodedScriptProcessor::getControlValue (int index) const noexcept
{
    return juce::isPositiveAndBelow (index, numControls) ? values[(size_t) index].load (std::memory_order_relaxed) : 0.0f;
}

void HardcodedScriptProcessor::setControlValue (int index, float newValue) noexcept
{
    if (juce::isPositiveAndBelow (index, numControls))
        values[(size_t) index].store (newValue, std::memory_order_relaxed);
}

// Meant for onInit(), after the control has been added. A restore calls onInit() before it reads
// the stored values, so those replace the value set here, while the default stays.
void HardcodedScriptProcessor::setInitialValue (int index, float newValue) noexcept
{
    if (juce::isPositiveAndBelow (index, numControls))
        controls[(size_t) index].defaultValue = newValue;

    setControlValue (index, newValue);
}

void HardcodedScriptProcessor::controlCallback (int controlIndex, float newValue)
{
    onControl (controlIndex, newValue);
}

// An index without a control answers 1 here, whereas getControlValue() answers 0 for it.
float HardcodedScriptProcessor::getAttribute (int index) const
{
    return juce::isPositiveAndBelow (index, numControls) ? getControlValue (index) : 1.0f;
}

float HardcodedScriptProcessor::getDefaultValue (int index) const
{
    return juce::isPositiveAndBelow (index, numControls) ? controls[(size_t) index].defaultValue : 1.0f;
}

void HardcodedScriptProcessor::setInternalAttribute (int index, float newValue)
{
    if (! juce::isPositiveAndBelow (index, numControls))
        return;

    // Stored before the callback, so that an onControl() which reads the control back through
    // getControlValue() sees the new value.
    setControlValue (index, newValue);
    controlCallback (index, newValue);
}

//==============================================================================
// Audio thread.
void HardcodedScriptProcessor::followKeyState (const NorvoEvent& e) noexcept
{
    if (e.isNoteOn())
    {
        ++numPressedKeys;
        keyDown[(size_t) (e.getNoteNumber() & 127)] = true;
    }
    else if (e.isNoteOff())
    {
        // A note-off without a counted note-on, such as one for a key pressed before an
        // all-notes-off, must not take the count below zero.
        numPressedKeys = juce::jmax (0, numPressedKeys - 1);
        keyDown[(size_t) (e.getNoteNumber() & 127)] = false;
    }
    else if (e.isAllNotesOff())
    {
        numPressedKeys = 0;
        keyDown.fill (false);
    }
}

// Audio thread.
void HardcodedScriptProcessor::processNorvoEvent (NorvoEvent& e)
{
    // Set before any callback and cleared at the end, as the pointer refers to the caller's event
    // and must not be used after this call.
    currentEvent = &e;
    // Clears a flag the event came in with, so from here on it is this processor's callback that
    // decides whether the event is ignored.
    e.ignoreEvent (false);

    // Key state is updated before the callbacks, so onNoteOn() already counts the new key and
    // onNoteOff() no longer counts the released one. Artificial notes are left out, since no key
    // is held for them.
    if (! e.isArtificial())
        followKeyState (e);

    switch (e.getType())
    {
        case NorvoEvent::Type::NoteOn: onNoteOn(); break;
        case NorvoEvent::Type::NoteOff: onNoteOff(); break;
        case NorvoEvent::Type::Controller:
        case NorvoEvent::Type::PitchBend:
        case NorvoEvent::Type::Aftertouch: onController(); break;
        case NorvoEvent::Type::AllNotesOff: onAllNotesOff(); break;
        case NorvoEvent::Type::TimerEvent:
            // A timer event carries its slot number in the channel field. One for another slot
            // passes through unchanged; one for this processor is marked ignored after onTimer(),
            // as it has been used up.
            if (e.getChannel() == getSynthTimerIndex())
            {
                onTimer (e.getTimeStamp());
                e.ignoreEvent (true);
            }
            break;
        case NorvoEvent::Type::Empty:
        case NorvoEvent::Type::SongPosition:
        case NorvoEvent::Type::MidiStart:
        case NorvoEvent::Type::MidiStop:
        case NorvoEvent::Type::VolumeFade:
        case NorvoEvent::Type::PitchFade:
        case NorvoEvent::Type::ProgramChange:
        case NorvoEvent::Type::numTypes:
        default: break;
    }

    currentEvent = nullptr;
}

int HardcodedScriptProcessor::currentTimeStamp() const noexcept
{
    return currentEvent != nullptr ? currentEvent->getTimeStamp() : 0;
}

// Audio thread.
int HardcodedScriptProcessor::makeArtificial()
{
    auto* handler = getEventIdHandler();

    if (currentEvent == nullptr || handler == nullptr || ! currentEvent->isNoteOn())
        return -1;

    // The event is changed in place, so the note continues with the new id. A second call during
    // the same callback finds it artificial already and returns the same id instead of storing it
    // twice.
    if (! currentEvent->isArtificial())
    {
        currentEvent->setArtificial();
        handler->storeArtificialNoteOn (*currentEvent);
    }

    return currentEvent->getEventId();
}

// Audio thread.
void HardcodedScriptProcessor::noteOffByEventId (int eventId)
{
    noteOffDelayedByEventId (eventId, 0);
}

// Audio thread.
void HardcodedScriptProcessor::noteOffDelayedByEventId (int eventId, int delayInSamples)
{
    auto* handler = getEventIdHandler();
    auto* synth = getOwnerSynth();

    // The upper bound is the range of a 16-bit event id. An id of -1, as returned by a refused
    // addNoteOn() or makeArtificial(), also ends here without effect.
    if (handler == nullptr || synth == nullptr || ! juce::isPositiveAndBelow (eventId, 65536))
        return;

    const auto noteOn = handler->popNoteOnFromEventId ((juce::uint16) eventId);

    if (noteOn.isEmpty())
        return;

    // Note number, channel and transposition come from the stored note-on, not from the current
    // event, so the note-off fits the note that was started even when another key triggers it.
    NorvoEvent noteOff (NorvoEvent::Type::NoteOff, (juce::uint8) noteOn.getNoteNumber(), 127, (juce::uint8) noteOn.getChannel());
    noteOff.setEventId ((juce::uint16) eventId);
    noteOff.setTransposeAmount (noteOn.getTransposeAmount());
    noteOff.setArtificial();
    // With the current event at sample 64, a delay of 100 gives 164. A negative delay counts as 0,
    // and outside an event callback the count starts at 0.
    noteOff.setTimeStamp (currentTimeStamp() + juce::jmax (0, delayInSamples));
    synth->getMidiProcessorChain().addArtificialEvent (noteOff);
}

// Audio thread.
int HardcodedScriptProcessor::addNoteOn (int midiChannel, int noteNumber, int velocity, int timeStampOffset)
{
    auto* handler = getEventIdHandler();
    auto* synth = getOwnerSynth();

    if (handler == nullptr || synth == nullptr || ! juce::isPositiveAndBelow (noteNumber, 128)
        || ! juce::isPositiveAndBelow (velocity, 128) || midiChannel < 1 || midiChannel > 16)
        return -1;

    NorvoEvent noteOn (NorvoEvent::Type::NoteOn, (juce::uint8) noteNumber, (juce::uint8) velocity, (juce::uint8) midiChannel);
    noteOn.setArtificial();
    noteOn.setTimeStamp (currentTimeStamp() + juce::jmax (0, timeStampOffset));
    // Storing comes before adding because it gives the event its id; the chain must receive the
    // note-on with the same id that is returned to the caller.
    handler->storeArtificialNoteOn (noteOn);
    synth->getMidiProcessorChain().addArtificialEvent (noteOn);
    return noteOn.getEventId();
}

// Audio thread.
int HardcodedScriptProcessor::addMessageFromHolder (const NorvoEvent& e)
{
    auto* handler = getEventIdHandler();
    auto* synth = getOwnerSynth();

    if (e.isEmpty())
    {
        reportFailure (Failure::EventEmpty);
        return -1;
    }

    if (handler == nullptr || synth == nullptr)
        return -1;

    // The caller's event is const and may be kept for reuse, so flags and id are changed on a
    // copy. Its time stamp is kept as it is, unlike in addNoteOn(), which counts from the current
    // event.
    NorvoEvent copy (e);
    copy.setArtificial();
    copy.ignoreEvent (false);

    if (copy.isNoteOn())
        handler->storeArtificialNoteOn (copy);
    else if (copy.isNoteOff())
        copy.setEventId (handler->getEventIdForNoteOff (copy));

    synth->getMidiProcessorChain().addArtificialEvent (copy);
    return copy.isNoteOn() ? copy.getEventId() : -1;
}

// Audio thread.
void HardcodedScriptProcessor::addArtificialEvent (NorvoEvent e, int timeStampOffset)
{
    if (auto* synth = getOwnerSynth())
    {
        e.setArtificial();
        e.setTimeStamp (currentTimeStamp() + juce::jmax (0, timeStampOffset));
        synth->getMidiProcessorChain().addArtificialEvent (e);
    }
}

// Audio thread.
void HardcodedScriptProcessor::requestAllNotesOff()
{
    addArtificialEvent (NorvoEvent (NorvoEvent::Type::AllNotesOff, 0, 0, 1));
}

bool HardcodedScriptProcessor::startTimer (double seconds)
{
    auto* synth = getOwnerSynth();

    if (synth == nullptr)
        return false;

    // The slot is claimed once and kept, so later calls only change the interval.
    if (getSynthTimerIndex() < 0)
    {
        const int slot = synth->claimTimerSlot (this);

        if (slot < 0)
        {
            reportFailure (Failure::AllTimersUsed);
            return false;
        }

        setSynthTimerIndex (slot);
    }

    // An interval that is too short switches the firing off but keeps the slot; stopTimer() gives
    // it back. Otherwise startTimer (0.5) at uptime 10.0 sets the first firing to 10.5.
    if (seconds < 0.004)
        synth->setTimerInterval (getSynthTimerIndex(), 0.0, 0.0);
    else
        synth->setTimerInterval (getSynthTimerIndex(), seconds, getUptime() + seconds);

    return true;
}

void HardcodedScriptProcessor::stopTimer()
{
    const int slot = getSynthTimerIndex();

    if (slot < 0)
        return;

    if (auto* synth = getOwnerSynth())
    {
        synth->setTimerInterval (slot, 0.0, 0.0);
        synth->releaseTimerSlot (slot, this);
    }

    // -1 marks that no slot is held, so a second stopTimer() returns early and the next
    // startTimer() claims a slot again.
    setSynthTimerIndex (-1);
}

double HardcodedScriptProcessor::getUptime() const noexcept
{
    auto* mc = getModelHost()->getMainController();
    const double uptime = mc != nullptr ? mc->getUptime() : 0.0;
    const double rate = getSampleRate();
    // Adds the event's position in seconds: at 44100 Hz, sample 441 with an uptime of 2.0 gives
    // 2.01. A sample rate of 0 skips the division.
    return uptime + (currentEvent != nullptr && rate > 0.0 ? (double) currentEvent->getTimeStamp() / rate : 0.0);
}

RoundRobinGroupTarget* HardcodedScriptProcessor::getRoundRobinTarget() const noexcept
{
    return dynamic_cast<RoundRobinGroupTarget*> (getOwnerSynth());
}

void HardcodedScriptProcessor::reportFailure (Failure f) noexcept
{
    // Each failure has its own bit, so different failures raised before the reporter runs are all
    // kept, while repeats of one kind merge into a single message.
    pendingFailures.fetch_or ((juce::uint32) f);
    failureReporter.triggerAsyncUpdate();
}

juce::String HardcodedScriptProcessor::getFailureText (Failure f)
{
    switch (f)
    {
        case Failure::AllTimersUsed: return "All 4 timers are used: the processor stopped";
        case Failure::EventEmpty: return "Event is empty";
        default: return {};
    }
}

void HardcodedScriptProcessor::FailureReporter::handleAsyncUpdate()
{
    // Reads and clears in one step, so a failure raised after this point is left for the next
    // update instead of being wiped.
    const auto failures = owner.pendingFailures.exchange (0);

    for (auto f : { Failure::AllTimersUsed, Failure::EventEmpty })
        if ((failures & (juce::uint32) f) != 0)
            owner.getModelHost()->postConsoleMessage (owner.getId() + ": " + getFailureText (f),
                                                      ProcessorModelHost::ConsoleLevel::Warning, &owner);
}

//==============================================================================
juce::Identifier HardcodedScriptProcessor::getAppendedId (int index) const
{
    return juce::isPositiveAndBelow (index, numControls) ? controls[(size_t) index].parameterName : juce::Identifier();
}

int HardcodedScriptProcessor::findAppended (const juce::Identifier& parameterId) const
{
    // Controls without a parameter name hold a null identifier. Checking that the searched id is
    // valid stops a null id from matching the first of them.
    for (int i = 0; parameterId.isValid() && i < numControls; ++i)
        if (controls[(size_t) i].parameterName == parameterId)
            return i;

    return -1;
}

juce::var HardcodedScriptProcessor::getStoredValue (int index) const
{
    if (auto* data = const_cast<HardcodedScriptProcessor*> (this)->getDataObjectOfControl (index))
        return data->exportContentAsString();

    return getControlValue (index);
}

// Must mirror getStoredValue(): a string for slider packs and tables, a number for the rest. It
// does not call onControl(); restoreFromValueTree() does that afterwards.
void HardcodedScriptProcessor::restoreStoredValue (int index, const juce::var& stored)
{
    if (auto* data = getDataObjectOfControl (index))
        data->restoreContentFromString (stored.toString());
    else
        setControlValue (index, (float) (double) stored);
}

juce::ValueTree HardcodedScriptProcessor::exportAsValueTree() const
{
    auto v = MidiProcessor::exportAsValueTree();
    juce::ValueTree content (MidiKeys::Content);
    exportAppendedAttributes (content, contentKeys);
    v.addChild (content, -1, nullptr);
    return v;
}

void HardcodedScriptProcessor::restoreFromValueTree (const juce::ValueTree& v)
{
    MidiProcessor::restoreFromValueTree (v);
    // The controls must exist before the stored entries can be matched to them. On a second
    // restore, addControl() returns the existing ones.
    onInit();
    restoreAppendedAttributes (v.getChildWithName (MidiKeys::Content), contentKeys);

    // Callbacks wait until all values are in place, so an onControl() that depends on several
    // controls does not see a half-restored state.
    for (int i = 0; i < numControls; ++i)
        controlCallback (i, getControlValue (i));
}

} // namespace norvo
