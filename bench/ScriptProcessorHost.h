/*
 * Sets up a controller whose master chain holds a script processor, so that benchmarks can time
 * compiling a script and running its note-on callback. The constructor creates the processor
 * through the chain's own factory and adds it to the chain. compile() replaces the text of two
 * callbacks and recompiles, and runNoteOns() builds on it, then hands events straight to the
 * processor without going through the chain. The destructor stops the scripting thread while the
 * controller is still whole.
 */
#pragma once

#include "engine/modules/midi/MidiKeys.h"
#include "engine/modules/tests/SynthTestSupport.h"
#include "scripting/api/JavascriptMidiProcessor.h"
#include "scripting/api/JavascriptThreadPool.h"
#include "scripting/api/ScriptModuleCreators.h"

#include <benchmark/benchmark.h>

namespace brindle::bench
{
/** A master chain with one script processor in its MIDI chain. */
class ScriptProcessorHost
{
public:
    ScriptProcessorHost()
    {
        norvo::ScriptModuleCreators::registerAll();
        mc.prepareToPlay (44100.0, 512);
        auto& chain = mc.chain->getMidiProcessorChain();
        auto* factory = chain.getFactoryType();
        processor = dynamic_cast<norvo::JavascriptMidiProcessor*> (
            factory->createProcessor (factory->getProcessorTypeIndex (norvo::MidiTypeIds::ScriptProcessor), "Interface"));
        chain.getHandler()->add (processor, nullptr);
    }

    ~ScriptProcessorHost()
    {
        // Runs before mc is destroyed, so no script job is left working on a controller that is
        // being torn down.
        if (auto* t = mc.getScriptingThread())
            t->stopAndFlush();
    }

    bool compile (const juce::String& onInit, const juce::String& onNoteOn)
    {
        processor->getSnippet (norvo::JavascriptMidiProcessor::onInit)->replaceAllContent (onInit);
        // Callers pass only the statements of the body: "{}" becomes a function holding one empty
        // block. The onInit text is taken as it stands.
        processor->getSnippet (norvo::JavascriptMidiProcessor::onNoteOn)->replaceAllContent ("function onNoteOn()\n{\n" + onNoteOn + "\n}\n");
        return processor->compileInternal().r.wasOk();
    }

    /** Compiles the two callbacks and runs one synchronous note-on per iteration; a script that
        does not compile skips the benchmark. */
    void runNoteOns (benchmark::State& state, const juce::String& onInit, const juce::String& onNoteOn)
    {
        if (! compile (onInit, onNoteOn))
        {
            state.SkipWithError ("compile failed");
            return;
        }

        norvo::NorvoEvent e (norvo::NorvoEvent::Type::NoteOn, 60, 100);

        for (auto _ : state)
        {
            // The same event object serves all iterations, so building it is not part of the
            // timing.
            processor->processNorvoEvent (e);
            benchmark::DoNotOptimize (e);
        }
    }

    norvo::test::SynthTestController mc;
    // Set once in the constructor and added to mc's chain; this class does not delete it.
    norvo::JavascriptMidiProcessor* processor = nullptr;
};
} // namespace brindle::bench
