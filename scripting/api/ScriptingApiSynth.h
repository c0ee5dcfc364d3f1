#pragma once

#include "engine/core/events/NorvoEvent.h"
#include "scripting/api/ModuleHandler.h"
#include "norvoscript/ScriptingObject.h"

#include <atomic>
#include <bitset>

namespace norvo
{
class EventIdHandler;
class JavascriptMidiProcessor;
class ModulatorSynth;
class ProcessorWithScriptingContent;

namespace ScriptingApi
{
class Message;

/** "Synth": the sound generator that holds the script module. Scripts add notes, controllers and
    fades to its MIDI processor chain, run its timer, drive its attributes and macros and find
    the modules below it.

    Failed checks are silent: the method returns its stated fallback and changes nothing. The
    event, key-state and timer methods run on the calling thread and, on the audio thread,
    allocate nothing and take no lock. The look-ups walk the tree under the iterator lock and
    allocate their handles, so most of them answer only while onInit runs.
*/
class Synth : public ConstScriptingObject
{
public:
    Synth (ProcessorWithScriptingContent* owner, Message* message, ModulatorSynth* ownerSynth);
    ~Synth() override;

    juce::Identifier getObjectName() const override { return "Synth"; }

    //==============================================================================
    // The note road. Audio thread safe.

    /** The new event id, or -1 when an argument is out of range or the chain had no room. */
    int addNoteOnChecked (int channel, int noteNumber, int velocity, int timeStamp, int startOffset);
    void addNoteOffChecked (int channel, int noteNumber, int timeStamp);

    /** Ends the artificial note of that id; when its note-on was taken already, moves the
        pending note-off of that id instead. */
    void noteOffForEventId (int eventId, int timeStamp);

    void sendControllerChecked (int number, int value);

    /** Adds a copy of the holder's event at its own time. A note-on: its new id (-1 when the
        chain had no room); a note-off: its time stamp; anything else, and a failed check: 0. */
    int addMessageFromHolder (const juce::var& holder);

    void addVolumeFade (int eventId, int fadeTimeMs, int targetVolume);
    void addPitchFade (int eventId, int fadeTimeMs, int coarse, int fine);
    void addController (int channel, int number, int value, int timeStamp);

    /** Any thread: the note reaches the instance's keyboard state and the next block. */
    void playNoteFromInterface (int channel, int noteNumber, int velocity, bool isNoteOn);

    //==============================================================================
    /** Called by the script MIDI processor for every event it hands to its callbacks. */
    void updateKeyState (const NorvoEvent& e) noexcept;

    int getNumPressedKeys() const noexcept { return numPressedKeys.load(); }
    bool isKeyDown (int noteNumber) const noexcept { return juce::isPositiveAndBelow (noteNumber, 128) && keysDown[(size_t) noteNumber]; }
    bool isSustainPedalDown() const noexcept { return sustainPedalDown; }

    //==============================================================================
    void startTimer (double seconds);
    void stopTimer();
    bool isTimerRunning() const;
    double getTimerInterval() const;
    void deferCallbacks (bool shouldBeDeferred);

    //==============================================================================
    /** The owner while it lives: the script MIDI processor's generator, else the one given. */
    ModulatorSynth* getOwner() const noexcept;

    /** Null when the script module is no script MIDI processor, or is gone. */
    JavascriptMidiProcessor* getMidiProcessor() const noexcept;

    ApiHelpers::ModuleHandler& getModuleHandler() noexcept { return moduleHandler; }
    ProcessorWithScriptingContent* getContentOwner() const noexcept { return contentOwner.get(); }

    /** Whether the script module runs its onInit right now. */
    bool isInsideOnInit() const noexcept;

private:
    // The script methods, in their table's order (ScriptingApiSynth_Methods.cpp).
    void registerMethods();

    int relativeTimeStamp (int timeStamp) const noexcept;

    /** Whether this thread may write the chain's pending events: it renders, or nothing does.
        Events from other threads are handed over to the next block. */
    bool writesChainDirectly() const noexcept;
    bool addToChain (ModulatorSynth& synth, const NorvoEvent& e) const noexcept;

    /** Stores the note-on under a new id and adds it; a note-on the chain drops gives its id
        back and answers -1. */
    int addArtificialNoteOn (ModulatorSynth& synth, EventIdHandler& handler, NorvoEvent& noteOn) const noexcept;

    juce::WeakReference<Message> message;
    juce::WeakReference<ProcessorWithScriptingContent> contentOwner;
    juce::WeakReference<Processor> ownerRef;
    ModulatorSynth* fixedOwner;
    JavascriptMidiProcessor* midiProcessor;
    ApiHelpers::ModuleHandler moduleHandler;

    std::atomic<int> numPressedKeys { 0 };
    std::bitset<128> keysDown;
    bool sustainPedalDown = false;
};
} // namespace ScriptingApi
} // namespace norvo
