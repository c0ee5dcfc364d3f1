/*
 * Wraps one event in a script object whose setters and getters are built from small lambdas over
 * the event's fields. A setter goes through edit, which changes the live event and then publishes
 * a copy of it as atomic words. Getters, clone and dump read the live event, so they belong on the
 * thread that edits it. getDebugValue reads the published words instead, which is what lets
 * another thread look on. Code that changes the event must publish afterwards, or the debugger
 * keeps showing the old state.
 */
#include "scripting/api/ScriptingMessageHolder.h"

#include "base/SaturatingCast.h"

#include <cstring>
#include <type_traits>

namespace norvo::ScriptingObjects
{
namespace
{
using Type = NorvoEvent::Type;

ScriptingMessageHolder& holderOf (ApiClass& c) { return static_cast<ScriptingMessageHolder&> (c); }

// Script arguments pass through here before they reach a field, so the setters work on plain ints.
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
    // Converted before edit starts, so the change itself only has an int to store. The empty var
    // returned means that a setter has no result for the script.
    const auto v = intOf (a[0]);
    holderOf (c).edit ([v] (NorvoEvent& e) { f (e, v); });
    return {};
}

template <auto f>
juce::var get (ApiClass& c, const juce::var*)
{
    return f (holderOf (c).getMessageCopy());
}

juce::String dumpOf (const NorvoEvent& event)
{
    juce::String s;
    s << "Type: " << NorvoEvent::getTypeName (event.getType()) << ", ";
    s << "Channel: " << event.getChannel() << ", ";

    // A pitch bend uses the number field for the low part of its value, so printing it as a note
    // number would mislead. The joined value is shown instead, and the event id is left out.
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

// memcpy needs a trivially copyable type, and the array length is a division that rounds down: an
// event of 20 bytes would get two words and lose its last 4 bytes.
static_assert (std::is_trivially_copyable_v<NorvoEvent> && sizeof (NorvoEvent) % sizeof (juce::uint64) == 0, "the event is published as whole words");
} // namespace

ScriptingMessageHolder::ScriptingMessageHolder (Processor* owner) : ConstScriptingObject (owner, (int) Type::numTypes)
{
    // Without this the debugger would read the array's zero words instead of the default event. It
    // takes the count from 0 to 2.
    publish();

    // The constant's value is the type's index, the same number that setType takes.
    for (int t = 0; t < (int) Type::numTypes; ++t)
        addConstant (NorvoEvent::getTypeName ((Type) t), t);

    // The mask comes before the limit: 200 becomes 127, 256 becomes 0, and -1 becomes 255 and then
    // 127.
    addFunction ("setNoteNumber", 1, set<[] (NorvoEvent& e, int v) { e.setNoteNumber (juce::jmin (127, v & 0xFF)); }>);
    addFunction ("setVelocity", 1, set<[] (NorvoEvent& e, int v) { e.setVelocity (v); }>);
    // 128 and 129 lie just past MIDI's controller numbers 0 to 127 and select a type instead of a
    // number. getControllerNumber gives the same two numbers back.
    addFunction ("setControllerNumber", 1, set<[] (NorvoEvent& e, int v) {
                     if (v == 128)
                         e.setType (Type::PitchBend);
                     else if (v == 129)
                         e.setType (Type::Aftertouch);
                     else
                         e.setControllerNumber (v);
                 }>);
    // The type decides which field is written, so a script making a pitch bend must set the type
    // first: setControllerNumber (128), then setControllerValue (8192). The mask wraps instead of
    // limiting: 16383 stays, 16384 becomes 0.
    addFunction ("setControllerValue", 1, set<[] (NorvoEvent& e, int v) {
                     if (e.getType() == Type::PitchBend)
                         e.setPitchWheelValue (v & 0x3FFF);
                     else
                         e.setControllerValue (v);
                 }>);
    addFunction ("setChannel", 1, set<[] (NorvoEvent& e, int v) { e.setChannel (v); }>);
    // Limited at both ends, so 50 is stored as 36 and -200 as -100.
    addFunction ("setGain", 1, set<[] (NorvoEvent& e, int v) { e.setGain (juce::jlimit (-100, 36, v)); }>);
    // A number outside the type range leaves the event as it was, without an error. The test also
    // keeps the cast from making a type that doesn't exist.
    addFunction ("setType", 1, set<[] (NorvoEvent& e, int v) {
                     if (juce::isPositiveAndBelow (v, (int) Type::numTypes))
                         e.setType ((Type) v);
                 }>);
    addFunction ("setTransposeAmount", 1, set<[] (NorvoEvent& e, int v) { e.setTransposeAmount (v); }>);
    addFunction ("setFineDetune", 1, set<[] (NorvoEvent& e, int v) { e.setFineDetune (v); }>);
    addFunction ("setCoarseDetune", 1, set<[] (NorvoEvent& e, int v) { e.setCoarseDetune (v); }>);
    addFunction ("setTimestamp", 1, set<[] (NorvoEvent& e, int v) { e.setTimeStamp (v); }>);
    // Keeps the low 16 bits, so 65535 stays and 65536 becomes 0.
    addFunction ("setStartOffset", 1, set<[] (NorvoEvent& e, int v) { e.setStartOffset (v & 0xFFFF); }>);
    addFunction ("getControllerNumber", 0, get<[] (const NorvoEvent& e) -> juce::var {
                     if (e.getType() == Type::PitchBend)
                         return 128;
                     return e.getType() == Type::Aftertouch ? 129 : e.getControllerNumber();
                 }>);
    addFunction ("getControllerValue", 0, get<[] (const NorvoEvent& e) -> juce::var { return controllerValueOf (e); }>);
    addFunction ("getNoteNumber", 0, get<[] (const NorvoEvent& e) -> juce::var { return e.getNoteNumber(); }>);
    addFunction ("getVelocity", 0, get<[] (const NorvoEvent& e) -> juce::var { return e.getVelocity(); }>);
    // Written out because set turns its argument into an int, while this one is read as a bool.
    addFunction ("ignoreEvent", 1, [] (ApiClass& c, const juce::var* a) -> juce::var {
        const auto ignored = (bool) a[0];
        holderOf (c).edit ([ignored] (NorvoEvent& e) { e.ignoreEvent (ignored); });
        return {};
    });
    addFunction ("getEventId", 0, get<[] (const NorvoEvent& e) -> juce::var { return (int) e.getEventId(); }>);
    addFunction ("getChannel", 0, get<[] (const NorvoEvent& e) -> juce::var { return e.getChannel(); }>);
    addFunction ("getGain", 0, get<[] (const NorvoEvent& e) -> juce::var { return e.getGain(); }>);
    // Monophonic and polyphonic aftertouch share one event type here, so this and isPolyAftertouch
    // give the same answer.
    addFunction ("isMonophonicAfterTouch", 0, get<[] (const NorvoEvent& e) -> juce::var { return e.isAftertouch(); }>);
    addFunction ("getMonophonicAftertouchPressure", 0, get<[] (const NorvoEvent& e) -> juce::var { return e.getAfterTouchValue(); }>);
    addFunction ("setMonophonicAfterTouchPressure", 1, set<[] (NorvoEvent& e, int v) { e.setControllerValue (v); }>);
    addFunction ("isPolyAftertouch", 0, get<[] (const NorvoEvent& e) -> juce::var { return e.isAftertouch(); }>);
    addFunction ("getPolyAfterTouchNoteNumber", 0, get<[] (const NorvoEvent& e) -> juce::var { return e.getNoteNumber(); }>);
    addFunction ("getPolyAfterTouchPressureValue", 0, get<[] (const NorvoEvent& e) -> juce::var { return e.getAfterTouchValue(); }>);
    addFunction ("setPolyAfterTouchNoteNumberAndPressureValue", 2, [] (ApiClass& c, const juce::var* a) -> juce::var {
        const auto number = intOf (a[0]);
        const auto value = intOf (a[1]);
        // Both fields change in one edit and are published once, so the debugger can't see the new
        // number with the old pressure.
        holderOf (c).edit ([number, value] (NorvoEvent& e) {
            e.setNoteNumber (number);
            e.setControllerValue (value);
        });
        return {};
    });
    addFunction ("getTransposeAmount", 0, get<[] (const NorvoEvent& e) -> juce::var { return e.getTransposeAmount(); }>);
    addFunction ("getCoarseDetune", 0, get<[] (const NorvoEvent& e) -> juce::var { return e.getCoarseDetune(); }>);
    addFunction ("getFineDetune", 0, get<[] (const NorvoEvent& e) -> juce::var { return e.getFineDetune(); }>);
    addFunction ("getTimestamp", 0, get<[] (const NorvoEvent& e) -> juce::var { return e.getTimeStamp(); }>);
    addFunction ("isNoteOn", 0, get<[] (const NorvoEvent& e) -> juce::var { return e.isNoteOn(); }>);
    addFunction ("isNoteOff", 0, get<[] (const NorvoEvent& e) -> juce::var { return e.isNoteOff(); }>);
    // Wider than the event's own isController: it also covers the two types that scripts reach as
    // controllers 128 and 129.
    addFunction ("isController", 0, get<[] (const NorvoEvent& e) -> juce::var {
                     return e.isController() || e.isPitchWheel() || e.isAftertouch();
                 }>);
    // The copy starts with a default event and then takes this one's, after which the two are
    // independent. The returned var holds a counted reference that keeps the new object alive.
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
    NorvoEvent copy;

    // The copy is filled before read is called, as the dump is made from it. When no whole event
    // could be read, read isn't called at all.
    const auto tryRead = [this, &copy] (const std::function<void()>& read) {
        if (! readPublished (copy))
            return false;

        read();
        return true;
    };

    return debugValue.readWith (tryRead, [&copy] { return dumpOf (copy); });
}

juce::String ScriptingMessageHolder::dump() const { return dumpOf (event); }

// Only one thread may publish at a time. Two writers could both go from 2 to 3 to 4, and a reader
// would accept their mixed words under an even count.
void ScriptingMessageHolder::publish() noexcept
{
    juce::uint64 words[std::tuple_size_v<decltype (published)>];
    std::memcpy (words, &event, sizeof (words));

    // the words' release stores keep the odd count before them, as a reader's acquire loads
    // keep its second look at the count after them
    const auto count = publishCount.load (std::memory_order_relaxed);
    // The count goes from even to odd to even, say 2, 3, 4. Wrapping at 32 bits does no harm,
    // since the parity carries over.
    publishCount.store (count + 1, std::memory_order_relaxed);

    for (size_t i = 0; i < published.size(); ++i)
        published[i].store (words[i], std::memory_order_release);

    // The release makes the words visible to a reader that sees the new even count.
    publishCount.store (count + 2, std::memory_order_release);
}

bool ScriptingMessageHolder::readPublished (NorvoEvent& into) const noexcept
{
    // a few tries: an edit takes a handful of stores
    for (int attempt = 0; attempt < 8; ++attempt)
    {
        const auto before = publishCount.load (std::memory_order_acquire);

        // Odd means that a write is under way. This uses up one of the tries without any waiting,
        // so the loop always ends.
        if ((before & 1) != 0)
            continue;

        juce::uint64 words[std::tuple_size_v<decltype (published)>];

        for (size_t i = 0; i < published.size(); ++i)
            words[i] = published[i].load (std::memory_order_acquire);

        // If the count was 4 before the words and is 5 or 6 now, they may mix two events and are
        // dropped. The target is written only after this test, so a failed read leaves it
        // untouched.
        if (publishCount.load (std::memory_order_relaxed) == before)
        {
            std::memcpy (&into, words, sizeof (words));
            return true;
        }
    }

    return false;
}
} // namespace norvo::ScriptingObjects
