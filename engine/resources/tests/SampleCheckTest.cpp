/*
 * Checks the search for installed samples: which files a sample map needs, and what is reported
 * when one is missing. Maps are built as value trees, packed by a separate writer project and
 * restored into the pool of the handler under test. Files are then placed in its sample folder and
 * the check runs. Its outcome shows in three places: the returned text, areSamplesFound() and the
 * host's overlay. Most tables give a row its own host and handler, so no result carries over to
 * the next.
 */
#include "engine/resources/tests/PoolTestSupport.h"

#include "engine/resources/PresetHandler.h"

namespace
{
using namespace norvo;
using brindle::test::PoolFixture;
using brindle::test::TestFileHandler;
using brindle::test::TestResourceHost;

// A map whose audio sits in channel files named after its id. The microphone list ends its entries
// with a semicolon, so "x;y;" means two microphones and the files .ch1 and .ch2.
juce::ValueTree monolith (const juce::String& id, const juce::String& mics)
{
    juce::ValueTree map ("samplemap");
    map.setProperty ("ID", id, nullptr);
    map.setProperty ("SaveMode", 2, nullptr);
    map.setProperty ("MicPositions", mics, nullptr);
    map.appendChild (juce::ValueTree ("sample"), nullptr);
    return map;
}

// A map that names one audio file per sample, directly on the sample node.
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
    void embed (const juce::Array<juce::ValueTree>& maps) { embedInto (handler, maps); }

    // Passes the maps through XML files and a written pool, so the target restores them from a
    // stream and not from loose files. An ASSERT that fails in here ends only this helper.
    void embedInto (FileHandlerBase& target, const juce::Array<juce::ValueTree>& maps)
    {
        // The writer has its own host and folder, so the target's sample-map folder stays empty.
        // Later calls find older XML files there, but only the maps loaded below are packed.
        brindle::test::TestResourceHost writerHost;
        brindle::test::TestFileHandler writer (writerHost, root.getChildFile ("writer"));
        auto& pool = writer.getPoolCollection()->getSampleMapPool();
        const auto folder = writer.getSubDirectory (FileHandlerBase::SampleMaps);

        for (const auto& map : maps)
        {
            // By hand: an id starting with "~" is a name in the folder, not the home folder.
            const juce::File file (folder.getFullPathName() + "/" + map["ID"].toString().replace ("/", "_") + ".xml");
            // The file name has "/" replaced by "_", while the ID inside the XML keeps its slash:
            // "A/B" is stored in A_B.xml.
            ASSERT_TRUE (map.createXml()->writeTo (file));
            // The returned handle is dropped at once, so the strong mode has to keep the entry in
            // the pool until writePool() runs.
            ASSERT_TRUE (pool.loadFromReference (
                PoolHelpers::Reference (writerHost, file.getFullPathName(), FileHandlerBase::SampleMaps),
                PoolHelpers::FindOrLoadStrong));
        }

        juce::MemoryBlock block;
        ASSERT_TRUE (pool.getDataProvider().writePool (new juce::MemoryOutputStream (block, false)).wasOk());
        // The stream makes its own copy of the data, because block ends with this function.
        ASSERT_TRUE (target.getPoolCollection()->getSampleMapPool().getDataProvider().restorePool (new juce::MemoryInputStream (block, true)).wasOk());
    }

    juce::File samples() { return handler.getSubDirectory (FileHandlerBase::Samples); }
};

TEST_F (SampleCheckTest, MonolithsNeedOneChannelFilePerMicrophone)
{
    // The id "A/B" becomes the file name A_B, and two microphones ask for A_B.ch1 and A_B.ch2.
    // Only the first is there, so the second is reported.
    embed ({ monolith ("A/B", "x;y;") });
    samples().getChildFile ("A_B.ch1").create();

    const auto missing = samples().getChildFile ("A_B.ch2").getFullPathName();
    EXPECT_EQ (PresetHandler::checkSampleMapReferences (handler), missing);
    // checkSampleMapReferences() updates this flag as well as returning the path.
    EXPECT_FALSE (handler.areSamplesFound());
    EXPECT_EQ (host.overlayState, 10);
    EXPECT_EQ (host.overlayMessage, "The sample " + missing + " was not found.");

    samples().getChildFile ("A_B.ch2").create();
    // An empty text means that nothing is missing. The check looks at the disk again, so the new
    // file counts at once.
    EXPECT_EQ (PresetHandler::checkSampleMapReferences (handler), "");
    EXPECT_TRUE (handler.areSamplesFound());
}

