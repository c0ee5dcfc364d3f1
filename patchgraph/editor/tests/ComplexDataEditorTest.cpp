#include "patchgraph/core/NodeEditorMakers.h"
#include "patchgraph/core/tests/TestModuleData.h"
#include "patchgraph/editor/ComplexDataEditor.h"
#include "patchgraph/editor/ComplexDataLookAndFeel.h"
#include "patchgraph/editor/EditorHelpers.h"
#include "patchgraph/editor/DataSlotEditors.h"
#include "patchgraph/editor/DefaultParameterNodeComponent.h"
#include "patchgraph/editor/DspNetworkGraph.h"
#include "patchgraph/editor/ModulationSourceBaseComponent.h"
#include "patchgraph/editor/NodeEditors.h"
#include "patchgraph/editor/OpaqueNodeDataEditor.h"
#include "patchgraph/editor/displays/EnvelopeDisplays.h"
#include "patchgraph/editor/displays/UpDownEditor.h"
#include "patchgraph/editor/tests/EditorTestSupport.h"
#include "patchgraph/nodes/NodeLibrary.h"
#include "ui/toolkit/views/ZoomableViewport.h"

#include <atomic>
#include <limits>
#include <optional>
#include <thread>

namespace patchgraph::test
{
namespace
{
using data::ui::pimpl::editor_base;

class ComplexDataEditorTest : public EditorTest
{
protected:
    ComplexDataEditorTest()
    {
        nodes::installFactories();
        TestFactory::install();
        registerNodeEditors();
    }

    DspNetwork* loadWithModule (juce::ValueTree root)
    {
        auto* n = load (root);
        n->setExternalDataHolder (&module);
        return n;
    }

    /** A network of one table node "t" beside a module with that many tables. */
    NodeBase* loadTableNode (int numTables)
    {
        module.addTables (numTables);
        return loadWithModule (makeChain ("root", { makeNode ("math.table", "t") }))->getNodeWithId ("t");
    }

    /** The node's editor as the network view gets it, from the maker of its path. */
    std::unique_ptr<editor_base> editorOf (NodeBase* node)
    {
        auto* wrapper = dynamic_cast<WrapperNode*> (node);
        std::unique_ptr<juce::Component> c (wrapper != nullptr ? wrapper->createExtraComponent (EditorHelpers::getUpdater (node)) : nullptr);
        auto* e = dynamic_cast<editor_base*> (c.get());
        c.release();
        return std::unique_ptr<editor_base> (e);
    }

    static int slotIndexOf (editor_base& e) { return (int) e.getObject()->getSlotTree()[Keys::Index]; }

    /** The table the hosted table editor shows; null without one. */
    static norvo::Table* shownTable (editor_base& e)
    {
        auto* te = dynamic_cast<norvo::TableEditor*> (e.getEditorComponent());
        return te != nullptr ? te->getEditedTable() : nullptr;
    }

    struct MenuEntry
    {
        int id;
        juce::String text;
        bool ticked;
    };

    static std::vector<MenuEntry> entriesOf (editor_base& e)
    {
        std::vector<MenuEntry> entries;
        auto menu = e.createMenu();

        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            if (! it.getItem().isSeparator)
                entries.push_back ({ it.getItem().itemID, it.getItem().text, it.getItem().isTicked });

        return entries;
    }

    // Bright pixels where the "#n" label of an external slot stands.
    static int labelPixels (editor_base& e)
    {
        return whitePixels (paint (e), e.getEditorComponent()->getBounds().reduced (5).withSize (20, 14));
    }

