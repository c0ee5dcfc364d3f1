/*
 * Checks that a connector panel passes its sampler on to the sampler panels in the same container,
 * and that a preset load points it back to the first sampler in the tree. The fixture registers a
 * small sampler panel as "Plotter", adds samplers to the main controller's chain and builds a
 * vertical tile of four panels. The tests reach these by position, set connections or send the
 * preset load message, and read back the connected processors. Registration has to come before a
 * layout is built, since the factory makes a panel from the function registered at that moment.
 */
#include "engine/core/controller/MainController.h"
#include "engine/modules/synths/SynthKeys.h"
#include "engine/modules/tests/EffectTestSupport.h"
#include "engine/sampler/ModulatorSampler.h"
#include "panels/FloatingTile.h"
#include "panels/FloatingTileContainer.h"
#include "panels/PanelTypes.h"
#include "panels/data/GlobalConnectorPanel.h"

#include <gtest/gtest.h>

namespace norvo::test
{
namespace
{
// A panel that serves samplers, made under a row no panel of this layer takes.
class SamplerPanel : public PanelWithProcessorConnection
{
public:
    explicit SamplerPanel (FloatingTile* t) : PanelWithProcessorConnection (t) {}
    juce::Identifier getPanelTypeId() const override { return "Plotter"; }
    juce::Identifier getProcessorTypeId() const override { return SynthTypeIds::StreamingSampler; }
    juce::StringArray fillModuleList() override { return {}; }
    std::unique_ptr<juce::Component> createContentComponent (int) override { return std::make_unique<juce::Component>(); }
};

struct GlobalConnectorPanelTest : public EffectChainFixture
{
    GlobalConnectorPanelTest()
    {
        registerPanelTypes();
        FloatingTileContent::PanelFactory::setCreateFunction ("Plotter", [] (FloatingTile* t) { return new SamplerPanel (t); });
    }

    // The create functions are static and outlive the fixture, so the entry is taken out again for
    // later tests.
    ~GlobalConnectorPanelTest() override { FloatingTileContent::PanelFactory::setCreateFunction ("Plotter", nullptr); }

    // The chain's handler is given the new sampler; callers only borrow the returned pointer. The
    // order of the calls matters, because a preset load picks the first sampler.
    ModulatorSampler* addSampler (const juce::String& id)
    {
        auto* s = new ModulatorSampler (&mc, id, 4);
        EXPECT_TRUE (mc.chain->getHandler()->add (s, nullptr));
        return s;
    }

    // A connector above two sampler panels and a second connector.
    std::unique_ptr<FloatingTile> makeLayout()
    {
        auto t = std::make_unique<FloatingTile> (&mc, nullptr, juce::JSON::parse (R"({"Type": "VerticalTile", "Content": [
            {"Type": "GlobalConnectorStreamingSampler"},
            {"Type": "Plotter"},
            {"Type": "Plotter"},
            {"Type": "GlobalConnectorStreamingSampler"}]})"));
        t->setSize (200, 300);
        return t;
    }

    // The position is that in the layout's Content array, 0 to 3, and the root tile must hold a
    // container.
    static PanelWithProcessorConnection& panelAt (FloatingTile& root, int i)
    {
        auto* container = dynamic_cast<FloatingTileContainer*> (root.getCurrentFloatingPanel());
        auto* p = container != nullptr ? dynamic_cast<PanelWithProcessorConnection*> (container->getComponent (i)->getCurrentFloatingPanel()) : nullptr;
        EXPECT_NE (p, nullptr);
        return *p;
    }
};
} // namespace

TEST_F (GlobalConnectorPanelTest, HandsItsSamplerToTheSamplerPanelsOfItsContainer)
{
    auto* first = addSampler ("First");
    auto* second = addSampler ("Second");
    auto root = makeLayout();
    auto& connector = panelAt (*root, 0);
    EXPECT_EQ (connector.getPanelTypeId(), juce::Identifier ("GlobalConnectorStreamingSampler"));
    EXPECT_EQ (connector.getProcessorTypeId(), juce::Identifier ("Skip"));
    EXPECT_EQ (connector.getHeightHint(), 18);
    EXPECT_FALSE (connector.showsTitleByDefault());
    EXPECT_EQ (connector.fillModuleList(), juce::StringArray ({ "First", "Second" }));

    // Set before the connector acts, so the table can show that the hand-over replaces the module
    // but keeps an index already chosen.
    panelAt (*root, 2).setContentWithUndo (first, 2);
    connector.setContentWithUndo (second, -1);

    struct Case
    {
        int position;
        Processor* module;
        int index;
    };

    // A sampler panel without an index gets 0; the other connector is left alone.
    const Case cases[] = { { 1, second, 0 }, { 2, second, 2 }, { 3, first, -1 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.position);
        EXPECT_EQ (panelAt (*root, c.position).getConnectedProcessor(), c.module);
        EXPECT_EQ (panelAt (*root, c.position).getCurrentIndex(), c.index);
    }

    // A preset load connects to the tree's first sampler again.
    mc.getLockFreeDispatcher().sendPresetLoadMessage();
    // Read straight after the message without running a message loop, so the reconnection must be
    // complete when the call returns. The panel at 1 follows from second to first along with the
    // connector.
    EXPECT_EQ (connector.getConnectedProcessor(), first);
    EXPECT_EQ (panelAt (*root, 1).getConnectedProcessor(), first);
}

TEST_F (GlobalConnectorPanelTest, APresetWithoutSamplersLeavesTheConnection)
{
    auto root = makeLayout();
    auto& connector = panelAt (*root, 0);
    EXPECT_EQ (connector.getConnectedProcessor(), nullptr);

    mc.getLockFreeDispatcher().sendPresetLoadMessage();
    EXPECT_EQ (connector.getConnectedProcessor(), nullptr);

    // Added after the panels were made, so the connector can only find it by searching the tree
    // again on the next load.
    auto* sampler = addSampler ("Late");
    mc.getLockFreeDispatcher().sendPresetLoadMessage();
    EXPECT_EQ (connector.getConnectedProcessor(), sampler);
}
} // namespace norvo::test
