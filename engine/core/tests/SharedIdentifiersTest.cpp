#include "engine/core/BundleLoad.h"
#include "engine/core/identifiers/SharedIdentifiers.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

using namespace norvo;

TEST(SharedIdentifiers, SameTextInDifferentGroupsIsOneIdentifier)
{
    EXPECT_EQ(AudioFileKeys::LoopStart, MidiSequenceKeys::LoopStart);
    EXPECT_EQ(AudioFileKeys::LoopStart, SampleKeys::LoopStart);
    EXPECT_EQ(multipage::DialogKeys::ID, patchgraph::NetworkKeys::ID);
    EXPECT_EQ(patchgraph::NetworkKeys::ID, SampleKeys::ID);
    EXPECT_EQ(MonolithInfoKeys::SampleRate, AudioFileKeys::SampleRate);
    EXPECT_EQ(AudioFileKeys::LoopStart.getCharPointer().getAddress(),
              SampleKeys::LoopStart.getCharPointer().getAddress());
}

TEST(SharedIdentifiers, SpellingsAreKeptExactly)
{
    EXPECT_EQ(MonolithInfoKeys::MonolitSplitParts.toString(), "MonolitSplitParts");
    EXPECT_NE(MonolithInfoKeys::MonolitSplitParts, juce::Identifier("MonolithSplitParts"));
    EXPECT_NE(SettingsKeys::Samplerate, AudioFileKeys::SampleRate);
    EXPECT_EQ(MidiSequenceKeys::Nominator.toString(), "Nominator");
    EXPECT_EQ(SampleKeys::Unused.toString(), "Unused");
    EXPECT_EQ(ScriptTypeKeys::int_.toString(), "int");
    EXPECT_EQ(dispatch::NotificationKeys::namecolour.toString(), "namecolour");
}

TEST(BundleLoad, RaisesOnlyTheSoftLimitOnOpenFiles)
{
    rlimit before {};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &before), 0);

    // Lower the soft limit first so that raising it has something to do.
    rlimit lowered = before;
    lowered.rlim_cur = std::min<rlim_t>(before.rlim_max, 256);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &lowered), 0);

    const auto result = BundleLoad::raiseOpenFileLimit();

    rlimit after {};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &after), 0);
    EXPECT_EQ(after.rlim_max, before.rlim_max);
    EXPECT_EQ((std::uint64_t)after.rlim_cur, result);

    const auto expected = before.rlim_max == RLIM_INFINITY
                              ? (rlim_t)BundleLoad::wantedOpenFiles
                              : std::min<rlim_t>(before.rlim_max, (rlim_t)BundleLoad::wantedOpenFiles);
    EXPECT_EQ(after.rlim_cur, std::max(expected, lowered.rlim_cur));

    setrlimit(RLIMIT_NOFILE, &before);
}
