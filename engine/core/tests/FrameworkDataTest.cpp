/*
 * Checks that the framework's data directory is the NORVO folder in the user's application data,
 * lies inside the scratch home and exists once asked for.
 */
#include "engine/core/util/FrameworkData.h"
#include "tests/support/ScratchHome.h"

#include <gtest/gtest.h>

TEST (FrameworkData, FolderLiesInTheUserApplicationDataAndIsCreated)
{
    const brindle::test::ScratchHome home;
    const auto expected = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).getChildFile ("NORVO");
    const auto folder = norvo::getFrameworkDataDirectory();

    EXPECT_EQ (folder, expected);
    EXPECT_TRUE (folder.isAChildOf (home.folder));
    EXPECT_TRUE (folder.isDirectory());
}
