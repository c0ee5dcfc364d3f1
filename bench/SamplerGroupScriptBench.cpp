// A sampler's MIDI callback that picks the round-robin groups of its note: "Sampler.setActiveGroup"
// and "Sampler.setMultiGroupIndex" from a script's onNoteOn, against a native MIDI processor that
// calls ModulatorSampler::setActiveRoundRobinGroup and ModulatorSampler::setGroupSelection
// directly. 32 note-ons per 512-sample block on a sampler without sounds, so that the block is
// the callbacks; report µs per block and divide by 32 for one callback.
#include "engine/modules/midi/MidiKeys.h"
#include "engine/modules/tests/SynthTestSupport.h"
#include "engine/sampler/ModulatorSampler.h"
#include "scripting/api/JavascriptMidiProcessor.h"
#include "scripting/api/JavascriptThreadPool.h"
#include "scripting/api/ScriptModuleCreators.h"

#include <benchmark/benchmark.h>

namespace
{
using namespace norvo;

constexpr int blockSize = 512;
// Must divide the block size evenly to give whole, equal gaps: 512 / 32 puts a note every 16
// samples.
constexpr int notesPerBlock = 32;

// The native counterpart of the script: it makes the same two group choices for each note-on,
// without the script engine in between.
class NativeGroupChooser : public MidiProcessor
{
public:
    NativeGroupChooser (ProcessorModelHost* host, ModulatorSampler& s) : MidiProcessor (host, "Native"), sampler (s)
    {
        // Entries 1 and 2 are set and the rest stay at -1, matching the script's list [1, 2]. The
        // array is filled once here, so the callback does not pay for it.
        values.fill (-1);
        values[1] = values[2] = 1;
    }

    juce::Identifier getType() const override { return "NativeGroupChooser"; }
    float getAttribute (int) const override { return 0.0f; }
    void setInternalAttribute (int, float) override {}

    void processNorvoEvent (NorvoEvent& e) override
    {
        if (! e.isNoteOn())
            return;

        sampler.setActiveRoundRobinGroup (2);
        sampler.setGroupSelection (values, 2, -1);
    }

private:
    ModulatorSampler& sampler;
    std::array<int, ModulatorSampler::numSelectionValues> values;
};

// Builds a sampler inside a test controller and drives it block by block. Call addScript() or
// addNative() once before run(), so that the sampler's MIDI chain holds the processor to be
// measured.
struct SamplerGroupSetup
{
    SamplerGroupSetup()
    {
        mc.prepareToPlay (44100.0, blockSize);

        auto* factory = mc.chain->getFactoryType();
        sampler = dynamic_cast<ModulatorSampler*> (factory->createProcessor (factory->getProcessorTypeIndex (SynthTypeIds::StreamingSampler), "Sampler"));
        mc.chain->getHandler()->add (sampler, nullptr);
        // Three groups, so that group 2 and the list [1, 2] used by both processors exist.
        sampler->setAttribute (ModulatorSampler::RRGroupAmount, 3.0f, juce::dontSendNotification);
        // Turns the automatic group choice off, leaving it to the processor under test.
        sampler->setRoundRobinEnabled (false);
    }

    ~SamplerGroupSetup()
    {
        // This body runs before the members are destroyed, so the scripting thread has stopped by
        // the time the controller and its modules go away.
        if (auto* t = mc.getScriptingThread())
            t->stopAndFlush();
    }

    // Returns whether the script compiled. The snippets are filled in before compiling, since the
    // compilation works on their text.
    bool addScript()
    {
        auto& chain = sampler->getMidiProcessorChain();
        auto* factory = chain.getFactoryType();
        auto* p = dynamic_cast<JavascriptMidiProcessor*> (factory->createProcessor (factory->getProcessorTypeIndex (MidiTypeIds::ScriptProcessor), "Groups"));
        chain.getHandler()->add (p, nullptr);
        // The array is a constant made once in onInit, so the note callback does not build a new
        // one for each note.
        p->getSnippet (JavascriptMidiProcessor::onInit)->replaceAllContent ("Sampler.enableRoundRobin(false);\nconst var groups = [1, 2];");
        p->getSnippet (JavascriptMidiProcessor::onNoteOn)
            ->replaceAllContent ("function onNoteOn()\n{\nSampler.setActiveGroup(2);\nSampler.setMultiGroupIndex(groups, true);\n}\n");
        return p->compileInternal().r.wasOk();
    }

    void addNative()
    {
        sampler->getMidiProcessorChain().getHandler()->add (new NativeGroupChooser (&mc, *sampler), nullptr);
    }

    void run (benchmark::State& state)
    {
        juce::AudioSampleBuffer audio (2, blockSize);
        juce::MidiBuffer midi;

        for (auto _ : state)
        {
            for (int i = 0; i < notesPerBlock; ++i)
            {
                NorvoEvent e (NorvoEvent::Type::NoteOn, (juce::uint8) (36 + i), 100, 1);
                // Time stamps run from 0 to 31 * 16 = 496, so the notes all fall inside the
                // 512-sample block.
                e.setTimeStamp (i * (blockSize / notesPerBlock));
                mc.addEventToNextBlock (e);
            }

            // The MIDI buffer stays empty; the notes arrive through addEventToNextBlock().
            // Queueing them happens inside the loop and is part of the measured time in both
            // benchmarks.
            mc.processAudioBlock (audio, midi);
            benchmark::DoNotOptimize (audio.getReadPointer (0));
        }

        // Reported as callbacks per second: 32 times the iterations over the elapsed time.
        state.counters["callbacks"] = benchmark::Counter ((double) notesPerBlock, benchmark::Counter::kIsIterationInvariantRate);
    }

    // Before the master chain, whose factories list the types they find.
    struct Registered
    {
        // Members are constructed in the order of their declaration, so this one has to stay above
        // the controller.
        Registered()
        {
            ScriptModuleCreators::registerAll();
            ModulatorSampler::registerModuleCreator();
        }
    } registered;

    test::SynthTestController mc;
    // Set in the constructor body, after the controller exists, because the controller's factory
    // creates the sampler.
    ModulatorSampler* sampler = nullptr;
};

void BM_SamplerScriptGroupCalls (benchmark::State& state)
{
    SamplerGroupSetup setup;

    if (! setup.addScript())
    {
        // Without this exit, a script that failed to compile would be timed as if its callbacks
        // had run.
        state.SkipWithError ("compile failed");
        return;
    }

    setup.run (state);
}
BENCHMARK (BM_SamplerScriptGroupCalls)->Unit (benchmark::kMicrosecond);

void BM_SamplerNativeGroupCalls (benchmark::State& state)
{
    // The setup is built before run() enters the timing loop, so creating the modules is not
    // measured.
    SamplerGroupSetup setup;
    setup.addNative();
    setup.run (state);
}
BENCHMARK (BM_SamplerNativeGroupCalls)->Unit (benchmark::kMicrosecond);
} // namespace
