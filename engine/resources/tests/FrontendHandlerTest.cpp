/*
 * Checks how a FrontendHandler maps directory types to folders, finds networks by id and records
 * the sample folder in a link file. Each test builds its own handler on the fixture's host and
 * compares what the handler returns with paths below the app data directory and the scratch home.
 * Link files join two of the tests: the first writes them by hand and reads the folders back
 * through the handler, the last has the handler write one and reads its bytes.
 */
#include "engine/core/identifiers/SharedIdentifiers.h"
#include "engine/resources/FrontendHandler.h"
#include "engine/resources/tests/PoolTestSupport.h"

namespace
{
using namespace norvo;

class FrontendHandlerTest : public ::testing::Test
{
protected:
    // Constructed before the host and destroyed after it, because members are built in the order
    // of their declaration.
    brindle::test::ScratchHome home;
    brindle::test::TestResourceHost host;
};

TEST_F (FrontendHandlerTest, FoldersOfThePlugin)
{
    FrontendHandler handler (host);
    const auto appData = getAppDataDirectory();
    const auto samples = home.folder.getChildFile ("MySamples");
    const auto presets = home.folder.getChildFile ("MyPresets");
    samples.createDirectory();
    presets.createDirectory();
    appData.getChildFile ("User Presets").createDirectory();

    EXPECT_EQ (handler.getSubDirectory (FileHandlerBase::Samples), juce::File()) << "no link file yet";
    EXPECT_EQ (handler.getSubDirectory (FileHandlerBase::UserPresets), appData.getChildFile ("User Presets"));

    // The link in the app data folder redirects the samples, the one inside User Presets the
    // presets. The handler was built before either existed, so the lookups below also show that
    // its constructor does not fix the folders.
    ASSERT_TRUE (appData.getChildFile (FileHandlerBase::linkFileName).replaceWithText (samples.getFullPathName()));
    ASSERT_TRUE (appData.getChildFile ("User Presets").getChildFile (FileHandlerBase::linkFileName).replaceWithText (presets.getFullPathName()));

    struct Case
    {
        FileHandlerBase::SubDirectoryType type;
        juce::File expected;
    };

    const Case cases[] = {
        { FileHandlerBase::AudioFiles, appData.getChildFile ("AudioFiles") },
        { FileHandlerBase::UserPresets, presets },
        { FileHandlerBase::Samples, samples },
        { FileHandlerBase::Images, {} },
        { FileHandlerBase::SampleMaps, {} },
        { FileHandlerBase::MidiFiles, {} },
        { FileHandlerBase::Scripts, {} },
        { FileHandlerBase::DspNetworks, {} },
    };

    for (const auto& c : cases)
        EXPECT_EQ (handler.getSubDirectory (c.type), c.expected) << FileHandlerBase::getSubDirectoryName (c.type);

    EXPECT_EQ (handler.getRootFolder(), appData);
    EXPECT_TRUE (handler.areSamplesFound());
    EXPECT_EQ (handler.getDefaultPresetReference(), "FACTORY/FACTORY");
}

TEST_F (FrontendHandlerTest, EmbeddedNetworksComeFirstThenCompiledStubs)
{
    FrontendHandler handler (host);

    juce::ValueTree networks ("Networks");

    for (const auto* tag : { "first", "second" })
    {
        juce::ValueTree n (patchgraph::NetworkKeys::Network);
        n.setProperty (patchgraph::NetworkKeys::ID, "shared", nullptr);
        n.setProperty ("Tag", tag, nullptr);
        networks.appendChild (n, nullptr);
    }

    handler.setEmbeddedNetworks (networks);
    // "shared" is listed here as well as in the embedded tree, so its lookup has to prefer the
    // embedded one; "compiled" exists only here and gets a stub.
    handler.setCompiledNetworkIds ([] { return juce::StringArray { "compiled", "shared" }; });

    const auto embedded = handler.getEmbeddedNetwork ("shared");
    // ValueTree's == compares the underlying object, not the contents, so an equal copy would fail
    // here.
    EXPECT_EQ (embedded, networks.getChild (0)) << "the first of two with one id, shared, not copied";

    const auto stub = handler.getEmbeddedNetwork ("compiled");
    ASSERT_TRUE (stub.isValid());
    EXPECT_EQ (stub.getType(), patchgraph::NetworkKeys::Network);
    EXPECT_EQ (stub[patchgraph::NetworkKeys::ID].toString(), "compiled");
    ASSERT_EQ (stub.getNumChildren(), 1);
    const auto node = stub.getChild (0);
    EXPECT_EQ (node.getType(), patchgraph::NetworkKeys::Node);
    EXPECT_EQ (node.getPropertyName (0), patchgraph::NetworkKeys::FactoryPath);
    EXPECT_EQ (node[patchgraph::NetworkKeys::FactoryPath].toString(), "container.chain");
    EXPECT_EQ (node[patchgraph::NetworkKeys::ID].toString(), "compiled");

    EXPECT_FALSE (handler.getEmbeddedNetwork ("unknown").isValid());
    EXPECT_FALSE (handler.getEmbeddedNetwork ("Shared").isValid()) << "ids are case-sensitive";
}

// The link holds the folder's path and nothing else; a folder that is not there yet is made,
// parents and all, so that the link names a folder that exists.
TEST_F (FrontendHandlerTest, SampleLocationLinkHoldsExactlyTheFolderPath)
{
    FrontendHandler handler (host);
    const auto link = getAppDataDirectory().getChildFile (FileHandlerBase::linkFileName);

    // The second folder lacks two parents, New and Nested. Its pass also finds the link written by
    // the first, so the old path has to be replaced, not appended to.
    for (const auto& folder : { home.folder.getChildFile ("Existing"), home.folder.getChildFile ("New/Nested/Samples") })
    {
        SCOPED_TRACE (folder.getFullPathName());

        if (folder.getFileName() == "Existing")
        {
            ASSERT_TRUE (folder.createDirectory());
        }

        ASSERT_TRUE (handler.setSampleLocation (folder).wasOk());
        EXPECT_TRUE (folder.isDirectory());

        juce::MemoryBlock bytes;
        ASSERT_TRUE (link.loadFileAsData (bytes));
        EXPECT_EQ (bytes.toString(), folder.getFullPathName());
        // The size rules out a line break or terminator after the path.
        EXPECT_EQ (bytes.getSize(), folder.getFullPathName().getNumBytesAsUTF8());
    }
}
} // namespace