// The sampler finds a monolith by its id as a plain name inside the sample folder; the check must
// look at the same file, so an id starting with "~" is not the home folder. The first row is the
// control.
TEST_F (SampleCheckTest, AMonolithIdIsANameInsideTheSampleFolder)
{
    struct Case
    {
        const char* id;
        bool installed;
    };

    // A lone "~" is covered as well as a leading one. In the last row the file is absent, and the
    // reported path must still lie inside the sample folder.
    const Case cases[] = { { "Soft", true }, { "~Soft", true }, { "~", true }, { "~Soft", false } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.id) + (c.installed ? " installed" : " missing"));
        TestResourceHost caseHost;
        // c refers into the array, so the address difference is the row number, and each row gets
        // its own folder.
        TestFileHandler caseHandler (caseHost, root.getChildFile (juce::String ((int) (&c - cases))));
        caseHost.project = &caseHandler;
        embedInto (caseHandler, { monolith (c.id, "x;") });
        const auto folder = caseHandler.getSubDirectory (FileHandlerBase::Samples);
        ASSERT_TRUE (folder.isDirectory());

        // Built by hand: a "~" step must never reach the home folder, here neither.
        const juce::File file (folder.getFullPathName() + "/" + c.id + ".ch1");

        if (c.installed)
        {
            ASSERT_TRUE (file.create());
        }

        const auto expected = c.installed ? juce::String() : file.getFullPathName();
        EXPECT_EQ (PresetHandler::checkSampleMapReferences (caseHandler), expected);
        EXPECT_EQ (caseHandler.areSamplesFound(), c.installed);
        // The overlay text stays empty when the samples are found, so a successful check must not
        // write there.
        EXPECT_EQ (caseHost.overlayMessage, expected.isEmpty() ? juce::String() : "The sample " + expected + " was not found.");
    }
}

// A map that reuses another map's monolith plays from that monolith's files, so those are the
// files it needs; its own id names none. The first row is the control.
TEST_F (SampleCheckTest, AMapThatReusesAnotherMapsMonolithNeedsThatMonolith)
{
    struct Case
    {
        const char* reference; // null: the map's own monolith
        const char* installed;
        const char* missing; // null: found
    };

    // In the last row the map's own Pads.ch1 is installed and does not help: the check asks for
    // Lib_Shared.ch1, made from the reference "Lib/Shared" in the same way as from an id.
    const Case cases[] = {
        { nullptr, "Pads.ch1", nullptr },
        { "Lib/Shared", "Lib_Shared.ch1", nullptr },
        { "Lib/Shared", "Pads.ch1", "Lib_Shared.ch1" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.reference != nullptr ? c.reference : "own monolith");
        TestResourceHost caseHost;
        TestFileHandler caseHandler (caseHost, root.getChildFile ("reuse" + juce::String ((int) (&c - cases))));
        caseHost.project = &caseHandler;
        auto map = monolith ("Pads", "x;");

        // The property is left off for the control row, which is not the same as setting it to an
        // empty text.
        if (c.reference != nullptr)
            map.setProperty ("MonolithReference", c.reference, nullptr);

        embedInto (caseHandler, { map });
        const auto folder = caseHandler.getSubDirectory (FileHandlerBase::Samples);
        ASSERT_TRUE (folder.getChildFile (c.installed).create());

        const auto expected = c.missing != nullptr ? folder.getChildFile (c.missing).getFullPathName() : juce::String();
        EXPECT_EQ (PresetHandler::checkSampleMapReferences (caseHandler), expected);
        EXPECT_EQ (caseHandler.areSamplesFound(), c.missing == nullptr);
    }
}