    TestModuleData module;
};
} // namespace

// Three host tables: the menu offers them and a new one; choosing the new one writes its index,
// makes the table and shows it, marked "#4".
TEST_F (ComplexDataEditorTest, TheSlotMenuOffersTheHostTablesAndAddsOne)
{
    module.addTables (3);
    module.makesTablesOnDemand = true;
    auto* n = loadWithModule (makeChain ("root", { makeNode ("math.table", "t") }));
    auto* node = n->getNodeWithId ("t");
    auto editor = editorOf (node);
    ASSERT_NE (editor, nullptr);
    EXPECT_FALSE (editor->getExternalButton().getToggleState());
    EXPECT_EQ (labelPixels (*editor), 0) << "embedded: no label";

    editor->getObject()->getSlotTree().setProperty (Keys::Index, 1, nullptr);
    const std::vector<MenuEntry> expected { { 1, "Embedded", false },
                                            { 2, "External Table Slot #1", false },
                                            { 3, "External Table Slot #2", true },
                                            { 4, "External Table Slot #3", false },
                                            { 5, "Add new external Table", false } };
    const auto entries = entriesOf (*editor);
    ASSERT_EQ (entries.size(), expected.size());

    for (size_t i = 0; i < entries.size(); ++i)
    {
        EXPECT_EQ (entries[i].id, expected[i].id);
        EXPECT_EQ (entries[i].text, expected[i].text);
        EXPECT_EQ (entries[i].ticked, expected[i].ticked) << entries[i].text;
    }

    editor->handleMenuResult (5);
    EXPECT_EQ (slotIndexOf (*editor), 3);
    ASSERT_EQ (module.tables.size(), 4);

    deliver();
    auto* tableEditor = dynamic_cast<norvo::TableEditor*> (editor->getEditorComponent());
    ASSERT_NE (tableEditor, nullptr);
    EXPECT_EQ (tableEditor->getEditedTable(), module.tables[3].get());
    EXPECT_TRUE (editor->getExternalButton().getToggleState());
    EXPECT_NE (dynamic_cast<data::ui::pimpl::complex_ui_laf*> (tableEditor->getEditorLookAndFeel()), nullptr);
    EXPECT_GT (labelPixels (*editor), 10) << "#4";

    // Dismissing changes nothing; "Embedded" goes back to the node's own table.
    editor->handleMenuResult (0);
    EXPECT_EQ (slotIndexOf (*editor), 3);
    editor->handleMenuResult (1);
    EXPECT_EQ (slotIndexOf (*editor), -1);
    deliver();
    EXPECT_FALSE (editor->getExternalButton().getToggleState());
    EXPECT_EQ (labelPixels (*editor), 0);

    // With the network's undo switched on, a choice is one undoable step.
    n->setUndoEnabled (true);
    n->getUndoManager()->beginNewTransaction();
    editor->handleMenuResult (2);
    EXPECT_EQ (slotIndexOf (*editor), 0);
    n->getUndoManager()->undo();
    EXPECT_EQ (slotIndexOf (*editor), -1);
    n->setUndoEnabled (false);
}

// The menu stays open while the host may gain objects (a script adds a table): "Add new external
// Table" still makes a new one instead of binding the object that came meanwhile.
TEST_F (ComplexDataEditorTest, AddingFromAMenuOpenedBeforeTheHostGainedAnObjectMakesANewOne)
{
    module.addTables (3);
    module.makesTablesOnDemand = true;
    auto* n = loadWithModule (makeChain ("root", { makeNode ("math.table", "t") }));
    auto editor = editorOf (n->getNodeWithId ("t"));
    ASSERT_NE (editor, nullptr);

    auto choose = editor->createMenuCallback();
    module.addTables (1);
    choose (5); // "Add new external Table" as the menu offered it
    EXPECT_EQ (slotIndexOf (*editor), 4);
    ASSERT_EQ (module.tables.size(), 5);

    deliver();
    EXPECT_EQ (shownTable (*editor), module.tables[4].get());

    // The other entries keep naming the slot number they show.
    choose = editor->createMenuCallback();
    module.addTables (1);
    choose (3);
    EXPECT_EQ (slotIndexOf (*editor), 1);
}

// An index from a network file is read as the slot reads it: one past the int range names no host
// table, so the menu ticks none and the button and the mark agree with the object in use.
TEST_F (ComplexDataEditorTest, TheMenuTicksTheEntryOfTheObjectTheSlotReallyUses)
{
    module.addTables (3);
    auto* n = loadWithModule (makeChain ("root", { makeNode ("math.table", "t") }));
    auto editor = editorOf (n->getNodeWithId ("t"));
    ASSERT_NE (editor, nullptr);

    struct Case
    {
        juce::var index;
        int tickedId; // 0: none
        bool usesHostTable;
    };

    const Case cases[] = { { -1, 1, false },
                           { 1, 3, true },
                           { (juce::int64) 4294967297, 0, false },  // low 32 bits: 1
                           { (juce::int64) -4294967295, 0, false }, // low 32 bits: 1
                           { 4294967298.0, 0, false },
                           { 1.0e300, 0, false },
                           { std::numeric_limits<double>::quiet_NaN(), 1, false } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.index.toString());
        editor->getObject()->getSlotTree().setProperty (Keys::Index, c.index, nullptr);
        deliver();

        int ticked = 0;

        for (const auto& e : entriesOf (*editor))
            if (e.ticked)
                ticked = e.id;

        EXPECT_EQ (ticked, c.tickedId);
        ASSERT_NE (shownTable (*editor), nullptr);
        EXPECT_EQ (shownTable (*editor) == module.tables[1].get(), c.usesHostTable);
    }
}

