#pragma once

#include "engine/core/tests/RemovalRace.h"

#include "engine/data/ExternalDataHolders.h"

#include "engine/modules/midi/MidiKeys.h"
#include "engine/modules/tests/MidiTestSupport.h"
#include "scripting/api/JavascriptMidiProcessor.h"
#include "scripting/api/JavascriptThreadPool.h"
#include "scripting/api/ScriptModuleCreators.h"
#include "scripting/api/ComplexDataReference.h"

#include <atomic>
#include <functional>
#include <thread>
#include <utility>
#include <map>
#include <thread>

namespace norvo::test
{
// Whether the console got a line holding the text, waiting for it on the message loop.
bool consoleHas (MainController& mc, const juce::String& text);

/** Calls a script function again and again on a thread of its own, outside the script lock as
    runs on other threads than the scripting thread go, until stopped; each run's end may make a
    ring pass over what the script let go of. The runs are counted relaxed and waited for with
    the steady clock, which order nothing: only what the code under test does orders the test's
    threads after the runs. Not JUCE's millisecond counter, which the runs write. */
class RunsOnAnotherThread
{
public:
    RunsOnAnotherThread (NorvoJavascriptEngine& engine, const juce::var& function);
    ~RunsOnAnotherThread() { stop(); }

    /** Waits until n more runs ended, twenty seconds at most. */
    void waitForRuns (int n) const;

    void stop();

