/*
 * Runs script expressions against handles that wrap a module (table, slider pack, audio file,
 * display buffer, slot or builder) and checks both the answer and the module behind it. A test
 * typically adds a module to one of the chains of mc, makes a handle for it and evaluates calls on
 * that handle, then removes the module and expects defaults from the same handle. Data objects
 * come from a factory shared through ComplexDataReference, so a test that needs one installs it
 * before its first call. Two tests delete the module while a second thread keeps calling; the
 * counting effects hold their destructors open to catch calls that still arrive.
 */
#include "scripting/api/ScriptBuilder.h"
#include "scripting/api/ScriptDataProcessorHandles.h"
#include "scripting/api/ScriptDisplayBufferSource.h"
#include "scripting/api/ScriptingSlotFX.h"
#include "scripting/api/JavascriptMasterEffect.h"

#include "engine/core/modulation/ModulatorTypeIds.h"
#include "engine/data/ExternalDataHolders.h"
#include "engine/data/MultiChannelAudioBuffer.h"
#include "engine/data/Table.h"
#include "engine/modules/effects/EffectKeys.h"
#include "engine/modules/effects/EmptyFX.h"
#include "engine/modules/midi/MidiKeys.h"
#include "engine/modules/synths/ModulatorSynthChain.h"
#include "engine/resources/tests/PoolTestSupport.h"
#include "scripting/api/ScriptModuleHandles.h"
#include "scripting/api/tests/ScriptTestSupport.h"
#include "norvoscript/NorvoJavascriptEngine.h"
#include "scripting/api/ScriptComplexDataReferences.h"
#include "tests/support/MessageLoop.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

namespace norvo::test
{
namespace
{
using namespace ScriptingObjects;

// An effect that plays one audio file, as the audio-sample handle expects of its module.
struct AudioFilePlayer : public EmptyFX,
                         public ProcessorWithStaticExternalData
{
    // The third count is the audio files: the module holds one, at index 0, and no other data.
    AudioFilePlayer (ProcessorModelHost* host, const juce::String& id) : EmptyFX (host, id), ProcessorWithStaticExternalData (*this, 0, 0, 1, 0) {}
};

// Counts the reads of a module that reach it once it is being destroyed; its end lets the reader
// read on for a while, so that a read reaching the module then is seen.
struct LateReads
{
    // Both counters are kept by reference, so they must outlive the module. The tests declare them
    // before they make it.
    LateReads (std::atomic<int>& late, const std::atomic<int>& reads) : lateReads (late), numReads (reads) {}

    // Has to be called from the body of the owner's destructor: there the owner's overrides and
    // members are still whole, so a late call is counted instead of hitting a half-destroyed
    // object.
    void endWhileReadsGoOn()
    {
        // Raised before the count is taken, so that a read arriving at any time during the wait
        // counts as late.
        destroying = true;
        const int at = numReads.load();

        // numReads counts the rounds of the calling thread, not the arrivals at the module, so it
        // climbs even when the handle rightly stays away. With 120 rounds done, the wait ends at
        // 170. The 4000 sleeps of a millisecond bound it if the caller is itself held up until the
        // module is gone.
        for (int i = 0; i < 4000 && numReads.load() < at + 50; ++i)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }

    void read() const
    {
        // Runs on the calling thread while the deleting thread sets the flag, hence the atomics.
        if (destroying.load())
            ++lateReads;
    }