// 512 × 130, with and without the drag handle of the node's output.
TEST_F (ComplexDataEditorTest, TheLayoutWithAndWithoutADragHandle)
{
    auto* n = loadWithModule (makeChain ("root", { makeNode ("math.table", "plain"), makeNode ("control.cable_table", "handled") }));

    struct Case
    {
        const char* id;
        bool handle;
        juce::Rectangle<int> editorBounds, draggerBounds;
    };

    for (const auto& c : { Case { "plain", false, { 28, 3, 456, 127 }, {} }, Case { "handled", true, { 0, 3, 512, 89 }, { 30, 104, 452, 24 } } })
    {
        auto editor = editorOf (n->getNodeWithId (c.id));
        ASSERT_NE (editor, nullptr) << c.id;
        EXPECT_EQ (editor->getBounds(), juce::Rectangle<int> (0, 0, 512, 130)) << c.id;
        EXPECT_EQ (editor->getExternalButton().getBounds(), juce::Rectangle<int> (487, 105, 22, 22)) << c.id;
        ASSERT_NE (editor->getEditorComponent(), nullptr);
        EXPECT_EQ (editor->getEditorComponent()->getBounds(), c.editorBounds) << c.id;
        ASSERT_EQ (editor->getDragger() != nullptr, c.handle) << c.id;

        if (c.handle)
        {
            EXPECT_EQ (editor->getDragger()->getBounds(), c.draggerBounds) << c.id;
        }
    }
}

// A node whose slot refuses the new index keeps the error, and the editor goes on.
TEST_F (ComplexDataEditorTest, AnErrorWhileSwitchingIsRecordedForTheNode)
{
    auto* node = loadTableNode (2);
    auto* n = node->getRootNetwork();
    auto editor = editorOf (node);
    ASSERT_NE (editor, nullptr);

    struct Refuser : public juce::ValueTree::Listener
    {
        void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier& id) override
        {
            if (id == Keys::Index)
                Error::raise (Error::InitialisationError);
        }
    } refuser;

    auto slotTree = editor->getObject()->getSlotTree();
    slotTree.addListener (&refuser);
    editor->handleMenuResult (2);
    slotTree.removeListener (&refuser);

    EXPECT_EQ (n->getErrorHandler().getNumErrors(), 1);
    EXPECT_TRUE (n->getErrorHandler().getErrorMessage (node).isNotEmpty());

    editor->handleMenuResult (3);
    deliver();
    EXPECT_EQ (dynamic_cast<norvo::TableEditor*> (editor->getEditorComponent())->getEditedTable(), module.tables[1].get());
}

// A new object swaps the editor component within one turn of the message loop; an editor
// deleted before that turn is left alone.
TEST_F (ComplexDataEditorTest, ANewObjectRebuildsWithinOneTurnAndADeletedEditorIsLeftAlone)
{
    module.addTables (2);
    auto* n = loadWithModule (makeChain ("root", { makeNode ("math.table", "t") }));
    auto editor = editorOf (n->getNodeWithId ("t"));
    ASSERT_NE (editor, nullptr);
    auto* before = editor->getEditorComponent();

    editor->handleMenuResult (2);
    EXPECT_EQ (editor->getEditorComponent(), before) << "the old component stays until the loop runs";
    deliver();
    EXPECT_NE (editor->getEditorComponent(), before);
    EXPECT_EQ (dynamic_cast<norvo::TableEditor*> (editor->getEditorComponent())->getEditedTable(), module.tables[0].get());

    editor->handleMenuResult (3);
    editor = nullptr;
    deliver();
    EXPECT_EQ ((int) n->getNodeWithId ("t")->getValueTree().getChildWithName (Keys::ComplexData).getChild (0).getChild (0)[Keys::Index], 1);
}

// The editor hands the node's colour to its component; the zoom is the product of the transforms above.
TEST_F (ComplexDataEditorTest, TheTickFollowsTheNodeColourAndTheZoom)
{
    auto* n = loadWithModule (makeChain ("root", { makeNode ("filters.svf_eq", "eq") }));
    auto* node = n->getNodeWithId ("eq");
    node->getValueTree().setProperty (Keys::NodeColour, (juce::int64) 0xFF336699, nullptr);
    DefaultParameterNodeComponent nc (node);
    auto editor = editorOf (node);
    ASSERT_NE (editor, nullptr);
    nc.addAndMakeVisible (*editor);

    auto* graph = dynamic_cast<norvo::FilterGraph*> (editor->getEditorComponent());
    ASSERT_NE (graph, nullptr);
    editor->timerCallback();
    EXPECT_EQ (graph->findColour (0xff123532).getARGB(), 0xFF336699u);

    nc.setTransform (juce::AffineTransform::scale (2.0f));
    EXPECT_FLOAT_EQ (data::ui::pimpl::complex_ui_laf::getZoomFactor (editor.get()), 2.0f);
    nc.removeChildComponent (editor.get());
}

