#include "scripting/api/ScriptingMessageHolder.h"

#include "base/SaturatingCast.h"

namespace norvo::ScriptingObjects
{
namespace
{
using Type = NorvoEvent::Type;

NorvoEvent& eventOf (ApiClass& c) { return const_cast<NorvoEvent&> (static_cast<ScriptingMessageHolder&> (c).getMessageCopy()); }

int intOf (const juce::var& v) { return saturatingInt (v); }

// Pitch bends carry 14 bits in the number (low) and value (high) fields.
int controllerValueOf (const NorvoEvent& e)
{
    return e.getType() == Type::PitchBend ? e.getPitchWheelValue() : e.getControllerValue();
}

// Methods made from small field accessors, so each one stays a plain function pointer.
template <auto f>
juce::var set (ApiClass& c, const juce::var* a)
{
    f (eventOf (c), intOf (a[0]));
    return {};
}

template <auto f>
juce::var get (ApiClass& c, const juce::var*)
{
    return f (eventOf (c));
}
} // namespace

ScriptingMessageHolder::ScriptingMessageHolder (Processor* owner) : ConstScriptingObject (owner, (int) Type::numTypes)
{
    for (int t = 0; t < (int) Type::numTypes; ++t)
        addConstant (NorvoEvent::getTypeName ((Type) t), t);

    addFunction ("setNoteNumber", 1, set<[] (NorvoEvent& e, int v) { e.setNoteNumber (juce::jmin (127, v & 0xFF)); }>);
    addFunction ("setVelocity", 1, set<[] (NorvoEvent& e, int v) { e.setVelocity (v); }>);
    addFunction ("setControllerNumber", 1, set<[] (NorvoEvent& e, int v) {
                     if (v == 128)
                         e.setType (Type::PitchBend);
                     else if (v == 129)
                         e.setType (Type::Aftertouch);
                     else
                         e.setControllerNumber (v);
                 }>);
    addFunction ("setControllerValue", 1, set<[] (NorvoEvent& e, int v) {
                     if (e.getType() == Type::PitchBend)
                         e.setPitchWheelValue (v & 0x3FFF);
                     else
                         e.setControllerValue (v);
                 }>);
    addFunction ("setChannel", 1, set<[] (NorvoEvent& e, int v) { e.setChannel (v); }>);
    addFunction ("setGain", 1, set<[] (NorvoEvent& e, int v) { e.setGain (juce::jlimit (-100, 36, v)); }>);
    addFunction ("setType", 1, set<[] (NorvoEvent& e, int v) {
                     if (juce::isPositiveAndBelow (v, (int) Type::numTypes))
                         e.setType ((Type) v);
                 }>);
    addFunction ("setTransposeAmount", 1, set<[] (NorvoEvent& e, int v) { e.setTransposeAmount (v); }>);
    addFunction ("setFineDetune", 1, set<[] (NorvoEvent& e, int v) { e.setFineDetune (v); }>);
    addFunction ("setCoarseDetune", 1, set<[] (NorvoEvent& e, int v) { e.setCoarseDetune (v); }>);
    addFunction ("setTimestamp", 1, set<[] (NorvoEvent& e, int v) { e.setTimeStamp (v); }>);
    addFunction ("setStartOffset", 1, set<[] (NorvoEvent& e, int v) { e.setStartOffset (v & 0xFFFF); }>);
    addFunction ("getControllerNumber", 0, get<[] (const NorvoEvent& e) -> juce::var {
                     if (e.getType() == Type::PitchBend)
                         return 128;
                     return e.getType() == Type::Aftertouch ? 129 : e.getControllerNumber();
                 }>);
    addFunction ("getControllerValue", 0, get<[] (const NorvoEvent& e) -> juce::var { return controllerValueOf (e); }>);
    addFunction ("getNoteNumber", 0, get<[] (const NorvoEvent& e) -> juce::var { return e.getNoteNumber(); }>);
    addFunction ("getVelocity", 0, get<[] (const NorvoEvent& e) -> juce::var { return e.getVelocity(); }>);
    addFunction ("ignoreEvent", 1, [] (ApiClass& c, const juce::var* a) -> juce::var {
        eventOf (c).ignoreEvent ((bool) a[0]);
        return {};
    });
    addFunction ("getEventId", 0, get<[] (const NorvoEvent& e) -> juce::var { return (int) e.getEventId(); }>);
    addFunction ("getChannel", 0, get<[] (const NorvoEvent& e) -> juce::var { return e.getChannel(); }>);
    addFunction ("getGain", 0, get<[] (const NorvoEvent& e) -> juce::var { return e.getGain(); }>);
    addFunction ("isMonophonicAfterTouch", 0, get<[] (const NorvoEvent& e) -> juce::var { return e.isAftertouch(); }>);
    addFunction ("getMonophonicAftertouchPressure", 0, get<[] (const NorvoEvent& e) -> juce::var { return e.getAfterTouchValue(); }>);
    addFunction ("setMonophonicAfterTouchPressure", 1, set<[] (NorvoEvent& e, int v) { e.setControllerValue (v); }>);
    addFunction ("isPolyAftertouch", 0, get<[] (const NorvoEvent& e) -> juce::var { return e.isAftertouch(); }>);
    addFunction ("getPolyAfterTouchNoteNumber", 0, get<[] (const NorvoEvent& e) -> juce::var { return e.getNoteNumber(); }>);
    addFunction ("getPolyAfterTouchPressureValue", 0, get<[] (const NorvoEvent& e) -> juce::var { return e.getAfterTouchValue(); }>);
    addFunction ("setPolyAfterTouchNoteNumberAndPressureValue", 2, [] (ApiClass& c, const juce::var* a) -> juce::var {
        auto& e = eventOf (c);
        e.setNoteNumber (intOf (a[0]));
        e.setControllerValue (intOf (a[1]));
        return {};
    });
    addFunction ("getTransposeAmount", 0, get<[] (const NorvoEvent& e) -> juce::var { return e.getTransposeAmount(); }>);
    addFunction ("getCoarseDetune", 0, get<[] (const NorvoEvent& e) -> juce::var { return e.getCoarseDetune(); }>);
    addFunction ("getFineDetune", 0, get<[] (const NorvoEvent& e) -> juce::var { return e.getFineDetune(); }>);
    addFunction ("getTimestamp", 0, get<[] (const NorvoEvent& e) -> juce::var { return e.getTimeStamp(); }>);
    addFunction ("isNoteOn", 0, get<[] (const NorvoEvent& e) -> juce::var { return e.isNoteOn(); }>);
    addFunction ("isNoteOff", 0, get<[] (const NorvoEvent& e) -> juce::var { return e.isNoteOff(); }>);
    addFunction ("isController", 0, get<[] (const NorvoEvent& e) -> juce::var {
                     return e.isController() || e.isPitchWheel() || e.isAftertouch();
                 }>);
    addFunction ("clone", 0, [] (ApiClass& c, const juce::var*) -> juce::var {
        auto& self = static_cast<ScriptingMessageHolder&> (c);
        auto* copy = new ScriptingMessageHolder (self.getOwningProcessor());
        copy->setMessage (self.getMessageCopy());
        return juce::var (copy);
    });
    addFunction ("dump", 0, [] (ApiClass& c, const juce::var*) -> juce::var { return static_cast<ScriptingMessageHolder&> (c).dump(); });
}

juce::String ScriptingMessageHolder::getDebugValue() const
{
    auto* owner = getOwningProcessor();
    return debugValue.read (owner != nullptr ? owner->getMainController() : nullptr, [this] { return dump(); });
}

juce::String ScriptingMessageHolder::dump() const
{
    juce::String s;
    s << "Type: " << NorvoEvent::getTypeName (event.getType()) << ", ";
    s << "Channel: " << event.getChannel() << ", ";

    if (event.getType() == Type::PitchBend)
        s << "Value: " << controllerValueOf (event) << ", ";
    else
    {
        s << "Number: " << event.getNoteNumber() << ", ";
        s << "Value: " << event.getVelocity() << ", ";
        s << "EventId: " << (int) event.getEventId() << ", ";
    }

    s << "Timestamp: " << event.getTimeStamp() << ", ";
    return s;
}
} // namespace norvo::ScriptingObjects
