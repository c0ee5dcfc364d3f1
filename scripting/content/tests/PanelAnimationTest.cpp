/*
 * Drives a script panel's Lottie animation from both sides: script text run through eval sets it,
 * and the C++ panel object is then inspected for what the script did. The first test walks one
 * panel through a fixed sequence of load, resize, frame changes, refusal and clearing, so its
 * later checks depend on the earlier steps. The second feeds many mutated texts to one panel and
 * checks that what the script reads agrees with what the panel holds.
 */
#include "scripting/content/ScriptPanel.h"
#include "scripting/content/tests/ContentTestSupport.h"

#include "tests/support/LottieTestData.h"
#include "tests/support/Mutator.h"

#include <cmath>

namespace norvo::test
{
namespace
{
using CB = JavascriptMidiProcessor::Callback;
using Panel = ScriptingApi::Content::ScriptPanel;

// Keeps one letter per callback in a single string, so one comparison checks the number, kind and
// order of the notifications.
struct AnimationLog : public Panel::AnimationListener
{
    void animationChanged() override { log << "a"; }
    void paintRoutineChanged() override { log << "p"; }
    juce::String log;
};

class PanelAnimationTest : public ContentTest
{
protected:
    JavascriptMidiProcessor& init (const juce::String& script) { return addScript ({ { CB::onInit, script } }); }

