/*
 * Checks that equal key texts in different groups give one pooled identifier, that spellings stay
 * exactly as they are, and that start-up work raises the open-file limit and makes the Lato
 * typefaces available. The limit test changes a setting of the whole process and puts it back at
 * its end. The typeface test calls run() before it reads the typefaces, then again to compare
 * pointers.
 */
#include "engine/core/BundleLoad.h"
#include "engine/core/CompiledTypefaces.h"
#include "engine/core/identifiers/SharedIdentifiers.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

using namespace norvo;

TEST (SharedIdentifiers, SameTextInDifferentGroupsIsOneIdentifier)
{
    EXPECT_EQ (AudioFileKeys::LoopStart, MidiSequenceKeys::LoopStart);
    EXPECT_EQ (AudioFileKeys::LoopStart, SampleKeys::LoopStart);
    EXPECT_EQ (multipage::DialogKeys::ID, patchgraph::NetworkKeys::ID);
    EXPECT_EQ (patchgraph::NetworkKeys::ID, SampleKeys::ID);
    EXPECT_EQ (MonolithInfoKeys::SampleRate, AudioFileKeys::SampleRate);
    // Compares addresses, not text: both names must point at one pooled string.
    EXPECT_EQ (AudioFileKeys::LoopStart.getCharPointer().getAddress(),
               SampleKeys::LoopStart.getCharPointer().getAddress());
}

TEST (SharedIdentifiers, SpellingsAreKeptExactly)
{
    EXPECT_EQ (MonolithInfoKeys::MonolitSplitParts.toString(), "MonolitSplitParts");
    // One letter makes another identifier, and the next check shows that case counts too.
    EXPECT_NE (MonolithInfoKeys::MonolitSplitParts, juce::Identifier ("MonolithSplitParts"));
    EXPECT_NE (SettingsKeys::Samplerate, AudioFileKeys::SampleRate);
    EXPECT_EQ (MidiSequenceKeys::Nominator.toString(), "Nominator");
    EXPECT_EQ (SampleKeys::Unused.toString(), "Unused");
    EXPECT_EQ (ScriptTypeKeys::int_.toString(), "int");
    EXPECT_EQ (dispatch::NotificationKeys::namecolour.toString(), "namecolour");
    EXPECT_EQ (ValueTreeKeys::Coallescated.toString(), "Coallescated");
}

TEST (BundleLoad, RaisesOnlyTheSoftLimitOnOpenFiles)
{
    rlimit before {};
    ASSERT_EQ (getrlimit (RLIMIT_NOFILE, &before), 0);

    // Lower the soft limit first so that raising it has something to do.
    rlimit lowered = before;
    // A soft limit above the hard one makes setrlimit fail, hence the min: a hard limit of 4096
    // gives 256, one of 100 gives 100.
    lowered.rlim_cur = std::min<rlim_t> (before.rlim_max, 256);
    ASSERT_EQ (setrlimit (RLIMIT_NOFILE, &lowered), 0);

    const auto result = BundleLoad::raiseOpenFileLimit();

    rlimit after {};
    ASSERT_EQ (getrlimit (RLIMIT_NOFILE, &after), 0);
    EXPECT_EQ (after.rlim_max, before.rlim_max);
    EXPECT_EQ ((std::uint64_t) after.rlim_cur, result);

    const auto expected = before.rlim_max == RLIM_INFINITY
                              ? (rlim_t) BundleLoad::wantedOpenFiles
                              : std::min<rlim_t> (before.rlim_max, (rlim_t) BundleLoad::wantedOpenFiles);
    // The max covers a wanted count below the lowered limit: the call may raise the soft limit but
    // must not reduce it.
    EXPECT_EQ (after.rlim_cur, std::max (expected, lowered.rlim_cur));

    setrlimit (RLIMIT_NOFILE, &before);
}

TEST (BundleLoad, MakesTheLatoTypefacesOnceAndTheFamilyResolvesByName)
{
    BundleLoad::run();
    const auto bold = CompiledTypefaces::getLatoBold();
    const auto regular = CompiledTypefaces::getLatoRegular();

    struct Expected
    {
        juce::Typeface::Ptr typeface;
        const char* style;
    };

    for (const auto& [typeface, style] : { Expected { bold, "Bold" }, Expected { regular, "Regular" } })
    {
        ASSERT_NE (typeface, nullptr) << style;
        EXPECT_EQ (typeface->getName(), "Lato");
        EXPECT_EQ (typeface->getStyle(), style);

        juce::Array<int> glyphs;
        juce::Array<float> offsets;
        typeface->getGlyphPositions ("A", glyphs, offsets);
        // Stops here unless the one letter gave one glyph, since glyphs[0] is read below.
        ASSERT_EQ (glyphs.size(), 1) << style;

        juce::Path outline;
        EXPECT_TRUE (typeface->getOutlineForGlyph (glyphs[0], outline)) << style;
        EXPECT_FALSE (outline.isEmpty()) << style;
    }

    EXPECT_NE (bold, regular);

    BundleLoad::run();
    // A second run must keep the same objects, so pointers taken after the first stay current.
    EXPECT_EQ (CompiledTypefaces::getLatoBold(), bold);
    EXPECT_EQ (CompiledTypefaces::getLatoRegular(), regular);

    const juce::Font byName ("Lato", 14.0f, juce::Font::plain);
    // A lookup by family name can fall back to another font, so the name and style that came back
    // are checked too.
    ASSERT_NE (byName.getTypefacePtr(), nullptr);
    EXPECT_EQ (byName.getTypefacePtr()->getName(), "Lato");
    EXPECT_EQ (byName.getTypefacePtr()->getStyle(), "Regular");

    const juce::Font boldByName ("Lato", 14.0f, juce::Font::bold);
    ASSERT_NE (boldByName.getTypefacePtr(), nullptr);
    EXPECT_EQ (boldByName.getTypefacePtr()->getStyle(), "Bold");
}
