/*
 * Checks that the factory makes the right class for each data type and connects it to its
 * surroundings. The cases build on each other: bare objects first, then objects wired to an
 * updater and an undo manager, directly or through a module's controller, and last audio buffers
 * that get a file provider from their instance. Small controllers stand in for a full instance.
 * The cases without a result matter as much: an invalid type gives null, and a missing controller
 * or provider source leaves the object unconnected.
 */
#include "engine/core/controller/MainController.h"
#include "engine/core/controller/PassThroughChain.h"
#include "engine/core/processors/ControlledObject.h"
#include "engine/data/AudioFileProviderSource.h"
#include "engine/data/ComplexDataFactory.h"
#include "engine/data/FilterDataObject.h"
#include "engine/data/MultiChannelAudioBuffer.h"
#include "engine/data/SimpleRingBuffer.h"
#include "engine/data/SliderPackData.h"
#include "engine/data/Table.h"

#include <gtest/gtest.h>

namespace norvo
{
namespace
{
// The least a controller needs here: one pass-through chain, returned both as the main synth chain
// and as the main audio chain.
struct TestController : public MainController
{
    TestController() : chain (std::make_unique<PassThroughChain> (*this)) {}
    // reset() empties the pointer before it deletes the chain, so the getters return null while
    // the chain is being destroyed.
    ~TestController() override { chain.reset(); }

    Processor* getMainSynthChain() override { return chain.get(); }
    const Processor* getMainSynthChain() const override { return chain.get(); }
    AudioChain* getMainAudioChain() override { return chain.get(); }
    const AudioChain* getMainAudioChain() const override { return chain.get(); }

    std::unique_ptr<PassThroughChain> chain;
};
} // namespace

TEST (ComplexDataFactory, CreatesOneObjectPerType)
{
    ComplexDataUIBase::Ptr table = ComplexDataFactory::createForDataType (ComplexDataType::Table);
    auto* t = dynamic_cast<SampleLookupTable*> (table.get());
    // Stops the test here on a wrong class, since the next line reads through the pointer.
    ASSERT_NE (t, nullptr);
    // A table fresh from the factory must already hold values: at least 512 of them, with exactly
    // 1 at index 511.
    EXPECT_EQ (t->getReadPointer()[511], 1.0f);

    ComplexDataUIBase::Ptr pack = ComplexDataFactory::createForDataType (ComplexDataType::SliderPack);
    ComplexDataUIBase::Ptr audio = ComplexDataFactory::createForDataType (ComplexDataType::AudioFile);
    ComplexDataUIBase::Ptr filter = ComplexDataFactory::createForDataType (ComplexDataType::Filter);
    ComplexDataUIBase::Ptr display = ComplexDataFactory::createForDataType (ComplexDataType::DisplayBuffer);

    EXPECT_NE (dynamic_cast<SliderPackData*> (pack.get()), nullptr);
    EXPECT_NE (dynamic_cast<MultiChannelAudioBuffer*> (audio.get()), nullptr);
    EXPECT_NE (dynamic_cast<FilterDataObject*> (filter.get()), nullptr);
    EXPECT_NE (dynamic_cast<SimpleRingBuffer*> (display.get()), nullptr);
    // The enum's end marker is no type of its own, so it must give null and not some default
    // object.
    EXPECT_EQ (ComplexDataFactory::createForDataType (ComplexDataType::numDataTypes), nullptr);
}

TEST (ComplexDataFactory, WiresObjectsToTheInstance)
{
    // Both are declared before the object that is wired to them, so they are destroyed after it.
    PooledUIUpdater updater;
    juce::UndoManager um;
    ComplexDataUIBase::Ptr audio = ComplexDataFactory::createWired (ComplexDataType::AudioFile, &updater, &um);

    EXPECT_EQ (audio->getUpdater(), &updater);
    EXPECT_EQ (audio->getUndoManager(), &um);
    // createWired() is handed no provider, so the buffer must have none.
    EXPECT_EQ (dynamic_cast<MultiChannelAudioBuffer*> (audio.get())->getProvider(), nullptr);

    // A module's objects report on its instance's UI timer and undo through its undo manager.
    TestController controller;
    ControlledObject module (&controller);
    ProcessorWithExternalData moduleData (module);
    ComplexDataUIBase::Ptr table = moduleData.createExternalData (ComplexDataType::Table);
    EXPECT_EQ (table->getUpdater(), controller.getGlobalUIUpdater());
    EXPECT_EQ (table->getUndoManager(), controller.getUndoManager());

    // An owner without a controller still gets its object, unwired.
    ControlledObject owner (nullptr);
    ProcessorWithExternalData p (owner);
    ComplexDataUIBase::Ptr pack = p.createExternalData (ComplexDataType::SliderPack);
    ASSERT_NE (pack, nullptr);
    EXPECT_EQ (pack->getUndoManager(), nullptr);
    // The invalid type gives null by way of a module too, not just from the factory itself.
    EXPECT_EQ (p.createExternalData (ComplexDataType::numDataTypes), nullptr);
}

namespace
{
// Finds nothing, so no test touches the disk through it; its class alone shows where a buffer's
// provider came from.
struct NoFiles : public MultiChannelAudioBuffer::DataProvider
{
    MultiChannelAudioBuffer::SampleReference::Ptr loadReference (const juce::String&) override { return nullptr; }
    juce::File resolveFile (const juce::String&) override { return {}; }
};

// An instance whose buffers load through providers it makes, one per buffer.
struct ProvidingController : public TestController, public AudioFileProviderSource
{
    MultiChannelAudioBuffer::DataProvider::Ptr createAudioFileProvider() override
    {
        // Counting the calls shows how many objects asked for a provider, which the objects alone
        // would not tell.
        ++numMade;
        return new NoFiles();
    }

    int numMade = 0;
};
} // namespace

TEST (ComplexDataFactory, AudioFilesOfAnInstanceGetItsProvider)
{
    ProvidingController controller;
    ControlledObject module (&controller);
    ProcessorWithExternalData moduleData (module);
    // One buffer comes through a module and one straight from the factory, so both routes are
    // covered. The table is made to show that it asks for no provider: the count must be 2, not 3.
    ComplexDataUIBase::Ptr first = moduleData.createExternalData (ComplexDataType::AudioFile);
    ComplexDataUIBase::Ptr second = ComplexDataFactory::createForInstance (ComplexDataType::AudioFile, &controller);
    ComplexDataUIBase::Ptr table = ComplexDataFactory::createForInstance (ComplexDataType::Table, &controller);

    EXPECT_EQ (controller.numMade, 2);
    auto* a = dynamic_cast<MultiChannelAudioBuffer*> (first.get());
    auto* b = dynamic_cast<MultiChannelAudioBuffer*> (second.get());
    EXPECT_NE (dynamic_cast<NoFiles*> (a->getProvider().get()), nullptr);
    // Different pointers prove that the buffers do not share one provider.
    EXPECT_NE (a->getProvider(), b->getProvider());

    // Another instance's buffers have none and load nothing.
    TestController plain;
    // This controller is no AudioFileProviderSource, so there is nothing to ask; restoring a path
    // must then report failure.
    ComplexDataUIBase::Ptr unprovided = ComplexDataFactory::createForInstance (ComplexDataType::AudioFile, &plain);
    EXPECT_EQ (dynamic_cast<MultiChannelAudioBuffer*> (unprovided.get())->getProvider(), nullptr);
    EXPECT_FALSE (unprovided->restoreContentFromString ("/no/such.wav"));
}
} // namespace norvo
