#include "scripting/content/tests/ViewTestSupport.h"

#include "engine/data/ExternalDataHolders.h"
#include "engine/data/SliderPackData.h"
#include "engine/modules/midi/MidiKeys.h"
#include "scripting/content/ScriptComplexDataComponents.h"
#include "scripting/content/views/AudioWaveformWrapper.h"
#include "scripting/content/views/SliderPackWrapper.h"
#include "scripting/content/views/TableWrapper.h"
#include "tests/support/MessageLoop.h"

namespace norvo::test
{
namespace
{
using namespace ScriptCreatedComponentWrappers;

class DataWrappersTest : public ContentViewTest
{
protected:
    template <typename T>
    T* wrapperOf (const char* name)
    {
        return dynamic_cast<T*> (wrapper (name));
    }

    // A MIDI module whose data slots hold three tables.
    ProcessorWithDynamicExternalData& addModuleWithThreeTables()
    {
        auto& chain = mc.chain->getMidiProcessorChain();
        auto* factory = chain.getFactoryType();
        auto* p = factory->createProcessor (factory->getProcessorTypeIndex (MidiTypeIds::Arpeggiator), "Arpeggiator");
        EXPECT_TRUE (chain.getHandler()->add (p, nullptr));
        auto& holder = dynamic_cast<ProcessorWithDynamicExternalData&> (*p);

        for (int i = 0; i < 3; ++i)
            holder.getDataObject (ComplexDataType::Table, i);

        return holder;
    }

    ScriptingApi::Content::ComplexDataScriptComponent* data (const char* name)
    {
        return dynamic_cast<ScriptingApi::Content::ComplexDataScriptComponent*> (shownContent().getComponentWithName (name));
    }
};
} // namespace

// The editor shows the table the component resolves, follows a new index without a rebuild,
// and its popup shows the script's text, or "x | y" when the function throws.
TEST_F (DataWrappersTest, TableEditorShowsTheResolvedTableAndThePopupText)
{
    auto& arpeggiator = addModuleWithThreeTables();
    showInterface ("Content.makeFrontInterface(300, 200);\n"
                   "const t = Content.addTable(\"T\", 0, 0);\n"
                   "t.set(\"processorId\", \"Arpeggiator\");\n"
                   "t.set(\"tableIndex\", 2);\n"
                   "t.setTablePopupFunction(function(x, y) { return Math.round(x * 100); });\n"
                   "const u = Content.addTable(\"U\", 0, 0);\n"
                   "u.setTablePopupFunction(function(x, y) { return missingTextHelper(x); });\n");
    deliverUpdates();

    auto* t = wrapperOf<TableWrapper> ("T");
    ASSERT_NE (t, nullptr);
    ASSERT_NE (t->getEditor(), nullptr);
    EXPECT_EQ (static_cast<ComplexDataUIBase*> (t->getEditor()->getEditedTable()), arpeggiator.getDataObject (ComplexDataType::Table, 2)) << "tableIndex 2 is the third table";
    EXPECT_FALSE (t->getEditor()->isShowingValueLabel());

    auto* oldEditor = t->getEditor();
    eval (module(), "t.set(\"tableIndex\", 1)");
    EXPECT_TRUE (brindle::test::runMessageLoopUntil ([&] { return static_cast<ComplexDataUIBase*> (t->getEditor()->getEditedTable()) == arpeggiator.getDataObject (ComplexDataType::Table, 1); }));
    EXPECT_EQ (t->getEditor(), oldEditor) << "re-attached, not rebuilt";

    EXPECT_EQ (t->getPopupTextFor (0.25f, 0.5f), "25");

    auto* u = wrapperOf<TableWrapper> ("U");
    ASSERT_NE (u, nullptr);
    EXPECT_EQ (u->getPopupTextFor (0.25f, 0.5f), u->getEditor()->getPointText (0.25f, 0.5f));
    EXPECT_TRUE (u->getPopupTextFor (0.25f, 0.5f).contains (" | "));

    u->curveChanged ({ 30, 40 }, 0.5f);
    EXPECT_EQ (u->getTextForValuePopup(), "50%");
    EXPECT_EQ (u->getValuePopupPosition ({ 100, 100, 50, 50 }), juce::Point<int> (130, 140));
    u->dragStarted ({ 30, 40 }, 0.25f, 0.5f);
    EXPECT_EQ (u->getValuePopupPosition ({ 100, 100, 50, 50 }), juce::Point<int> (130, 120)) << "20 px above the point";
}

// Colours reach the slider pack on any of them, the background too; the range is the data's,
// an upside-down one empty at the minimum.
TEST_F (DataWrappersTest, SliderPackTakesColoursRangeAndSwitches)
{
    showInterface ("Content.makeFrontInterface(300, 200);\n"
                   "const s = Content.addSliderPack(\"S\", 0, 0);\n"
                   "s.set(\"sliderAmount\", 4);\n");
    deliverUpdates();

    auto* w = wrapperOf<SliderPackWrapper> ("S");
    ASSERT_NE (w, nullptr);
    auto* pack = w->getSliderPack();
    ASSERT_NE (pack, nullptr);

    eval (module(), "s.set(\"bgColour\", 0xFFFF0000)");
    deliverUpdates();
    EXPECT_EQ (pack->findColour (juce::Slider::backgroundColourId), juce::Colour (0xFFFF0000)) << "a background change recolours at once";

    eval (module(), "s.set(\"mouseUpCallback\", true)");
    eval (module(), "s.set(\"min\", 0.5)");
    eval (module(), "s.set(\"max\", 0.2)");
    deliverUpdates();
    auto* sliderData = pack->getData();
    ASSERT_NE (sliderData, nullptr);
    EXPECT_DOUBLE_EQ (sliderData->getRange().getStart(), 0.5);
    EXPECT_DOUBLE_EQ (sliderData->getRange().getEnd(), 0.5);

    for (int i = 0; i < pack->getNumSliders(); ++i)
        EXPECT_DOUBLE_EQ (pack->getSlider (i)->getValue(), 0.5) << i;
}

// The buffer face shows the component's buffer with its colours and switches.
TEST_F (DataWrappersTest, AudioWaveformShowsItsBufferWithItsSwitches)
{
    showInterface ("Content.makeFrontInterface(300, 200);\n"
                   "const w = Content.addAudioWaveform(\"W\", 0, 0);\n"
                   "w.set(\"bgColour\", 0xFF102030);\n"
                   "w.set(\"enableRange\", false);\n");
    deliverUpdates();

    auto* w = wrapperOf<AudioWaveformWrapper> ("W");
    ASSERT_NE (w, nullptr);
    auto* display = dynamic_cast<MultiChannelAudioBufferDisplay*> (w->getDisplay());
    ASSERT_NE (display, nullptr);
    EXPECT_EQ (static_cast<ComplexDataUIBase*> (display->getBuffer()), data ("W")->getShownData());
    EXPECT_EQ (display->findColour (0), juce::Colour (0xFF102030));

    auto* area = display->getSampleArea (0);
    ASSERT_NE (area, nullptr);
    EXPECT_FALSE (area->isAreaEnabled());
    bool self = true, children = true;
    area->getLeftEdge().getInterceptsMouseClicks (self, children);
    EXPECT_FALSE (self) << "the range edges ignore the mouse";
}
} // namespace norvo::test
