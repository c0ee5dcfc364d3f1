#include "engine/core/util/TopLevelWindowWithKeyMappings.h"

#include <gtest/gtest.h>

using namespace norvo;

TEST (RegexSearch, SearchesAnywhereAndRefusesBadPatternsQuietly)
{
    EXPECT_TRUE (regexSearch ("ell", "Hello"));
    EXPECT_FALSE (regexSearch ("^ell$", "Hello"));
    EXPECT_FALSE (regexSearch ("[abc", "abc"));
    EXPECT_FALSE (regexSearch ("HELLO", "Hello"));
}

TEST (KeyMappings, DescriptionsResolveThroughTheNearestWindow)
{
    struct Window : public juce::Component, public TopLevelWindowWithKeyMappings
    {
    } window;

    juce::Component child;
    window.addAndMakeVisible (child);

    const juce::Identifier save ("save"), unassigned ("unassigned");
    const juce::KeyPress ctrlS ('s', juce::ModifierKeys::ctrlModifier, 0);
    window.addKeyCommand (save, ctrlS);
    window.addKeyCommand (unassigned);

    EXPECT_EQ (TopLevelWindowWithKeyMappings::getFirstKeyPress (&child, save), ctrlS);
    EXPECT_FALSE (TopLevelWindowWithKeyMappings::getFirstKeyPress (&child, unassigned).isValid());
    EXPECT_FALSE (TopLevelWindowWithKeyMappings::getFirstKeyPress (&child, juce::Identifier ("missing")).isValid());
    EXPECT_FALSE (TopLevelWindowWithKeyMappings::getFirstKeyPress (nullptr, save).isValid());

    EXPECT_EQ (resolveKeyPressDescription (&child, "$save$"), ctrlS);
    EXPECT_EQ (resolveKeyPressDescription (&child, "ctrl + S"), juce::KeyPress::createFromDescription ("ctrl + S"));
    EXPECT_FALSE (resolveKeyPressDescription (&child, "").isValid());

    juce::Component outside;
    EXPECT_FALSE (resolveKeyPressDescription (&outside, "$save").isValid());
    EXPECT_FALSE (resolveKeyPressDescription (&outside, "$").isValid());

    window.removeChildComponent (&child);
}
