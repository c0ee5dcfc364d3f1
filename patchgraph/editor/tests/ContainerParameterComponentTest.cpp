#include "patchgraph/editor/ContainerParameterComponent.h"
#include "patchgraph/editor/MacroParameterSlider.h"
#include "patchgraph/editor/MacroToolbar.h"
#include "patchgraph/editor/NodeEditors.h"
#include "patchgraph/editor/tests/EditorTestSupport.h"

namespace patchgraph::test
{
namespace
{
class ContainerParameterComponentTest : public EditorTest
{
protected:
    ContainerParameterComponentTest() { registerNodeEditors(); }

    static juce::Array<juce::Rectangle<int>> sliderBounds (const ContainerParameterComponent& column)
    {
        juce::Array<juce::Rectangle<int>> bounds;

        for (auto* s : column.getSliders())
            bounds.add (s->getBounds());

        return bounds;
    }

    static int textPixels (juce::Component& c)
    {
        juce::Image image (juce::Image::ARGB, c.getWidth(), c.getHeight(), true);
        {
            juce::Graphics g (image);
            c.paintEntireComponent (g, false);
        }

        int n = 0;

        for (int y = 40; y < 70; ++y)
            for (int x = 200; x < 300; ++x)
                n += image.getPixelAt (x, y).getBrightness() > 0.2f ? 1 : 0;

        return n;
    }
};
} // namespace

// An empty column shows its toolbar and "No parameters"; parameters added in one turn give one
// rebuild, laid out right of the toolbar, the sixth cut to nothing.
TEST_F (ContainerParameterComponentTest, TheColumnFollowsTheContainerParameters)
{
    auto* n = load (makeChain ("root", { makeChain ("c", {}) }));
    auto* container = n->getNodeWithId ("c");
    ContainerParameterComponent column (container);
    ASSERT_NE (dynamic_cast<MacroToolbar*> (column.getToolbar()), nullptr);
    EXPECT_TRUE (column.getSliders().isEmpty());
    EXPECT_EQ (column.getToolbar()->getBounds(), juce::Rectangle<int> (0, 15, 32, 91));
    EXPECT_GT (textPixels (column), 20) << "No parameters";

    auto parameters = container->getValueTree().getChildWithName (Keys::Parameters);

    for (auto* id : { "A", "B", "C", "D", "E", "F" })
        parameters.appendChild (macro (id, {}), nullptr);

    EXPECT_TRUE (column.getSliders().isEmpty()) << "rebuilt later";
    deliver();
    ASSERT_EQ (column.getSliders().size(), 6);
    EXPECT_NE (dynamic_cast<MacroParameterSlider*> (column.getSliders()[0]), nullptr);
    const juce::Rectangle<int> expected[] = { { 32, 15, 100, 91 }, { 132, 15, 100, 91 }, { 232, 15, 100, 91 }, { 332, 15, 100, 91 }, { 432, 15, 68, 91 }, { 500, 15, 0, 91 } };
    EXPECT_EQ (sliderBounds (column), juce::Array<juce::Rectangle<int>> (expected, 6));

    // A connection does not rebuild; a renamed parameter does, once the message thread heard of
    // it. A mark on the slider tells a kept one from a new one wherever the allocator puts it.
    column.getSliders()[0]->getProperties().set ("kept", true);
    parameters.getChild (0).getChildWithName (Keys::Connections).appendChild (connection ("x", "y"), nullptr);
    deliver();
    EXPECT_TRUE (column.getSliders()[0]->getProperties().contains ("kept"));

    parameters.getChild (0).setProperty (Keys::ID, "Renamed", nullptr);
    deliver();
    EXPECT_FALSE (column.getSliders()[0]->getProperties().contains ("kept"));

    // The toolbar's drag toggle switches the sliders shown now, not only the parameters' flags.
    auto* toolbar = dynamic_cast<MacroToolbar*> (column.getToolbar());
    toolbar->getDragButton().triggerClick();
    deliver();

    for (auto* s : column.getSliders())
        EXPECT_TRUE (dynamic_cast<MacroParameterSlider*> (s)->isEditEnabled());
}

// A container whose parameters come from its type shows plain knobs and hides the toolbar's
// buttons; a column whose container went shows nothing.
TEST_F (ContainerParameterComponentTest, FixedParametersGetPlainKnobsAndNoToolbarButtons)
{
    auto* n = load (makeChain ("root", { container ("container.repitch", "repitch", { makeChain ("c1", {}) }) }));
    auto* fixed = n->getNodeWithId ("repitch");
    ASSERT_GT (fixed->getNumParameters(), 0);

    ContainerParameterComponent column (fixed);
    auto* toolbar = dynamic_cast<MacroToolbar*> (column.getToolbar());
    ASSERT_NE (toolbar, nullptr);
    EXPECT_TRUE (toolbar->hasFixedParameters);
    EXPECT_FALSE (toolbar->getAddButton().isVisible());
    EXPECT_FALSE (toolbar->getDragButton().isVisible());
    ASSERT_EQ (column.getSliders().size(), fixed->getNumParameters());
    EXPECT_EQ (dynamic_cast<MacroParameterSlider*> (column.getSliders()[0]), nullptr);
    EXPECT_NE (dynamic_cast<ParameterSlider*> (column.getSliders()[0]), nullptr);

    holder.clearAllNetworks();
    column.rebuildSliders();
    EXPECT_TRUE (column.getSliders().isEmpty());
}
} // namespace patchgraph::test
