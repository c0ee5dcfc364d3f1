/*
 * Drives popups through a 400 x 300 root tile: showComponentAsPopup places and shows a component,
 * getCurrentPopup and getNumDetachedPopups tell what the root tile still holds, and null content
 * closes the current popup. Replacing a popup and losing the attached component take effect within
 * the call, so those results are checked at once. Button clicks arrive as posted messages, so
 * those tests run the message loop until the state changes. Popups that may be deleted on the way
 * are held in a SafePointer, which turns null with them.
 */
#include "panels/FloatingTileContainer.h"
#include "panels/FloatingTilePopup.h"
#include "panels/SpacerPanel.h"
#include "ui/toolkit/tests/WidgetTestSupport.h"
#include "tests/support/WindowManagerAtoms.h"
#include "ui/toolkit/widgets/NvToggleButton.h"

#include <gtest/gtest.h>

namespace norvo::test
{
namespace
{
// A root tile of 400 x 300 on the virtual display, with a small component inside to attach to.
struct PopupFixture : public ::testing::Test
{
    PopupFixture()
    {
        root.setBounds (0, 0, 400, 300);
        root.addToDesktop (0);
        root.setVisible (true);
        root.addAndMakeVisible (anchor);
        anchor.setBounds (0, 0, 400, 300);
    }

    ~PopupFixture() override
    {
        // Runs before the members go, so an open popup is closed while the anchor and the root
        // tile still exist. The anchor, declared after the root, is destroyed first.
        root.showComponentAsPopup (nullptr, nullptr, {});
        root.removeFromDesktop();
    }

    // No test deletes the component made here: it is handed straight to showComponentAsPopup, also
    // in the case where that returns null. The name matters, as a named content gets a title strip
    // and a move button.
    static juce::Component* content (int w, int h, const juce::String& name = {})
    {
        auto* c = new juce::Component (name);
        c->setSize (w, h);
        return c;
    }

    FloatingTile root { nullptr, nullptr, juce::JSON::parse (R"({"Type":"Spacer"})") };
    juce::Component anchor;
};
} // namespace

TEST_F (PopupFixture, ItsGeometryFollowsTheContentAndThePoint)
{
    struct Case
    {
        const char* name;
        juce::Point<int> point;
        juce::Rectangle<int> bounds;
        // Relative to the popup: a margin of 20 on each side, plus 22 at the top for the title
        // strip of a named content.
        juce::Point<int> contentPosition;
        juce::Rectangle<int> moveButton;
        // Relative to the popup's left edge, so point 200 in a popup at x 80 gives 120; -1 stands
        // for no arrow.
        int arrowX;
        bool arrowAtBottom;
    };

    const Case cases[] = {
        // No name, no title strip: 200 x 100 gives 240 x 140 below the point.
        { "", { 200, 50 }, { 80, 50, 240, 140 }, { 20, 20 }, { 14, 14, 0, 0 }, 120, false },
        { "Editor", { 200, 50 }, { 80, 50, 240, 162 }, { 20, 42 }, { 14, 14, 18, 18 }, 120, false },
        // Near the right edge: flush with it, the arrow off-centre; near the left: at 0.
        { "", { 390, 50 }, { 160, 50, 240, 140 }, { 20, 20 }, { 14, 14, 0, 0 }, 230, false },
        { "", { 10, 50 }, { 0, 50, 240, 140 }, { 20, 20 }, { 14, 14, 0, 0 }, 10, false },
        // No room below: above, ending 30 above the point.
        { "", { 200, 250 }, { 80, 80, 240, 140 }, { 20, 20 }, { 14, 14, 0, 0 }, 120, true },
        // Too little room above as well: at the top without an arrow.
        { "", { 200, 170 }, { 80, 0, 240, 140 }, { 20, 20 }, { 14, 14, 0, 0 }, -1, true },
    };

    // For the last case, 170 + 140 = 310 passes the bottom edge at 300, and above the point 170 -
    // 30 - 140 = 0 leaves no space over the popup, which already counts as too little. The arrow
    // goes, yet the popup still counts as placed above.
    for (const auto& c : cases)
    {
        // Each pass replaces the popup of the pass before, so this pointer must not be used beyond
        // its own pass.
        auto* popup = root.showComponentAsPopup (content (200, 100, c.name), &anchor, c.point);
        ASSERT_NE (popup, nullptr);
        EXPECT_EQ (popup->getBounds(), c.bounds) << c.name << c.point.toString();
        EXPECT_EQ (popup->getContent()->getPosition(), c.contentPosition) << c.name;
        EXPECT_EQ (popup->getMoveButton().getBounds(), c.moveButton) << c.name;
        EXPECT_EQ (popup->getArrowX(), c.arrowX) << c.point.toString();
        EXPECT_EQ (popup->isArrowAtBottom(), c.arrowAtBottom) << c.point.toString();
        // The close button keeps to the top right corner whatever the content's name: at 240 wide
        // it starts at x 216.
        EXPECT_EQ (popup->getCloseButton().getBounds(), juce::Rectangle<int> (c.bounds.getWidth() - 24, 0, 24, 24));
    }
}

TEST_F (PopupFixture, EscapeClosesItButNotWithShift)
{
    auto* popup = root.showComponentAsPopup (content (100, 50), &anchor, { 100, 50 });
    ASSERT_NE (popup, nullptr);

    EXPECT_FALSE (popup->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey, juce::ModifierKeys::shiftModifier, 0)));
    EXPECT_EQ (root.getCurrentPopup(), popup);

    // From here on only the root tile is asked, since a handled escape closes the popup behind the
    // raw pointer.
    EXPECT_TRUE (popup->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_EQ (root.getCurrentPopup(), nullptr);

    // Its own round button closes it too.
    juce::Component::SafePointer<FloatingTilePopup> next (root.showComponentAsPopup (content (100, 50), &anchor, { 100, 50 }));
    // triggerClick only posts the click, so the popup still exists when it returns.
    next->getCloseButton().triggerClick();
    EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return next == nullptr; }));
    EXPECT_EQ (root.getCurrentPopup(), nullptr);
}

