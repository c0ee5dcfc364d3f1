/*
 * Checks that the editor registry gives a lookup table and a slider pack the matching editor,
 * already attached to the object it was asked for. Edits then go through the editor to the data
 * and its undo manager.
 */
#include "engine/data/EditorRegistry.h"
#include "patchgraph/editor/DataEditors.h"
#include "ui/toolkit/dataeditors/SliderPack.h"
#include "ui/toolkit/dataeditors/TableEditor.h"
#include "ui/toolkit/tests/WidgetTestSupport.h"

namespace norvo::test
{
TEST (DataEditorsTest, TablesAndSliderPacksGetTheirEditorsAttachedFromTheRegistry)
{
    registerDataEditors();
    // The second call shows that registering again does no harm.
    registerDataEditors();

    // Declared first so that it is destroyed last, after the table that points to it.
    juce::UndoManager undo;
    SampleLookupTable::Ptr table (new SampleLookupTable());
    table->setUndoManager (&undo);

    auto tableEditor = EditorRegistry::createEditor (table.get());
    auto* te = dynamic_cast<TableEditor*> (tableEditor.get());
    ASSERT_NE (te, nullptr);
    EXPECT_EQ (te->getEditedTable(), table.get());

    // The editor edits the module's table with the module's undo manager.
    te->setBounds (0, 0, 200, 100);
    const juce::Point<float> p (100.0f, 50.0f);
    te->mouseDown (click (*te, p));
    te->mouseUp (mouseEvent (*te, p, {}, p));
    // The click adds one point to the table's initial two, and the undo takes it away.
    EXPECT_EQ (table->getNumGraphPoints(), 3);
    undo.undo();
    EXPECT_EQ (table->getNumGraphPoints(), 2);

    SliderPackData::Ptr pack (new SliderPackData());
    pack->setNumSliders (5);
    auto packEditor = EditorRegistry::createEditor (pack.get());
    auto* sp = dynamic_cast<SliderPack*> (packEditor.get());
    ASSERT_NE (sp, nullptr);
    EXPECT_EQ (sp->getData(), pack.get());

    sp->timerCallback();
    EXPECT_EQ (sp->getNumSliders(), 5);
}
} // namespace norvo::test
