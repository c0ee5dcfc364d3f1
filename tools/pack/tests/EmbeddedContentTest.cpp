/*
 * Tests the content compiled into the front end by reading it back both with the product's own
 * code and with outside command-line tools. The first test expands each compressed tree and
 * compares it with what the zstd tool decodes from the same bytes. The second creates a whole
 * instance and follows the content into networks, user presets and pools; the third takes the
 * impulse responses out of the audio pool and measures them. zstd, xmllint and flac are started by
 * bare name, so the tests need them installed.
 */
#include <gtest/gtest.h>

#include "codec/zstd/DictionaryProviders.h"
#include "codec/zstd/ZCompressor.h"
#include "engine/core/identifiers/SharedIdentifiers.h"
#include "engine/core/processors/ProcessorKeys.h"
#include "engine/resources/PoolCollection.h"
#include "engine/resources/UserPresetFileKeys.h"
#include "engine/resources/UserPresetHandler.h"
#include "frontend/ExternalFileKeys.h"
#include "frontend/InstanceCreation.h"
#include "patchgraph/core/FrontendHostFactory.h"
#include "tests/support/ScratchHome.h"
#include "tools/pack/tests/ToolRun.h"

namespace
{
using namespace norvo;

// The tools' exit code and what they printed.
bool runTool (const juce::StringArray& command, juce::String& output)
{
    // Qualified, as this function has the same name. The output is handed over on failure too, for
    // the callers' messages.
    const auto run = brindle::test::runTool (command);
    output = run.output;
    return run.succeeded();
}

// Puts data that exists only in memory into files the outside tools can read. The folder goes with
// the object at the end of the test.
struct ScratchFiles
{
    ~ScratchFiles() { folder.deleteRecursively(); }

    juce::File write (const juce::String& name, const void* data, size_t size) const
    {
        folder.createDirectory();
        const auto file = folder.getChildFile (name);
        file.replaceWithData (data, size);
        return file;
    }

    // createTempFile only picks an unused name; the folder itself appears with the first write.
    const juce::File folder { juce::File::createTempFile ("embedded") };
};

// Decodes with the product's compressor, the provider type choosing the dictionary. A failure is
// recorded with EXPECT, since ASSERT cannot be used in a function that returns a value; the caller
// checks that the tree is valid before comparing it.
template <typename Provider>
juce::ValueTree expand (const EmbeddedBytes& bytes)
{
    zstd::ZCompressor<Provider> compressor;
    juce::ValueTree tree;
    EXPECT_TRUE (compressor.expand (juce::MemoryBlock (bytes.data, bytes.size), tree).wasOk());
    return tree;
}
} // namespace

TEST (EmbeddedContent, EachTreeDecodesWithTheZstdToolAndItsTrainedDictionary)
{
    const auto& content = getEmbeddedContent();
    const ScratchFiles scratch;

    // Each row's tree is expanded while the array is built, so the loop already holds the
    // product's result when it asks the tool for a second one.
    const struct
    {
        const char* name;
        EmbeddedBytes frame;
        EmbeddedDictionary dictionary;
        juce::ValueTree tree;
    } cases[] = {
        { "preset", content.preset, EmbeddedDictionary::Preset, expand<PresetDictionaryProvider> (content.preset) },
        { "externalFiles", content.externalFiles, EmbeddedDictionary::Javascript,
          expand<JavascriptDictionaryProvider> (content.externalFiles) },
        { "userPresets", content.userPresets, EmbeddedDictionary::UserPreset,
          expand<UserPresetDictionaryProvider> (content.userPresets) },
    };

    for (const auto& c : cases)
    {
        // An empty frame, an invalid tree or an empty dictionary would make the comparison below
        // meaningless, so each ends the test.
        ASSERT_FALSE (c.frame.isEmpty()) << c.name;
        ASSERT_TRUE (c.tree.isValid()) << c.name;

        const auto dictionary = getEmbeddedDictionary (c.dictionary);
        ASSERT_GT (dictionary.getSize(), 0u) << c.name;

        const auto frameFile = scratch.write (juce::String (c.name) + ".zst", c.frame.data, c.frame.size);
        const auto dictionaryFile =
            scratch.write (juce::String (c.name) + ".dict", dictionary.getData(), dictionary.getSize());
        const auto decoded = scratch.folder.getChildFile (juce::String (c.name) + ".bin");

        juce::String output;
        // -D names the dictionary file, -f allows overwriting and -q keeps the tool quiet.
        ASSERT_TRUE (runTool ({ "zstd", "-d", "-q", "-f", "-D", dictionaryFile.getFullPathName(),
                                frameFile.getFullPathName(), "-o", decoded.getFullPathName() },
                              output))
            << c.name << ": " << output;

        // Read here, before the second run below, which names the same output file.
        juce::MemoryBlock bytes;
        ASSERT_TRUE (decoded.loadFileAsData (bytes));
        // The decoded bytes are a value tree in JUCE's binary form. isEquivalentTo compares types,
        // properties and children, so two separately built trees can match.
        EXPECT_TRUE (juce::ValueTree::readFromData (bytes.getData(), bytes.getSize()).isEquivalentTo (c.tree)) << c.name;

        // Without its dictionary the frame does not decode: the tool checks the dictionary id.
        EXPECT_FALSE (
            runTool ({ "zstd", "-d", "-q", "-f", frameFile.getFullPathName(), "-o", decoded.getFullPathName() }, output))
            << c.name;
    }
}

