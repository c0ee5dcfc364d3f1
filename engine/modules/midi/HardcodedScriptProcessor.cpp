#include "engine/modules/midi/HardcodedScriptProcessor.h"

#include "engine/core/events/EventIdHandler.h"
#include "engine/modules/midi/MidiKeys.h"
#include "engine/modules/midi/MidiProcessorChain.h"
#include "engine/modules/synths/ModulatorSynth.h"

namespace norvo
{

HardcodedScriptProcessor::HardcodedScriptProcessor (ProcessorModelHost* host, const juce::String& id)
    : MidiProcessor (host, id)
{
}

HardcodedScriptProcessor::~HardcodedScriptProcessor() = default;

int HardcodedScriptProcessor::addControl (const Control& c)
{
    for (int i = 0; i < numControls; ++i)
        if (controls[(size_t) i].id == c.id)
            return controls[(size_t) i].isButton == c.isButton ? i : -1;

    if (numControls >= maxControls)
        return -1;

    controls[(size_t) numControls] = c;
    values[(size_t) numControls].store (c.isButton ? 0.0f : c.minimum);
    addParameterName (c.id);
    setNumAttributeSlots (numControls + 1);
    return numControls++;
}

int HardcodedScriptProcessor::addButton (const juce::Identifier& controlId)
{
    return addControl ({ controlId, true, 0.0f, 1.0f, 1.0f });
}

int HardcodedScriptProcessor::addKnob (const juce::Identifier& controlId, float minimum, float maximum, float stepSize)
{
    return addControl ({ controlId, false, minimum, maximum, stepSize });
}

float HardcodedScriptProcessor::getControlValue (int index) const noexcept
{
    return juce::isPositiveAndBelow (index, numControls) ? values[(size_t) index].load (std::memory_order_relaxed) : 0.0f;
}

void HardcodedScriptProcessor::setControlValue (int index, float newValue) noexcept
{
    if (juce::isPositiveAndBelow (index, numControls))
        values[(size_t) index].store (newValue, std::memory_order_relaxed);
}

void HardcodedScriptProcessor::controlCallback (int controlIndex, float newValue)
{
    onControl (controlIndex, newValue);
}

float HardcodedScriptProcessor::getAttribute (int index) const
{
    return juce::isPositiveAndBelow (index, numControls) ? getControlValue (index) : 1.0f;
}

void HardcodedScriptProcessor::setInternalAttribute (int index, float newValue)
{
    if (! juce::isPositiveAndBelow (index, numControls))
        return;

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
    currentEvent = &e;
    e.ignoreEvent (false);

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
    auto* handler = getEventIdHandler();
    auto* synth = getOwnerSynth();

    if (handler == nullptr || synth == nullptr || ! juce::isPositiveAndBelow (eventId, 65536))
        return;

    const auto noteOn = handler->popNoteOnFromEventId ((juce::uint16) eventId);

    if (noteOn.isEmpty())
        return;

    NorvoEvent noteOff (NorvoEvent::Type::NoteOff, (juce::uint8) noteOn.getNoteNumber(), 127, (juce::uint8) noteOn.getChannel());
    noteOff.setEventId ((juce::uint16) eventId);
    noteOff.setTransposeAmount (noteOn.getTransposeAmount());
    noteOff.setArtificial();
    noteOff.setTimeStamp (currentTimeStamp());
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
    handler->storeArtificialNoteOn (noteOn);
    synth->getMidiProcessorChain().addArtificialEvent (noteOn);
    return noteOn.getEventId();
}

//==============================================================================
juce::ValueTree HardcodedScriptProcessor::exportAsValueTree() const
{
    auto v = MidiProcessor::exportAsValueTree();
    juce::ValueTree content (MidiKeys::Content);

    for (int i = 0; i < numControls; ++i)
    {
        juce::ValueTree c (MidiKeys::Control);
        c.setProperty (MidiKeys::ControlId, controls[(size_t) i].id.toString(), nullptr);
        c.setProperty (MidiKeys::ControlValue, getControlValue (i), nullptr);
        content.addChild (c, -1, nullptr);
    }

    v.addChild (content, -1, nullptr);
    return v;
}

void HardcodedScriptProcessor::restoreFromValueTree (const juce::ValueTree& v)
{
    MidiProcessor::restoreFromValueTree (v);
    onInit();

    const auto content = v.getChildWithName (MidiKeys::Content);

    for (const auto& c : content)
    {
        const auto controlId = c.getProperty (MidiKeys::ControlId).toString();

        for (int i = 0; i < numControls; ++i)
            if (controls[(size_t) i].id.toString() == controlId && c.hasProperty (MidiKeys::ControlValue))
                setControlValue (i, (float) c.getProperty (MidiKeys::ControlValue));
    }

    for (int i = 0; i < numControls; ++i)
        controlCallback (i, getControlValue (i));
}

} // namespace norvo
