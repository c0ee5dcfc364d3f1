#include "patchgraph/editor/GlobalRoutingViewer.h"
#include "patchgraph/editor/tests/EditorTestSupport.h"
#include "patchgraph/nodes/NodeLibrary.h"

#include <thread>

namespace patchgraph::test
{
namespace
{
using Manager = routing::GlobalRoutingManager;
using Viewer = Manager::DebugComponent;

struct Target : public Manager::CableTargetBase
{
    void sendValue (double) override {}
    juce::String getDisplayId() const override { return "target"; }
};

class GlobalRoutingViewerTest : public EditorTest
{
protected:
    GlobalRoutingViewerTest() { nodes::installFactories(); }

    Manager& manager() { return *dynamic_cast<Manager*> (mc.getGlobalRoutingManager()); }

    static juce::StringArray textsOf (const Viewer& viewer)
    {
        juce::StringArray texts;

        for (auto* row : viewer.getCableItems())
            texts.add ("cable " + row->getText() + " " + row->getBounds().toString());

        for (auto* row : viewer.getSignalItems())
            texts.add ("signal " + row->getText() + " " + row->getBounds().toString());

        return texts;
    }
};
} // namespace

// The viewer lists the instance's cables first, then its signal slots, each with its count.
TEST_F (GlobalRoutingViewerTest, ListsTheCablesAndSignalSlotsWithTheirConnections)
{
    Target a, b;
    manager().getCable ("level")->attachTarget (&a);
    manager().findOrCreateSlot ("unused", Manager::SlotType::Cable);
    load (makeChain ("tx", { makeNode ("routing.global_send", "send") }));
    holder.getActiveNetwork()->getNodeWithId ("send")->setNodeProperty (Keys::Connection, "bus");

    Viewer viewer (&mc);
    EXPECT_EQ (viewer.getName(), "Global Routing Viewer");
    EXPECT_EQ (viewer.getBounds(), juce::Rectangle<int> (0, 0, 500, 300));
    EXPECT_EQ (textsOf (viewer), juce::StringArray ({ "cable level (1 connection) 0 24 500 28", "cable unused (no connection) 0 52 500 28",
                                                      "signal bus (1 connection) 0 104 500 28" }));

    manager().getCable ("level")->attachTarget (&b);
    EXPECT_EQ (viewer.getCableItems()[0]->getText(), "level (2 connections)") << "counted at each paint";

    // A new slot announced from another thread reaches the rows on the message thread.
    std::thread other ([this] { manager().findOrCreateSlot ("late", Manager::SlotType::Cable); });
    other.join();
    deliver();
    ASSERT_EQ (viewer.getCableItems().size(), 3);
    EXPECT_EQ (viewer.getCableItems()[2]->getText(), "late (no connection)");

    juce::Image image (juce::Image::ARGB, 500, 300, true);
    {
        juce::Graphics g (image);
        viewer.paintEntireComponent (g, false);
    }
    EXPECT_EQ (image.getPixelAt (250, 26 + 14), juce::Colour (0xFF262626)) << "a row's background";

    manager().getCable ("level")->detachTarget (&a);
    manager().getCable ("level")->detachTarget (&b);
}

// Announcements from another thread reach the rows later, when their slots may be gone again:
// the viewer lists what is there then and makes no slot of its own.
TEST_F (GlobalRoutingViewerTest, ASlotMadeAndDroppedOnAnotherThreadStaysGone)
{
    Viewer viewer (&mc);
    Target kept;

    std::thread other ([this, &kept] {
        manager().getCable ("kept")->attachTarget (&kept);
        manager().findOrCreateSlot ("brief", Manager::SlotType::Cable);
        manager().findOrCreateSlot ("briefSignal", Manager::SlotType::Signal);
        manager().removeUnconnectedSlots (Manager::SlotType::Cable);
        manager().removeUnconnectedSlots (Manager::SlotType::Signal);
    });
    other.join();
    EXPECT_EQ (manager().getSlotIds (Manager::SlotType::Cable).joinIntoString (","), "kept");

    deliver();
    EXPECT_EQ (manager().getSlotIds (Manager::SlotType::Cable).joinIntoString (","), "kept");
    EXPECT_EQ (manager().getSlotIds (Manager::SlotType::Signal).joinIntoString (","), "");
    EXPECT_EQ (textsOf (viewer), juce::StringArray ({ "cable kept (1 connection) 0 24 500 28" }));

    manager().getCable ("kept")->detachTarget (&kept);
}

// Each new slot is announced with the whole list: rows rebuilt for every announcement would
// make the ten-thousandth cable cost ten thousand rows, and a script making many would not end.
TEST_F (GlobalRoutingViewerTest, TenThousandCablesMadeWhileTheViewerIsOpenAreListedOnce)
{
    constexpr int numCables = 10000;

    for (const auto openFirst : { false, true })
    {
        SCOPED_TRACE (openFirst ? "viewer open while they are made" : "viewer opened after");
        std::unique_ptr<Viewer> viewer (openFirst ? new Viewer (&mc) : nullptr);
        Target user;

        for (int i = 0; i < numCables; ++i)
            manager().getCable ("c" + juce::String (i))->attachTarget (&user);

        if (viewer == nullptr)
            viewer = std::make_unique<Viewer> (&mc);

        deliver();
        ASSERT_EQ (viewer->getCableItems().size(), numCables);
        EXPECT_EQ (viewer->getCableItems()[numCables - 1]->getText(), "c" + juce::String (numCables - 1) + " (1 connection)");

        for (int i = 0; i < numCables; ++i)
            manager().getCable ("c" + juce::String (i))->detachTarget (&user);

        manager().removeUnconnectedSlots (Manager::SlotType::Cable);
        deliver();
        EXPECT_TRUE (viewer->getCableItems().isEmpty());
    }
}

// The value bar ends before the goto square and shrinks to nothing in narrow rows; at value 1
// the fill takes the inner width, at 0 it is a knob of the inner height.
TEST_F (GlobalRoutingViewerTest, TheValueBarFollowsTheRowWidthAndTheValue)
{
    struct Case
    {
        int width;
        juce::Rectangle<float> bar;
    };

    for (const auto& c : { Case { 500, { 381, 9, 82, 10 } }, Case { 100, { 37, 9, 26, 10 } }, Case { 70, { 37, 9, 0, 10 } } })
        EXPECT_EQ (Viewer::CableItem::getBarArea (c.width, 28), c.bar) << c.width;

    manager().getCable ("full")->sendValueFrom (nullptr, 1.0);
    manager().getCable ("empty");
    Viewer viewer (&mc);
    ASSERT_EQ (viewer.getCableItems().size(), 2);

    const auto paintRow = [] (juce::Component& row) {
        juce::Image image (juce::Image::ARGB, row.getWidth(), row.getHeight(), true);
        juce::Graphics g (image);
        row.paintEntireComponent (g, false);
        return image;
    };

    const auto full = paintRow (*viewer.getCableItems()[0]);
    const auto empty = paintRow (*viewer.getCableItems()[1]);
    EXPECT_GT (full.getPixelAt (455, 14).getBrightness(), 0.7f) << "filled to the end";
    EXPECT_LT (empty.getPixelAt (455, 14).getBrightness(), 0.3f);
    EXPECT_GT (empty.getPixelAt (386, 14).getBrightness(), 0.7f) << "the knob at the left end";
}

// Rows keep their slot: a slot the manager dropped stays listed until its kind is announced.
TEST_F (GlobalRoutingViewerTest, ARowOutlivesItsSlotUntilTheNextAnnouncement)
{
    manager().findOrCreateSlot ("gone", Manager::SlotType::Cable);
    auto viewer = std::make_unique<Viewer> (&mc);
    manager().removeUnconnectedSlots (Manager::SlotType::Cable);
    deliver();
    EXPECT_TRUE (viewer->getCableItems().isEmpty());

    // With no slots of either kind nothing is drawn.
    juce::Image image (juce::Image::ARGB, 500, 300, true);
    {
        juce::Graphics g (image);
        viewer->paintEntireComponent (g, false);
    }

    for (int y = 0; y < 300; y += 3)
        for (int x = 0; x < 500; x += 3)
            ASSERT_EQ (image.getPixelAt (x, y).getAlpha(), 0);

    viewer = nullptr;
    manager().findOrCreateSlot ("after", Manager::SlotType::Cable);
    deliver();
}
} // namespace patchgraph::test