// A compiled node's slots: two side by side at 220 each, the handle 10 pixels below at 440 × 28;
// three in one column as wide as the widest, the buffer's plotter at its own height.
TEST_F (ComplexDataEditorTest, TheOpaqueNodeEditorPairsEvenSlotsAndStacksOddOnes)
{
    auto* n = loadWithModule (makeChain ("root", { makeNode ("core.test_gain", "g") }));
    auto* node = n->getNodeWithId ("g");

    struct Case
    {
        std::array<int, 5> numObjects;
        bool dragger;
        juce::Point<int> size;
        std::vector<juce::Rectangle<int>> bounds;
    };

    const Case cases[] = {
        { { 1, 1, 0, 0, 0 }, true, { 440, 168 }, { { 0, 0, 220, 130 }, { 220, 0, 220, 130 } } },
        { { 1, 1, 0, 0, 0 }, false, { 440, 130 }, { { 0, 0, 220, 130 }, { 220, 0, 220, 130 } } },
        { { 1, 1, 0, 0, 1 }, false, { 512, 340 }, { { 0, 0, 512, 130 }, { 0, 130, 512, 130 }, { 0, 260, 512, 80 } } },
    };

    for (const auto& c : cases)
    {
        struct Sink
        {
            void setExternalData (const plexo::ExternalData&, int) {}
        };

        OpaqueNode obj;
        obj.create<Sink>();
        obj.numDataObjects = c.numObjects;
        OpaqueNodeDataHolder dataHolder (obj, node);

        OpaqueNodeDataHolder::Editor editor (&dataHolder, EditorHelpers::getUpdater (node), c.dragger);
        EXPECT_EQ (editor.getWidth(), c.size.x);
        EXPECT_EQ (editor.getHeight(), c.size.y);
        ASSERT_EQ ((size_t) editor.getEditors().size(), c.bounds.size());

        for (size_t i = 0; i < c.bounds.size(); ++i)
            EXPECT_EQ (editor.getEditors()[(int) i]->getBounds(), c.bounds[i]) << i;

        ASSERT_EQ (editor.getDragger() != nullptr, c.dragger);

        if (c.dragger)
        {
            EXPECT_EQ (editor.getDragger()->getBounds(), juce::Rectangle<int> (0, 140, 440, 28));
        }
    }
}

// "Show in big popup" opens a second editor of the slot at twice the size in the view's window,
// "Edit Properties" the JSON editor on the buffer's properties; outside a view neither opens.
TEST_F (ComplexDataEditorTest, ThePopupsOpenInTheViewsWindowOnly)
{
    auto* n = loadWithModule (makeChain ("root", { makeNode ("analyse.oscilloscope", "scope") }));
    auto* node = n->getNodeWithId ("scope");

    juce::var shownProperties;
    std::function<void (const juce::var&)> apply;
    data::ui::setPropertyEditorMaker ([&] (const juce::var& properties, std::function<void (const juce::var&)> onApply) -> juce::Component* {
        shownProperties = properties;
        apply = std::move (onApply);
        return new juce::Component();
    });

    // No view above: nothing opens, nothing breaks.
    auto loose = editorOf (node);
    ASSERT_NE (loose, nullptr);
    loose->handleMenuResult (9001);
    loose->handleMenuResult (9000);
    EXPECT_TRUE (shownProperties.isVoid());

    norvo::ZoomableViewport viewport;
    viewport.setSize (1200, 900);
    auto graph = std::make_unique<DspNetworkGraph> (n);
    graph->setSize (1100, 800);
    auto* canvas = graph.get();
    viewport.setContent (std::move (graph));
    auto* nc = findNodeComponent<DefaultParameterNodeComponent> (*canvas, "scope");
    ASSERT_NE (nc, nullptr);
    auto* editor = dynamic_cast<editor_base*> (nc->getExtraComponent());
    ASSERT_NE (editor, nullptr);

    editor->handleMenuResult (9001);
    ASSERT_NE (viewport.getFloatingHolder(), nullptr);
    auto* big = dynamic_cast<editor_base*> (viewport.getFloatingHolder()->getContent());
    ASSERT_NE (big, nullptr);
    EXPECT_EQ (big->getObject(), editor->getObject());
    EXPECT_EQ (big->getWidth(), editor->getWidth() * 2);
    EXPECT_EQ (big->getHeight(), editor->getHeight() * 2);
    EXPECT_EQ (big->getCurrentData(), editor->getCurrentData());

    editor->handleMenuResult (9000);
    ASSERT_NE (viewport.getFloatingHolder(), nullptr);
    EXPECT_EQ (viewport.getFloatingHolder()->getContent()->getWidth(), 500);
    auto* object = shownProperties.getDynamicObject();
    ASSERT_NE (object, nullptr);
    EXPECT_TRUE (object->hasProperty (norvo::RingBufferKeys::BufferLength));
    EXPECT_TRUE (object->hasProperty (norvo::RingBufferKeys::NumChannels));

    auto* rb = dynamic_cast<norvo::SimpleRingBuffer*> (editor->getCurrentData());
    ASSERT_NE (rb, nullptr);
    auto changed = juce::JSON::parse ("{\"BufferLength\": 4096}");
    apply (changed);
    EXPECT_EQ ((int) rb->getPropertyObject()->getProperty (norvo::RingBufferKeys::BufferLength), 4096);
    EXPECT_EQ (rb->getReadBuffer().getNumSamples(), 4096);

    apply (juce::var ("not an object"));
    EXPECT_EQ (rb->getReadBuffer().getNumSamples(), 4096);
    data::ui::setPropertyEditorMaker ({});
}

