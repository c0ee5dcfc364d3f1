#include "engine/data/FilterDataObject.h"
#include "engine/data/FilterGraph.h"
#include "engine/core/modulation/ModulatorTypeIds.h"
#include "engine/modules/effects/fx/AnalyserEffect.h"
#include "engine/modules/effects/fx/CurveEq.h"
#include "engine/modules/modulators/MPEModulator.h"
#include "panels/AudioAnalyserPanel.h"
#include "panels/FloatingTile.h"
#include "panels/PanelTypes.h"
#include "panels/data/FilterDragOverlayPanel.h"
#include "panels/data/FilterGraphPanel.h"
#include "panels/data/MPEPanel.h"
#include "panels/debug/BroadcasterMapItems.h"
#include "panels/tests/DataHoldingEffect.h"
#include "patchgraph/editor/DataEditors.h"
#include "ui/toolkit/dataeditors/TableEditor.h"
#include "ui/toolkit/displays/RingBufferComponentBase.h"
#include "ui/toolkit/panels/FilterDragOverlay.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

namespace norvo::test
{
namespace
{
// A filter that publishes one fixed response, so a graph's bands tell which object it shows.
struct FixedResponse : public FilterDataObject::Broadcaster
{
    FilterDataObject::CoefficientData getCoefficientData() override
    {
        FilterDataObject::CoefficientData d;
        d.coefficients = { 1.0f, 0.0f, 0.0f, 0.0f, 0.0f };
        d.numSections = 1;
        return d;
    }
};

struct ModuleDataLinkedElsewhereTest;

struct Case
{
    const char* name;
    ComplexDataType type;
    // Adds the module whose first object the script links to the source's objects in turn.
    std::function<ProcessorWithExternalData*(ModuleDataLinkedElsewhereTest&)> addTarget;
    // Builds or refreshes the view on the message thread and says what it shows.
    std::function<juce::String (ModuleDataLinkedElsewhereTest&)> show;
    // What it shows of the source's second object, which the script links last.
    juce::String linkedLast;
};

void PrintTo (const Case& c, std::ostream* os)
{
    *os << c.name;
}

struct ModuleDataLinkedElsewhereTest : public EffectChainFixture, public ::testing::WithParamInterface<Case>
{
    ModuleDataLinkedElsewhereTest()
    {
        registerDataEditors();
        registerPanelTypes();
        source = add (new GrowingDataEffect (&mc, "Source"));

        for (int i = 0; i < 2; ++i)
            for (int t = 0; t < (int) ComplexDataType::numDataTypes; ++t)
                source->getDataObject ((ComplexDataType) t, i);

        // The source's first filter shows one band, its second two.
        const auto filter = [this] (int i) { return dynamic_cast<FilterDataObject*> (source->getDataObject (ComplexDataType::Filter, i)); };
        filter (0)->addBroadcaster (&responses[0]);
        filter (1)->addBroadcaster (&responses[1]);
        filter (1)->addBroadcaster (&responses[2]);

        // The second table's curve is told apart by its text.
        source->getTable (1)->addTablePoint (0.5f, 0.25f);
    }

    ~ModuleDataLinkedElsewhereTest() override { tile.reset(); }

    using EffectChainFixture::add;
    using EffectChainFixture::mc;

    template <typename Panel>
    Panel& showTile (const char* type)
    {
        tile = std::make_unique<FloatingTile> (&mc, nullptr,
                                               juce::JSON::parse (juce::String ("{\"Type\": \"") + type + "\", \"ProcessorId\": \"Target\", \"Index\": 0}"));
        tile->setSize (300, 200);
        auto* p = dynamic_cast<Panel*> (tile->getCurrentFloatingPanel());
        EXPECT_NE (p, nullptr) << type << " is not made by its tile";
        return *p;
    }

    // Which of the source's objects of the type it is.
    juce::String nameOf (ComplexDataType t, const ComplexDataUIBase* o) const
    {
        if (o == nullptr)
            return "none";

        for (int i = 0; i < 2; ++i)
            if (source->getDataObject (t, i) == o)
                return "the source's object " + juce::String (i);

        return "another";
    }

    // The ring buffer the analyser panel's content shows, after a refresh.
    juce::String refreshedRingBuffer()
    {
        auto* p = panel<AudioAnalyserPanel>();
        p->refreshContent();
        auto* display = dynamic_cast<RingBufferComponentBase*> (p->getContentComponent());
        return nameOf (ComplexDataType::DisplayBuffer, display != nullptr ? display->getRingBuffer() : nullptr);
    }

    template <typename Panel>
    Panel* panel() const
    {
        return tile != nullptr ? dynamic_cast<Panel*> (tile->getCurrentFloatingPanel()) : nullptr;
    }

