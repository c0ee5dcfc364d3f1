/*
 * Sets up a master chain with a sine-table wavetable synth, so that a test can hang modulators on
 * it, queue events and render blocks. The constructor prepares the controller first and then adds
 * the synth, so every later call finds both in place. Modules are made by the factory of the chain
 * they go into. Rendering goes through the worker, while queuing and adding run on the thread of
 * the test.
 */
#pragma once

#include "engine/modules/tests/SynthTestSupport.h"

#include "engine/core/modulation/ModulatorTypeIds.h"
#include "engine/data/Table.h"

#include <gtest/gtest.h>

namespace norvo::test
{
inline void setTablePoints (Table& t, std::initializer_list<Table::GraphPoint> points)
{
    t.setGraphPoints (juce::Array<Table::GraphPoint> (points), -1, true);
}

// A master chain with one wavetable synth whose chains take real modulators by type id.
class ModulatorTest : public ::testing::Test
{
protected:
    static constexpr double sampleRate = 44100.0;
    static constexpr int blockSize = 512;

    ModulatorTest()
    {
        mc.prepareToPlay (sampleRate, blockSize);
        synth = dynamic_cast<WavetableSynth*> (addSynth (*mc.chain, SynthTypeIds::WavetableSynth, "Wavetable"));
        juce::ReferenceCountedArray<WavetableSound> sounds;
        sounds.add (makeSineTable());
        synth->setWavetables (sounds);
    }

    // A failed add is recorded but doesn't stop the test, as gtest's ASSERT macros can't be used
    // in a function that returns a value. The result is null when the type isn't a ModulatorSynth.
    ModulatorSynth* addSynth (ModulatorSynthChain& parent, const juce::Identifier& type, const juce::String& id,
                              Processor* before = nullptr)
    {
        auto* factory = parent.getFactoryType();
        auto* p = factory->createProcessor (factory->getProcessorTypeIndex (type), id);
        EXPECT_TRUE (parent.getHandler()->add (p, before));
        return dynamic_cast<ModulatorSynth*> (p);
    }

    // Creates the module through the chain's factory, as a preset or a script does.
    template <class T>
    T* addModulator (ModulatorChain& chain, const juce::Identifier& type, const juce::String& id)
    {
        auto* factory = chain.getFactoryType();
        auto* p = factory->createProcessor (factory->getProcessorTypeIndex (type), id);
        // Checked before the add, so a T that doesn't match the type id is reported by name; the
        // module is still added and the caller gets null.
        EXPECT_NE (dynamic_cast<T*> (p), nullptr) << type.toString();
        EXPECT_TRUE (chain.getHandler()->add (p, nullptr));
        return dynamic_cast<T*> (p);
    }

    void queue (NorvoEvent::Type type, int number, int value = 100, int channel = 1, int position = 0)
    {
        // The casts keep the low eight bits: 256 would arrive as 0.
        NorvoEvent e (type, (juce::uint8) number, (juce::uint8) value, (juce::uint8) channel);
        e.setTimeStamp (position);
        mc.addEventToNextBlock (e);
    }

    void render (int numBlocks = 1)
    {
        for (int i = 0; i < numBlocks; ++i)
        {
            // Each block starts silent and its output is dropped, so tests look at the modules
            // instead. render (4) advances 2048 samples, about 46 ms.
            juce::AudioSampleBuffer b (2, blockSize);
            b.clear();
            juce::MidiBuffer midi;
            // The lambda holds the loop's locals by reference, so it has to finish within this
            // iteration.
            audio.run ([&] { mc.processAudioBlock (b, midi); });
        }
    }

    // A module restored from its own tree into a fresh one made by the same chain.
    template <class T>
    T* roundTrip (ModulatorChain& chain, T& original, const juce::String& newId)
    {
        auto tree = original.exportAsValueTree();
        auto* copy = addModulator<T> (chain, original.getType(), newId);
        copy->restoreFromValueTree (tree);
        auto again = copy->exportAsValueTree();
        // Only the ID may differ between the two modules; with it levelled, any other property or
        // child lost in the restore fails the comparison.
        again.setProperty ("ID", original.getId(), nullptr);
        EXPECT_TRUE (again.isEquivalentTo (tree)) << tree.toXmlString() << "\n"
                                                  << again.toXmlString();
        return copy;
    }

    SynthTestController mc;
    // Declared after mc, so it is destroyed before the controller its work uses.
    WorkerThread audio;
    WavetableSynth* synth = nullptr;
};
} // namespace norvo::test