TEST (EmbeddedContent, TheInstanceUnpacksEverythingWithoutErrors)
{
    // Declared first, so that it outlives the processor: locals are destroyed in reverse order.
    const brindle::test::ScratchHome home;
    const auto& content = getEmbeddedContent();

    juce::StringArray errors;
    auto processor = createInstance (content, errors);
    ASSERT_NE (processor, nullptr);
    // Errors are collected beside the returned pointer, so a non-null processor alone is not
    // enough to pass.
    EXPECT_TRUE (errors.isEmpty()) << errors.joinIntoString ("\n");
    EXPECT_TRUE (processor->getStartupErrors().isEmpty()) << processor->getStartupErrors().joinIntoString ("\n");

    const auto unpacked = unpackEmbeddedContent (content);
    // Ties the running instance to the preset tree: the main chain must carry the ID stored at the
    // tree's root.
    EXPECT_EQ (processor->getMainSynthChain()->getId(), unpacked.preset[ProcessorKeys::ID].toString());

    // Every child of the external files, present even when empty.
    for (const auto& child :
         { ExternalFileKeys::ExternalScripts, ExternalFileKeys::CustomFonts, ExternalFileKeys::MarkdownDocs,
           ExternalFileKeys::Networks, ExternalFileKeys::WebViewResources, ExternalFileKeys::DefaultPreset })
        EXPECT_TRUE (unpacked.externalFiles.getChildWithName (child).isValid()) << child.toString();

    // One source gives both the library entry and the "Networks" child of each network.
    const auto networks = unpacked.externalFiles.getChildWithName (ExternalFileKeys::Networks);
    // Fatal, as the loop uses one index for both lists. Network i of the library must be child i
    // of the tree, so the order counts too.
    ASSERT_EQ (networks.getNumChildren(), content.networks.size());

    for (int i = 0; i < content.networks.size(); ++i)
    {
        juce::ValueTree decoded;
        ASSERT_TRUE (patchgraph::HostHelpers::decodeEmbeddedNetwork (content.networks[i].data, decoded).wasOk());
        EXPECT_TRUE (decoded.isEquivalentTo (networks.getChild (i))) << content.networks[i].id;
        EXPECT_EQ (networks.getChild (i)[patchgraph::NetworkKeys::ID].toString(), content.networks[i].id);
    }

    // A literal ID, so renaming that network in the sources means changing this line.
    EXPECT_TRUE (project::Factory::getInstalledNetworkIds().contains ("script_fx1"));

    // The factory bank lands in the missing user-preset folder, the default preset among it, in
    // the product's version.
    const auto defaultPreset = getUserPresetDirectory().getChildFile ("FACTORY/FACTORY.preset");
    ASSERT_TRUE (defaultPreset.existsAsFile());
    const auto xml = juce::parseXML (defaultPreset);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getStringAttribute (UserPresetFileKeys::Version.toString()), BRINDLE_VERSION_STRING);
    // The line above only compares the file with the constant; this one pins the constant itself,
    // so raising the version means editing it here.
    EXPECT_STREQ (BRINDLE_VERSION_STRING, "1.0.1");

    for (const auto& file :
         getUserPresetDirectory().findChildFiles (juce::File::findFiles, true, UserPresetFileKeys::fileWildcard))
    {
        // A second XML parser reads each preset file, subfolders included; --noout leaves only its
        // complaints in the output.
        juce::String output;
        EXPECT_TRUE (runTool ({ "xmllint", "--noout", file.getFullPathName() }, output))
            << file.getFullPathName() << ": " << output;
    }

    // Each pool reads every item it lists.
    auto& pools = *processor->getFrontendHandler().getPoolCollection();

    for (auto type : PoolCollection::getResourceFileTypes())
    {
        // A pool that lists nothing passes this loop, which is why the images are tested for being
        // non-empty further down.
        auto& provider = pools.getPoolForType (type)->getDataProvider();

        for (const auto& ref : provider.collectEmbeddedReferences())
        {
            // The caller owns the stream that createInputStream returns.
            std::unique_ptr<juce::InputStream> chunk (provider.createInputStream (ref.reference));
            ASSERT_NE (chunk, nullptr) << ref.reference;
            EXPECT_GT (chunk->getTotalLength(), 0) << ref.reference;
        }
    }

    auto& images = pools.getImagePool();
    const auto imageReferences = images.getDataProvider().collectEmbeddedReferences();
    EXPECT_FALSE (imageReferences.isEmpty());

    for (const auto& ref : imageReferences)
    {
        // Goes beyond the stream test above: loading through the pool has to yield a valid image,
        // not just some bytes.
        const auto image = images.loadFromReference (ref, PoolHelpers::FindOrLoadStrong);
        ASSERT_TRUE (image) << ref.reference;
        EXPECT_TRUE (image.getData()->isValid()) << ref.reference;
    }
}

