/*
 * Turns sequences into script values and back: events become arrays of message holders, edited
 * holders become one edit on the player, and notes become rectangles for drawing. The methods that
 * reach a sequence hold the player in a local first, so it stays in place until they return. A
 * list read by getEventList goes back through flushMessageList in the handle's time format, so
 * that format must stay the same between the two calls.
 */
#include "scripting/api/ScriptedMidiPlayer.h"

#include "engine/core/controller/MainController.h"
#include "scripting/api/ProcessorWithScriptingContent.h"
#include "scripting/api/ScriptingMessageHolder.h"

namespace norvo::ScriptingObjects
{
namespace
{
// The tempo the events are converted with: the host's, or 120 when it has none.
double tempoOf (const MidiPlayer& p)
{
    auto* mc = p.getMainController();
    const double bpm = mc != nullptr ? mc->getBpm() : 0.0;
    // Zero, a negative tempo and NaN already fail the first test; isfinite is there to turn down
    // infinity.
    return bpm > 0.0 && std::isfinite (bpm) ? bpm : 120.0;
}

double sampleRateOf (const MidiPlayer& p)
{
    return p.getSampleRate() > 0.0 ? p.getSampleRate() : 44100.0;
}

// An array of four numbers as x, y, width and height; anything else is an empty rectangle.
juce::Rectangle<float> rectangleFromVar (const juce::var& v)
{
    const auto* a = v.getArray();

    if (a == nullptr || a->size() != 4)
        return {};

    return { (float) (double) (*a)[0], (float) (double) (*a)[1], (float) (double) (*a)[2], (float) (double) (*a)[3] };
}

juce::var rectanglesToVar (const juce::RectangleList<float>& list)
{
    juce::Array<juce::var> result;

    // Each rectangle becomes [x, y, width, height], the order rectangleFromVar reads.
    for (const auto& r : list)
        result.add (juce::Array<juce::var> { r.getX(), r.getY(), r.getWidth(), r.getHeight() });

    return result;
}

// The events of the list's message holders, in order; other elements are skipped.
juce::Array<NorvoEvent> eventsOf (const juce::Array<juce::var>& list)
{
    juce::Array<NorvoEvent> events;

    for (const auto& v : list)
        if (auto* holder = dynamic_cast<ScriptingMessageHolder*> (v.getObject()))
            events.add (holder->getMessageCopy());

    return events;
}
} // namespace

juce::var ScriptedMidiPlayer::getEventList (int oneBasedIndex)
{
    juce::Array<juce::var> list;
    const auto p = holdPlayer();
    auto s = p != nullptr ? p->getSequenceWithIndex (oneBasedIndex) : nullptr;

    if (s == nullptr)
        return list;

    // This changes the sequence itself, not just the result: convertEventListToNoteRectangles
    // later takes its format from the current sequence.
    s->setTimestampFormat (getFormat());

    for (const auto& e : s->getEventList (sampleRateOf (*p), tempoOf (*p), getFormat()))
    {
        auto* holder = new ScriptingMessageHolder (getOwningProcessor());
        holder->setMessage (e);
        // The var takes a reference to the new holder, which keeps it alive for as long as the
        // script keeps the element.
        list.add (juce::var (holder));
    }

    return list;
}

void ScriptedMidiPlayer::flushMessageList (const juce::var& list, int oneBasedIndex)
{
    const auto p = holdPlayer();
    const auto* elements = list.getArray();
    auto s = p != nullptr && elements != nullptr ? p->getSequenceWithIndex (oneBasedIndex) : nullptr;

    if (s == nullptr)
        return;

    s->setTimestampFormat (getFormat());
    // An array without any message holder still gets here and is applied as an edit with no
    // events.
    p->applyEditAction (eventsOf (*elements), getFormat(), oneBasedIndex);
}

// The sequence is read again from its file in ticks, so the edit needs no tempo to place it.
void ScriptedMidiPlayer::resetCurrentSequence()
{
    const auto p = holdPlayer();
    if (p == nullptr || p->getCurrentSequence() == nullptr)
        return;

    juce::MidiFile file;

    // An empty file name or a file without tracks ends the reset here, with the sequence
    // untouched.
    if (! loadPooledMidiFile (p->getSequenceFileName (p->getCurrentSequenceIndex()), file))
        return;

    NorvoMidiSequence::Ptr fresh = new NorvoMidiSequence();

    // Loaded into a separate sequence first, so a failure leaves the current one as it was.
    if (fresh->loadFrom (file).failed())
        return;

    p->applyEditAction (fresh->getEventList (sampleRateOf (*p), tempoOf (*p), NorvoMidiSequence::Ticks), NorvoMidiSequence::Ticks, -1);
}

juce::var ScriptedMidiPlayer::getNoteRectangleList (const juce::var& bounds) const
{
    const auto p = holdPlayer();
    auto s = p != nullptr ? p->getCurrentSequence() : nullptr;

    if (s == nullptr)
        return juce::Array<juce::var>();

    return rectanglesToVar (s->getNoteRectangles (rectangleFromVar (bounds)));
}

juce::var ScriptedMidiPlayer::convertEventListToNoteRectangles (const juce::var& list, const juce::var& bounds) const
{
    const auto* elements = list.getArray();

    if (elements == nullptr)
        return juce::var::undefined();

    const auto p = holdPlayer();
    auto current = p != nullptr ? p->getCurrentSequence() : nullptr;

    NorvoMidiSequence::Ptr temporary = new NorvoMidiSequence();
    // Timestamps are taken in the current sequence's format, not by the handle's own setting;
    // without a sequence they count as samples.
    temporary->setTimestampFormat (current != nullptr ? current->getTimestampFormat() : NorvoMidiSequence::Samples);
    temporary->createEmptyTrack();

    auto events = eventsOf (*elements);
    // The tempo and rate are constants here, not the player's: at 120 bpm and 44100 Hz a quarter
    // note lasts 22050 samples.
    temporary->writeEventsToCurrentTrack (events, NorvoMidiSequence::SequenceDefault, 120.0, 44100.0);
    return rectanglesToVar (temporary->getNoteRectangles (rectangleFromVar (bounds)));
}
} // namespace norvo::ScriptingObjects
