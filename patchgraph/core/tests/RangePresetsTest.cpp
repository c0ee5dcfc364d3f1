/*
 * Checks how RangePresets loads its XML file: a missing one is created with ten built-in presets,
 * a readable one is taken as it stands, and an unreadable one is left alone while the built-ins
 * serve in memory. Each test declares a ScratchHome before asking for the file, because the path
 * lies below that folder and the constructor may write there. Files are compared byte for byte
 * after loading to show that a read did not rewrite them.
 */
#include "patchgraph/core/RangePresets.h"

#include "engine/core/util/FrameworkData.h"
#include "tests/support/Mutator.h"
#include "tests/support/ScratchHome.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using namespace patchgraph;

namespace
{
// Asks an outside parser, so the result does not rest on the reader under test. A false result
// means any non-zero exit, which includes xmllint not being installed.
bool xmllintAccepts (const juce::File& f)
{
    const auto command = "xmllint --noout '" + f.getFullPathName() + "' 2>/dev/null";
    return std::system (command.toRawUTF8()) == 0;
}
} // namespace

TEST (RangePresets, AMissingFileIsCreatedWithTheBuiltInsAndReadBack)
{
    brindle::test::ScratchHome home;
    const auto file = RangePresets::getPresetFile();
    EXPECT_EQ (file.getParentDirectory(), home.folder.getChildFile (".config/NORVO"));
    EXPECT_EQ (file.getFileName(), "RangePresets.xml");
    ASSERT_FALSE (file.existsAsFile());

    // Constructing the object is what writes the file, so the check that none existed has to come
    // before this line.
    RangePresets created;
    ASSERT_TRUE (file.existsAsFile());
    EXPECT_TRUE (xmllintAccepts (file));

    const auto text = file.loadFileAsString();
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"));
    EXPECT_FALSE (text.containsChar ('\r'));
    // Inversion is stored as swapped bounds, MinValue 1 and MaxValue 0, and read back below as 0
    // to 1 with inverted set.
    EXPECT_TRUE (text.contains ("<Range ID=\"Inverted 0-1\" MaxValue=\"0.0\" MinValue=\"1.0\"")) << text;

    // Uneven skews put a chosen value at the middle: ln 0.5 / ln (1 / 3) = 0.6309 centres 0.5 to 2
    // on 1, and 5.4223 centres -100 to 0 on -12.
    const std::vector<std::tuple<const char*, double, double, double, bool, double>> expected {
        { "0-1", 0, 1, 0, false, 1 },
        { "Inverted 0-1", 0, 1, 0, true, 1 },
        { "Decibel Gain", -100, 0, 0.1, false, 5.42227098 },
        { "1-16 steps", 1, 16, 1, false, 1 },
        { "Osc LFO", 0, 10, 0, false, 1 },
        { "Osc Freq", 20, 20000, 0, false, 0.229904558 },
        { "Linear 0-20k Hz", 0, 20000, 0, false, 1 },
        { "Freq Ratio Harmonics", 1, 16, 1, false, 1 },
        { "Freq Ratio Detune Coarse", 0.5, 2, 0, false, 0.630929754 },
        { "Freq Ratio Detune Fine", 1 / 1.1, 1.1, 0, false, 0.934239509 },
    };

    // Built after the file exists, so it takes its presets from what the first object wrote. Both
    // must meet the same table, which shows that storing loses nothing.
    RangePresets reread;

    for (auto* presets : { &created, &reread })
    {
        ASSERT_EQ (presets->getNumPresets(), (int) expected.size());

        for (int i = 0; i < presets->getNumPresets(); ++i)
        {
            const auto& [name, start, end, step, inverted, skew] = expected[(size_t) i];
            const auto& p = presets->getPreset (i);
            SCOPED_TRACE (name);
            EXPECT_EQ (p.name, name);
            // Preset indices count from 1, positions in the list from 0.
            EXPECT_EQ (p.index, i + 1);
            EXPECT_NEAR (p.range.rng.start, start, 1.0e-12);
            EXPECT_NEAR (p.range.rng.end, end, 1.0e-12);
            EXPECT_NEAR (p.range.rng.interval, step, 1.0e-12);
            EXPECT_EQ (p.range.inverted, inverted);
            // Looser than the other tolerances because the table gives the skews to nine decimals
            // at most.
            EXPECT_NEAR (p.range.rng.skew, skew, 1.0e-8);
        }
    }
}