    // Turns text into a script string literal: the animation is itself JSON full of quotes, which
    // must be escaped before it is pasted into a setAnimation call.
    static juce::String quoted (const juce::String& text) { return juce::JSON::toString (text); }
};
} // namespace

// An animation text made here: its frames and rate, the frame clamped, the size following the
// panel's, and a bad or empty text leaving none; the listeners hear every change.
TEST_F (PanelAnimationTest, SetAnimationDrivesTheLottieAnimation)
{
    // The data is read inside onInit, before any setAnimation, to capture the state of a panel
    // that never had an animation.
    auto& p = init ("const a = Content.addPanel(\"A\", 0, 0);\n"
                    "Globals.before = a.getAnimationData();\n");
    auto* a = dynamic_cast<Panel*> (component (p, "A"));
    ASSERT_NE (a, nullptr);

    const auto before = global ("before");
    EXPECT_FALSE ((bool) before["active"]);
    EXPECT_EQ ((int) before["numFrames"], 0);
    EXPECT_EQ ((double) before["frameRate"], 0.0);

    AnimationLog listener;
    a->addAnimationListener (&listener);

    eval (p, "a.setAnimation(" + quoted (brindle::test::squareLottieAnimation()) + ")");
    auto data = eval (p, "a.getAnimationData()");
    EXPECT_TRUE ((bool) data["active"]);
    EXPECT_EQ ((int) data["numFrames"], 60);
    EXPECT_EQ ((double) data["frameRate"], 30.0);
    EXPECT_EQ ((int) data["currentFrame"], 0);

    // This handle is kept to the end of the test, so later checks can look at the same animation
    // after the panel has changed or dropped it.
    auto animation = a->getAnimation();
    ASSERT_NE (animation, nullptr);
    EXPECT_EQ (animation->getScaleFactor(), 2.0f);
    EXPECT_EQ (animation->getBounds(), juce::Rectangle<int> (100, 50));
    // The handle is not fetched again: the new width must reach the animation already loaded. The
    // image is then 80 by 100, the 40 by 50 bounds times the scale factor of 2.
    eval (p, "a.set(\"width\", 40)");
    EXPECT_EQ (animation->getBounds(), juce::Rectangle<int> (40, 50));
    EXPECT_EQ (animation->renderCurrentFrame().getBounds(), juce::Rectangle<int> (80, 100));

    // With 60 frames the valid range is 0 to 59, so -5 becomes 0, 20 stays and 99 becomes 59.
    for (const auto& [asked, frame] : { std::pair { -5, 0 }, { 20, 20 }, { 99, 59 } })
    {
        eval (p, "a.setAnimationFrame(" + juce::String (asked) + ")");
        EXPECT_EQ ((int) eval (p, "a.getAnimationData().currentFrame"), frame) << asked;
    }

    EXPECT_TRUE ((bool) eval (p, "a.getAnimationData() == a.getAnimationData()")) << "one data object";

    eval (p, "a.setAnimation(\"no animation\")");
    EXPECT_EQ (a->getAnimation(), nullptr);
    EXPECT_TRUE (consoleShows ("A: the animation data is no Lottie animation"));
    EXPECT_EQ (animation->getNumFrames(), 60) << "a view that still renders the old one keeps it";

    // Loads a valid animation again, since the refused text already left none and the empty text
    // would otherwise have nothing to clear.
    eval (p, "a.setAnimation(" + quoted (brindle::test::squareLottieAnimation()) + ")");
    eval (p, "a.setAnimation(\"\")");
    EXPECT_FALSE ((bool) eval (p, "a.getAnimationData().active"));
    eval (p, "a.setPaintRoutine(function(g) {})");
    // Four setAnimation calls, the refused and the empty one included, give "aaaa" and the paint
    // routine gives "p". The resize and the frame changes add nothing.
    EXPECT_EQ (listener.log, "aaaap");

    a->removeAnimationListener (&listener);
    eval (p, "a.setAnimation(\"\")");
    EXPECT_EQ (listener.log, "aaaap");
}
// A script hands over animation texts of any origin: a mutated one (sizes, frame counts and rates
// set to extremes, layers nested deep, shapes repeated) loads or is refused with the panel's
// report, and what the script reads of a loaded one is a frame within its frames and a rate
// above 0; its frames render at the panel's size.
TEST_F (PanelAnimationTest, MutatedAnimationsFromAScriptLoadOrAreRefused)
{
    auto& p = init ("const a = Content.addPanel(\"A\", 0, 0);\na.set(\"width\", 30);\na.set(\"height\", 20);\n");
    auto* panel = dynamic_cast<Panel*> (component (p, "A"));
    ASSERT_NE (panel, nullptr);

    // The square, and the square repeated along a line.
    auto repeated = brindle::test::squareLottieAnimation().replace (
        "{\"ty\":\"tr\"", "{\"ty\":\"rp\",\"c\":{\"a\":0,\"k\":3},\"o\":{\"a\":0,\"k\":0},\"m\":1,\"tr\":{\"ty\":\"tr\",\"p\":{\"a\":0,\"k\":[10,0]},\"a\":{\"a\":0,\"k\":[0,0]},"
                          "\"s\":{\"a\":0,\"k\":[100,100]},\"r\":{\"a\":0,\"k\":0},\"so\":{\"a\":0,\"k\":100},\"eo\":{\"a\":0,\"k\":100}}},{\"ty\":\"tr\"");
    const juce::var seeds[] = { juce::JSON::parse (brindle::test::squareLottieAnimation()), juce::JSON::parse (repeated) };

    // A text that fails to parse gives a void var, so this stops the test before the mutations
    // start from nothing.
    for (const auto& seed : seeds)
        ASSERT_TRUE (seed.isObject());

    brindle::test::Mutator mutator (4093);
    int numLoaded = 0;

    // The index counts down and its remainder picks the seed, so the two seeds alternate.
    for (int i = brindle::test::fuzzIterations (300); --i >= 0;)
    {
        const auto text = juce::JSON::toString (mutator.mutateStructure (seeds[(size_t) i % std::size (seeds)]), true);
        eval (p, "a.setAnimation(" + quoted (text) + ")");
        const auto animation = panel->getAnimation();
        const auto data = eval (p, "a.getAnimationData()");

        // The panel and the script must agree on a refusal. The rest of the loop needs an
        // animation, so it is skipped.
        if (animation == nullptr)
        {
            ASSERT_FALSE ((bool) data["active"]) << text.substring (0, 300);
            continue;
        }

        ++numLoaded;
        const auto numFrames = (int) data["numFrames"];
        const auto rate = (double) data["frameRate"];
        ASSERT_GE (numFrames, 0) << text.substring (0, 300);
        ASSERT_TRUE (std::isfinite (rate) && rate > 0.0) << rate << " " << text.substring (0, 300);

        // Asks below, at and past both ends of the range. With numFrames 0 the upper limit would
        // be -1, so jmax raises it to 0 and frame 0 is the one accepted answer.
        for (const int asked : { -1, 0, 7, numFrames - 1, numFrames })
        {
            eval (p, "a.setAnimationFrame(" + juce::String (asked) + ")");
            const auto frame = (int) eval (p, "a.getAnimationData().currentFrame");
            ASSERT_GE (frame, 0);
            ASSERT_LE (frame, juce::jmax (0, numFrames - 1));
        }

        // An invalid image is accepted for a mutated text, but a valid one must measure 60 by 40,
        // the 30 by 20 panel at scale 2.
        const auto image = animation->renderCurrentFrame();
        ASSERT_TRUE (! image.isValid() || image.getBounds() == juce::Rectangle<int> (60, 40)) << text.substring (0, 300);
    }

    // Without this the test would also pass if every text were refused, as the checks on frames,
    // rate and image would never run.
    EXPECT_GT (numLoaded, 0) << "no mutated text reached the loaded path";
}
} // namespace norvo::test
