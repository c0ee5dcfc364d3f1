/*
 * Tests the knob of a container's macro parameter: the range mismatch warning, the copying of a
 * target's range, edit mode with its delayed delete, and the F11 key. Most tests start from a
 * container "c" whose macro drives the gain of two nodes with equal ranges, then change the live
 * value trees to create the state they need. Effects of a tree change or a key are checked after
 * deliver(), while state that must not have changed yet is checked before it.
 */
#include "patchgraph/core/containers/NodeContainer.h"
#include "patchgraph/editor/MacroParameterSlider.h"
#include "patchgraph/editor/DspNetworkGraph.h"
#include "patchgraph/editor/tests/EditorTestSupport.h"

namespace patchgraph::test
{
namespace
{
// A ValueTree is a handle to shared data, so although the node is passed by value, these writes
// land in the caller's tree and the result may be ignored. The skew is set to 1.0 so that it
// cannot cause a mismatch of its own.
juce::ValueTree withRange (juce::ValueTree node, double min, double max, double step)
{
    auto parameter = node.getChildWithName (Keys::Parameters).getChildWithProperty (Keys::ID, "Gain");
    parameter.setProperty (Keys::MinValue, min, nullptr);
    parameter.setProperty (Keys::MaxValue, max, nullptr);
    parameter.setProperty (Keys::StepSize, step, nullptr);
    parameter.setProperty (Keys::SkewFactor, 1.0, nullptr);
    return node;
}

class MacroParameterSliderTest : public EditorTest
{
protected:
    DspNetwork* loadMacro()
    {
        auto chain = makeChain ("c", { makeAutomated (makeNode ("core.test_gain", "g1"), "Gain"), makeAutomated (makeNode ("core.test_gain", "g2"), "Gain") });
        auto* n = load (makeChain ("root", { withMacros (chain, { macro ("M", { { "g1", "Gain" }, { "g2", "Gain" } }) }) }));

        // Both targets get 0..1 without steps, which matches the macro, so each test starts
        // without a warning and adds its own mismatch.
        for (auto* id : { "g1", "g2" })
            withRange (n->getNodeWithId (id)->getValueTree(), 0.0, 1.0, 0.0);

        return n;
    }