// The oscillator's display: 300 × 60 with the display between x 28 and 272, drawing one cycle
// of the waveform the node sets.
TEST_F (ComplexDataEditorTest, TheOscillatorShowsItsWaveform)
{
    auto* n = loadWithModule (makeChain ("root", { makeNode ("core.oscillator", "osc") }));
    auto* node = n->getNodeWithId ("osc");
    auto editor = editorOf (node);
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (editor->getBounds(), juce::Rectangle<int> (0, 0, 300, 60));
    auto* display = dynamic_cast<core::OscillatorDisplayProvider::osc_display*> (editor->getEditorComponent());
    ASSERT_NE (display, nullptr);
    EXPECT_EQ (display->getBounds(), juce::Rectangle<int> (28, 3, 244, 57));

    // A sine: one cycle across the drawing area, its peak in the first half.
    auto* rb = dynamic_cast<norvo::SimpleRingBuffer*> (editor->getCurrentData());
    ASSERT_NE (rb, nullptr);
    rb->sendComplexDataEvent (norvo::ComplexDataUIUpdaterBase::EventType::DisplayPosition, 0.0, juce::sendNotificationSync);
    deliver();
    const auto& wave = display->getWaveform();
    const auto area = display->getDrawingArea().toFloat();
    ASSERT_FALSE (wave.isEmpty());
    EXPECT_NEAR (wave.getBounds().getX(), area.getX(), 0.5f);
    EXPECT_NEAR (wave.getBounds().getWidth(), area.getWidth(), 0.5f);
    EXPECT_NEAR (wave.getBounds().getHeight(), area.getHeight(), 0.5f);

    float topX = 0.0f, topY = 1.0e6f;

    for (juce::Path::Iterator it (wave); it.next();)
        if (it.y1 < topY)
        {
            topY = it.y1;
            topX = it.x1;
        }

    EXPECT_LT (topX, area.getCentreX()) << "the sine rises first";

    juce::Image image = paint (*editor);
    int lit = 0;

    for (int x = 28; x < 272; ++x)
        for (int y = 3; y < 60; ++y)
            lit += image.getPixelAt (x, y).getAlpha() > 0 ? 1 : 0;

    EXPECT_GT (lit, 1000);
}

// The product's library nodes hand out their editors through the maker table.
TEST_F (ComplexDataEditorTest, LibraryNodesHandOutTheirDataEditors)
{
    struct Case
    {
        const char* path;
        bool handle;
        std::function<bool (juce::Component*)> isRightComponent;
    };

    const Case cases[] = {
        { "filters.svf_eq", false, [] (juce::Component* c) { return dynamic_cast<norvo::FilterGraph*> (c) != nullptr; } },
        { "filters.convolution", false,
          [] (juce::Component* c) { return dynamic_cast<norvo::XYZMultiChannelAudioBufferEditor*> (c) != nullptr; } },
        { "analyse.fft", false, [] (juce::Component* c) { return dynamic_cast<norvo::RingBufferComponentBase*> (c) != nullptr; } },
        { "core.ramp", true, [] (juce::Component* c) { return dynamic_cast<norvo::RingBufferComponentBase*> (c) != nullptr; } },
        { "control.cable_pack", true, [] (juce::Component* c) { return dynamic_cast<norvo::SliderPack*> (c) != nullptr; } },
        { "control.pack2_writer", false, [] (juce::Component* c) { return dynamic_cast<norvo::SliderPack*> (c) != nullptr; } },
        { "core.table", true, [] (juce::Component* c) { return dynamic_cast<norvo::TableEditor*> (c) != nullptr; } },
    };

    for (const auto& c : cases)
    {
        auto* n = loadWithModule (makeChain ("root", { makeNode (c.path, "node") }));
        auto editor = editorOf (n->getNodeWithId ("node"));
        ASSERT_NE (editor, nullptr) << c.path;
        EXPECT_TRUE (c.isRightComponent (editor->getEditorComponent())) << c.path;
        EXPECT_EQ (editor->getDragger() != nullptr, c.handle) << c.path;
    }
}
} // namespace patchgraph::test

