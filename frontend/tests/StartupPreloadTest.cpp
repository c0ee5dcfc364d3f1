/*
 * Checks when a sampler reads its samples' preload data as an instance starts up. The helpers
 * write two tones to disk, build a module tree around them, and pack that tree, with or without a
 * sample-map pool, into the embedded content that createInstance takes. The tests then read the
 * preload sizes back, where 0 stands for a sound not yet preloaded. Preloading finishes while the
 * message loop runs, so a test has to pump the loop before it can expect other sizes.
 */
#include <gtest/gtest.h>

#include "frontend/FrontendProcessor.h"
#include "frontend/InstanceCreation.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/ScratchHome.h"

#include "codec/zstd/DictionaryProviders.h"
#include "codec/zstd/ZCompressor.h"
#include "engine/core/controller/SampleManager.h"
#include "engine/core/processors/FactoryType.h"
#include "engine/modules/synths/SynthKeys.h"
#include "engine/resources/tests/PoolTestSupport.h"
#include "engine/sampler/ModulatorSampler.h"
#include "engine/sampler/ModulatorSamplerSound.h"
#include "engine/core/identifiers/SharedIdentifiers.h"
#include "engine/resources/PoolKeys.h"

namespace
{
using namespace norvo;

// The writer is destroyed on return, which completes the file's header and closes it, so the
// caller gets a file ready to be read. 20000 samples at 44100 Hz last about 0.45 seconds.
juce::File writeTone (const juce::File& folder, const juce::String& name)
{
    juce::AudioBuffer<float> b (1, 20000);

    for (int i = 0; i < b.getNumSamples(); ++i)
        b.setSample (0, i, 0.5f * std::sin (0.05f * (float) i));

    auto f = folder.getChildFile (name);
    std::unique_ptr<juce::AudioFormatWriter> w (
        juce::WavAudioFormat().createWriterFor (new juce::FileOutputStream (f), 44100.0, 1, 24, {}, 0));
    w->writeFromAudioSampleBuffer (b, 0, b.getNumSamples());
    return f;
}

// Root, low and high key are the same, so samples on different keys never overlap: with 60 and 62
// each tone has one key to itself, at all velocities from 0 to 127.
juce::ValueTree sampleOf (const juce::String& fileName, int key)
{
    juce::ValueTree s (SampleMapKeys::sample);
    s.setProperty (SampleKeys::FileName, fileName, nullptr);
    s.setProperty (SampleKeys::Root, key, nullptr);
    s.setProperty (SampleKeys::LoKey, key, nullptr);
    s.setProperty (SampleKeys::HiKey, key, nullptr);
    s.setProperty (SampleKeys::LoVel, 0, nullptr);
    s.setProperty (SampleKeys::HiVel, 127, nullptr);
    return s;
}

// The module tree of an instance with one sampler whose map holds two tones on disk.
juce::ValueTree samplerPreset (const juce::File& folder)
{
    FrontendProcessor source;
    auto* chain = dynamic_cast<ModulatorSynthChain*> (source.getMainSynthChain());
    auto* factory = chain->getFactoryType();
    auto* p = factory->createProcessor (factory->getProcessorTypeIndex (SynthTypeIds::StreamingSampler), "Sampler");
    EXPECT_TRUE (chain->getHandler()->add (p, nullptr));

    juce::ValueTree map (SampleMapKeys::samplemap);
    map.appendChild (sampleOf (writeTone (folder, "a.wav").getFullPathName(), 60), nullptr);
    map.appendChild (sampleOf (writeTone (folder, "b.wav").getFullPathName(), 62), nullptr);
    // The map refers to the tones by full path, so the exported tree is of use only while the
    // folder still holds them.
    dynamic_cast<ModulatorSampler*> (p)->getSampleMap().loadUnsavedValueTree (map);
    return chain->exportAsValueTree();
}

// The sample-map resource file of a product whose only map names a sample nobody installed.
juce::MemoryBlock poolWithAnUninstalledMap (const juce::File& folder)
{
    brindle::test::TestResourceHost host;
    brindle::test::TestFileHandler writer (host, folder);
    auto& pool = writer.getPoolCollection()->getSampleMapPool();

    juce::ValueTree map (SampleMapKeys::samplemap);
    map.setProperty (SampleMapKeys::ID, "Library", nullptr);
    // No file of this name is written here, which is what makes the sample count as missing later.
    map.appendChild (sampleOf ("{PROJECT_FOLDER}library.wav", 60), nullptr);
    const auto file = writer.getSubDirectory (FileHandlerBase::SampleMaps).getChildFile ("Library.xml");
    EXPECT_TRUE (map.createXml()->writeTo (file));
    // The map goes through a file on disk because the pool loads by reference; only what is loaded
    // here can end up in the block written below.
    EXPECT_TRUE (pool.loadFromReference (PoolHelpers::Reference (host, file.getFullPathName(), FileHandlerBase::SampleMaps),
                                         PoolHelpers::FindOrLoadStrong));

    juce::MemoryBlock block;
    EXPECT_TRUE (pool.getDataProvider().writePool (new juce::MemoryOutputStream (block, false)).wasOk());
    return block;
}

ModulatorSampler& samplerOf (FrontendProcessor& p)
{
    Processor::Iterator<ModulatorSampler> iter (p.getMainSynthChain());
    auto* s = iter.getNextProcessor();
    EXPECT_NE (s, nullptr);
    return *s;
}

// The preload size of every stream of the sampler's sounds, in map order.
std::vector<int> preloadSizes (ModulatorSampler& sampler)
{
    // An entry without a sound is skipped, so the list can be shorter than the map.
    std::vector<int> sizes;
    const auto map = sampler.getSampleMap().getValueTree();

    for (int i = 0; i < map.getNumChildren(); ++i)
        if (auto* sound = sampler.getSoundForTree (map.getChild (i)))
            sizes.push_back (sound->getSound (0)->getPreloadSize());

    return sizes;
}

bool allPreloaded (ModulatorSampler& sampler)
{
    const auto sizes = preloadSizes (sampler);
    // The count matters as much as the sizes: an empty list holds no 0 either and would otherwise
    // pass as preloaded. { 0, 0 } fails on the second condition.
    return sizes.size() == 2 && std::find (sizes.begin(), sizes.end(), 0) == sizes.end();
}

struct Embedded
{
    juce::MemoryBlock preset, sampleMaps;