    std::atomic<int>& lateReads;
    const std::atomic<int>& numReads;
    std::atomic<bool> destroying { false };
};

// A display-buffer holder that counts the counts asked of it once it is being destroyed.
struct CountsLateDisplayReads : public EmptyFX,
                                public ProcessorWithStaticExternalData
{
    // The fourth count gives the module one display buffer, the one the test asks for as index 0.
    CountsLateDisplayReads (ProcessorModelHost* host, std::atomic<int>& late, const std::atomic<int>& reads)
        : EmptyFX (host, "Shown"), ProcessorWithStaticExternalData (*this, 0, 0, 0, 1), counter (late, reads)
    {
    }

    // While this body runs the object still has this type, so a virtual call from the other thread
    // reaches the override below.
    ~CountsLateDisplayReads() override { counter.endWhileReadsGoOn(); }

    // Passes the real count on, so the source still finds its buffer and the test can wait for
    // buffers handed out.
    int getNumDataObjects (ComplexDataType t) const override
    {
        counter.read();
        return ProcessorWithStaticExternalData::getNumDataObjects (t);
    }

    LateReads counter;
};

// An effect that counts the attribute reads and writes reaching it, and those once it is being
// destroyed.
struct CountsLateAttributeCalls : public EmptyFX
{
    // calls is the caller's count of rounds, which the destructor waits on; reaching counts only
    // what arrives here.
    CountsLateAttributeCalls (ProcessorModelHost* host, std::atomic<int>& late, const std::atomic<int>& calls, std::atomic<int>& reaching)
        : EmptyFX (host, "Attributes"), counter (late, calls), reached (reaching)
    {
    }

    ~CountsLateAttributeCalls() override { counter.endWhileReadsGoOn(); }

    // Not zero, so an answer from the module differs from the 0.0 a handle gives once the module
    // is gone.
    float getAttribute (int) const override
    {
        reach();
        return 1.0f;
    }

    // Every name is the first attribute's, so that a call by name reaches the module too.
    int getParameterIndexForIdentifier (const juce::Identifier&) const override
    {
        reach();
        return 0;
    }

    // The value is dropped, as only the arrival matters. A call by name can count twice, once for
    // the lookup and once here.
    void setInternalAttribute (int, float) override { reach(); }

    // Const because the attribute getters are; the count can still change, as it is held by
    // reference.
    void reach() const
    {
        ++reached;
        counter.read();
    }

    LateReads counter;
    std::atomic<int>& reached;
};

// Gives each test a script processor, which the handles take as their owner, and helpers to add
// effects, evaluate expressions on a handle and delete a module under concurrent calls.
class ScriptDataHandlesTest : public ScriptChainTest
{
protected:
    ScriptDataHandlesTest() { script = &addScript ({}); }

    // Creates the effect with the chain's own factory, looked up by type. The returned pointer
    // must not be used after the handler has removed the effect.
    EffectProcessor* addEffect (const juce::Identifier& type, const juce::String& id)
    {
        auto* factory = mc.chain->getEffectChain().getFactoryType();
        auto* p = dynamic_cast<EffectProcessor*> (factory->createProcessor (factory->getProcessorTypeIndex (type), id));
        // EXPECT and not ASSERT, because a googletest ASSERT returns without a value and so needs
        // a function returning void.
        EXPECT_TRUE (mc.chain->getEffectChain().getHandler()->add (p, nullptr)) << type.toString();
        return p;
    }

    // The handle goes by the name h inside the expression.
    juce::var eval (const juce::var& handle, const juce::String& expression) { return evaluateWith (*script, handle, expression); }

    // Makes the call again and again on a stand-in for the audio thread, counting each in calls;
    // once reached says 100 calls reached the module, deletes it on this thread and lets another
    // 100 calls follow.
    void deleteWhileTheAudioThreadCalls (Processor* module, const std::function<void()>& call, const std::atomic<int>& reached, std::atomic<int>& calls)
    {
        // The thread below captures this flag and the parameters by reference, so it has to be
        // joined before this method returns.
        std::atomic<bool> stop { false };

        std::thread callback ([&] {
            // Comes before the first call, so that every call is made from a thread known as the
            // audio thread.
            mc.getKillStateHandler().registerAudioThread();

            while (! stop.load())
            {
                call();
                // Counted after the call returns and whether or not it reached the module, so the
                // count goes on after the deletion.
                ++calls;
            }
        });

        // Bounded, so that a handle that never reaches its module fails the check at the end
        // instead of hanging the test.
        for (int i = 0; i < 4000 && reached.load() < 100; ++i)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));