namespace patchgraph::test
{
// A slot that goes while its editor lives, and an index past the host's objects, change nothing:
// the editor ticks, paints and answers its menu without touching the slot.
TEST_F (ComplexDataEditorTest, AGoneSlotOrABadIndexChangesNothing)
{
    module.addTables (1);
    auto* n = loadWithModule (makeChain ("root", { makeNode ("core.test_gain", "g") }));
    auto* node = n->getNodeWithId ("g");
    DefaultParameterNodeComponent nc (node);

    data::base owner;
    auto slot = std::make_unique<data::dynamic::table> (owner, 0);
    slot->initialise (node);
    std::unique_ptr<editor_base> editor (dynamic_cast<editor_base*> (data::ui::createSlotEditor (slot.get(), EditorHelpers::getUpdater (node))));
    ASSERT_NE (editor, nullptr);
    nc.addAndMakeVisible (*editor);

    slot->getSlotTree().setProperty (Keys::Index, 7, nullptr);
    deliver();
    EXPECT_EQ (dynamic_cast<norvo::TableEditor*> (editor->getEditorComponent())->getEditedTable(), slot->getEmbeddedData())
        << "no such host table: the node's own";

    slot->getSlotTree().setProperty (Keys::Index, 0, nullptr);
    slot = nullptr;
    deliver();
    EXPECT_EQ (editor->getObject(), nullptr);

    editor->timerCallback();
    paint (*editor);
    EXPECT_EQ (editor->createMenu().getNumItems(), 0);

    for (const int id : { 1, 2, 9000, 9001 })
        editor->handleMenuResult (id);

    EXPECT_EQ (module.tables.size(), 1);
    nc.removeChildComponent (editor.get());
}

namespace
{
// A host table whose deletion off the message thread waits, once begun, until the test lets it
// go on: meanwhile the message thread works with what it finds.
struct TableGoingSlowly : public norvo::SampleLookupTable
{
    ~TableGoingSlowly() override
    {
        reached.signal();

        if (! juce::MessageManager::getInstance()->isThisTheMessageThread())
            mayGoOn.wait (20000);
    }

    juce::WaitableEvent& reached;
    juce::WaitableEvent& mayGoOn;

