/*
 * Drives the property editing of a ring buffer from the request to the applied edit. The buffer's
 * properties are set, the editor is asked for with an anchor component inside a viewport, and the
 * JSON editor is then picked out of the viewport's floating holder. Its document must show the
 * values set before, and a replaced document, once executed, must reach both the read buffer and
 * the property object.
 */
#include "engine/core/identifiers/SharedIdentifiers.h"
#include "engine/data/SimpleRingBuffer.h"
#include "patchgraph/editor/ComplexDataEditor.h"
#include "panels/JSONEditor.h"
#include "panels/NodeDataPropertyEditor.h"
#include "ui/toolkit/views/ZoomableViewport.h"

#include <gtest/gtest.h>

namespace norvo::test
{
// "Edit Properties" of a node's display buffer opens the JSON editor on the buffer's properties
// in the view's window; applying an edit resizes the buffer.
TEST (NodeDataPropertyEditorTest, TheJsonEditorEditsTheBuffersProperties)
{
    registerNodeDataPropertyEditor();

    SimpleRingBuffer::Ptr rb (new SimpleRingBuffer());
    rb->setPropertyObject (new SimpleRingBuffer::PropertyObject());
    rb->getPropertyObject()->setProperty (RingBufferKeys::BufferLength, 8192);
    rb->getPropertyObject()->setProperty (RingBufferKeys::NumChannels, 1);

    juce::Component anchor;
    ZoomableViewport viewport;
    viewport.setSize (900, 700);
    auto content = std::make_unique<juce::Component>();
    content->setSize (800, 600);
    anchor.setBounds (10, 10, 22, 22);
    content->addAndMakeVisible (anchor);
    viewport.setContent (std::move (content));

    // The call is given just the buffer and the anchor, so the viewport has to be found from the
    // anchor's place in the component tree.
    patchgraph::data::ui::pimpl::editor_base::showProperties (rb.get(), &anchor);
    ASSERT_NE (viewport.getFloatingHolder(), nullptr);
    auto* editor = dynamic_cast<JSONEditor*> (viewport.getFloatingHolder()->getContent());
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (editor->getWidth(), 500);
    EXPECT_EQ (editor->getHeight(), 400);

    const auto shown = juce::JSON::parse (editor->getDocument().getAllContent());
    EXPECT_EQ ((int) shown[RingBufferKeys::BufferLength], 8192);
    EXPECT_EQ ((int) shown[RingBufferKeys::NumChannels], 1);

    // Twice the 8192 set before, so a buffer left untouched fails the checks below.
    editor->getDocument().replaceAllContent (R"({"BufferLength": 16384, "NumChannels": 1})");
    ASSERT_TRUE (editor->executeCallback());
    EXPECT_EQ (rb->getReadBuffer().getNumSamples(), 16384);
    EXPECT_EQ ((int) rb->getPropertyObject()->getListedProperty (RingBufferKeys::BufferLength), 16384);
}
} // namespace norvo::test
