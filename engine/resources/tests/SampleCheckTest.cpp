#include "engine/resources/tests/PoolTestSupport.h"

#include "engine/resources/PresetHandler.h"

namespace
{
using namespace norvo;
using brindle::test::PoolFixture;

juce::ValueTree monolith (const juce::String& id, const juce::String& mics)
{
    juce::ValueTree map ("samplemap");
    map.setProperty ("ID", id, nullptr);
    map.setProperty ("SaveMode", 2, nullptr);
    map.setProperty ("MicPositions", mics, nullptr);
    map.appendChild (juce::ValueTree ("sample"), nullptr);
    return map;
}

juce::ValueTree singleFiles (const juce::String& id, const juce::StringArray& fileNames)
{
    juce::ValueTree map ("samplemap");
    map.setProperty ("ID", id, nullptr);
    map.setProperty ("SaveMode", 0, nullptr);
    map.setProperty ("MicPositions", ";", nullptr);

    for (const auto& f : fileNames)
    {
        juce::ValueTree sample ("sample");
        sample.setProperty ("FileName", f, nullptr);
        map.appendChild (sample, nullptr);
    }

    return map;
}

class SampleCheckTest : public PoolFixture
{
protected:
    // Embeds the maps as the product's sample-map resource file.
    void embed (const juce::Array<juce::ValueTree>& maps)
    {
        brindle::test::TestResourceHost writerHost;
        brindle::test::TestFileHandler writer (writerHost, root.getChildFile ("writer"));
        auto& pool = writer.getPoolCollection()->getSampleMapPool();
        const auto folder = writer.getSubDirectory (FileHandlerBase::SampleMaps);

        for (const auto& map : maps)
        {
            const auto file = folder.getChildFile (map["ID"].toString().replace ("/", "_") + ".xml");
            ASSERT_TRUE (map.createXml()->writeTo (file));
            ASSERT_TRUE (pool.loadFromReference (
                PoolHelpers::Reference (writerHost, file.getFullPathName(), FileHandlerBase::SampleMaps),
                PoolHelpers::FindOrLoadStrong));
        }

        juce::MemoryBlock block;
        ASSERT_TRUE (pool.getDataProvider().writePool (new juce::MemoryOutputStream (block, false)).wasOk());
        ASSERT_TRUE (pools().getSampleMapPool().getDataProvider().restorePool (new juce::MemoryInputStream (block, true)).wasOk());
    }

    juce::File samples() { return handler.getSubDirectory (FileHandlerBase::Samples); }
};

TEST_F (SampleCheckTest, MonolithsNeedOneChannelFilePerMicrophone)
{
    embed ({ monolith ("A/B", "x;y;") });
    samples().getChildFile ("A_B.ch1").create();

    const auto missing = samples().getChildFile ("A_B.ch2").getFullPathName();
    EXPECT_EQ (PresetHandler::checkSampleMapReferences (handler), missing);
    EXPECT_FALSE (handler.areSamplesFound());
    EXPECT_EQ (host.overlayState, 10);
    EXPECT_EQ (host.overlayMessage, "The sample " + missing + " was not found.");

    samples().getChildFile ("A_B.ch2").create();
    EXPECT_EQ (PresetHandler::checkSampleMapReferences (handler), "");
    EXPECT_TRUE (handler.areSamplesFound());
}

TEST_F (SampleCheckTest, APartlyInstalledLibraryIsNotFound)
{
    embed ({ monolith ("Complete", "a;"), singleFiles ("Keys", { "{PROJECT_FOLDER}Keys/C1.wav" }),
             monolith ("NoMics", "") });
    samples().getChildFile ("Complete.ch1").create();

    const auto missing = samples().getChildFile ("Keys/C1.wav").getFullPathName();
    EXPECT_EQ (PresetHandler::checkSampleMapReferences (handler), missing);
    EXPECT_FALSE (handler.areSamplesFound());

    samples().getChildFile ("Keys/C1.wav").create();
    EXPECT_EQ (PresetHandler::checkSampleMapReferences (handler), "");
    EXPECT_TRUE (handler.areSamplesFound());
}

TEST_F (SampleCheckTest, AbsoluteSamplePathsAndAMissingFolderFail)
{
    embed ({ singleFiles ("Abs", { "/elsewhere/x.wav" }) });
    EXPECT_EQ (PresetHandler::checkSampleMapReferences (handler), "/elsewhere/x.wav");

    samples().deleteRecursively();
    EXPECT_EQ (PresetHandler::checkSampleMapReferences (handler), "Sample Root folder does not exist");
    EXPECT_EQ (host.overlayMessage, "The sample Sample Root folder does not exist was not found.");

    // The final overlay state is never replaced.
    host.overlayState = 8;
    host.overlayMessage = "final";
    PresetHandler::checkSampleMapReferences (handler);
    EXPECT_EQ (host.overlayState, 8);
    EXPECT_EQ (host.overlayMessage, "final");
}

TEST_F (SampleCheckTest, NoSampleMapsMeansFound)
{
    EXPECT_EQ (PresetHandler::checkSampleMapReferences (handler), "");
    EXPECT_TRUE (handler.areSamplesFound());
    EXPECT_EQ (host.overlayState, 0);
}

} // namespace
