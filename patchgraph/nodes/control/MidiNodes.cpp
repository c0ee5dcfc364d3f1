/*
 * Turns notes, controllers, pitch bend and aftertouch into modulation values. voice_bang and
 * midi_cc send to their targets straight from handleEvent, while midi keeps the newest value with
 * a pending flag until handleModulation collects it. midi gets its values from midi_logic, whose
 * mode decides which events count. Settings reach the event handlers through atomics, so a
 * parameter change takes no lock.
 */
#include "patchgraph/nodes/control/MidiNodes.h"

#include "patchgraph/core/Error.h"
#include "patchgraph/core/MidiContext.h"
#include "patchgraph/core/NodeBase.h"
#include "patchgraph/core/NodeTraitRegistry.h"
#include "patchgraph/core/PolyHandler.h"

#include <cmath>

namespace patchgraph::control
{
using EventType = norvo::NorvoEvent::Type;

void voice_bang::prepare (const ProcessSpecs& specs)
{
    // The node needs an enabled voice index; a missing one and a disabled one raise the same
    // error.
    if (specs.voiceIndex == nullptr || ! specs.voiceIndex->isEnabled())
        Error::raise (Error::IllegalMonophony);
}

void voice_bang::handleEvent (norvo::NorvoEvent& e)
{
    if (e.isNoteOn())
        getParameter().send (value.load());
}

void voice_bang::setValue (double v)
{
    // Only stores: the new value goes out with the next note-on. NaN and infinity leave the
    // previous value in place.
    if (std::isfinite (v))
        value.store (v);
}

void voice_bang::createParameters (ParameterSpecList& list)
{
    list.add (makeControlParameter<voice_bang, &voice_bang::setValue> (*this, 0, "Value", 0.0, 1.0, 0.0, 0.0));
}

//==============================================================================
void midi_cc::handleEvent (norvo::NorvoEvent& e)
{
    const auto type = e.getType();

    // One type is matched at a time, the one setCCNumber chose, so the controller number matters
    // only in the Controller case below.
    if ((int) type != matchedType.load())
        return;

    double v;

    switch (type)
    {
        case EventType::Controller:
            if (e.getControllerNumber() != controllerNumber.load())
                return;
            v = (double) e.getControllerValue() / 127.0;
            break;
        // The centre position 8192 gives exactly 0.5; the highest 14-bit value, 16383, stays just
        // below 1.
        case EventType::PitchBend: v = (double) e.getPitchWheelValue() / 16384.0; break;
        case EventType::Aftertouch: v = (double) e.getNoteNumber() / 127.0; break;
        // Reached for note-on and note-off, the remaining types setCCNumber can select; a note-off
        // thus sends its release velocity.
        default: v = (double) e.getVelocity() / 127.0; break;
    }

    getParameter().send (v);
}

void midi_cc::setCCNumber (double v)
{
    // Has to come before the limit and the cast to int, as NaN has no integer value.
    if (! std::isfinite (v))
        return;

    // Halves go to the even neighbour, so 127.5 is pitch bend and 126.5 controller 126.
    const auto number = (int) std::nearbyint (juce::jlimit (-1.0, 132.0, v));
    auto type = EventType::Controller;

    switch (number)
    {
        case 128: type = EventType::PitchBend; break;
        case 129: type = EventType::Aftertouch; break;
        case 130: type = EventType::NoteOn; break;
        case 131: type = EventType::NoteOff; break;
        default: break;
    }

    // The number is stored before the type, so a handler that sees a switch from pitch bend to
    // Controller also sees the new number. In the other direction it may briefly look for
    // controller 128, which MIDI does not have.
    controllerNumber.store (number);
    matchedType.store ((int) type);
}

void midi_cc::setEnableMPE (double v)
{
    mpe.store (v != 0.0);
}

void midi_cc::setDefaultValue (double v)
{
    if (! std::isfinite (v))
        return;

    // Sent at once as well as stored, so the targets have a value before the first matching event
    // arrives.
    defaultValue.store (v);
    getParameter().send (v);
}

juce::StringArray midi_cc::getControllerNames()
{
    juce::StringArray names;

    // The index is the "CCNumber" value itself, so the four entries from 128 on must keep the
    // order of the cases in setCCNumber.
    for (int i = 0; i < 132; ++i)
        names.add ("CC " + juce::String (i));

    names.set (1, "Modwheel");
    names.set (2, "Breath Control");
    names.set (7, "Volume");
    names.set (11, "Expression");
    names.set (64, "Sustain");
    names.set (128, "Pitchbend");
    names.set (129, "Aftertouch");
    names.set (130, "Stroke");
    names.set (131, "Release");
    return names;
}

void midi_cc::createParameters (ParameterSpecList& list)
{
    list.add (makeControlParameter<midi_cc, &midi_cc::setCCNumber> (*this, 0, "CCNumber", 0.0, 131.0, 1.0, 1.0, getControllerNames()));
    list.add (makeControlParameter<midi_cc, &midi_cc::setEnableMPE> (*this, 1, "EnableMPE", 0.0, 1.0, 1.0, 0.0, { "On", "Off" }));
    list.add (makeControlParameter<midi_cc, &midi_cc::setDefaultValue> (*this, 2, "DefaultValue", 0.0, 1.0, 0.0, 0.0));
}

//==============================================================================
void midi_logic::initialise (NodeBase* node)
{
    mode.initialise (node);
    mode.setAdditionalCallback ([this] (juce::Identifier id, juce::var v) { setMode (id, v); });
}

void midi_logic::setMode (const juce::Identifier& id, const juce::var& newValue)
{
    if (id != NetworkKeys::Value)
        return;

    const auto index = getModeNames().indexOf (newValue.toString(), false);

    // An unknown name keeps the current mode. The index is compared with the mode enumerators in
    // getValue, so names and enumerators must share one order.
    if (index >= 0)
        modeIndex.store (index);
}

// Returns false for an event the mode does not use and leaves value unwritten then, so callers may
// read it only after true.
bool midi_logic::getValue (const norvo::NorvoEvent& e, double& value) noexcept
{
    const auto m = modeIndex.load();

    // Gate is the one mode that reacts to note-offs, so it is handled before other events are
    // turned away.
    if (m == Gate && e.isNoteOnOrOff())
    {
        value = e.isNoteOn() ? 1.0 : 0.0;
        return true;
    }

    if (! e.isNoteOn())
        return false;

    switch (m)
    {
        case Velocity: value = (double) e.getVelocity() / 127.0; return true;
        case NoteNumber: value = (double) e.getNoteNumber() / 127.0; return true;
        case Frequency:
        {
            const auto semitones = e.getCoarseDetune(), cents = e.getFineDetune();
            const auto detune = semitones != 0 || cents != 0 ? std::pow (2.0, ((double) cents / 100.0 + semitones) / 12.0) : 1.0;
            // Scaled so that 20 kHz is 1: note 69 without transposition or detune gives 440 /
            // 20000 = 0.022. There is no upper limit, so note 127 transposed up by 12 gives about
            // 1.25.
            value = 440.0 * std::pow (2.0, (double) (e.getNoteNumber() + e.getTransposeAmount() - 69) / 12.0) * detune / 20000.0;
            return true;
        }
        case Random: value = random.nextDouble(); return true;
        default: return false;
    }
}

//==============================================================================
midi::midi() : templated_mode (NodeIds::midi, ModeNamespaces::midi_logic)
{
    NodeTraitRegistry::addNodeIdToTrait (NodeIds::midi.toString(), NetworkKeys::IsProcessingNorvoEvent);
    NodeTraitRegistry::addNodeIdToTrait (NodeIds::midi.toString(), NetworkKeys::TemplateArgumentIsPolyphonic);
}

void midi::initialise (NodeBase* node)
{
    // Kept for prepare, which checks this node's place in the network; initialise therefore has to
    // run first.
    parentNode = node;
    logic.initialise (node);
}

void midi::prepare (const ProcessSpecs&)
{
    checkInsideMidiChain (parentNode.get());
}

void midi::handleEvent (norvo::NorvoEvent& e) noexcept
{
    double v;

    if (! logic.getValue (e, v))
        return;

    const auto f = (float) v;

    // A repeated value is not reported again: in Gate mode a second note-on while the value is
    // still 1 sets no flag.
    if (f != modValue.load())
    {
        // Stored before the flag, so a reader that finds the flag set also finds this value or a
        // newer one.
        modValue.store (f);
        pending.store (true);
    }
}

bool midi::handleModulation (double& v) noexcept
{
    // The flag is cleared before the value is read, so an event arriving in between sets it again
    // and is not lost. Several changes between two calls collapse into the last one.
    if (! pending.exchange (false))
        return false;

    v = (double) modValue.load();
    return true;
}
} // namespace patchgraph::control
