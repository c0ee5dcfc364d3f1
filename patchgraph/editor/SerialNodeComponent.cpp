/*
 * Lays out a serial container's children in one column and paints the cables between them. resized
 * places the children from top to bottom, and everything else reads those bounds back: the insert
 * position and ruler for a drop, and paint for the ends of each cable. The child list therefore
 * has to be in signal order, because neighbours in it are joined by a cable.
 */
#include "patchgraph/editor/SerialNodeComponent.h"

#include "engine/core/identifiers/SharedIdentifiers.h"
#include "patchgraph/core/containers/ModulationChainNode.h"
#include "patchgraph/editor/DspNetworkGraph.h"

namespace patchgraph
{
namespace Keys = NetworkKeys;

int SerialNodeComponent::getInsertPosition (juce::Point<int> position) const
{
    // The first match wins, which relies on the children lying from top to bottom. For a child at
    // y 58 with height 100, a point at 107 inserts before it and one at 108 goes on to the next.
    for (int i = 0; i < childComponents.size(); ++i)
    {
        const auto b = childComponents[i]->getBounds();

        if (position.y < b.getY() + b.getHeight() / 2)
            return i;
    }

    return childComponents.size();
}

juce::Rectangle<float> SerialNodeComponent::getInsertRuler (int index) const
{
    // A negative index also falls back to the bottom position. At height 300 that is 276, so the
    // bar covers 269 to 274.
    const auto y = juce::isPositiveAndBelow (index, childComponents.size()) ? childComponents[index]->getY() : getHeight() - 24;
    return juce::Rectangle<int> (10, y - 7, getWidth() - 20, 5).toFloat();
}

void SerialNodeComponent::resized()
{
    ContainerComponent::resized();

    const auto w = getWidth();
    // The first child starts lower while the parameters are shown, leaving them room above the
    // column.
    auto y = isShown (Keys::ShowParameters) ? 164 : 58;
    const auto below = commentGoesBelow();

    for (auto* c : childComponents)
    {
        auto* n = c->getNode();

        if (n == nullptr)
            continue;

        c->setBounds (NodeBase::getBoundsWithoutHelp (*n, n->getBoundsInCanvas ({ 10, y })));

        // Child and comment are centred as one block. A 200 × 80 child with a 120 × 100 comment
        // beside it forms a 320 × 100 block; at width 400 the child's left edge is 40, and the
        // next child starts 110 below this one's top. So the child itself may sit off the centre
        // line.
        const auto help = getHelpSize (*c);
        const auto blockWidth = below ? juce::jmax (help.x, c->getWidth()) : c->getWidth() + help.x;
        const auto blockHeight = below ? c->getHeight() + help.y : juce::jmax (c->getHeight(), help.y);

        c->setTopLeftPosition ((w - blockWidth) / 2, c->getY());
        // Comes after the move, when the child has its final position.
        placeCommentButton (*c);
        y = c->getY() + blockHeight + 10;
    }

    // The display ends 24 above the bottom and is at most 128 high: at height 300 it covers 148 to
    // 276, at height 100 only 0 to 76.
    if (duplicateDisplay != nullptr)
    {
        const auto h = getHeight();
        const auto r = h - juce::jmin (h, 24);
        const auto k = juce::jmin (r, 128);
        duplicateDisplay->setBounds (0, r - k, w, k);
    }
}

void SerialNodeComponent::paint (juce::Graphics& g)
{
    const auto w = getWidth(), h = getHeight();
    const auto outline = getOutlineColour();
    // Taken once per paint, in seconds, before the first arrows are added.
    animationTime = (float) (juce::Time::getMillisecondCounter() / 1000.0);

    g.fillAll (juce::Colour (0xFF232323));
    g.setGradientFill (juce::ColourGradient (juce::Colour (0x22000000), 0.0f, 24.0f, juce::Colours::transparentBlack, 0.0f, 50.0f, false));
    g.fillRect (0, 0, w, juce::jmin (h, 50));
    g.setColour (outline);
    g.drawRect (getLocalBounds(), 1);

    // The stripes run on across nested containers: their phase follows the view's coordinates.
    auto* graph = DspNetworkGraph::findFor (this);
    const auto viewY = graph != nullptr ? graph->getLocalPoint (this, juce::Point<int>()).y : 0;
    // Stripes are 9 high and repeat every 10. A container at view y 100 starts them at 9 and one
    // at 105 starts them at 4, both at view y 109. Above the view's origin the remainder can be
    // negative; the first stripe then begins above the top edge.
    const auto s = (viewY + 39) % 10;

    if (s < h + 10)
    {
        for (auto y = s;; y += 10)
        {
            // The stripes grow stronger downwards, from 4% of the outline's alpha at the top to
            // about 12% at the bottom: 10 to 31 for an opaque outline.
            const auto alpha = juce::jmin (255, juce::roundToInt (((float) y / (float) h + 0.5f) * 0.08f * (float) outline.getAlpha()));
            g.setColour (outline.withAlpha ((juce::uint8) alpha));
            g.fillRect (2, y, w - 2, 9);

            if (y >= h)
                break;
        }
    }

    auto* container = getNode();
    // Without a node the count is 0, so the loop below never runs and its uses of container need
    // no check.
    const auto numChannels = container != nullptr ? container->getCurrentChannelCount() : 0;
    const auto isModChain = dynamic_cast<ModulationChainNode*> (container) != nullptr;
    const auto cableColour = getCableColour();

    const auto top = getCableTop();
    const auto rest = h - top;
    // The entry strip takes its 24 first and the foot gets up to 10 of what is left: with 30
    // remaining below the cable top, the foot is 6.
    const auto strip = juce::jmin (rest, 24);
    const auto foot = juce::jmin (rest - strip, 10);

    for (int c = 0; c < numChannels; ++c)
    {
        const auto d = getLaneOffset (c, numChannels);
        const auto x = (float) (w / 2) + d;
        juce::Path p;

        const juce::Point<float> in (x, (float) (top + strip / 2));
        // Each cable meets a child at that child's own centre plus the lane offset, so it slants
        // where a comment has pushed the child aside. With no children a stub of 22 is drawn.
        const auto firstTop = childComponents.isEmpty() ? in.translated (0.0f, 22.0f)
                                                        : juce::Point<float> ((float) childComponents.getFirst()->getBounds().getCentreX() + d,
                                                                              (float) childComponents.getFirst()->getY());
        fillCableIcon (g, in);
        p.startNewSubPath (in);
        p.lineTo (firstTop);
        addArrowsForLevel (p, in, firstTop, container->getSignalPeak (false, c));

        // A modulation chain gets no cable out at the bottom; its entry and the links between
        // children are still drawn.
        if (! isModChain)
        {
            const juce::Point<float> out (x, (float) (top + rest - foot));
            const auto lastBottom = childComponents.isEmpty() ? juce::Point<float> (x, (float) (h - 34))
                                                              : juce::Point<float> ((float) childComponents.getLast()->getBounds().getCentreX() + d,
                                                                                    (float) childComponents.getLast()->getBottom());
            fillCableIcon (g, out);
            p.startNewSubPath (out);
            p.lineTo (lastBottom);

            auto* last = childComponents.isEmpty() ? container : childComponents.getLast()->getNode();
            // The line was drawn upwards from the exit, but the arrows are given the signal's
            // direction, from the last child down. An empty container shows its own level here.
            addArrowsForLevel (p, lastBottom, out, last != nullptr ? last->getSignalPeak (true, c) : 0.0f);
        }

        // Written as i + 1 < size so that an empty list or a single child gives no link. The level
        // on a link is that of the child above it.
        for (int i = 0; i + 1 < childComponents.size(); ++i)
        {
            const auto a = childComponents[i]->getBounds(), b = childComponents[i + 1]->getBounds();
            const juce::Point<float> from ((float) a.getCentreX() + d, (float) a.getBottom()), to ((float) b.getCentreX() + d, (float) b.getY());
            p.startNewSubPath (from);
            p.lineTo (to);

            auto* upper = childComponents[i]->getNode();
            addArrowsForLevel (p, from, to, upper != nullptr ? upper->getSignalPeak (true, c) : 0.0f);
        }

        // The wider dark stroke goes first and leaves an edge of 1 on both sides of the coloured
        // one, which keeps neighbouring lanes apart.
        const juce::PathStrokeType shadow (4.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::rounded);
        g.setColour (juce::Colour (0xFF262626));
        g.strokePath (p, shadow);
        g.setColour (cableColour);
        g.strokePath (p, juce::PathStrokeType (2.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::rounded));
    }

    // Drawn last so the markers lie over the stripes and cables.
    paintInsertMarkers (g, 0xFF90FFB1);
}
} // namespace patchgraph
