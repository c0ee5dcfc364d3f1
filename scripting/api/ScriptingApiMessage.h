#pragma once

#include "engine/core/events/NorvoEvent.h"
#include "norvoscript/ApiClass.h"
#include "norvoscript/ScriptingObject.h"
#include "norvoscript/WeakCallbackHolder.h"

#include <array>
#include <atomic>
#include <memory>

namespace norvo
{
class NorvoJavascriptEngine;

namespace ScriptingApi
{
/** "Message": the event a MIDI callback works on. Synchronous callbacks get the event itself
    (changeable); deferred ones only a read-only copy, so the changing methods report an illegal
    call there and touch nothing. Every method is audio-thread safe: no lock, no allocation.
*/
class Message : public ConstScriptingObject
{
public:
    Message (Processor* owner, NorvoJavascriptEngine* engine);
    ~Message() override;

    juce::Identifier getObjectName() const override { return "Message"; }

    /** Set by the script processor before each callback; null for none. */
    void setNorvoEvent (NorvoEvent* changeable, const NorvoEvent* readOnly) noexcept
    {
        messageHolder = changeable;
        constMessageHolder = readOnly;
    }

    /** Audio thread: calls the all-notes-off callback when one is set. */
    void callAllNotesOffCallback();

    /** The last artificial note-on this script made for a note number. */
    /** Any thread: script threads and the audio thread add notes at once. */
    juce::uint16 getNoteIdForNumber (int noteNumber) const noexcept
    {
        return artificialNoteOnIds[(size_t) (noteNumber & 127)].load (std::memory_order_relaxed);
    }

    void setNoteIdForNumber (int noteNumber, juce::uint16 id) noexcept
    {
        artificialNoteOnIds[(size_t) (noteNumber & 127)].store (id, std::memory_order_relaxed);
    }

    /** How many illegal calls were made on the audio thread, where they are not reported. */
    int getNumUnreportedIllegalCalls() const noexcept { return numUnreportedIllegalCalls; }

    //==============================================================================
    // The script methods, public for the dispatch table.
    void setNoteNumber (int n);
    void ignoreEvent (bool shouldBeIgnored);
    void setPolyAfterTouch (int noteNumber, int pressure);
    int makeArtificialWithMode (bool local);
    void sendToMidiOut();

    /** Copies the callback's event into a message holder, so the script keeps it past the
        callback; anything but a holder, or no event, changes nothing. Allocates nothing. */
    void store (const juce::var& holder) const;
    void setAllNotesOffCallback (const juce::var& f);

    NorvoEvent* messageHolder = nullptr;
    const NorvoEvent* constMessageHolder = nullptr;

    /** Reports a call that needs an event the callback does not have. */
    void reportIllegalCall (const char* call, const char* callback);

private:
    NorvoJavascriptEngine* engine;
    std::unique_ptr<WeakCallbackHolder> allNotesOffCallback;
    std::array<std::atomic<juce::uint16>, 128> artificialNoteOnIds {};
    NorvoEvent takenNoteOn;
    int numUnreportedIllegalCalls = 0;

    JUCE_DECLARE_WEAK_REFERENCEABLE (Message)
};
} // namespace ScriptingApi
} // namespace norvo