    TableGoingSlowly (juce::WaitableEvent& r, juce::WaitableEvent& m) : reached (r), mayGoOn (m) {}
};
} // namespace

// A slot binds a host table on the script's thread and goes back to its own; another thread
// lets go of the table's last hold before the editor's rebuilds run: the editor shows the table
// whole in between, and lets go of it once it shows the slot's own table again.
TEST_F (ComplexDataEditorTest, AnEditorShowsATableWholeThoughAnotherThreadLetsGoOfItBeforeTheRebuild)
{
    juce::WaitableEvent reached, mayGoOn;
    module.tables.add (new TableGoingSlowly (reached, mayGoOn));
    auto* n = loadWithModule (makeChain ("root", { makeNode ("math.table", "t") }));
    auto editor = editorOf (n->getNodeWithId ("t"));
    ASSERT_NE (editor, nullptr);
    auto* slot = editor->getObject();
    const juce::WeakReference<norvo::ComplexDataUIBase> hostTable (module.tables[0].get());

    std::thread script ([&] {
        slot->getSlotTree().setProperty (Keys::Index, 0, nullptr);
        slot->getSlotTree().setProperty (Keys::Index, -1, nullptr);
    });
    script.join();

    // The let-go ends, or the deletion it starts waits, before the rebuilds run.
    std::thread other ([&] {
        module.tables.clear();
        reached.signal();
    });

    ASSERT_TRUE (reached.wait (20000));
    deliver();
    mayGoOn.signal();
    other.join();

    EXPECT_EQ (shownTable (*editor), slot->getEmbeddedData());
    EXPECT_EQ (hostTable.get(), nullptr) << "the editor still holds the host table it no longer shows";
}

// A compiled node with data slots hands out the editor of all of them through the maker table.
TEST_F (ComplexDataEditorTest, ACompiledNodeHandsOutItsSlotsEditor)
{
    auto* n = loadWithModule (makeChain ("root", { makeNode ("core.test_gain", "g") }));
    auto* node = dynamic_cast<WrapperNode*> (n->getNodeWithId ("g"));
    ASSERT_NE (node, nullptr);

    struct Sink
    {
        void setExternalData (const plexo::ExternalData&, int) {}
    };

    OpaqueNode obj;
    obj.create<Sink>();
    obj.numDataObjects = { 0, 2, 0, 0, 0 };
    OpaqueNodeDataHolder dataHolder (obj, node);

    NodeEditorMakers::installOpaqueDataEditor (*node, &dataHolder, true);
    std::unique_ptr<juce::Component> c (node->createExtraComponent (EditorHelpers::getUpdater (node)));
    auto* editor = dynamic_cast<OpaqueNodeDataHolder::Editor*> (c.get());
    ASSERT_NE (editor, nullptr);
    ASSERT_EQ (editor->getEditors().size(), 2);
    EXPECT_NE (dynamic_cast<norvo::SliderPack*> (dynamic_cast<editor_base*> (editor->getEditors()[1])->getEditorComponent()), nullptr);
    EXPECT_EQ (editor->getBounds().getHeight(), 168);
    c = nullptr;
    node->setExtraComponentFactory ({});
}
// A script moves a node's data slot between two host objects on its thread, under the script
// lock, while the message thread builds the slot's editor, its menu, or ticks its display over and over:
// each read takes the slot's object whole, and once the script is done the view shows the object
// it chose last.
TEST_F (ComplexDataEditorTest, ASlotMovedBetweenObjectsOnAScriptsThreadIsReadWholeByItsViews)
{
    struct Case
    {
        const char* path;
        // Builds or ticks the view of the node's slot; the object the view shows, when it says.
        std::function<norvo::ComplexDataUIBase*(juce::Component&)> read;
    };

    const auto tickedEnvelope = [] (juce::Component& c) -> norvo::ComplexDataUIBase* {
        auto* d = dynamic_cast<envelope::dynamic::env_display*> (&c);
        d->display.timerCallback();
        return d->getRingBuffer().get();
    };

    const auto tickedMeter = [] (juce::Component& c) -> norvo::ComplexDataUIBase* {
        dynamic_cast<dynamics::updown_editor*> (&c)->timerCallback();
        return nullptr;
    };

    const auto builtEditor = [] (juce::Component& c) -> norvo::ComplexDataUIBase* { return shownTable (*dynamic_cast<editor_base*> (&c)); };

    // The header button's menu ticks the entry of the object in use: "Embedded" first, then the
    // host's tables in order.
    const auto tickedEntry = [this] (juce::Component& c) -> norvo::ComplexDataUIBase* {
        auto& editor = dynamic_cast<editor_base&> (c);
        const auto menu = editor.createMenu();

        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            if (it.getItem().isTicked)
                return it.getItem().itemID == 1 ? editor.getObject()->getEmbeddedData() : module.tables[it.getItem().itemID - 2].get();

        return nullptr;
    };

    for (const auto& c : { Case { "math.table", builtEditor }, Case { "math.table", tickedEntry }, Case { "envelope.simple_ar", tickedEnvelope },
                           Case { "dynamics.updown_comp", tickedMeter } })
    {
        SCOPED_TRACE (c.path);
        module.tables.clear();
        module.buffers.clear();
        module.addTables (2);
        module.buffers.add (new norvo::SimpleRingBuffer());
        module.buffers.add (new norvo::SimpleRingBuffer());

        auto* n = loadWithModule (makeChain ("root", { makeNode (c.path, "n") }));
        auto* wrapper = dynamic_cast<WrapperNode*> (n->getNodeWithId ("n"));
        ASSERT_NE (wrapper, nullptr);
        const auto view = [&] { return std::unique_ptr<juce::Component> (wrapper->createExtraComponent (EditorHelpers::getUpdater (wrapper))); };
        auto shown = view();
        ASSERT_NE (shown, nullptr);
        auto slotTree = dynamic_cast<PatchgraphExtraComponent<data::pimpl::dynamic_base>*> (shown.get())->getObject()->getSlotTree();

        std::atomic<bool> done { false };
        std::thread script ([&] {
            for (int i = 0; i < 100; ++i)
            {
                const norvo::LockHelpers::SafeLock sl (mc, norvo::LockHelpers::Type::ScriptLock);
                slotTree.setProperty (Keys::Index, i % 2, nullptr);
            }

            done = true;
        });

        while (! done.load())
        {
            auto fresh = view();
            c.read (*fresh);
            c.read (*shown);
        }

        script.join();
        deliver();

        const bool isTable = juce::String (c.path) == "math.table";
        norvo::ComplexDataUIBase* chosen = isTable ? (norvo::ComplexDataUIBase*) module.tables[1].get() : module.buffers[1].get();
        auto last = view();

        if (! isTable)
            module.buffers[1]->write (0.5, module.buffers[1]->getBufferLength());

        const auto* read = c.read (*last);

        if (auto* meter = dynamic_cast<dynamics::updown_editor*> (last.get()))
            EXPECT_FLOAT_EQ (meter->getDisplayedLevel(), 0.5f) << "the meter reads the chosen buffer";
        else
            EXPECT_EQ (read, chosen);

        shown = nullptr;
        last = nullptr;
        holder.clearAllNetworks();
    }
}
} // namespace patchgraph::test

