#include "engine/core/processors/ProcessorHelpers.h"
#include "engine/data/ExternalDataHolders.h"
#include "engine/data/SliderPackData.h"
#include "engine/data/Table.h"
#include "panels/FloatingTile.h"
#include "panels/PanelTypes.h"
#include "panels/data/ComplexDataEditorPanel.h"
#include "panels/tests/DataHoldingEffect.h"
#include "patchgraph/editor/DataEditors.h"
#include "ui/toolkit/dataeditors/SliderPack.h"
#include "ui/toolkit/dataeditors/TableEditor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace norvo::test
{
namespace
{
struct ComplexDataEditorPanelTest : public EffectChainFixture
{
    ComplexDataEditorPanelTest()
    {
        registerDataEditors();
        registerPanelTypes();
        tables = add (new FixedDataEffect (&mc, "Tables", 3, 0, 0, 0));
        add (new FixedDataEffect (&mc, "Packs", 0, 2, 0, 0));
    }

    std::unique_ptr<FloatingTile> makeTile (const char* type, const char* id, int index)
    {
        auto json = juce::String ("{\"Type\": \"") + type + "\", \"ProcessorId\": \"" + id + "\", \"Index\": " + juce::String (index) + "}";
        auto t = std::make_unique<FloatingTile> (&mc, nullptr, juce::JSON::parse (json));
        t->setSize (200, 100);
        return t;
    }

    static ComplexDataEditorPanel& panelOf (FloatingTile& t)
    {
        auto* p = dynamic_cast<ComplexDataEditorPanel*> (t.getCurrentFloatingPanel());
        EXPECT_NE (p, nullptr);
        return *p;
    }

    FixedDataEffect* tables = nullptr;
};
} // namespace

TEST_F (ComplexDataEditorPanelTest, TheTableEditorOffersTheTableOwnersAndShowsTheTableAtItsIndex)
{
    auto t = makeTile ("TableEditor", "Tables", 2);
    auto& panel = panelOf (*t);
    EXPECT_EQ (panel.getPanelTypeId(), juce::Identifier ("TableEditor"));
    EXPECT_EQ (panel.getProcessorTypeId(), juce::Identifier ("unsupported"));
    EXPECT_EQ (panel.fillModuleList(), juce::StringArray ({ "Tables" }));
    EXPECT_EQ (panel.fillIndexList(), juce::StringArray ({ "Table1", "Table2", "Table3" }));

    auto* editor = dynamic_cast<TableEditor*> (panel.getContentComponent());
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (editor->getEditedTable(), tables->getTable (2));

    // Past the tables, or none chosen: connected, with nothing to show.
    for (int index : { 5, 3, -1 })
    {
        auto other = makeTile ("TableEditor", "Tables", index);
        EXPECT_EQ (panelOf (*other).getConnectedProcessorId(), "Tables") << index;
        EXPECT_EQ (panelOf (*other).getContentComponent(), nullptr) << index;
    }

    // A module without tables shows nothing and lists no tables.
    auto packs = makeTile ("TableEditor", "Packs", 0);
    EXPECT_EQ (panelOf (*packs).getContentComponent(), nullptr);
    EXPECT_TRUE (panelOf (*packs).fillIndexList().isEmpty());
}

TEST_F (ComplexDataEditorPanelTest, TheSliderPackPanelEditsTheSliderPacks)
{
    auto t = makeTile ("SliderPackEditor", "Packs", 1);
    auto& panel = panelOf (*t);
    EXPECT_EQ (panel.getPanelTypeId(), juce::Identifier ("SliderPackEditor"));
    EXPECT_EQ (panel.fillModuleList(), juce::StringArray ({ "Packs" }));
    EXPECT_EQ (panel.fillIndexList(), juce::StringArray ({ "SliderPack1", "SliderPack2" }));

    auto* packs = dynamic_cast<FixedDataEffect*> (findFirstProcessorWithId (mc.chain.get(), "Packs"));
    ASSERT_NE (packs, nullptr);
    auto* editor = dynamic_cast<SliderPack*> (panel.getContentComponent());
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (editor->getData(), packs->getSliderPack (1));

    // Saved and loaded in a fresh tile it edits the same pack.
    FloatingTile fresh (&mc, nullptr, panel.toDynamicObject());
    fresh.setSize (200, 100);
    auto* restored = dynamic_cast<SliderPack*> (panelOf (fresh).getContentComponent());
    ASSERT_NE (restored, nullptr);
    EXPECT_EQ (restored->getData(), packs->getSliderPack (1));
}

// A script links the module's first table to another module's tables in turn on its thread (the
// swap runs under the audio lock there and lets the replaced table go) while the panel builds its
// editor and lists the tables: each read takes the table whole, and once the script is done the
// panel edits the table linked last.
TEST_F (ComplexDataEditorPanelTest, ATableLinkedElsewhereOnAScriptsThreadIsEditedWhole)
{
    auto* source = add (new FixedDataEffect (&mc, "Source", 2, 0, 0, 0));
    auto t = makeTile ("TableEditor", "Tables", 0);
    auto& panel = panelOf (*t);

    std::atomic<bool> done { false };
    std::thread script ([&] {
        for (int i = 0; i < 2000; ++i)
            tables->linkTo (ComplexDataType::Table, *source, i % 2, 0);

        done = true;
    });

    while (! done.load())
    {
        EXPECT_NE (panel.createContentComponent (0), nullptr);
        EXPECT_EQ (panel.fillIndexList().size(), 3);
    }

    script.join();
    auto editor = panel.createContentComponent (0);
    auto* tableEditor = dynamic_cast<TableEditor*> (editor.get());
    ASSERT_NE (tableEditor, nullptr);
    EXPECT_EQ (tableEditor->getEditedTable(), source->getTable (1));
}
} // namespace norvo::test