// Checks the impulse responses at three levels: the IDs the pool lists, the stored chunk as a FLAC
// file, and the samples after loading through the pool.
TEST (EmbeddedContent, TheImpulseResponsesAreTheGeneratedFlacChunksThatPassTheFlacTest)
{
    const brindle::test::ScratchHome home;
    const ScratchFiles scratch;
    juce::StringArray errors;
    auto processor = createInstance (getEmbeddedContent(), errors);
    auto& audio = processor->getFrontendHandler().getPoolCollection()->getAudioSampleBufferPool();

    juce::StringArray ids;

    for (const auto& ref : audio.getDataProvider().collectEmbeddedReferences())
        ids.add (ref.reference);

    // Covers number and order, so a further impulse response needs an entry here and a row in the
    // table below.
    EXPECT_EQ (ids, juce::StringArray ({ "{PROJECT_FOLDER}Cabinet.wav", "{PROJECT_FOLDER}Room.wav" }));

    // Each row gives the expected length in samples and whether the response must vanish at half
    // the sample rate.
    const struct
    {
        const char* name;
        int numSamples;
        bool bandLimited;
    } cases[] = { { "Cabinet.wav", 1024, true }, { "Room.wav", 8192, false } };

    for (const auto& c : cases)
    {
        const auto reference = PoolHelpers::Reference::projectFolderWildcard + c.name;
        std::unique_ptr<juce::InputStream> chunk (audio.getDataProvider().createInputStream (reference));
        ASSERT_NE (chunk, nullptr) << c.name;

        juce::MemoryBlock flac;
        chunk->readIntoMemoryBlock (flac);
        const auto file = scratch.write (juce::String (c.name) + ".flac", flac.getData(), flac.getSize());

        juce::String output;
        // -t decodes the whole file as a check without writing any audio.
        EXPECT_TRUE (runTool ({ "flac", "-t", "-s", file.getFullPathName() }, output)) << c.name << ": " << output;

        const auto entry = audio.loadFromReference ({ *processor, reference, FileHandlerBase::AudioFiles },
                                                    PoolHelpers::FindOrLoadStrong);
        ASSERT_TRUE (entry) << c.name;
        const auto& buffer = *entry.getData();
        EXPECT_EQ (buffer.getNumChannels(), 2) << c.name;
        EXPECT_EQ (buffer.getNumSamples(), c.numSamples) << c.name;
        EXPECT_EQ ((double) entry.getAdditionalData()[AudioFileKeys::SampleRate], 44100.0) << c.name;

        // Unit energy per channel (24-bit rounding aside); the cabinet has nothing left at Nyquist.
        for (int ch = 0; ch < 2; ++ch)
        {
            // energy sums the squares. alternating adds the even samples and subtracts the odd
            // ones, which gives the response at half the sample rate, here 22050 Hz. Four samples
            // of 0.5 give energy 1 and alternating 0; the samples 0.5, -0.5, 0.5, -0.5 also give
            // energy 1, but alternating 2.
            double energy = 0, alternating = 0;

            for (int i = 0; i < buffer.getNumSamples(); ++i)
            {
                const double s = buffer.getSample (ch, i);
                energy += s * s;
                alternating += (i % 2 == 0 ? s : -s);
            }

            EXPECT_NEAR (energy, 1.0, 1.0e-3) << c.name;
            if (c.bandLimited)
            {
                // The sum can come out with either sign, so its magnitude is compared.
                EXPECT_LT (std::abs (alternating), 0.05) << c.name;
            }
        }
    }
}
