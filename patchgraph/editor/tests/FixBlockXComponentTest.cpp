#include "patchgraph/core/containers/FixedBlockXNode.h"
#include "patchgraph/editor/FixBlockXComponent.h"
#include "patchgraph/editor/NodeEditors.h"
#include "patchgraph/editor/tests/EditorTestSupport.h"

#include <thread>

namespace patchgraph::test
{
namespace
{
class FixBlockXComponentTest : public EditorTest
{
protected:
    FixBlockXComponentTest() { registerNodeEditors(); }
};
} // namespace

// The fixed-block container's header offers the sizes 8 to 256 in place of the macro toolbar;
// a chosen size is written as the property's text, and a change made on another thread shows
// in the box once the message loop has run.
TEST_F (FixBlockXComponentTest, TheHeaderOffersTheBlockSizesAndWritesTheChosenOne)
{
    auto* n = load (makeChain ("root", { container ("container.fix_blockx", "fb", { makeNode ("core.test_gain", "g") }) }));
    auto* fb = dynamic_cast<FixedBlockXNode*> (n->getNodeWithId ("fb"));
    ASSERT_NE (fb, nullptr);

    std::unique_ptr<juce::Component> header (fb->createToolbarComponent());
    auto* editor = dynamic_cast<FixBlockXComponent*> (header.get());
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (editor->getBounds(), juce::Rectangle<int> (0, 0, 148, 32));
    EXPECT_EQ (editor->getComboBox().getBounds(), juce::Rectangle<int> (10, 0, 128, 32));

    auto& box = editor->getComboBox();
    juce::StringArray items;

    for (int i = 0; i < box.getNumItems(); ++i)
        items.add (box.getItemText (i));

    EXPECT_EQ (items, juce::StringArray ({ "8", "16", "32", "64", "128", "256" }));
    deliver();
    EXPECT_EQ (box.getText(), "64");

    const auto stored = [fb] {
        return fb->getValueTree().getChildWithName (Keys::Properties).getChildWithProperty (Keys::ID, "BlockSize")[Keys::Value].toString();
    };

    box.setSelectedItemIndex (2, juce::sendNotificationSync);
    EXPECT_EQ (stored(), "32");

    std::thread worker ([fb] {
        fb->getValueTree().getChildWithName (Keys::Properties).getChildWithProperty (Keys::ID, "BlockSize").setProperty (Keys::Value, "128", nullptr);
    });
    worker.join();
    EXPECT_EQ (box.getText(), "32") << "not before the message thread runs";
    deliver();
    EXPECT_EQ (box.getText(), "128");
    EXPECT_EQ (stored(), "128") << "showing the change writes nothing back";
}
} // namespace patchgraph::test