namespace patchgraph::test
{
// A node's envelope display shows a module's display buffer that envelopes elsewhere write in
// turn, each going on another thread (a network's rebuild) while the display ticks and reads the
// level of the buffer's writer: each read finds the writer whole or gone, and once the last one
// went the display reads none and marks nothing.
TEST_F (ComplexDataEditorTest, AnEnvelopeDisplayReadsTheLevelOfAWriterGoingOnAnotherThread)
{
    module.buffers.clear();
    module.buffers.add (new norvo::SimpleRingBuffer());
    auto* n = loadWithModule (makeChain ("root", { makeNode ("envelope.simple_ar", "n") }));
    auto* wrapper = dynamic_cast<WrapperNode*> (n->getNodeWithId ("n"));
    ASSERT_NE (wrapper, nullptr);
    std::unique_ptr<juce::Component> shown (wrapper->createExtraComponent (EditorHelpers::getUpdater (wrapper)));
    auto* display = dynamic_cast<envelope::dynamic::env_display*> (shown.get());
    ASSERT_NE (display, nullptr);
    display->getObject()->getSlotTree().setProperty (Keys::Index, 0, nullptr);
    deliver();
    auto* buffer = module.buffers[0].get();
    ASSERT_EQ (display->getRingBuffer().get(), buffer);
    EXPECT_EQ (display->readEnvelopeLevel(), std::optional<double> (0.0)) << "the node writes the buffer";

    std::atomic<bool> done { false };
    std::thread rebuild ([&] {
        for (int i = 0; i < 200; ++i)
        {
            auto writer = std::make_unique<envelope::simple_ar<1, parameter::dynamic_list>>();
            writer->setExternalData (plexo::ExternalData (buffer), 0);
        }

        done = true;
    });

    while (! done.load())
    {
        display->display.timerCallback();
        (void) display->readEnvelopeLevel();
    }

    rebuild.join();
    EXPECT_EQ (display->readEnvelopeLevel(), std::nullopt);
    display->display.timerCallback();
    EXPECT_TRUE (display->display.mainPath.isEmpty()) << "a curve without a writer";
}
} // namespace patchgraph::test

namespace patchgraph::test
{
// The slot's menu on the message thread and a script's thread through the node choose host
// tables for one slot at once: once both are done, the slot's index, its object and the table its
// editor shows are the one chosen last.
TEST_F (ComplexDataEditorTest, AnEditorShowsTheLastOfTwoThreadsChoicesMadeAtOnce)
{
    auto* node = loadTableNode (4);
    auto editor = editorOf (node);
    ASSERT_NE (editor, nullptr);
    auto* slot = editor->getObject();

    std::atomic<bool> done { false };
    std::thread script ([&] {
        for (int i = 0; i < 300; ++i)
        {
            const norvo::LockHelpers::SafeLock sl (mc, norvo::LockHelpers::Type::ScriptLock);
            node->setComplexDataIndex ("Table", 0, i % 2);
        }

        done = true;
    });

    for (int i = 0; ! done.load(); ++i)
        editor->handleMenuResult (4 + i % 2);

    script.join();
    deliver();

    const auto index = slotIndexOf (*editor);
    ASSERT_TRUE (juce::isPositiveAndBelow (index, 4));
    EXPECT_EQ (slot->getChosenIndex(), index);
    EXPECT_EQ (slot->holdCurrentData().get(), module.tables[index].get());
    EXPECT_EQ (shownTable (*editor), module.tables[index].get());
}
} // namespace patchgraph::test