TEST_F (PopupFixture, ANewPopupReplacesTheCurrentButNotADetachedOne)
{
    juce::Component::SafePointer<FloatingTilePopup> first (root.showComponentAsPopup (content (100, 50), &anchor, { 100, 50 }));
    juce::Component::SafePointer<FloatingTilePopup> second (root.showComponentAsPopup (content (100, 50), &anchor, { 100, 50 }));
    // The first popup is deleted inside the second call, without the message loop running.
    EXPECT_EQ (first, nullptr);
    ASSERT_NE (second, nullptr);
    EXPECT_EQ (root.getCurrentPopup(), second.getComponent());

    // Detached, it stays when the next one opens; attached again, it replaces that one.
    second->getMoveButton().triggerClick();
    // The same button detaches and attaches; the count of detached popups shows which of the two
    // has happened.
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return root.getNumDetachedPopups() == 1; }));
    EXPECT_TRUE (second->isDetached());
    EXPECT_EQ (root.getCurrentPopup(), nullptr);

    juce::Component::SafePointer<FloatingTilePopup> third (root.showComponentAsPopup (content (100, 50), &anchor, { 100, 50 }));
    EXPECT_NE (second, nullptr);
    EXPECT_EQ (root.getCurrentPopup(), third.getComponent());

    second->getMoveButton().triggerClick();
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return root.getNumDetachedPopups() == 0; }));
    // Only one popup can be the current one, so attaching the second deletes the third.
    EXPECT_EQ (third, nullptr);
    EXPECT_EQ (root.getCurrentPopup(), second.getComponent());

    // A detached popup whose content grows stays inside the root tile.
    second->getMoveButton().triggerClick();
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return second->isDetached(); }));
    second->setTopLeftPosition (250, 150);
    // With the margins of 20 the content needs 340 x 240; left at (250, 150) the popup would reach
    // to 590 x 390, far outside 400 x 300, so the resize must also move it.
    second->getContent()->setSize (300, 200);
    EXPECT_TRUE (root.getLocalBounds().contains (second->getBounds())) << second->getBounds().toString();
}