    // Passes the blocks by address and size. The tests keep the Embedded in a local declared
    // before the processor, so it outlives the instance made from it.
    EmbeddedContent content() const
    {
        EmbeddedContent c;
        c.preset = { preset.getData(), preset.getSize() };
        c.sampleMaps = { sampleMaps.getData(), sampleMaps.getSize() };
        return c;
    }
};

Embedded embed (const juce::ValueTree& preset, juce::MemoryBlock sampleMaps = {})
{
    Embedded e;
    zstd::ZCompressor<PresetDictionaryProvider> compressor;
    EXPECT_TRUE (compressor.compress (preset, e.preset).wasOk());
    e.sampleMaps = std::move (sampleMaps);
    return e;
}
} // namespace

TEST (StartupPreload, SamplersLoadNothingWhileTheTreeIsBuiltAndPreloadOnceItStands)
{
    const brindle::test::ScratchHome home;
    const auto preset = samplerPreset (home.folder);

    {
        // Building the processor directly, without createInstance, shows the state between the
        // finished tree and the start of preloading.
        auto startup = FrontendProcessor::StartupContent::empty();
        startup.preset = preset;
        FrontendProcessor built (std::move (startup));
        auto& sampler = samplerOf (built);

        // Two zeros also prove that both sounds exist, as a missing one would shorten the list.
        EXPECT_EQ (preloadSizes (sampler), (std::vector<int> { 0, 0 }));
        EXPECT_TRUE (sampler.isPreloadPending());
        EXPECT_TRUE (built.getSampleManager().isSkippingPreloading());
    }

    const auto embedded = embed (preset);
    juce::StringArray errors;
    auto processor = createInstance (embedded.content(), errors);
    ASSERT_NE (processor, nullptr);
    EXPECT_TRUE (errors.isEmpty()) << errors.joinIntoString ("; ");
    EXPECT_FALSE (processor->isSuspended());

    auto& sampler = samplerOf (*processor);
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return allPreloaded (sampler); }, 5000));
    // Sizes other than 0 are not taken as the end of the work: the manager must report it too
    // before the flags are checked.
    EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return ! processor->getSampleManager().isPreloading(); }, 5000));
    EXPECT_FALSE (sampler.isPreloadPending());
    EXPECT_FALSE (processor->getSampleManager().isSkippingPreloading());
}

TEST (StartupPreload, WithSamplesMissingTheInstanceIsSuspendedAndPreloadsOnlyOnceTheyAreInstalled)
{
    const brindle::test::ScratchHome home;
    // The sampler's own two tones are on disk; only the pool's map lacks its sample. Sizes of 0
    // below therefore come from the preload being held back, not from unreadable files.
    const auto embedded = embed (samplerPreset (home.folder), poolWithAnUninstalledMap (home.folder.getChildFile ("writer")));

    juce::StringArray errors;
    auto processor = createInstance (embedded.content(), errors);
    ASSERT_NE (processor, nullptr);
    EXPECT_FALSE (processor->getFrontendHandler().areSamplesFound());
    EXPECT_TRUE (processor->isSuspended());

    auto& sampler = samplerOf (*processor);
    // The predicate never holds, so the loop runs for the full 200 ms, giving a preload that
    // starts too early time to show. The result is false by design and is ignored.
    brindle::test::runMessageLoopUntil ([] { return false; }, 200);
    EXPECT_EQ (preloadSizes (sampler), (std::vector<int> { 0, 0 }));
    EXPECT_TRUE (sampler.isPreloadPending());

    // The suspension has to end within this call, before the loop runs again, while the preload
    // itself may take until later.
    static_cast<ResourceHost&> (*processor).samplesInstalled();
    EXPECT_FALSE (processor->isSuspended());
    EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return allPreloaded (sampler); }, 5000));
}