    int getNumRuns() const noexcept { return numRuns.load (std::memory_order_relaxed); }

private:
    std::atomic<bool> running { true };
    std::atomic<int> numRuns { 0 };
    std::thread thread;
};

/** The script module types are in the creator table before the master chain's factories list
    their types. */
struct ScriptModuleTypesRegistered
{
    ScriptModuleTypesRegistered() { ScriptModuleCreators::registerAll(); }
};

/** A master chain whose MIDI chain takes script processors from the real factory. */
class ScriptChainTest : private ScriptModuleTypesRegistered,
                        public MidiChainTest
{
public:
    // Compiles and waits on the message loop for the report.
    static JavascriptProcessor::SnippetResult compile (JavascriptProcessor& p);

    // Evaluates the expression in the script's engine with the object reachable as "h".
    static juce::var evaluateWith (JavascriptProcessor& p, const juce::var& object, const juce::String& expression);

    // Evaluates the expression in the script's engine; a failure fails the test.
    static juce::var eval (JavascriptProcessor& p, const juce::String& expression);

    // Runs the statements in the script's engine, then evaluates the expression.
    static juce::var execute (JavascriptProcessor& p, const juce::String& statements, const juce::String& expression);

    // The error text the statements stop with (empty when they run through).
    static juce::String errorOf (JavascriptProcessor& p, const juce::String& statements);

    // A script processor named "Interface" with this onInit text, added to the chain and
    // compiled; a failing compilation fails the test.
    static JavascriptMidiProcessor& addCompiledInterface (MidiProcessorChain& chain, const juce::String& onInit);

    // Adds an interface with this onInit, takes a weak reference to the object its "o" holds,
    // then compiles the script again or removes the module: the object must go soon after.
    static void expectObjectGoesWithItsScript (MidiProcessorChain& chain, const juce::String& onInit, bool compiledAgain);

    // Restores the module with a state that holds the network, as a preset brings it, and
    // compiles it.
    static void restoreWithNetwork (JavascriptProcessor& module, const juce::ValueTree& network);

    // An onNoteOn callback text around the code.
    static juce::String onNoteOn (const juce::String& code) { return "function onNoteOn()\n{\n" + code + "\n}\n"; }

protected:
    ScriptChainTest();
    ~ScriptChainTest() override;

    // Adds a script processor with these callback texts (by callback index) and compiles it.
    JavascriptMidiProcessor& addScript (const std::map<int, juce::String>& callbacks);

    static void setCallbacks (JavascriptMidiProcessor& p, const std::map<int, juce::String>& callbacks);

    /** Deletes the module once the caller's thread has called its script for a while, then stops
        and joins that thread, and expects the counts whole. */
    void deleteWhileItsScriptIsCalled (Processor& module, const std::function<bool()>& calledForAWhile, std::atomic<bool>& calling,
                                       std::thread& caller);

    // The array a script's calls counted into ("shared" in the globals) reads 0, 1, 2...
    void expectTheCountsWhole();

    // One host block through the whole instance, rendered on the test's audio thread.
    void renderHostBlock()
    {
        hostStarted = true;
        audio.run ([this] { mc.processBlockInChunks (hostAudio, hostMidi); });
    }

    /** A write a note callback makes of its note number n, and the expression that reads it. */
    struct NoteCallbackWrite
    {
        const char* name;
        const char* write;
        const char* read;
    };

    // The script's onNoteOn makes the write and keeps what it reads back in Globals.seen; compiled.
    static void setNoteCallbackWriting (JavascriptMidiProcessor& p, const NoteCallbackWrite& w);

    // A host block with one note-on of this number; the allocations the audio thread made in it.
    int renderNoteCountingAllocations (int noteNumber);

    // As above, the locks the audio thread waited for (-1 under a sanitizer, which counts them itself).
    int renderNoteCountingLocks (int noteNumber);

    // A host block with one note-on of this number, rendered inside the counter; its count.
    int renderNoteCounting (int noteNumber, int (*counter) (const std::function<void()>&));

    // Adds a script with this onInit whose onNoteOn makes the call, which fails quietly: after a
    // first note, a second allocates nothing on the audio thread and the report reaches the
    // console. The script is removed after.
    void expectReportFromANoteCallback (const juce::String& onInit, const juce::String& call, const juce::String& report);

    WorkerThread audio;
    bool hostStarted = false;
    juce::AudioSampleBuffer hostAudio { 2, blockSize };
    juce::MidiBuffer hostMidi;

    // A wavetable generator added to the master chain.
    ModulatorSynth* addChildSynth (const juce::String& id);

    // A module of the type made by the chain's factory and added to it.
    template <class T, class ChainType>
    T* addTo (ChainType& chain, const juce::Identifier& type, const juce::String& id)
    {
        auto* factory = chain.getFactoryType();
        auto* p = factory->createProcessor (factory->getProcessorTypeIndex (type), id);
        EXPECT_TRUE (chain.getHandler()->add (p, nullptr)) << type.toString();
        return dynamic_cast<T*> (p);
    }

    // A property of the instance's "Globals" object, as the scripts set it. Read under the
    // script lock, which the scripting thread holds while its callbacks write there.
    juce::var global (const char* name)
    {
        const LockHelpers::SafeLock sl (mc, LockHelpers::Type::ScriptLock);
        return mc.getGlobalVariableObject()->getProperty (name);
    }
};

/** Which thread's way the writes of expectReadsWholeWhileTheScriptWrites go. */
enum class ScriptWriter
{
    scriptingThread, // under the script lock, as the scripting thread runs its code
    audioThread      // without it, as a MIDI or DSP callback runs on the audio thread
};

/** Another thread runs "write(i)" for i from 1 to numWrites, each the way the writer's thread
    runs it, while this thread, standing for the debugger on the message thread, reads what is
    shown of an object again and again: every text read is one the script left (textAfter (0)
    before its first write, or an empty one before the first read), and once the script is done
    the read shows textAfter (numWrites). */
void expectReadsWholeWhileTheScriptWrites (MainController& mc, JavascriptProcessor& p, int numWrites, const std::function<juce::String()>& read,
                                           const std::function<juce::String (int)>& textAfter, ScriptWriter writer = ScriptWriter::scriptingThread);

/** The stand-in for the script objects of tables, slider packs and audio files: it only keeps
    what it was made for. Installed while the object lives. */
class TestDataReference : public juce::DynamicObject,
                          public ComplexDataReference
{
public:
    TestDataReference (ComplexDataType t, int i, ProcessorWithExternalData* h) : type (t), index (i), holder (h) {}

    ComplexDataType getDataType() const override { return type; }
    ProcessorWithExternalData* getDataHolder() const override { return holder.get(); }

    // Its tests delete no module elsewhere.
    void withDataHolder (const HolderFunction& f) const override { f (holder.get(), dynamic_cast<Processor*> (holder.get())); }
    int getIndex() const override { return index; }

    struct Installed
    {
        Installed() : previous (ComplexDataReference::getFactory())
        {
            ComplexDataReference::setFactory ([] (ProcessorWithScriptingContent*, ComplexDataType t, int i, ProcessorWithExternalData* h) {
                return juce::var (new TestDataReference (t, i, h));
            });
        }

        ~Installed() { ComplexDataReference::setFactory (previous); }

        ComplexDataReference::Factory previous;
    };

    ComplexDataType type;
    int index;
    juce::WeakReference<ProcessorWithExternalData> holder;
};

// Has another thread delete its module the first time the module is read once armed: the
// function given tells whether the module stayed whole until the deleter was done. Nothing of the
// module is read after a deletion.
struct DeleteOnRead
{
    mutable std::function<bool()> deleteWhileRead;

