/*
 * Lets a script read and change the MIDI event that its current callback is handling. The
 * constructor fills a table of functions: getters mostly go through readable() and the read-only
 * pointer, setters mostly through changeable() and the writable one, and both helpers report an
 * illegal call when their pointer is null. The two pointers are borrowed and have to be set
 * through setNorvoEvent before a callback runs. Artificial events tie several methods together:
 * makeArtificialWithMode pairs a note-off with the note-on remembered for its number,
 * sendToMidiOut runs it first, and ignoreEvent can undo the pairing through takenNoteOn.
 */
#include "scripting/api/ScriptingApiMessage.h"

#include "base/SaturatingCast.h"
#include "engine/core/controller/KillStateHandler.h"
#include "engine/core/controller/LockHelpers.h"
#include "engine/core/controller/MainController.h"
#include "engine/core/processors/Processor.h"
#include "scripting/api/ScriptingMessageHolder.h"
#include "scripting/api/ModuleHandler.h"

#include <optional>

namespace norvo::ScriptingApi
{
namespace
{
using E = NorvoEvent::Type;

// The unchecked cast holds because the functions using it are registered by Message's own
// constructor or called with a Message.
Message& self (ApiClass& c) { return static_cast<Message&> (c); }

// Keeps the low eight bits, so values wrap instead of being limited: 300 gives 44 and -1 gives
// 255.
int low8 (const juce::var& v) { return saturatingInt (v) & 0xFF; }
// Reads the low eight bits as a signed number: 255 and -1 both give -1, and 200 gives -56.
int signed8 (const juce::var& v) { return (int) (juce::int8) (juce::uint8) low8 (v); }

// The changeable event, or an illegal-call report and null.
NorvoEvent* changeable (ApiClass& c, const char* call)
{
    auto& m = self (c);

    if (m.messageHolder == nullptr)
        m.reportIllegalCall (call, "midi event");

    return m.messageHolder;
}

// Needs only the read-only pointer, so getters also work in deferred callbacks, where changeable()
// would refuse.
const NorvoEvent* readable (ApiClass& c, const char* call)
{
    auto& m = self (c);

    if (m.constMessageHolder == nullptr)
        m.reportIllegalCall (call, "midi event");

    return m.constMessageHolder;
}

// Makes a table entry whose statement can use the event as e and the arguments as a. The statement
// is skipped when there is no changeable event, and the script gets an empty value back either
// way.
#define NORVO_MESSAGE_SETTER(name, statement)           \
    [] (ApiClass& c, const juce::var* a) -> juce::var { \
        if (auto* e = changeable (c, name "()"))        \
        {                                               \
            juce::ignoreUnused (a);                     \
            statement;                                  \
        }                                               \
        return {};                                      \
    }

// The expression is evaluated only when e is not null; otherwise the call is reported and the
// script gets the fallback. Several fallbacks are -1, which a script can tell from a real note
// number or velocity.
#define NORVO_MESSAGE_GETTER(name, expression, fallback) \
    [] (ApiClass& c, const juce::var*) -> juce::var {    \
        if (auto* e = readable (c, name "()"))           \
            return expression;                           \
        return fallback;                                 \
    }
} // namespace

// The 11 given to the base class equals the number of addConstant calls below; change both
// together.
Message::Message (Processor* owner, NorvoJavascriptEngine* scriptEngineToUse)
    : ConstScriptingObject (owner, 11), engine (scriptEngineToUse)
{
    // This and the next constant are the numbers getControllerNumber answers for pitch wheel and
    // aftertouch events, so a script can compare the two directly.
    addConstant ("PITCH_BEND_CC", 128);
    addConstant ("AFTERTOUCH_CC", 129);
    addConstant ("Empty", 0);
    addConstant ("NoteOn", 1);
    addConstant ("NoteOff", 2);
    addConstant ("Controller", 3);
    addConstant ("PitchBend", 4);
    addConstant ("Aftertouch", 5);
    addConstant ("AllNotesOff", 6);
    addConstant ("VolumeFade", 10);
    addConstant ("PitchFade", 11);

    addFunction ("setNoteNumber", 1, [] (ApiClass& c, const juce::var* a) -> juce::var { self (c).setNoteNumber (saturatingInt (a[0])); return {}; });
    addFunction ("setVelocity", 1, NORVO_MESSAGE_SETTER ("setVelocity", e->setVelocity (low8 (a[0]))));
    addFunction ("setControllerNumber", 1, NORVO_MESSAGE_SETTER ("setControllerNumber", e->setControllerNumber (low8 (a[0]))));
    addFunction ("setControllerValue", 1, NORVO_MESSAGE_SETTER ("setControllerValue", e->setControllerValue (low8 (a[0]))));
    // The sum is made in 64 bits so that a huge delay can't overflow, then limited to the range
    // from 0 to positionMask. A timestamp of 100 with a delay of -300 becomes 0.
    addFunction ("delayEvent", 1, NORVO_MESSAGE_SETTER ("delayEvent", e->setTimeStamp ((int) juce::jlimit<juce::int64> (0, NorvoEvent::positionMask, (juce::int64) e->getTimeStamp() + saturatingInt (a[0])))));
    addFunction ("setChannel", 1, NORVO_MESSAGE_SETTER ("setChannel", e->setChannel (low8 (a[0]))));
    // Limited rather than wrapped, unlike the setters around it: 50 becomes 36 and -200 becomes
    // -100.
    addFunction ("setGain", 1, NORVO_MESSAGE_SETTER ("setGain", e->setGain (juce::jlimit (-100, 36, saturatingInt (a[0])))));
    addFunction ("setTransposeAmount", 1, NORVO_MESSAGE_SETTER ("setTransposeAmount", e->setTransposeAmount (signed8 (a[0]))));
    addFunction ("setCoarseDetune", 1, NORVO_MESSAGE_SETTER ("setCoarseDetune", e->setCoarseDetune (signed8 (a[0]))));
    addFunction ("setFineDetune", 1, NORVO_MESSAGE_SETTER ("setFineDetune", e->setFineDetune (signed8 (a[0]))));
    // Keeps the low 16 bits, so an offset of 65537 wraps round to 1.
    addFunction ("setStartOffset", 1, NORVO_MESSAGE_SETTER ("setStartOffset", e->setStartOffset (saturatingInt (a[0]) & 0xFFFF)));
    addFunction ("store", 1, [] (ApiClass& c, const juce::var* a) -> juce::var { self (c).store (a[0]); return {}; });
    addFunction ("setAllNotesOffCallback", 1, [] (ApiClass& c, const juce::var* a) -> juce::var { ApiHelpers::registering<Message> (c, "setAllNotesOffCallback").setAllNotesOffCallback (a[0]); return {}; });

    // Pitch wheel and aftertouch are tested first and answer with 128 and 129, just above the
    // controller numbers 0 to 127 that MIDI itself has.
    addFunction ("getControllerNumber", 0, NORVO_MESSAGE_GETTER ("getControllerNumber", e->isPitchWheel() ? juce::var (128) : e->isAftertouch() ? juce::var (129)
                                                                                                                                                : juce::var (e->getControllerNumber()),
                                                                 juce::var()));
    // The wheel position comes from its own getter, while controllers and aftertouch share the
    // controller value. Other events, such as a note-on, give an empty value without a report.
    addFunction ("getControllerValue", 0, NORVO_MESSAGE_GETTER ("getControllerValue", e->isPitchWheel() ? juce::var (e->getPitchWheelValue()) : (e->isController() || e->isAftertouch()) ? juce::var (e->getControllerValue())
                                                                                                                                                                                         : juce::var(),
                                                                juce::var()));
    addFunction ("isProgramChange", 0, NORVO_MESSAGE_GETTER ("isProgramChange", juce::var (e->isProgramChange()), juce::var (false)));
    // Gives -1 both for an event of another type and for no event, but only the second is
    // reported.
    addFunction ("getProgramChangeNumber", 0, NORVO_MESSAGE_GETTER ("getProgramChangeNumber", juce::var (e->isProgramChange() ? e->getProgramChangeNumber() : -1), juce::var (-1)));
    addFunction ("getNoteNumber", 0, NORVO_MESSAGE_GETTER ("getNoteNumber", juce::var (e->getNoteNumber()), juce::var (-1)));
    addFunction ("getVelocity", 0, NORVO_MESSAGE_GETTER ("getVelocity", juce::var (e->getVelocity()), juce::var (-1)));
    addFunction ("ignoreEvent", 1, [] (ApiClass& c, const juce::var* a) -> juce::var { self (c).ignoreEvent ((bool) a[0]); return {}; });
    addFunction ("getEventId", 0, NORVO_MESSAGE_GETTER ("getEventId", juce::var ((int) e->getEventId()), juce::var (-1)));
    addFunction ("getChannel", 0, NORVO_MESSAGE_GETTER ("getChannel", juce::var (e->getChannel()), juce::var (-1)));
    addFunction ("isMonophonicAfterTouch", 0, NORVO_MESSAGE_GETTER ("isMonophonicAfterTouch", juce::var (e->isAftertouch()), juce::var (false)));
    addFunction ("getMonophonicAftertouchPressure", 0, NORVO_MESSAGE_GETTER ("getMonophonicAftertouchPressure", juce::var (e->getAfterTouchValue()), juce::var (-1)));
    addFunction ("setMonophonicAfterTouchPressure", 1, NORVO_MESSAGE_SETTER ("setMonophonicAfterTouchPressure", e->setControllerValue (low8 (a[0]))));
    addFunction ("isPolyAftertouch", 0, NORVO_MESSAGE_GETTER ("isPolyAftertouch", juce::var (e->isAftertouch()), juce::var (false)));
    addFunction ("getPolyAfterTouchNoteNumber", 0, [] (ApiClass& c, const juce::var*) -> juce::var {
        if (auto* e = changeable (c, "getPolyAfterTouchNoteNumber()"))
            return e->getNoteNumber();
        return -1;
    });
    addFunction ("getPolyAfterTouchPressureValue", 0, [] (ApiClass& c, const juce::var*) -> juce::var {
        if (auto* e = changeable (c, "getPolyAfterTouchPressureValue()"))
            return e->getAfterTouchValue();
        return -1;
    });
    addFunction ("setPolyAfterTouchNoteNumberAndPressureValue", 2, [] (ApiClass& c, const juce::var* a) -> juce::var {
        self (c).setPolyAfterTouch (saturatingInt (a[0]), saturatingInt (a[1]));
        return {};
    });
    addFunction ("getGain", 0, NORVO_MESSAGE_GETTER ("getGain", juce::var (e->getGain()), juce::var (0)));
    addFunction ("getTransposeAmount", 0, NORVO_MESSAGE_GETTER ("getTransposeAmount", juce::var (e->getTransposeAmount()), juce::var (0)));
    addFunction ("getCoarseDetune", 0, NORVO_MESSAGE_GETTER ("getCoarseDetune", juce::var (e->getCoarseDetune()), juce::var (0)));
    addFunction ("getFineDetune", 0, NORVO_MESSAGE_GETTER ("getFineDetune", juce::var (e->getFineDetune()), juce::var (0)));
    addFunction ("getTimestamp", 0, NORVO_MESSAGE_GETTER ("getTimestamp", juce::var (e->getTimeStamp()), juce::var (0)));
    addFunction ("getStartOffset", 0, NORVO_MESSAGE_GETTER ("getStartOffset", juce::var (e->getStartOffset()), juce::var (0)));
    // The two variants differ only for an event that is already artificial: this one returns its
    // present id, the local one registers it again.
    addFunction ("makeArtificial", 0, [] (ApiClass& c, const juce::var*) -> juce::var { return self (c).makeArtificialWithMode (false); });
    addFunction ("makeArtificialOrLocal", 0, [] (ApiClass& c, const juce::var*) -> juce::var { return self (c).makeArtificialWithMode (true); });
    // Reads the pointer directly instead of through readable(), so asking without an event gives
    // false and no report.
    addFunction ("isArtificial", 0, [] (ApiClass& c, const juce::var*) -> juce::var {
        auto* e = self (c).constMessageHolder;
        return e != nullptr && e->isArtificial();
    });
    addFunction ("sendToMidiOut", 0, [] (ApiClass& c, const juce::var*) -> juce::var { self (c).sendToMidiOut(); return {}; });
}

#undef NORVO_MESSAGE_SETTER
#undef NORVO_MESSAGE_GETTER

Message::~Message() = default;

void Message::reportIllegalCall (const char* call, const char* callback)
{
    // A missing processor or main controller leaves no console to post to, so that case is counted
    // as well.
    auto* p = getOwningProcessor();
    auto* mc = p != nullptr ? p->getMainController() : nullptr;

    // The audio thread may not post; it only counts.
    if (mc == nullptr || isAudioOrExportThread (mc))
    {
        ++numUnreportedIllegalCalls;
        return;
    }

    // The text reads, for example, "Call of setNoteNumber() outside of noteOn / noteOff callback".
    mc->postConsoleMessage (juce::String ("Call of ") + call + " outside of " + callback + " callback",
                            ProcessorModelHost::ConsoleLevel::Normal, p);
}

void Message::setNoteNumber (int n)
{
    auto* e = changeable (*this, "setNoteNumber()");

    if (e == nullptr)
        return;

    // Having a changeable event is not enough here: a controller event, for one, is refused and
    // stays as it was.
    if (! e->isNoteOnOrOff())
    {
        reportIllegalCall ("setNoteNumber()", "noteOn / noteOff");
        return;
    }

    // The mask comes before the limit: 200 becomes 127, 300 wraps to 44, and -1 turns into 255 and
    // then 127.
    e->setNoteNumber (juce::jmin (127, n & 0xFF));
}

void Message::setPolyAfterTouch (int noteNumber, int pressure)
{
    // The type is checked on the read-only event and the change is made to the writable one, so
    // both pointers are needed.
    if (messageHolder == nullptr || constMessageHolder == nullptr || ! constMessageHolder->isAftertouch())
    {
        reportIllegalCall ("setPolyAfterTouchNoteNumberAndPressureValue()", "midi event");
        return;
    }

    messageHolder->setNoteNumber (noteNumber & 0xFF);
    messageHolder->setControllerValue (pressure & 0xFF);
}

void Message::ignoreEvent (bool shouldBeIgnored)
{
    // Checked before the note-on is given back, so a refused call leaves the event handler and the
    // remembered ids alone.
    if (messageHolder == nullptr)
    {
        reportIllegalCall ("ignoreEvent()", "midi event");
        return;
    }

    // An artificial note-off that is ignored gives its note-on back for a later note-off.
    if (shouldBeIgnored && constMessageHolder != nullptr && constMessageHolder->isArtificial() && messageHolder->isNoteOff()
        && ! takenNoteOn.isEmpty() && takenNoteOn.getEventId() == messageHolder->getEventId())
    {
        if (auto* p = getOwningProcessor(); p != nullptr && p->getMainController() != nullptr)
            p->getMainController()->getEventHandler().restoreArtificialNoteOn (takenNoteOn);

        // The handler has the note-on again, so its id has to be findable under the note number
        // too; the next makeArtificial on a note-off looks it up there.
        setNoteIdForNumber (takenNoteOn.getNoteNumber(), takenNoteOn.getEventId());
    }

    messageHolder->ignoreEvent (shouldBeIgnored);
}

// Marks the event as artificial and returns its id, or 0 without a report when there is no
// changeable event. Note-ons are stored with the event handler and their id is remembered by note
// number; note-offs use that number to fetch the id back. With local set, an event that is already
// artificial goes through this once more.
int Message::makeArtificialWithMode (bool local)
{
    // Cleared before any return, so that ignoreEvent can't give back a note-on taken by an earlier
    // call.
    takenNoteOn = {};

    auto* e = messageHolder;

    if (e == nullptr)
        return 0;

    if (! local && e->isArtificial())
        return e->getEventId();

    auto* p = getOwningProcessor();
    auto* mc = p != nullptr ? p->getMainController() : nullptr;

    e->setArtificial();

    // Without a main controller there is no event handler to pair notes with, so the event only
    // gets its artificial mark.
    if (mc == nullptr)
        return e->getEventId();

    auto& handler = mc->getEventHandler();

    if (e->isNoteOn())
    {
        handler.storeArtificialNoteOn (*e);
        // The id is read after the handler call and remembered for this note number. It replaces
        // the id of an earlier note-on with the same number, so a note-off finds the latest one.
        setNoteIdForNumber (e->getNoteNumber(), e->getEventId());
    }
    else if (e->isNoteOff())
    {
        // If a note-on for note 60 was remembered with id 500, a note-off for 60 finds 500, takes
        // that note-on out of the handler and then carries id 500 itself.
        const auto id = getNoteIdForNumber (e->getNoteNumber());
        takenNoteOn = handler.popNoteOnFromEventId (id);

        if (! takenNoteOn.isEmpty())
        {
            e->setEventId (id);
        }
        else
        {
            // A note-off without a matching artificial note-on must not end anything.
            setNoteIdForNumber (e->getNoteNumber(), 0);
            e->setEventId (0);
            e->ignoreEvent (true);
        }
    }

    return e->getEventId();
}

void Message::store (const juce::var& holder) const
{
    // The cast gives null for a value that holds no object or an object of another class, and the
    // call then does nothing.
    auto* h = dynamic_cast<ScriptingObjects::ScriptingMessageHolder*> (holder.getObject());

    if (h != nullptr && constMessageHolder != nullptr)
        h->setMessage (*constMessageHolder);
}

void Message::sendToMidiOut()
{
    // Runs before the null checks below because it copes with a missing event by itself. The
    // script's own event becomes artificial through this, not a copy of it.
    makeArtificialWithMode (false);

    auto* e = messageHolder;
    auto* p = getOwningProcessor();

    if (e == nullptr || p == nullptr || p->getMainController() == nullptr)
    {
        reportIllegalCall ("sendToMidiOut()", "midi event");
        return;
    }

    // The timestamp is passed beside the message, so a delay set earlier with delayEvent is handed
    // on as well.
    p->getMainController()->addMidiOutputEvent (e->toMidiMessage(), e->getTimeStamp());
}

void Message::setAllNotesOffCallback (const juce::var& f)
{
    // Made before the lock is taken, which keeps the allocation out of the time the audio thread
    // may have to wait.
    auto holder = std::make_unique<WeakCallbackHolder> (getOwningProcessor(), engine, f, 0);
    holder->keepCountedReference();

    // The audio thread calls it under the audio lock: it is swapped in under that lock, and the
    // one it replaces goes after it, on this thread.
    {
        auto* p = getOwningProcessor();
        // Optional because there is nothing to lock without a main controller. It ends with the
        // inner block, before holder, which by then owns the old callback, is destroyed.
        std::optional<LockHelpers::SafeLock> audioLock;

        if (auto* mc = p != nullptr ? p->getMainController() : nullptr)
            audioLock.emplace (*mc, LockHelpers::Type::AudioLock);

        std::swap (allNotesOffCallback, holder);
    }
}

void Message::callAllNotesOffCallback()
{
    // Takes no lock of its own and relies on the caller holding the audio lock, under which the
    // callback is exchanged.
    if (allNotesOffCallback != nullptr && ! allNotesOffCallback->isEmpty())
        allNotesOffCallback->callSync (nullptr, 0);
}
} // namespace norvo::ScriptingApi