        // The module's destructor runs inside this call and waits there for 50 more rounds, so the
        // deletion overlaps with the calls.
        mc.chain->getEffectChain().getHandler()->remove (module, true);
        // Taken once the module is gone: the next 100 rounds all use a handle without a module.
        const int callsBefore = calls.load();

        for (int i = 0; i < 4000 && calls.load() < callsBefore + 100; ++i)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));

        // Nothing before the join may return early: destroying a std::thread that is still
        // joinable ends the program.
        stop = true;
        callback.join();
        // Shows that the deletion did not start before the calls got through; otherwise a count of
        // no late calls would prove nothing.
        EXPECT_GE (reached.load(), 100);
    }

    JavascriptMidiProcessor* script = nullptr;
};

TEST_F (ScriptDataHandlesTest, TableHandleEditsTheModulesTablesAndDefaultsWithoutThem)
{
    auto* factory = mc.chain->getGainChain().getFactoryType();
    auto* velocity = factory->createProcessor (factory->getProcessorTypeIndex (ModulatorTypeIds::Velocity), "Velocity");
    ASSERT_TRUE (mc.chain->getGainChain().getHandler()->add (velocity, nullptr));

    juce::var h (new ScriptingTableProcessor (script, velocity));
    // The module's own table, read directly, shows that the edits arrive in the module and not
    // just in the handle.
    auto* table = dynamic_cast<ProcessorWithExternalData*> (velocity)->getTable (0);
    ASSERT_NE (table, nullptr);

    EXPECT_EQ (eval (h, "h.exportAsBase64(0)").toString(), "");
    eval (h, "h.addTablePoint(0, 0.5, 0.25)");
    const auto edited = eval (h, "h.exportAsBase64(0)").toString();
    EXPECT_NE (edited, "");
    eval (h, "h.reset(0)");
    EXPECT_EQ (eval (h, "h.exportAsBase64(0)").toString(), "");
    // The text exported after the edit has to bring the same curve back after the reset.
    eval (h, "h.restoreFromBase64(0, \"" + edited + "\")");
    EXPECT_EQ (table->exportAsBase64(), edited);

    // Junk and tables the module lacks change nothing.
    eval (h, "h.restoreFromBase64(0, \"!!junk\")");
    EXPECT_EQ (table->exportAsBase64(), edited);
    eval (h, "h.addTablePoint(3, 0.5, 0.5)");
    eval (h, "h.setTablePoint(3, 0, 0.5, 0.5, 0.5)");
    EXPECT_EQ (eval (h, "h.exportAsBase64(3)").toString(), "");

    // Attribute constants without "ScriptParameters".
    auto* api = dynamic_cast<ApiClass*> (h.getObject());
    // One constant for each attribute and none on top; -1 is the answer for a name that isn't
    // there.
    EXPECT_EQ (api->getNumConstants(), velocity->getNumAttributes());
    EXPECT_EQ (api->getConstantIndex ("ScriptParameters"), -1);

    // The modulator handle hands out the same kind of handle.
    juce::var modulator (new ScriptingModulator (script, dynamic_cast<Modulator*> (velocity)));
    EXPECT_TRUE (eval (modulator, "h.asTableProcessor()").isObject());

    // The handle outlives its module. From here on velocity and table must not be used, while
    // calls on h must still return.
    mc.chain->getGainChain().getHandler()->remove (velocity);
    EXPECT_EQ (eval (h, "h.exportAsBase64(0)").toString(), "");
    eval (h, "h.reset(0)");

    juce::var none (new ScriptingTableProcessor (script, nullptr));
    EXPECT_EQ (dynamic_cast<ConstScriptingObject*> (none.getObject())->getInstanceName().toString(), "Invalid Processor");
    EXPECT_EQ (dynamic_cast<ApiClass*> (none.getObject())->getNumConstants(), 0);
}