    FixedResponse responses[3];
    GrowingDataEffect* source = nullptr;
    std::unique_ptr<FloatingTile> tile;
    MPEModulator* mpe = nullptr;
    juce::String copied;
};

const Case cases[] = {
    { "FilterGraphPanel", ComplexDataType::Filter,
      [] (ModuleDataLinkedElsewhereTest& t) {
          auto* target = t.add (new GrowingDataEffect (&t.mc, "Target"));
          target->getDataObject (ComplexDataType::Filter, 0);
          t.showTile<FilterGraph::Panel> ("FilterDisplay");
          return target;
      },
      [] (ModuleDataLinkedElsewhereTest& t) {
          auto* p = t.panel<FilterGraph::Panel>();
          p->refreshContent();
          auto* graph = p->getGraph();
          return graph != nullptr ? juce::String (graph->getNumBands()) + " bands" : juce::String ("none");
      },
      "2 bands" },
    { "AudioAnalyserPanelAnalyser", ComplexDataType::DisplayBuffer,
      [] (ModuleDataLinkedElsewhereTest& t) {
          auto* target = t.add (new AnalyserEffect (&t.mc, "Target"));
          t.showTile<AudioAnalyserPanel> ("AudioAnalyser");
          return target;
      },
      [] (ModuleDataLinkedElsewhereTest& t) { return t.refreshedRingBuffer(); }, "the source's object 1" },
    { "AudioAnalyserPanelDisplayBuffer", ComplexDataType::DisplayBuffer,
      [] (ModuleDataLinkedElsewhereTest& t) {
          auto* target = t.add (new GrowingDataEffect (&t.mc, "Target"));
          target->getDataObject (ComplexDataType::DisplayBuffer, 0);
          t.showTile<AudioAnalyserPanel> ("AudioAnalyser");
          return target;
      },
      [] (ModuleDataLinkedElsewhereTest& t) { return t.refreshedRingBuffer(); }, "the source's object 1" },
    { "FilterDragOverlayPanel", ComplexDataType::DisplayBuffer,
      [] (ModuleDataLinkedElsewhereTest& t) {
          auto* target = t.add (new CurveEq (&t.mc, "Target"));
          t.showTile<FilterDragOverlayPanel> ("DraggableFilterPanel");
          return target;
      },
      [] (ModuleDataLinkedElsewhereTest& t) {
          auto* p = t.panel<FilterDragOverlayPanel>();
          p->refreshContent();
          auto* overlay = p->getOverlay();
          auto* spectrum = overlay != nullptr ? dynamic_cast<RingBufferComponentBase*> (&overlay->getSpectrum()) : nullptr;
          return t.nameOf (ComplexDataType::DisplayBuffer, spectrum != nullptr ? spectrum->getRingBuffer() : nullptr);
      },
      "the source's object 1" },
    { "BroadcasterMapDataBody", ComplexDataType::Table,
      [] (ModuleDataLinkedElsewhereTest& t) {
          auto* target = t.add (new GrowingDataEffect (&t.mc, "Target"));
          target->getDataObject (ComplexDataType::Table, 0);
          return target;
      },
      [] (ModuleDataLinkedElsewhereTest& t) {
          auto body = createComplexDataEditorBody (&t.mc, juce::JSON::parse (R"({"processorId": "Target", "type": "Table.Content", "index": 0})"));
          auto* wrapper = dynamic_cast<PrefferedSizeWrapper<ComplexDataUIBase::EditorBase, 200, 100>*> (body.get());
          auto* editor = wrapper != nullptr ? dynamic_cast<TableEditor*> (wrapper->getContentComponent()) : nullptr;
          return t.nameOf (ComplexDataType::Table, editor != nullptr ? editor->getEditedTable() : nullptr);
      },
      "the source's object 1" },
    { "MPEPanel", ComplexDataType::Table,
      [] (ModuleDataLinkedElsewhereTest& t) {
          auto& chain = addSineSynth (*t.mc.chain, "Sine")->getGainChain();
          auto* factory = chain.getFactoryType();
          t.mpe = dynamic_cast<MPEModulator*> (factory->createProcessor (factory->getProcessorTypeIndex (ModulatorTypeIds::MPEModulator), "Target"));
          EXPECT_TRUE (chain.getHandler()->add (t.mpe, nullptr));
          t.showTile<MPEPanel> ("MPEPanel").setClipboard ({ {}, [&t] (const juce::String& text) { t.copied = text; } });
          return t.mpe;
      },
      // The curve view, a row's curve and the row menu's copy of the curve.
      [] (ModuleDataLinkedElsewhereTest& t) {
          auto& p = *t.panel<MPEPanel>();
          p.closeCurveView();
          p.setCurrentModulator (t.mpe);
          const MPEPanel::Model::Row row (*t.mpe, p);
          p.performRowMenuItem (*t.mpe, MPEPanel::CopyCurveItem);
          const auto curve = t.source->getTable (1)->exportAsBase64() == t.copied ? "its curve" : "another curve";
          return t.nameOf (ComplexDataType::Table, p.getCurveEditor().getEditedTable()) + " edited, "
                 + t.nameOf (ComplexDataType::Table, row.curvePreview.getEditedTable()) + " in the row, " + curve + " copied";
      },
      "the source's object 1 edited, the source's object 1 in the row, its curve copied" },
};
} // namespace

INSTANTIATE_TEST_SUITE_P (PanelKinds, ModuleDataLinkedElsewhereTest, ::testing::ValuesIn (cases),
                          [] (const ::testing::TestParamInfo<Case>& p) { return std::string (p.param.name); });

// A script links the module's first object to the source's two objects in turn on its thread (the
// swap runs under the audio lock there and lets the replaced object go) while the view is made
// again and again: each read takes the object whole, and once the script is done the view shows
// the object linked last.
TEST_P (ModuleDataLinkedElsewhereTest, AViewShowsTheObjectLinkedLastThoughAScriptLinksItMeanwhile)
{
    const auto& c = GetParam();
    auto* target = c.addTarget (*this);
    ASSERT_NE (target, nullptr);
    ASSERT_NE (c.show (*this), "none");

    std::atomic<bool> done { false };
    std::thread script ([&] {
        for (int i = 0; i < 2000; ++i)
            target->linkTo (c.type, *source, i % 2, 0);

        done = true;
    });

    // Meanwhile it may show the module's own first object, or none once that is let go of.
    while (! done.load())
        c.show (*this);

    script.join();
    EXPECT_EQ (c.show (*this), c.linkedLast);
}
} // namespace norvo::test
