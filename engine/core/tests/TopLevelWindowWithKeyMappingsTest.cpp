/*
 * Tests a regex search that answers false for a bad pattern, and the lookup of key presses
 * assigned to named commands in a window. A lookup starts at a component and goes up to the window
 * that holds the mappings, so the fixture puts a child inside such a window. A null component, an
 * unknown command or a component outside the window gives an invalid key or no match.
 */
#include "engine/core/util/TopLevelWindowWithKeyMappings.h"
#include "tests/support/BoundedCall.h"

#include <gtest/gtest.h>

using namespace norvo;

TEST (RegexSearch, SearchesAnywhereAndRefusesBadPatternsQuietly)
{
    EXPECT_TRUE (regexSearch ("ell", "Hello"));
    EXPECT_FALSE (regexSearch ("^ell$", "Hello"));
    // An unclosed bracket is not a valid pattern; the answer is false and no exception reaches the
    // caller.
    EXPECT_FALSE (regexSearch ("[abc", "abc"));
    EXPECT_FALSE (regexSearch ("HELLO", "Hello"));
}

// A long text gets its answer without the stack, and a search that gives up says no.
TEST (RegexSearch, LongTextsAndBacktrackingPatternsGetAnAnswer)
{
    EXPECT_TRUE (regexSearch ("(a|b)*c", juce::String::repeatedString ("ab", 8191) + "ac"));
    // The 40 letters can be split among the nested repeats in 2^39 ways, and the "!" before "b"
    // makes each one fail, so a plain backtracking matcher would practically never end.
    EXPECT_FALSE (brindle::test::callWithin (std::chrono::seconds (60), [] { return regexSearch ("(a+)+b", juce::String::repeatedString ("a", 40) + "!b"); }));
}

namespace
{
// A window with key mappings and a component inside it.
class KeyMappings : public ::testing::Test
{
protected:
    KeyMappings() { window.addAndMakeVisible (child); }
    // The window does not own the child, so it is taken out while both still exist.
    ~KeyMappings() override { window.removeChildComponent (&child); }

    struct Window : public juce::Component, public TopLevelWindowWithKeyMappings
    {
    } window;

    juce::Component child;
};
} // namespace

TEST_F (KeyMappings, DescriptionsResolveThroughTheNearestWindow)
{
    const juce::Identifier save ("save"), unassigned ("unassigned");
    const juce::KeyPress ctrlS ('s', juce::ModifierKeys::ctrlModifier, 0);
    window.addKeyCommand (save, ctrlS);
    window.addKeyCommand (unassigned);

    EXPECT_EQ (TopLevelWindowWithKeyMappings::getFirstKeyPress (&child, save), ctrlS);
    EXPECT_FALSE (TopLevelWindowWithKeyMappings::getFirstKeyPress (&child, unassigned).isValid());
    EXPECT_FALSE (TopLevelWindowWithKeyMappings::getFirstKeyPress (&child, juce::Identifier ("missing")).isValid());
    EXPECT_FALSE (TopLevelWindowWithKeyMappings::getFirstKeyPress (nullptr, save).isValid());

    // Dollar signs around a name ask for that command's key; other text is parsed as a key
    // description.
    EXPECT_EQ (resolveKeyPressDescription (&child, "$save$"), ctrlS);
    EXPECT_EQ (resolveKeyPressDescription (&child, "ctrl + S"), juce::KeyPress::createFromDescription ("ctrl + S"));
    EXPECT_FALSE (resolveKeyPressDescription (&child, "").isValid());

    juce::Component outside;
    EXPECT_FALSE (resolveKeyPressDescription (&outside, "$save").isValid());
    EXPECT_FALSE (resolveKeyPressDescription (&outside, "$").isValid());
}

TEST_F (KeyMappings, MatchesOnlyTheKeysAssignedToTheNamedCommand)
{
    const juce::Identifier duplicate ("pg_duplicate"), fold ("pg_fold");
    window.addKeyCommand (duplicate, juce::KeyPress ('D', juce::ModifierKeys::noModifiers, 0));
    window.addKeyCommand (fold, juce::KeyPress ('F', juce::ModifierKeys::ctrlModifier, 'F'));
    // The table below expects F5 to trigger fold, so ID 2 must be fold, the second command added:
    // keep the order of the two calls above.
    window.getKeyPressMappingSet().addKeyPress (2, juce::KeyPress (juce::KeyPress::F5Key));

    const auto shift = juce::ModifierKeys::shiftModifier;

    struct Case
    {
        juce::Component* component;
        juce::KeyPress key;
        juce::Identifier command;
        bool matches;
    };

    // A text character of 0 fits any other, and the letter case of the key code does not count:
    // 'd' with text 'd' matches the stored 'D' with 0. Modifiers must be equal, so shift fails,
    // and two non-zero texts must agree, so 'G' fails against 'F'.
    const Case cases[] = {
        { &child, juce::KeyPress ('d', juce::ModifierKeys::noModifiers, 'd'), duplicate, true },
        { &child, juce::KeyPress ('D', juce::ModifierKeys::noModifiers, 0), duplicate, true },
        { &child, juce::KeyPress ('D', shift, 'D'), duplicate, false },
        { &window, juce::KeyPress ('f', juce::ModifierKeys::ctrlModifier, 0), fold, true },
        { &window, juce::KeyPress ('F', juce::ModifierKeys::ctrlModifier, 'G'), fold, false },
        { &child, juce::KeyPress (juce::KeyPress::F5Key), fold, true },
        { &child, juce::KeyPress ('D', juce::ModifierKeys::noModifiers, 'D'), fold, false },
        { &child, juce::KeyPress ('D', juce::ModifierKeys::noModifiers, 'D'), juce::Identifier ("pg_new_node"), false },
        { nullptr, juce::KeyPress ('D', juce::ModifierKeys::noModifiers, 'D'), duplicate, false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (TopLevelWindowWithKeyMappings::matchesCommand (c.component, c.key, c.command), c.matches)
            << c.key.getTextDescription() << " for " << c.command.toString();

    juce::Component outside;
    EXPECT_FALSE (TopLevelWindowWithKeyMappings::matchesCommand (&outside, juce::KeyPress ('D', juce::ModifierKeys::noModifiers, 'D'), duplicate));
}