TEST_F (ScriptDataHandlesTest, AReferenceHandsTheEventsValueToItsCallback)
{
    // Made without a data holder, since the event is handed to the reference directly.
    juce::var h (new ScriptTableData (script, 0, nullptr));
    auto* reference = dynamic_cast<ScriptComplexDataReferenceBase*> (h.getObject());
    // The callback wraps its value in an array, so that an undefined value can be told from a
    // callback that has not run.
    eval (h, "h.setContentCallback(function(v) { Globals.seen = [v]; })");

    const juce::var values[] = { 3, juce::var() };

    for (const auto& value : values)
    {
        // Without this the second round would find the first round's array and pass before its own
        // callback ran.
        execute (*script, "Globals.seen = undefined;", "0");
        reference->onComplexDataEvent (ComplexDataUIUpdaterBase::EventType::ContentEdited, value);
        // The callback is not expected to have run when the event call returns, so the message
        // loop gets up to five seconds to deliver it.
        ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return global ("seen").isArray(); }, 5000));
        // Compares the type as well: 3 must not arrive as 3.0 or as text.
        EXPECT_TRUE (global ("seen")[0].equalsWithSameType (value)) << juce::JSON::toString (global ("seen"));
    }
}

TEST_F (ScriptDataHandlesTest, AudioSampleHandleSetsTheRangeOfItsFile)
{
    auto* module = new AudioFilePlayer (&mc, "Player");
    ASSERT_TRUE (mc.chain->getEffectChain().getHandler()->add (module, nullptr));
    juce::var h (new ScriptingAudioSampleProcessor (script, module));

    const auto file = juce::File::createTempFile (".wav");
    {
        // One second of silence, 44100 samples in one channel; this is the length read back
        // through the handle.
        juce::AudioBuffer<float> b (1, 44100);
        b.clear();
        juce::WavAudioFormat wav;
        // The writer owns the stream. The end of this scope destroys it, which completes the WAV
        // file before the module loads it.
        std::unique_ptr<juce::AudioFormatWriter> w (wav.createWriterFor (new juce::FileOutputStream (file), 44100.0, 1, 16, {}, 0));
        ASSERT_NE (w, nullptr);
        w->writeFromAudioSampleBuffer (b, 0, b.getNumSamples());
    }

    // The module's file loads through the instance's audio-file pool.
    brindle::test::TestResourceHost resources;
    brindle::test::TestFileHandler project { resources, juce::File::createTempFile ("audio-project") };
    resources.project = &project;
    // The provider has to be set before setFile, which needs it to load the file.
    dynamic_cast<MultiChannelAudioBuffer*> (module->getDataObject (ComplexDataType::AudioFile, 0))->setProvider (resources.createAudioFileProvider());

    eval (h, "h.setFile(\"" + file.getFullPathName() + "\")");
    EXPECT_EQ ((int) eval (h, "h.getSampleLength()"), 44100);
    EXPECT_EQ (eval (h, "h.getFilename()").toString(), file.getFullPathName());

    // An end before the start keeps the start and gives length 0, not -500.
    eval (h, "h.setSampleRange(1000, 500)");
    EXPECT_EQ ((int) eval (h, "h.getSampleStart()"), 1000);
    EXPECT_EQ ((int) eval (h, "h.getSampleLength()"), 0);
    // The end is exclusive: 100 to 200 is 100 samples.
    eval (h, "h.setSampleRange(100, 200)");
    EXPECT_EQ ((int) eval (h, "h.getSampleLength()"), 100);

    eval (h, "h.setBypassed(true)");
    EXPECT_TRUE (module->isBypassed());

    // A module without audio files answers with the defaults.
    juce::var other (new ScriptingAudioSampleProcessor (script, script));
    EXPECT_EQ ((int) eval (other, "h.getSampleLength()"), 0);
    EXPECT_EQ (eval (other, "h.getFilename()").toString(), "");
    eval (other, "h.setFile(\"" + file.getFullPathName() + "\")");

    mc.chain->getEffectChain().getHandler()->remove (module);
    // The module was bypassed just above, so false is the default and not a remembered state.
    EXPECT_FALSE ((bool) eval (h, "h.isBypassed()"));
    EXPECT_EQ ((int) eval (h, "h.getSampleLength()"), 0);
    file.deleteFile();
    project.getRootFolder().deleteRecursively();
}