    // Returns a handle to the loaded node's own data, so a property set on it changes the running
    // network.
    static juce::ValueTree gainTree (DspNetwork* n, const juce::String& id)
    {
        return n->getNodeWithId (id)->getValueTree().getChildWithName (Keys::Parameters).getChildWithProperty (Keys::ID, "Gain");
    }
};
} // namespace

// The warning shows while any target's range differs from the macro's, whichever target the
// check visits last, and goes when the last connection does.
TEST_F (MacroParameterSliderTest, AnyMismatchingTargetWarns)
{
    auto* n = loadMacro();
    MacroParameterSlider slider (n->getNodeWithId ("c"), 0);
    slider.setSize (100, 91);
    deliver();
    EXPECT_FALSE (slider.getWarningButton().isVisible()) << "both targets match";

    struct Case
    {
        const char* mismatching;
        bool warns;
    };

    for (const auto& c : { Case { "g1", true }, Case { "g2", true }, Case { "", false } })
    {
        // Both targets are written for every row, which undoes the row before: in the second, g1
        // goes back to 0.0 while g2 gets 0.01. A name that matches neither id resets both.
        for (auto* id : { "g1", "g2" })
            gainTree (n, id).setProperty (Keys::StepSize, juce::String (id) == c.mismatching ? 0.01 : 0.0, nullptr);

        deliver();
        EXPECT_EQ (slider.getWarningButton().isVisible(), c.warns) << c.mismatching;

        // The first check relied on the tree change being noticed; this one calls the full check
        // directly, with no deliver() in between, and must reach the same result.
        slider.checkAllParametersForWarning ({}, {});
        EXPECT_EQ (slider.getWarningButton().isVisible(), c.warns) << "a full check agrees: " << c.mismatching;
    }

    gainTree (n, "g1").setProperty (Keys::MaxValue, 0.1000001, nullptr);
    deliver();
    EXPECT_TRUE (slider.getWarningButton().isVisible()) << "no tolerance";

    // The range of g1 still differs here, so the warning can only go because no target is left to
    // compare.
    slider.getSlider().getParameterTree().getChildWithName (Keys::Connections).removeAllChildren (nullptr);
    deliver();
    EXPECT_FALSE (slider.getWarningButton().isVisible());
}

// The copy action asks with both ranges as text and, on OK, takes the first target's range.
TEST_F (MacroParameterSliderTest, TheWarningCopiesTheFirstTargetRange)
{
    auto* n = loadMacro();
    // Changed before the slider exists, so the slider has to find the mismatch by itself when it
    // is built.
    gainTree (n, "g1").setProperty (Keys::MaxValue, 2.0, nullptr);
    MacroParameterSlider slider (n->getNodeWithId ("c"), 0);
    deliver();
    ASSERT_TRUE (slider.getWarningButton().isVisible());

    slider.copyFirstTargetRange();
    ASSERT_EQ (mc.questions.size(), 1);
    EXPECT_TRUE (mc.questions[0].startsWith ("Range mismatch: Do you want to copy the range of the first target to this parameter?"));
    // The macro's own 0..1 is printed with its midpoint, 0.50, between the two ends.
    EXPECT_TRUE (mc.questions[0].contains ("Parameter Range: `[0.00 - 0.50 - 1.00]`")) << mc.questions[0];
    EXPECT_EQ (readRangeFromTree (slider.getSlider().getParameterTree(), RangeKeySet::NetworkKeys).rng.end, 1.0) << "cancelled";

    // Until now the macro has 0..1, g1 0..2 and g2 0..1. After OK the macro has 0..2, so g1
    // matches and g2 becomes the one that differs.
    mc.answerOk = true;
    slider.copyFirstTargetRange();
    EXPECT_EQ (readRangeFromTree (slider.getSlider().getParameterTree(), RangeKeySet::NetworkKeys).rng.end, 2.0);
    deliver();
    EXPECT_TRUE (slider.getWarningButton().isVisible()) << "the second target still has 0..1";
}

// Edit mode shows the delete button, locks the knob and outlives the slider in its parameter;
// the delete runs after the click.
TEST_F (MacroParameterSliderTest, EditModeLivesInTheParameterAndDeleteRunsLater)
{
    auto* n = loadMacro();
    auto* container = n->getNodeWithId ("c");
    auto slider = std::make_unique<MacroParameterSlider> (container, 0);
    slider->setSize (100, 91);
    // In a slider of 100 by 91 the dragger fills the bottom (71 + 20 = 91), the warning sits in
    // the top right corner (82 + 18 = 100) and the delete button in the top left.
    EXPECT_EQ (slider->getDragger().getBounds(), juce::Rectangle<int> (0, 71, 100, 20));
    EXPECT_EQ (slider->getWarningButton().getBounds(), juce::Rectangle<int> (82, 0, 18, 18));
    EXPECT_EQ (slider->getDeleteButton().getBounds(), juce::Rectangle<int> (0, 0, 18, 18));

    slider->setEditEnabled (true);
    EXPECT_TRUE (slider->getDeleteButton().isVisible());
    EXPECT_FALSE (slider->getSlider().isEnabled());

    // The new slider is built before the old one is destroyed, so two sliders share the parameter
    // for a moment. The edit state is read back from the parameter.
    slider = std::make_unique<MacroParameterSlider> (container, 0);
    EXPECT_TRUE (slider->isEditEnabled()) << "a rebuilt slider comes back in edit mode";

    EXPECT_FALSE (slider->keyPressed (juce::KeyPress (juce::KeyPress::deleteKey, juce::ModifierKeys::shiftModifier, 0)));
    EXPECT_TRUE (slider->keyPressed (juce::KeyPress (juce::KeyPress::deleteKey)));
    // The key was accepted but the parameter is still there: a delete inside the key handler could
    // take away the slider that is handling it.
    EXPECT_EQ (container->getNumParameters(), 1);
    // Delivered twice, so that messages posted while the first round runs are handled too.
    deliver();
    deliver();
    EXPECT_EQ (container->getValueTree().getChildWithName (Keys::Parameters).getNumChildren(), 0);

    // No drag container: a drag starts nothing.
    auto description = slider->createDragDescription();
    // The ID is that of the container, not the macro's name, and the description can be built even
    // though the parameter is gone.
    EXPECT_EQ (description["ID"].toString(), "c");
    EXPECT_FALSE ((bool) description["Automated"]);
}
} // namespace patchgraph::test

namespace patchgraph::test
{
// F11 selects every node the macro drives, each once however many of its parameters it drives,
// and folds the rest of the view.
TEST_F (MacroParameterSliderTest, F11SelectsTheTargetsAndFoldsTheRest)
{
    auto chain = makeChain ("c", { makeAutomated (makeNode ("core.test_gain", "g1"), "Gain"), makeAutomated (makeNode ("core.test_gain", "g2"), "Gain"),
                                   makeNode ("core.test_gain", "g3") });
    // The connection to g1 is listed twice on purpose: a selection that toggled would leave g1
    // unselected after the second one.
    auto* n = load (makeChain ("root", { withMacros (chain, { macro ("M", { { "g1", "Gain" }, { "g2", "Gain" }, { "g1", "Gain" } }) }) }));

    DspNetworkGraph graph (n);
    graph.setSize (2000, 2000);
    MacroParameterSlider slider (n->getNodeWithId ("c"), 0);
    // F11 acts on the view around the knob, so here the slider is placed inside a graph. Being
    // declared after the graph, it is also destroyed before it.
    graph.addAndMakeVisible (slider);

    EXPECT_FALSE (slider.keyPressed (juce::KeyPress (juce::KeyPress::F11Key, juce::ModifierKeys::shiftModifier, 0)));
    EXPECT_TRUE (slider.keyPressed (juce::KeyPress (juce::KeyPress::F11Key)));
    deliver();

    EXPECT_TRUE (n->isSelected (n->getNodeWithId ("g1")));
    EXPECT_TRUE (n->isSelected (n->getNodeWithId ("g2")));
    EXPECT_FALSE (n->isSelected (n->getNodeWithId ("g3")));
    EXPECT_TRUE ((bool) n->getNodeWithId ("g3")->getValueTree()[Keys::Folded]);
    EXPECT_FALSE ((bool) n->getNodeWithId ("g1")->getValueTree()[Keys::Folded]);
}
} // namespace patchgraph::test
