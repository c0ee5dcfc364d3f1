/*
 * One strip class serves both kinds of node and learns its kind by casting the node's object each
 * time it is asked. A press starts the drag on the source strip and lights up the possible
 * partners; the strip under the mouse then receives the drag target calls and, on a drop, connects
 * the pair through the send's cable. The release goes back to the source, which puts the lights
 * out again. The meter's visibility doubles as the connection state that paint reads, and the
 * timer feeds the meter from the cable.
 */
#include "patchgraph/editor/SendReceiveEditor.h"

#include "patchgraph/core/NodeEditorMakers.h"
#include "patchgraph/editor/DspNetworkGraph.h"
#include "patchgraph/editor/EditorHelpers.h"
#include "patchgraph/editor/NodeComponent.h"
#include "patchgraph/editor/NodeComponentFactory.h"
#include "ui/toolkit/views/ZoomableViewport.h"

namespace patchgraph::cable
{
using Send = routing::send<dynamic>;

dynamic::editor::editor (routing::base* node, norvo::PooledUIUpdater* uiUpdater) : PatchgraphExtraComponent<routing::base> (node, uiUpdater)
{
    // Presses on the meter fall through to the strip, so a drag can also start in its middle.
    meter.setInterceptsMouseClicks (false, false);
    meter.setOutlineColour (juce::Colour (0xFFAAAAAA));
    meter.setBackgroundColour (juce::Colour (0xFF383838));
    addAndMakeVisible (meter);

    setMouseCursor (EditorHelpers::createCableDragCursor());
    setSize (100, 18);
    start();
    // Has to follow addAndMakeVisible, which has just shown the meter: an unconnected strip hides
    // it again here.
    updateConnectionState();
}

Send* dynamic::editor::asSend() const
{
    // Gives null for a receive and also when there is no object, so callers check the result
    // before using it.
    return dynamic_cast<Send*> (getObject());
}

dynamic::Receive* dynamic::editor::asReceive() const
{
    return dynamic_cast<Receive*> (getObject());
}

bool dynamic::editor::isSend() const
{
    return asSend() != nullptr;
}

bool dynamic::editor::isConnectedReceive() const
{
    auto* r = asReceive();
    return r != nullptr && r->isConnected();
}

void dynamic::editor::updateConnectionState()
{
    auto connected = false;

    // A receive knows its own connection. A send counts as connected while its cable has a
    // connection text, and a strip that is neither stays unconnected.
    if (auto* r = asReceive())
        connected = r->isConnected();
    else if (auto* s = asSend())
        connected = s->cable.getConnectionText().isNotEmpty();

    meter.setVisible (connected);
    repaint();
}

Error dynamic::editor::getDragSourceError (editor* source) const
{
    if (source == nullptr)
        return {};

    // The drag may run either way, so each role is taken from this strip first and from the source
    // otherwise. Two sends leave the receive null and give the empty error.
    auto* send = asSend() != nullptr ? asSend() : source->asSend();
    auto* receive = asReceive() != nullptr ? asReceive() : source->asReceive();

    if (send == nullptr || receive == nullptr)
        return {};

    return send->cable.getSpecsMismatch();
}

void dynamic::editor::resized()
{
    // At 100 × 18 the meter gets x 16 to 84 and y 1 to 17, and the icon a square of side 18 at x
    // 82 for a send, 0 for a receive. The limits keep a narrow strip from getting negative sizes:
    // at width 20 the left end takes 15 and the right the remaining 5.
    const auto w = getWidth(), h = getHeight();
    auto r = getLocalBounds();
    r.removeFromLeft (juce::jmin (w, 15));
    r.removeFromRight (juce::jmin (r.getWidth(), 15));
    meter.setBounds (r.reduced (1));

    const auto send = isSend();
    const auto s = juce::jmin (w, h);
    const auto x = send ? w - s : 0;

    NodeComponentFactory f;
    icon = f.createPath ("drag");
    icon.scaleToFit ((float) (x + 2), 2.0f, (float) juce::jmax (s - 4, 0), (float) juce::jmax (h - 4, 0), true);

    // At width 100 the centre of the icon's square lies 41 from the middle of the strip, 82 + 9 -
    // 50 for a send and 9 - 50 for a receive.
    getProperties().set ("circleOffsetX", send ? 41.0 : -41.0);
    getProperties().set ("circleOffsetY", -11.5);
}

void dynamic::editor::paint (juce::Graphics& g)
{
    const auto w = getWidth(), h = getHeight();
    const auto colour = juce::Colour (0x80FFFFFF);
    g.setColour (colour);
    g.drawRoundedRectangle (0.5f, 0.5f, (float) juce::jmax (w - 1, 0), (float) juce::jmax (h - 1, 0), (float) (h / 2), 1.0f);

    if (! icon.isEmpty())
        g.fillPath (icon);

    // A hidden meter still has its bounds, which place the text.
    if (! meter.isVisible())
    {
        g.setFont (EditorHelpers::getBoldFont (12.0f));
        g.drawText (juce::String ("Drag to ") + (isSend() ? "receive" : "send"), meter.getBounds(), juce::Justification::centred, true);
    }

    if (dragHover)
    {
        g.setColour (hoverError.error != Error::OK ? juce::Colours::red : juce::Colour (EditorHelpers::highlightColour));
        g.drawRect (getLocalBounds(), 1);
    }
}

// The tints are drawn here because the meter is a child and would cover anything drawn in paint.
// The red one marks a connected receive under the mouse; the repaints on mouse enter and exit keep
// it current.
void dynamic::editor::paintOverChildren (juce::Graphics& g)
{
    const auto r = getLocalBounds().toFloat();
    const auto corner = (float) (getHeight() / 2);

    if (highlighted)
    {
        g.setColour (juce::Colour (0x1A90FFB1));
        g.fillRoundedRectangle (r, corner);
    }

    if (isMouseOver (true) && isConnectedReceive())
    {
        g.setColour (juce::Colours::red.withAlpha ((juce::uint8) 0x33));
        g.fillRoundedRectangle (r, corner);
    }
}

juce::Component* dynamic::editor::getDragContainerComponent()
{
    // The outermost node component that can carry a drag, so the strips of every node in it
    // take part.
    juce::Component* found = nullptr;

    // The loop runs on after a match, so the last and therefore outermost one wins.
    for (auto* p = getParentComponent(); p != nullptr; p = p->getParentComponent())
        if (dynamic_cast<NodeComponent*> (p) != nullptr && dynamic_cast<juce::DragAndDropContainer*> (p) != nullptr)
            found = p;

    // Without such a node component the nearest drag container stands in. It may be null too,
    // which the callers check.
    if (found == nullptr)
        found = dynamic_cast<juce::Component*> (juce::DragAndDropContainer::findParentDragContainerFor (this));

    return found;
}

void dynamic::editor::repaintGraph()
{
    if (auto* graph = findParentComponentOfClass<DspNetworkGraph>())
        graph->repaint();
}

void dynamic::editor::disconnect()
{
    // Only a connected receive has something to undo; on a send this just repaints the graph.
    if (auto* r = asReceive(); r != nullptr && r->isConnected())
        r->getCable().connect (*r, false);

    repaintGraph();
}

void dynamic::editor::mouseDown (const juce::MouseEvent& e)
{
    // The right button never starts a drag, and it returns before any strip is highlighted.
    if (e.mods.isRightButtonDown())
    {
        disconnect();
        return;
    }

    auto* containerComponent = getDragContainerComponent();
    auto* container = dynamic_cast<juce::DragAndDropContainer*> (containerComponent);

    if (container == nullptr)
        return;

    // The drag image is fully transparent, so nothing of it shows at the pointer. Its side follows
    // the display scale, for example 42 at a scale of 1.5, and is at least 1.
    const auto side = juce::jmax (1, juce::roundToInt (28.0 * EditorHelpers::getPrimaryDisplayScale()));
    juce::Image image (juce::Image::ARGB, side, side, true);
    container->startDragging ({}, this, juce::ScaledImage (image, 1.0), false);
    repaintGraph();

    // The kind is read once before the walk; strips of the other kind are the possible partners.
    const auto send = isSend();
    forEachCableEditor (*containerComponent, [this, send] (editor& other) {
        if (&other != this && other.isSend() != send)
        {
            other.highlighted = true;
            other.repaint();
        }
    });
}

void dynamic::editor::mouseDrag (const juce::MouseEvent& e)
{
    norvo::ZoomableViewport::scrollToShow (e.getPosition(), this, false);
    repaintGraph();
}

void dynamic::editor::mouseUp (const juce::MouseEvent& e)
{
    // JUCE sends the release to the component that was pressed, so the source clears the
    // highlights wherever the drag ends, on a partner or on nothing.
    if (auto* c = getDragContainerComponent())
    {
        forEachCableEditor (*c, [] (editor& other) {
            other.highlighted = false;
            other.repaint();
        });
    }

    norvo::ZoomableViewport::scrollToShow (e.getPosition(), this, true);
    repaintGraph();
}

void dynamic::editor::mouseDoubleClick (const juce::MouseEvent&)
{
    if (isConnectedReceive())
        disconnect();

    updateConnectionState();
}

bool dynamic::editor::isInterestedInDragSource (const SourceDetails& details)
{
    // The source is held weakly and may have gone; the cast then gives null and the drag is
    // ignored. A strip without an object counts as not a send here, which is why itemDropped tests
    // both roles again.
    auto* source = dynamic_cast<editor*> (details.sourceComponent.get());
    return source != nullptr && source != this && source->isSend() != isSend();
}

void dynamic::editor::itemDragEnter (const SourceDetails& details)
{
    dragHover = true;
    // Worked out once on entry and kept, so paint need not compare the specs on each repaint. It
    // picks the outline's colour and plays no part in the drop.
    hoverError = getDragSourceError (dynamic_cast<editor*> (details.sourceComponent.get()));
    repaint();
}

void dynamic::editor::itemDragExit (const SourceDetails&)
{
    dragHover = false;
    repaint();
}

void dynamic::editor::itemDropped (const SourceDetails& details)
{
    auto* source = dynamic_cast<editor*> (details.sourceComponent.get());

    if (source == nullptr)
        return;

    // A strip whose node went is neither a send nor a receive: nothing connects.
    if (auto* s = asSend(); s != nullptr && source->asReceive() != nullptr)
        s->cable.connect (*source->asReceive(), true);
    else if (auto* r = asReceive(); r != nullptr && source->asSend() != nullptr)
        source->asSend()->cable.connect (*r, true);

    if (auto* c = getDragContainerComponent())
        c->repaint();

    // JUCE calls no itemDragExit after a drop, so the hover outline is cleared here. Both ends
    // then refresh, as both may change from text to meter.
    dragHover = false;
    source->updateConnectionState();
    updateConnectionState();
}

void dynamic::editor::timerCallback()
{
    const dynamic* c = nullptr;
    auto gain = 1.0f;

    if (auto* r = asReceive())
    {
        c = &r->getCable();
        // The level of a receive is shown after its feedback gain, that of a send at gain 1. The
        // relaxed load is atomic but sets no order against the samples read below.
        gain = r->feedback.load (std::memory_order_relaxed);
    }
    else if (auto* s = asSend())
    {
        c = &s->cable;
    }

    if (c == nullptr)
    {
        meter.setPeak (0.0f, 0.0f);
        return;
    }

    // With any channel count other than two, the first channel drives both sides of the meter.
    const auto stereo = c->getNumChannels() == 2;
    const auto magnitudeOf = [c] (int channel) {
        const auto& view = c->getChannel (channel);

        if (view.data == nullptr || view.length <= 0)
            return 0.0f;

        // The larger distance from zero is the peak: samples between -0.8 and 0.5 give 0.8.
        const auto range = juce::FloatVectorOperations::findMinAndMax (view.data, view.length);
        return juce::jmax (std::abs (range.getStart()), std::abs (range.getEnd()));
    };

    float left, right;

    // In frame mode there is one value per channel and no block to search.
    if (c->isFrameMode())
    {
        left = c->getFrameValue (0);
        right = stereo ? c->getFrameValue (1) : left;
    }
    else
    {
        left = magnitudeOf (0);
        right = stereo ? magnitudeOf (1) : left;
    }

    meter.setPeak (left * gain, right * gain);
}

void dynamic::editor::forEachCableEditor (juce::Component& c, const std::function<void (editor&)>& f)
{
    // The component itself is tested too, not just those below it. The callback must not add or
    // remove children, since the walk iterates over the live child lists.
    if (auto* e = dynamic_cast<editor*> (&c))
        f (*e);

    for (auto* child : c.getChildren())
        forEachCableEditor (*child, f);
}

void registerSendReceiveEditor()
{
    for (const auto* path : { "routing.send", "routing.receive" })
    {
        NodeEditorMakers::setEditorMaker (path, [] (const EditorSource& source, norvo::PooledUIUpdater* uiUpdater) -> juce::Component* {
            // The cast is unchecked, so these two paths must belong to nodes whose object is a
            // routing::base. No pointer to the new editor is kept here; whoever calls the maker
            // owns it.
            return new dynamic::editor (static_cast<routing::base*> (source.object), uiUpdater);
        });
    }
}
} // namespace patchgraph::cable