// Every call makes a new object for the module's slot; the index is not checked.
TEST_F (ScriptDataHandlesTest, DataGettersHandOutObjectsForTheModulesSlots)
{
    auto* player = new AudioFilePlayer (&mc, "Player");
    ASSERT_TRUE (mc.chain->getEffectChain().getHandler()->add (player, nullptr));
    auto& packs = addByType (MidiTypeIds::Arpeggiator);
    auto* velocity = dynamic_cast<Processor*> (mc.chain->getGainChain().getFactoryType()->createProcessor (
        mc.chain->getGainChain().getFactoryType()->getProcessorTypeIndex (ModulatorTypeIds::Velocity), "Velocity"));
    ASSERT_TRUE (mc.chain->getGainChain().getHandler()->add (velocity, nullptr));

    const juce::var table (new ScriptingTableProcessor (script, velocity));
    const juce::var pack (new ScriptSliderPackProcessor (script, &packs));
    const juce::var sample (new ScriptingAudioSampleProcessor (script, player));

    // The factory is shared by all tests, so it is cleared first rather than taken to be empty.
    ComplexDataReference::setFactory ({});
    EXPECT_TRUE (eval (table, "h.getTable(0)").isVoid()) << "no script objects before their factory is installed";

    const TestDataReference::Installed installed;

    struct Case
    {
        juce::var handle;
        const char* call;
        ComplexDataType type;
        int index;
        Processor* module;
    };

    // The table case asks for index 3, which the table test treats as missing: the reference must
    // carry the number on as given.
    for (const auto& c : { Case { table, "h.getTable(3)", ComplexDataType::Table, 3, velocity },
                           Case { pack, "h.getSliderPack(1)", ComplexDataType::SliderPack, 1, &packs },
                           Case { sample, "h.getAudioFile(0)", ComplexDataType::AudioFile, 0, player } })
    {
        const auto first = eval (c.handle, c.call);
        const auto second = eval (c.handle, c.call);
        auto* r = ComplexDataReference::fromVar (first);
        ASSERT_NE (r, nullptr) << c.call;
        EXPECT_EQ (r->getDataType(), c.type) << c.call;
        EXPECT_EQ (r->getIndex(), c.index) << c.call;
        // The holder is another base of the module, so the pointer needs a dynamic_cast before the
        // two can be compared.
        EXPECT_EQ (r->getDataHolder(), dynamic_cast<ProcessorWithExternalData*> (c.module)) << c.call;
        EXPECT_NE (first.getObject(), second.getObject()) << c.call;
    }

    // Without a module, or with one that holds no data, the getters give an empty value.
    EXPECT_TRUE (eval (juce::var (new ScriptingTableProcessor (script, nullptr)), "h.getTable(0)").isVoid());
    EXPECT_TRUE (eval (juce::var (new ScriptingAudioSampleProcessor (script, script)), "h.getAudioFile(0)").isVoid());
    mc.chain->getEffectChain().getHandler()->remove (player);
    EXPECT_TRUE (eval (sample, "h.getAudioFile(0)").isVoid());
}

TEST_F (ScriptDataHandlesTest, DisplayBufferSourceHandsOutBuffersByIndex)
{
    // Stands in for the script's buffer object and notes which index was passed and whether the
    // holder has a buffer there.
    ComplexDataReference::setFactory ([] (ProcessorWithScriptingContent*, ComplexDataType, int index, ProcessorWithExternalData* holder) {
        auto* o = new juce::DynamicObject();
        o->setProperty ("index", index);
        o->setProperty ("holds", holder->getDisplayBuffer (index) != nullptr);
        return juce::var (o);
    });

    auto* analyser = addEffect (EffectTypeIds::Analyser, "Analyser");
    juce::var h (new ScriptDisplayBufferSource (script, analyser));

    const auto first = eval (h, "h.getDisplayBuffer(0)");
    EXPECT_TRUE ((bool) first["holds"]);
    EXPECT_NE (first.getObject(), eval (h, "h.getDisplayBuffer(0)").getObject());

    // Unlike the getters of the data handles, the source checks the index: -1 and 1 lie on either
    // side of the analyser's one buffer.
    EXPECT_TRUE (eval (h, "h.getDisplayBuffer(-1)").isVoid());
    EXPECT_TRUE (eval (h, "h.getDisplayBuffer(1)").isVoid());

    mc.chain->getEffectChain().getHandler()->remove (analyser);
    EXPECT_TRUE (eval (h, "h.getDisplayBuffer(0)").isVoid());
    // The factory would otherwise stay in place for the tests that follow.
    ComplexDataReference::setFactory ({});
}

