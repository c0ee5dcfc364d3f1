#pragma once

#include "tests/support/ScratchHome.h"

#include <gtest/gtest.h>

namespace norvo::test
{
/** A scratch home with a target folder "Out" whose entry "link" points at its sibling
    "Elsewhere" ("link -> ../Elsewhere"): whatever is written below the link lands outside the
    target. */
struct EscapingLinkFolder
{
    EscapingLinkFolder()
    {
        EXPECT_TRUE (target.createDirectory().wasOk());
        EXPECT_TRUE (elsewhere.createDirectory().wasOk());
        EXPECT_TRUE (juce::File::createSymbolicLink (target.getChildFile ("link"), "../Elsewhere", false));
    }

    /** Everything that arrived where the link points, as paths relative to it. */
    juce::StringArray landedElsewhere() const
    {
        juce::StringArray names;

        for (const auto& f : elsewhere.findChildFiles (juce::File::findFilesAndDirectories, true, "*", juce::File::FollowSymlinks::no))
            names.add (f.getRelativePathFrom (elsewhere));

        return names;
    }

    brindle::test::ScratchHome home;
    const juce::File target = home.folder.getChildFile ("Out");
    const juce::File elsewhere = home.folder.getChildFile ("Elsewhere");
};
} // namespace norvo::test