// Also a file the checked reader refuses: nested past its depth, ending in a UTF-8 lead byte, or
// with bytes that are no UTF-8 inside a value.
TEST (RangePresets, AFileThatDoesNotParseIsLeftAsItIs)
{
    brindle::test::ScratchHome home;
    const auto file = RangePresets::getPresetFile();
    const juce::String range = "<Range ID=\"mine\" MinValue=\"2\" MaxValue=\"3\"/>";
    // Joins raw bytes instead of strings, since the tails are not valid UTF-8 and could be altered
    // on the way through a juce::String.
    const auto bytesOf = [] (const juce::String& text, const char* tail) {
        juce::MemoryBlock b (text.toRawUTF8(), text.getNumBytesAsUTF8());
        b.append (tail, std::strlen (tail));
        return b;
    };

    for (const auto& broken : { bytesOf ("<Ranges><Range ID=\"mine\" MinValue=\"2\"", ""),
                                bytesOf ("<Ranges>" + range + juce::String::repeatedString ("<a>", 20000) + juce::String::repeatedString ("</a>", 20000) + "</Ranges>", ""),
                                bytesOf ("<Ranges>" + range + "</Ranges>", "\xc3"),
                                bytesOf ("<Ranges><Range ID=\"mine", "\xf0\" MinValue=\"2\"/></Ranges>") })
    {
        SCOPED_TRACE (broken.getSize());
        ASSERT_TRUE (file.replaceWithData (broken.getData(), broken.getSize()));

        RangePresets presets;
        // Ten presets starting with "0-1" mean the built-ins took over as a whole: the intact
        // "mine" range in two of these files must not be picked out of them.
        EXPECT_EQ (presets.getNumPresets(), 10);
        EXPECT_EQ (presets.getPreset (0).name, "0-1");
        juce::MemoryBlock after;
        ASSERT_TRUE (file.loadFileAsData (after));
        EXPECT_TRUE (after == broken);
        EXPECT_FALSE (xmllintAccepts (file));
    }
}

TEST (RangePresets, StoredListsAreTakenAsTheyAre)
{
    brindle::test::ScratchHome home;
    const auto file = RangePresets::getPresetFile();

    ASSERT_TRUE (file.replaceWithText ("<Ranges/>"));
    // An empty but well-formed list is a valid choice and must not bring the built-ins back.
    EXPECT_EQ (RangePresets().getNumPresets(), 0);

    ASSERT_TRUE (file.replaceWithText ("<Ranges><Range ID=\"Semitones\" MinValue=\"-24\" MaxValue=\"24\" StepSize=\"12\"/>"
                                       "<Other/></Ranges>"));
    RangePresets presets;
    // Children count whatever their tag: the bare Other element becomes a preset with no name and
    // the default range.
    ASSERT_EQ (presets.getNumPresets(), 2);
    EXPECT_EQ (presets.getPreset (0).range, ParameterRange (-24, 24, 12));
    EXPECT_EQ (presets.getPreset (1).name, "");
    EXPECT_EQ (presets.getPreset (1).range, ParameterRange());

    // The last argument is the value wanted at the middle: 25 in 0 to 100 gives skew 0.5. A centre
    // on the start has no such skew and leaves it at 1.
    presets.addPreset ("Centred", ParameterRange (0, 100), 25);
    presets.addPreset ("At the start", ParameterRange (0, 100), 0);
    EXPECT_EQ (presets.getPreset (2).index, 3);
    EXPECT_NEAR (presets.getPreset (2).range.rng.skew, 0.5, 1.0e-12);
    EXPECT_EQ (presets.getPreset (3).range.rng.skew, 1.0);
    // A new object still finds two presets, so addPreset changes the list in memory and not the
    // file.
    EXPECT_EQ (RangePresets().getNumPresets(), 2);
}

// A mutated presets file is read without a crash, gives ranges a parameter can use and is never
// rewritten by the read.
TEST (RangePresets, MutatedFilesGiveUsableRangesAndStayAsTheyAre)
{
    brindle::test::ScratchHome home;
    const auto file = RangePresets::getPresetFile();
    const juce::String seed = "<Ranges><Range ID=\"Semitones\" MinValue=\"-24\" MaxValue=\"24\" StepSize=\"1\" SkewFactor=\"1\"/>"
                              "<Range ID=\"Freq\" MinValue=\"20\" MaxValue=\"20000\" StepSize=\"0.1\" SkewFactor=\"0.2\" Centre=\"1000\"/></Ranges>";
    brindle::test::Mutator mutator (23);

    for (int i = brindle::test::fuzzIterations (500); --i >= 0;)
    {
        const auto bytes = mutator.mutate (seed);
        ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));

        RangePresets presets;

        // How many presets survive a mutation is open, even none, so just the ranges that were
        // read are checked.
        for (int p = 0; p < presets.getNumPresets(); ++p)
        {
            const auto& r = presets.getPreset (p).range.rng;
            // The strict comparison rules out zero width, and a NaN in either bound fails as well.
            EXPECT_TRUE (std::isfinite (r.start) && std::isfinite (r.end) && r.start < r.end);
            EXPECT_TRUE (r.skew > 0.0 && std::isfinite (r.skew));
        }

        // an empty input removes the file, and a missing file is written with the built-ins
        if (bytes.getSize() > 0)
        {
            juce::MemoryBlock after;
            file.loadFileAsData (after);
            EXPECT_EQ (after, bytes);
        }
    }
}