// A script's audio callback asks the source for a buffer while another thread deletes its
// module: no read reaches the module while it is destroyed, and the reads under way let it go
// whole.
TEST_F (ScriptDataHandlesTest, ADisplayBufferSourceReadOnTheAudioThreadLeavesItsModuleAloneWhileItIsDestroyed)
{
    // Gives the index back without touching the holder, so the factory adds no reads of its own.
    // Index 0 becomes a number, which is not void, so the callback can tell it from a refusal.
    ComplexDataReference::setFactory ([] (ProcessorWithScriptingContent*, ComplexDataType, int index, ProcessorWithExternalData*) {
        return juce::var (index);
    });

    // reads is both the count of rounds kept by the helper and the count the module's destructor
    // waits on, so both must be given the same variable.
    std::atomic<int> lateReads { 0 }, reads { 0 }, handedOut { 0 };
    auto* shown = new CountsLateDisplayReads (&mc, lateReads, reads);
    ASSERT_TRUE (mc.chain->getEffectChain().getHandler()->add (shown, nullptr));
    const juce::var h (new ScriptDisplayBufferSource (script, shown));
    // h keeps the source alive while both threads use this plain pointer. Calling it directly
    // leaves the script engine out of the loop.
    auto* source = dynamic_cast<ScriptDisplayBufferSource*> (h.getObject());

    // The deletion starts only once buffers are handed out.
    deleteWhileTheAudioThreadCalls (
        shown, [&] {
            if (! source->getDisplayBuffer (0).isVoid())
                ++handedOut;
        },
        handedOut, reads);

    EXPECT_EQ (lateReads.load(), 0) << "the module was read while it was destroyed";
    EXPECT_TRUE (source->getDisplayBuffer (0).isVoid());
    ComplexDataReference::setFactory ({});
}

