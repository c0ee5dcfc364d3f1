/*
 * Checks the clone range display and the grey placeholder on their own, without a graph view
 * around them. A helper loads a network whose root holds one clone container, and each test builds
 * its decorations on nodes of that network. One test drives the range question through a mouse
 * press and reads the result back from the container's value tree. The other paints into blank
 * images and samples single pixels.
 */
#include "patchgraph/editor/ContainerDecorations.h"
#include "patchgraph/editor/NameQuestion.h"
#include "patchgraph/editor/tests/EditorTestSupport.h"

namespace patchgraph::test
{
namespace
{
class ContainerDecorationsTest : public EditorTest
{
protected:
    DspNetwork* loadClones (int numClones, const juce::String& range)
    {
        auto clone = container ("container.clone", "clone", {});

        // ValueTree is a shared handle, so appending to the returned child changes clone itself.
        // Ids count from 1: numClones 4 gives c1 to c4.
        for (int i = 1; i <= numClones; ++i)
            clone.getChildWithName (Keys::Nodes).appendChild (makeChain ("c" + juce::String (i), {}), nullptr);

        clone.setProperty (Keys::ShowClones, false, nullptr);
        clone.setProperty (Keys::DisplayedClones, range, nullptr);
        return load (makeChain ("root", { clone }));
    }
};
} // namespace

// A cancelled range question keeps the stored range; an answer replaces it, undoably.
TEST_F (ContainerDecorationsTest, CancellingTheCloneRangeChangesNothing)
{
    ModalWindow window;
    auto* n = loadClones (12, "1-3");
    auto* clone = n->getNodeWithId ("clone");
    // The hidden count is passed in, not derived here: 12 clones less the three in "1-3" leaves 9.
    // The window is declared first, so it outlives the display it shows.
    DuplicateComponent display (clone, 9);
    window.addAndMakeVisible (display);
    display.setBounds (0, 0, 128, 200);

    const auto ask = [&] {
        display.mouseDown (mouse (display, { 5.0f, 5.0f }, {}, { 5.0f, 5.0f }));
        deliver();
        return dynamic_cast<NameQuestion*> (window.getModalComponent());
    };

    auto* question = ask();
    ASSERT_NE (question, nullptr);
    // The field opens with this fixed text, not with the stored range "1-3".
    EXPECT_EQ (question->getTextField().getText(), "1-3,5,8");
    question->answer ({});
    EXPECT_EQ (clone->getValueTree()[Keys::DisplayedClones].toString(), "1-3");

    n->setUndoEnabled (true);
    // Opens a new transaction so that the single undo below takes back just this answer.
    n->getUndoManager()->beginNewTransaction();
    question = ask();
    ASSERT_NE (question, nullptr);
    question->answer ("2-4");
    EXPECT_EQ (clone->getValueTree()[Keys::DisplayedClones].toString(), "2-4");
    n->getUndoManager()->undo();
    EXPECT_EQ (clone->getValueTree()[Keys::DisplayedClones].toString(), "1-3");
    n->setUndoEnabled (false);

    // The display of a container that went answers into nothing.
    question = ask();
    ASSERT_NE (question, nullptr);
    // The question is still open here. Afterwards n and clone must not be used, so only the
    // display is checked.
    holder.clearAllNetworks();
    question->answer ("5");
    EXPECT_EQ (display.getNumHidden(), 9);
}

// The box stack fills the display inside its margin of 10; the placeholder is grey and framed.
TEST_F (ContainerDecorationsTest, TheDecorationsPaintTheirBoxes)
{
    auto* n = loadClones (4, "1");
    DuplicateComponent display (n->getNodeWithId ("clone"), 3);
    display.setSize (300, 128);

    juce::Image image (juce::Image::ARGB, 300, 128, true);
    {
        juce::Graphics g (image);
        display.paintEntireComponent (g, false);
    }
    // The image starts out transparent, so zero alpha at x 5 means nothing was painted within the
    // margin, while x 15 lies past it.
    EXPECT_EQ (image.getPixelAt (5, 64).getAlpha(), 0) << "the margin";
    EXPECT_GT (image.getPixelAt (15, 60).getAlpha(), 0) << "the first box";

    DeactivatedComponent placeholder (n->getNodeWithId ("c1"));
    placeholder.setSize (100, 50);
    EXPECT_FALSE (placeholder.getHeader().isEnabled());
    EXPECT_TRUE (placeholder.isOpaque());

    juce::Image grey (juce::Image::ARGB, 100, 50, true);
    {
        juce::Graphics g (grey);
        placeholder.paintEntireComponent (g, false);
    }
    // The corner pixel samples the frame, the one at the centre the fill.
    EXPECT_EQ (grey.getPixelAt (0, 0), juce::Colour (0xFF888888));
    EXPECT_EQ (grey.getPixelAt (50, 25), juce::Colour (0xFF555555));
}
} // namespace patchgraph::test