TEST_F (PopupFixture, ItClosesWithItsAttachedComponent)
{
    auto attached = std::make_unique<juce::Component>();
    root.addAndMakeVisible (*attached);
    attached->setBounds (50, 50, 20, 20);
    // The point is relative to the attached component: (50, 50) + (10, 10) is (60, 60) in the root
    // tile. The popup is 100 + 40 = 140 wide, so centring would give 60 - 70 = -10, which is held
    // at 0.
    juce::Component::SafePointer<FloatingTilePopup> popup (root.showComponentAsPopup (content (100, 50), attached.get(), { 10, 10 }));
    ASSERT_NE (popup, nullptr);
    EXPECT_EQ (popup->getX(), 0);
    EXPECT_EQ (popup->getY(), 60);

    // The popup follows at once: the point is now (210, 70), and 210 - 70 = 140 needs no limit.
    attached->setTopLeftPosition (200, 60);
    EXPECT_EQ (popup->getBounds().getPosition(), juce::Point<int> (140, 70));

    attached.reset();
    EXPECT_EQ (popup, nullptr);
    EXPECT_EQ (root.getCurrentPopup(), nullptr);
}

TEST_F (PopupFixture, ANestedTileHandsItsPopupToTheRootAndAGoneHolderShowsNone)
{
    FloatingTile layout (nullptr, nullptr, juce::JSON::parse (R"({"Type":"VerticalTile","Content":[{"Type":"Spacer"}]})"));
    layout.setBounds (0, 0, 300, 200);
    auto* child = dynamic_cast<FloatingTileContainer*> (layout.getCurrentFloatingPanel())->getComponent (0);
    // Asked of the child, but shown in the outermost tile: the layout becomes the parent and holds
    // the popup as its current one.
    auto* popup = child->showComponentAsPopup (content (50, 50), child, { 10, 10 });
    EXPECT_EQ (layout.getCurrentPopup(), popup);
    EXPECT_EQ (popup->getParentComponent(), &layout);
    layout.showComponentAsPopup (nullptr, nullptr, {});

    // A tile whose container lost its tile shows nothing and takes the content down safely.
    FloatingTile stray (nullptr, nullptr);
    // Declared before the tile that is given its address, so it outlives that tile.
    VerticalTile orphan (nullptr);
    FloatingTile inOrphan (nullptr, &orphan);
    EXPECT_EQ (inOrphan.showComponentAsPopup (content (10, 10), &inOrphan, {}), nullptr);
}

TEST_F (PopupFixture, AToggleButtonsPopupDataOpensATileInTheRootTilesPopup)
{
    NvToggleButton button ("Button");
    anchor.addAndMakeVisible (button);
    button.setBounds (10, 10, 40, 20);
    button.popupData = juce::JSON::parse (R"({"Type":"Spacer","ColourData":{"bgColour":"ff112233"}})");
    // The size of this rectangle becomes the size of the opened tile, 120 x 80, without the
    // popup's margins.
    button.popupPosition = { 0, 20, 120, 80 };

    button.mouseDown (click (button, { 5.0f, 5.0f }));
    button.triggerClick();
    ASSERT_TRUE (brindle::test::runMessageLoopUntil ([&] { return root.getCurrentPopup() != nullptr; }));

    auto* tile = dynamic_cast<FloatingTile*> (root.getCurrentPopup()->getContent());
    ASSERT_NE (tile, nullptr);
    EXPECT_EQ (tile->getBounds().getWidth(), 120);
    EXPECT_EQ (tile->getHeight(), 80);
    ASSERT_NE (dynamic_cast<SpacerPanel*> (tile->getCurrentFloatingPanel()), nullptr);

    // A tile in a popup paints its panel's colour.
    const auto image = tile->createComponentSnapshot (tile->getLocalBounds(), true, 1.0f);
    // The middle of the 120 x 80 tile, where the bgColour from the JSON must show with full alpha.
    EXPECT_EQ (image.getPixelAt (60, 40), juce::Colour (0xff112233));
}
} // namespace norvo::test