// A script's audio callback reads and sets an attribute through a module handle, a data handle
// and a builder while another thread deletes the module: no call reaches the module while it is
// destroyed.
TEST_F (ScriptDataHandlesTest, AModuleHandleCalledOnTheAudioThreadLeavesItsModuleAloneWhileItIsDestroyed)
{
    struct Case
    {
        const char* function;
        // A plain function pointer, so the lambdas used for it can't capture anything.
        juce::var (*makeHandle) (JavascriptMidiProcessor*, EffectProcessor*);
        juce::Array<juce::var> arguments;
    };

    const auto effectHandle = [] (JavascriptMidiProcessor* s, EffectProcessor* m) { return juce::var (new ScriptingEffect (s, m)); };
    const auto sampleHandle = [] (JavascriptMidiProcessor* s, EffectProcessor* m) { return juce::var (new ScriptingAudioSampleProcessor (s, m)); };
    // The builder lists the module at build index 1, after the master chain.
    const auto builder = [] (JavascriptMidiProcessor* s, EffectProcessor* m) {
        auto* b = new ScriptBuilder (s);
        // The index found here is the one passed to setAttributes below; if the two differed, the
        // call would address another module.
        EXPECT_EQ (b->getExisting (m->getId()), 1);
        return juce::var (b);
    };

    auto* attributes = new juce::DynamicObject();
    // The name could be any, as the module maps each one to attribute 0.
    attributes->setProperty ("Gain", 0.5);
    const juce::var byName (attributes);

    for (const auto& c : { Case { "getAttribute", effectHandle, { 0 } },
                           Case { "setAttribute", effectHandle, { 0, 0.5 } },
                           Case { "getAttribute", sampleHandle, { 0 } },
                           Case { "setAttribute", sampleHandle, { 0, 0.5 } },
                           Case { "setAttributes", builder, { 1, byName } } })
    {
        // Fresh counters and a fresh module for each case. The helper has deleted the previous
        // module, so the builder finds the new one at index 1 again.
        std::atomic<int> lateCalls { 0 }, calls { 0 }, reached { 0 };
        auto* module = new CountsLateAttributeCalls (&mc, lateCalls, calls, reached);
        ASSERT_TRUE (mc.chain->getEffectChain().getHandler()->add (module, nullptr));
        const juce::var h (c.makeHandle (script, module));
        auto* api = dynamic_cast<ApiClass*> (h.getObject());
        // The function is looked up once, before the thread starts, so the loop makes nothing but
        // the call itself.
        int functionIndex = -1, numArguments = 0;
        ASSERT_TRUE (api->findFunction (c.function, functionIndex, numArguments)) << c.function;
        // The arguments go over as a bare pointer and a count, so the count has to match the
        // array.
        ASSERT_EQ (numArguments, c.arguments.size()) << c.function;

        // The module itself counts the arrivals here, because a setter's result would not show
        // whether it got through.
        deleteWhileTheAudioThreadCalls (
            module, [&] { api->callFunction (functionIndex, c.arguments.begin(), numArguments); }, reached, calls);

        EXPECT_EQ (lateCalls.load(), 0) << c.function << " of " << api->getObjectName().toString() << " reached the module while it was destroyed";
        // A live module would answer getAttribute with 1.0. The setters pass as well, since an
        // empty value converts to 0.0.
        EXPECT_EQ ((double) api->callFunction (functionIndex, c.arguments.begin(), numArguments), 0.0) << c.function;
    }
}