    bool stillWhole() const
    {
        if (deleteWhileRead == nullptr)
            return true;

        return std::exchange (deleteWhileRead, nullptr)();
    }
};

// Arms a module to be deleted elsewhere at its next read, and notes what became of that read. It
// outlives the module, which the read deletes.
struct DeletionDuringRead
{
    void arm (DeleteOnRead& hook, const juce::WeakReference<Processor>& module, std::function<void()> remover)
    {
        hook.deleteWhileRead = [this, module, remover = std::move (remover)] {
            called = true;
            wholeWhileRead = removedElsewhereLeftWhole (remover, module);
            return wholeWhileRead;
        };
    }

    bool called = false;
    bool wholeWhileRead = false;
};

// A MIDI processor deleted elsewhere while its attributes are read.
class DeletedWhileRead : public MidiProcessor,
                         public DeleteOnRead
{
public:
    explicit DeletedWhileRead (ProcessorModelHost* host) : MidiProcessor (host, "Doomed") {}

    juce::Identifier getType() const override { return "TestDoomed"; }
    int getNumAttributes() const override { return stillWhole() ? 1 : 0; }
    juce::Identifier getIdentifierForParameterIndex (int) const override { return "Level"; }
    int getParameterIndexForIdentifier (const juce::Identifier& id) const override { return stillWhole() && id == juce::Identifier ("Level") ? 0 : -1; }
    float getAttribute (int) const override { return stillWhole() ? level : 0.0f; }

    void setInternalAttribute (int, float v) override
    {
        if (stillWhole())
            level = v;
    }

    void processNorvoEvent (NorvoEvent&) override {}

private:
    float level = 0.25f;
};

// A module with one table (and, when asked, a slider pack and an audio file) whose deletion, on a builder's thread, waits before its table goes
// until the test works on the module from its own thread: that work then meets the rest of the
// deletion.
class TableHolderGoingSlowly : public MidiProcessor,
                               public ProcessorWithStaticExternalData
{
public:
    explicit TableHolderGoingSlowly (ProcessorModelHost* host, int numSliderPacks = 0, int numAudioFiles = 0)
        : MidiProcessor (host, "Slow"), ProcessorWithStaticExternalData (*this, 1, numSliderPacks, numAudioFiles, 0)
    {
    }

    ~TableHolderGoingSlowly() override
    {
        deleting.signal();
        mayGoOn.wait (20000);
    }

    // Has another thread run the remover and runs f here once the deletion began, while the
    // module goes on being deleted there; false when no deletion began.
    static bool whileDeletedElsewhere (TableHolderGoingSlowly* module, const std::function<void()>& remover, const std::function<void()>& f)
    {
        std::thread builder (remover);
        const bool began = module->deleting.wait (20000);

        if (began)
        {
            module->mayGoOn.signal();
            f();
        }

        builder.join();
        return began;
    }

    juce::Identifier getType() const override { return "TestSlowTableHolder"; }
    float getAttribute (int) const override { return 0.0f; }
    int getNumAttributes() const override { return 0; }
    juce::Identifier getIdentifierForParameterIndex (int) const override { return {}; }
    void setInternalAttribute (int, float) override {}
    void processNorvoEvent (NorvoEvent&) override {}

private:
    juce::WaitableEvent deleting, mayGoOn;
};
} // namespace norvo::test
