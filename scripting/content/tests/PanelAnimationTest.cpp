#include "scripting/content/ScriptPanel.h"
#include "scripting/content/tests/ContentTestSupport.h"

#include "tests/support/LottieTestData.h"

namespace norvo::test
{
namespace
{
using CB = JavascriptMidiProcessor::Callback;
using Panel = ScriptingApi::Content::ScriptPanel;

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

    static juce::String quoted (const juce::String& text) { return juce::JSON::toString (text); }
};
} // namespace

// An animation text made here: its frames and rate, the frame clamped, the size following the
// panel's, and a bad or empty text leaving none; the listeners hear every change.
TEST_F (PanelAnimationTest, SetAnimationDrivesTheLottieAnimation)
{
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

    auto animation = a->getAnimation();
    ASSERT_NE (animation, nullptr);
    EXPECT_EQ (animation->getScaleFactor(), 2.0f);
    EXPECT_EQ (animation->getBounds(), juce::Rectangle<int> (100, 50));
    eval (p, "a.set(\"width\", 40)");
    EXPECT_EQ (animation->getBounds(), juce::Rectangle<int> (40, 50));
    EXPECT_EQ (animation->renderCurrentFrame().getBounds(), juce::Rectangle<int> (80, 100));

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

    eval (p, "a.setAnimation(" + quoted (brindle::test::squareLottieAnimation()) + ")");
    eval (p, "a.setAnimation(\"\")");
    EXPECT_FALSE ((bool) eval (p, "a.getAnimationData().active"));
    eval (p, "a.setPaintRoutine(function(g) {})");
    EXPECT_EQ (listener.log, "aaaap");

    a->removeAnimationListener (&listener);
    eval (p, "a.setAnimation(\"\")");
    EXPECT_EQ (listener.log, "aaaap");
}
} // namespace norvo::test