TEST_F (ScriptDataHandlesTest, SlotHandleLoadsClearsAndSwapsEffects)
{
    auto* a = addEffect (EffectTypeIds::SlotFX, "SlotA");
    auto* b = addEffect (EffectTypeIds::SlotFX, "SlotB");
    juce::var slotA (new ScriptingSlotFX (script, a));
    juce::var slotB (new ScriptingSlotFX (script, b));
    // Gives the script the second slot's handle as a variable, so that an expression on the first
    // can pass it to swap.
    script->getScriptEngine()->registerNativeObject ("other", slotB);

    EXPECT_TRUE (eval (slotA, "h.getModuleList()").getArray()->contains (EffectTypeIds::SimpleGain.toString()));

    const auto loaded = eval (slotA, "h.setEffect(\"SimpleGain\")");
    auto* fx = dynamic_cast<ScriptingEffect*> (loaded.getObject());
    ASSERT_NE (fx, nullptr);
    EXPECT_TRUE (fx->checkObjectIsValid());
    EXPECT_EQ (eval (slotA, "h.getCurrentEffectId()").toString(), EffectTypeIds::SimpleGain.toString());

    // Undefined leaves the slot as it was.
    const auto unloaded = eval (slotA, "h.setEffect(undefined)");
    // The result is still an effect handle, only one without a module, so a script gets an object
    // either way.
    auto* none = dynamic_cast<ScriptingEffect*> (unloaded.getObject());
    ASSERT_NE (none, nullptr);
    EXPECT_FALSE (none->checkObjectIsValid());
    EXPECT_EQ (eval (slotA, "h.getCurrentEffectId()").toString(), EffectTypeIds::SimpleGain.toString());

    // Only a slot handle will do: a number and even the name of an existing slot are refused with
    // false.
    EXPECT_FALSE ((bool) eval (slotA, "h.swap(5)"));
    EXPECT_FALSE ((bool) eval (slotA, "h.swap(\"SlotB\")"));
    EXPECT_TRUE ((bool) eval (slotA, "h.swap(other)"));
    EXPECT_EQ (eval (slotB, "h.getCurrentEffectId()").toString(), EffectTypeIds::SimpleGain.toString());
    // The swap moves the effect instead of building it anew, so the handle taken before the swap
    // still finds it in the other slot.
    EXPECT_TRUE (fx->checkObjectIsValid());

    eval (slotB, "h.clear()");
    EXPECT_NE (eval (slotB, "h.getCurrentEffectId()").toString(), EffectTypeIds::SimpleGain.toString());
    // Clearing deletes the effect, and the old handle notices although it was made through the
    // first slot.
    EXPECT_FALSE (fx->checkObjectIsValid());

    mc.chain->getEffectChain().getHandler()->remove (a);
    // Without its slot the handle answers with an empty value, empty text and an empty list, so a
    // script can still ask for the list's size.
    EXPECT_TRUE (eval (slotA, "h.getCurrentEffect()").isVoid());
    EXPECT_EQ (eval (slotA, "h.getCurrentEffectId()").toString(), "");
    EXPECT_EQ (eval (slotA, "h.getModuleList()").getArray()->size(), 0);
}
// Clearing or replacing the slot from the script of the effect in it would delete that script
// while it runs: it is refused, and the effect stays.
TEST_F (ScriptDataHandlesTest, TheEffectInASlotCantClearOrReplaceIt)
{
    auto* slot = addEffect (EffectTypeIds::SlotFX, "Slot");
    juce::var outer (new ScriptingSlotFX (script, slot));
    eval (outer, "h.setEffect(\"ScriptFX\")");

    auto* inner = dynamic_cast<JavascriptMasterEffect*> (dynamic_cast<HotswappableProcessor*> (slot)->getCurrentEffect());
    ASSERT_NE (inner, nullptr);
    // A weak reference turns null when the effect is deleted, where the plain pointer would
    // dangle.
    const juce::WeakReference<Processor> innerRef (inner);
    // Gives the effect's own script a handle to the slot it sits in, which sets up the refused
    // case.
    inner->getScriptEngine()->registerNativeObject ("h", juce::var (new ScriptingSlotFX (inner, slot)));

    for (const char* call : { "h.clear();", "h.setEffect(\"SimpleGain\");" })
    {
        EXPECT_TRUE (errorOf (*inner, call).contains ("The effect in a slot can't clear or replace it")) << call;
        // The error alone is not enough: the very same effect must still be in the slot.
        EXPECT_EQ (innerRef.get(), dynamic_cast<HotswappableProcessor*> (slot)->getCurrentEffect()) << call;
    }

    // The same call succeeds from outside, so what counts is which script makes it.
    eval (outer, "h.clear()");
    EXPECT_EQ (innerRef.get(), nullptr) << "another script still can";
}
} // namespace
} // namespace norvo::test

namespace norvo::test
{
// The first sample of a path's source range comes as a float: one past the int range is past the
// buffer's end, as 900 is; a plain conversion of it is undefined.
TEST_F (ScriptDataHandlesTest, APathsFirstSamplePastTheIntRangeIsPastTheEnd)
{
    auto* analyser = addEffect (EffectTypeIds::Analyser, "Analyser");
    ScriptingObjects::ScriptRingBuffer ring (script, 0, dynamic_cast<ProcessorWithExternalData*> (analyser));
    const juce::Rectangle<float> area (0.0f, 0.0f, 100.0f, 50.0f);

    // Only the third value, the first sample, changes between the calls. The path for 900 is the
    // reference for the others.
    const auto pastTheEnd = ring.createPath (area, { 0.0f, 1.0f, 900.0f, 0.0f }, 0.0).toString();
    // Two empty paths would compare equal and prove nothing.
    ASSERT_TRUE (pastTheEnd.isNotEmpty());
    // 1e10 is above the largest 32-bit int, 2147483647, so it has to be limited while still a
    // float; infinity needs the same.
    EXPECT_EQ (ring.createPath (area, { 0.0f, 1.0f, 1e10f, 0.0f }, 0.0).toString(), pastTheEnd);
    EXPECT_EQ (ring.createPath (area, { 0.0f, 1.0f, std::numeric_limits<float>::infinity(), 0.0f }, 0.0).toString(), pastTheEnd);
}
} // namespace norvo::test