// A monolith split into parts is installed as the sampler names its files: one file per part for
// one microphone ("Split.ch1", "Split.ch2"), a letter per part for several ("Split.ch1a"). The
// first two rows are the controls.
TEST_F (SampleCheckTest, ASplitMonolithNeedsTheFilesTheSamplerReads)
{
    struct Case
    {
        const char* mics;
        int splitAmount;
        juce::StringArray installed;
        const char* missing; // null: found
    };

    // For one microphone the number after "ch" counts the parts, so three parts need ch1 to ch3.
    // For several it counts the microphones and a letter counts the parts: two microphones in two
    // parts need 1a, 1b, 2a and 2b.
    const Case cases[] = {
        { "a;b;", 0, { "Split.ch1", "Split.ch2" }, nullptr },
        { "a;", 0, { "Split.ch1" }, nullptr },
        { "a;b;", 2, { "Split.ch1a", "Split.ch1b", "Split.ch2a", "Split.ch2b" }, nullptr },
        { "a;b;", 2, { "Split.ch1a", "Split.ch1b", "Split.ch2a" }, "Split.ch2b" },
        { "a;", 3, { "Split.ch1", "Split.ch2", "Split.ch3" }, nullptr },
        { "a;", 3, { "Split.ch1", "Split.ch2" }, "Split.ch3" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.installed.joinIntoString (" "));
        TestResourceHost caseHost;
        TestFileHandler caseHandler (caseHost, root.getChildFile ("split" + juce::String ((int) (&c - cases))));
        caseHost.project = &caseHandler;
        auto map = monolith ("Split", c.mics);

        // An amount of 0 in the table means that the map carries no such property at all.
        if (c.splitAmount > 0)
            map.setProperty ("MonolithSplitAmount", c.splitAmount, nullptr);

        embedInto (caseHandler, { map });
        const auto folder = caseHandler.getSubDirectory (FileHandlerBase::Samples);

        for (const auto& f : c.installed)
            ASSERT_TRUE (folder.getChildFile (f).create());

        // A row with a missing file expects the full path of that one file; a complete row expects
        // an empty text.
        const auto expected = c.missing != nullptr ? folder.getChildFile (c.missing).getFullPathName() : juce::String();
        EXPECT_EQ (PresetHandler::checkSampleMapReferences (caseHandler), expected);
    }
}

// A map with two microphones and separate files: the names sit on "file" children of one sample,
// one per channel, and not on the sample node as in singleFiles().
juce::ValueTree severalMics (const juce::String& id, const juce::StringArray& fileNames)
{
    juce::ValueTree map ("samplemap");
    map.setProperty ("ID", id, nullptr);
    map.setProperty ("SaveMode", 0, nullptr);
    map.setProperty ("MicPositions", "Close;Far;", nullptr);
    juce::ValueTree sample ("sample");

    for (const auto& f : fileNames)
    {
        juce::ValueTree channel ("file");
        channel.setProperty ("FileName", f, nullptr);
        sample.appendChild (channel, nullptr);
    }

    map.appendChild (sample, nullptr);
    return map;
}

TEST_F (SampleCheckTest, OneCompleteSampleMapIsEnoughAndOnlyTheLastFailureIsReported)
{
    struct Case
    {
        const char* name;
        juce::Array<juce::ValueTree> maps;
        juce::StringArray installed; // below the sample folder; "-" removes the folder
        juce::String expected;       // a path below the sample folder when it starts with "~"
        int messageBoxes;
    };

    // In the first row Keys lacks its file, but the complete map is enough. In the second both
    // fail, and Keys is reported because it comes last. A map without microphones needs no file,
    // yet a missing sample folder fails even that one. The two absolute rows differ in the
    // microphone count, which decides whether a message box appears.
    const Case cases[] = {
        { "one of two complete", { monolith ("Complete", "a;"), singleFiles ("Keys", { "{PROJECT_FOLDER}Keys/C1.wav" }) }, { "Complete.ch1" }, "", 0 },
        { "both fail: the last one counts", { singleFiles ("Pads", { "{PROJECT_FOLDER}Pads/A.wav" }), singleFiles ("Keys", { "{PROJECT_FOLDER}Keys/C1.wav" }) }, {}, "~Keys/C1.wav", 0 },
        { "a monolith without microphones", { monolith ("NoMics", "") }, {}, "", 0 },
        { "two microphones and a slash in the id", { monolith ("Lib/Piano", "Close;Far;") }, { "Lib_Piano.ch1", "Lib_Piano.ch2" }, "", 0 },
        { "no sample folder", { monolith ("NoMics", ""), singleFiles ("Keys", { "{PROJECT_FOLDER}Keys/C1.wav" }) }, { "-" }, "Sample Root folder does not exist", 0 },
        { "several microphones: every channel file", { severalMics ("Mics", { "{PROJECT_FOLDER}m/close.wav", "{PROJECT_FOLDER}m/far.wav" }) }, { "m/close.wav" }, "~m/far.wav", 0 },
        { "an absolute path with several microphones says so", { severalMics ("Abs", { "/elsewhere/close.wav" }) }, {}, "/elsewhere/close.wav", 1 },
        { "an absolute path with one microphone says nothing", { singleFiles ("Abs", { "/elsewhere/x.wav" }) }, {}, "/elsewhere/x.wav", 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TestResourceHost caseHost;
        // The case name serves as the folder name, so it has to be unique within the table.
        TestFileHandler caseHandler (caseHost, root.getChildFile (c.name));
        caseHost.project = &caseHandler;
        embedInto (caseHandler, c.maps);
        const auto folder = caseHandler.getSubDirectory (FileHandlerBase::Samples);

        // create() also makes the parent folders, which "m/close.wav" relies on.
        for (const auto& f : c.installed)
            if (f == "-")
                folder.deleteRecursively();
            else
                folder.getChildFile (f).create();

        // The "~" is only a marker of this table: "~Keys/C1.wav" becomes Keys/C1.wav inside the
        // sample folder. Other texts are compared as they stand, since they are messages or
        // absolute paths.
        const auto expected = c.expected.startsWith ("~") ? folder.getChildFile (c.expected.substring (1)).getFullPathName()
                                                          : c.expected;
        EXPECT_EQ (PresetHandler::checkSampleMapReferences (caseHandler), expected);
        EXPECT_EQ (caseHandler.areSamplesFound(), expected.isEmpty());
        EXPECT_EQ (caseHost.overlayMessage, expected.isEmpty() ? juce::String() : "The sample " + expected + " was not found.");
        // Counted in rows without a box too, so an unexpected one fails the test.
        EXPECT_EQ (caseHost.messageBoxes.size(), c.messageBoxes);

        if (c.messageBoxes > 0)
        {
            // The title, the colon and the "(3)" come from the way the test host records a box.
            EXPECT_EQ (caseHost.messageBoxes[0],
                       "Absolute File path detected: The sample " + expected
                           + " is a absolute path which will not be resolved when using the library on another system (3)");
        }
    }
}

TEST_F (SampleCheckTest, AbsoluteSamplePathsAndAMissingFolderFail)
{
    embed ({ singleFiles ("Abs", { "/elsewhere/x.wav" }) });
    // The folder test comes before the lookup of single files, so the absolute path in the map is
    // not what gets reported.
    samples().deleteRecursively();
    EXPECT_EQ (PresetHandler::checkSampleMapReferences (handler), "Sample Root folder does not exist");
    // The overlay puts whatever text the check returns into the same sentence, even when it is a
    // reason and not a path.
    EXPECT_EQ (host.overlayMessage, "The sample Sample Root folder does not exist was not found.");

    // The final overlay state is never replaced.
    host.overlayState = 8;
    host.overlayMessage = "final";
    // The sample folder is still missing, so this check fails again and would have a message to
    // show; the state set above must hold it back.
    PresetHandler::checkSampleMapReferences (handler);
    EXPECT_EQ (host.overlayState, 8);
    EXPECT_EQ (host.overlayMessage, "final");
}

TEST_F (SampleCheckTest, NoSampleMapsMeansFound)
{
    // With an empty pool there is nothing that could fail, so the answer is "found" and the
    // overlay keeps its initial state.
    EXPECT_EQ (PresetHandler::checkSampleMapReferences (handler), "");
    EXPECT_TRUE (handler.areSamplesFound());
    EXPECT_EQ (host.overlayState, 0);
}

} // namespace
