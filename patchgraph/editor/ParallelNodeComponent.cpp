/*
 * Places the child nodes of a container in a row and paints the cables behind them. resized()
 * fixes the child bounds first; paint() then works out an input and an output point per channel
 * and has addContainerLines() connect them through the children, reading those same bounds. The
 * cable pattern is chosen by the container's runtime type, and the order of the tests matters
 * because the first match returns. Insert positions and rulers for drag and drop come from the
 * child bounds as well.
 */
#include "patchgraph/editor/ParallelNodeComponent.h"

#include "engine/core/identifiers/SharedIdentifiers.h"
#include "patchgraph/core/containers/BranchNode.h"
#include "patchgraph/core/containers/CloneNode.h"
#include "patchgraph/core/containers/ModulationChainNode.h"
#include "patchgraph/core/containers/SplitNode.h"
#include "patchgraph/editor/DspNetworkPathFactory.h"

namespace patchgraph
{
namespace Keys = NetworkKeys;

namespace
{
// The offset moves the point sideways from the centre, so that the channels of one child get
// cables side by side.
juce::Point<float> topCentre (const juce::Component& c, float offset)
{
    return { (float) c.getBounds().getCentreX() + offset, (float) c.getY() };
}

juce::Point<float> bottomCentre (const juce::Component& c, float offset)
{
    return { (float) c.getBounds().getCentreX() + offset, (float) c.getBottom() };
}

void addLine (juce::Path& p, juce::Point<float> a, juce::Point<float> b)
{
    // The segment goes in as a 2 pixel thick outline, which is why the caller fills the finished
    // path instead of stroking it.
    p.addLineSegment ({ a, b }, 2.0f);
}
} // namespace

int ParallelNodeComponent::getInsertPosition (juce::Point<int> position) const
{
    for (int i = 0; i < childComponents.size(); ++i)
    {
        const auto b = childComponents[i]->getBounds();

        // A lone child at x 10 with width 100 has its centre at 60: a point at 59 goes before it,
        // one at 60 after it.
        if (position.x < b.getX() + b.getWidth() / 2)
            return i;
    }

    return childComponents.size();
}

juce::Rectangle<float> ParallelNodeComponent::getInsertRuler (int index) const
{
    int x;

    // The bar is 5 wide and starts 7 left of the child, so it fits into the 10 pixel gap that
    // resized() leaves between neighbours. A negative index is treated like one past the end.
    if (juce::isPositiveAndBelow (index, childComponents.size()))
        x = childComponents[index]->getX() - 7;
    else if (childComponents.isEmpty())
        x = getWidth() / 2 - 2;
    else
        x = getWidth() - 7;

    return juce::Rectangle<int> (x, 24, 5, getHeight() - 24).toFloat();
}

void ParallelNodeComponent::resized()
{
    ContainerComponent::resized();

    // The row starts lower when the container shows its own parameters above the children.
    const auto y = isShown (Keys::ShowParameters) ? 164 : 58;
    const auto below = commentGoesBelow();
    auto x = 10;

    for (auto* c : childComponents)
    {
        auto* n = c->getNode();

        // A component whose node is gone keeps its old bounds and takes no room in the row.
        if (n == nullptr)
            continue;

        c->setBounds (NodeBase::getBoundsWithoutHelp (*n, n->getBoundsInCanvas ({ x, y })));
        placeCommentButton (*c);
        // A comment shown beside the child widens the gap by its width; one shown below it does
        // not.
        x = c->getRight() + 10 + (below ? 0 : getHelpSize (*c).x);
    }

    if (duplicateDisplay != nullptr)
    {
        // Right-aligned, at most 128 wide, from 10 above the row down to 24 above the bottom. With
        // 400 by 300 and y = 58 the bounds are x 272, y 48, 128 by 228.
        const auto w = getWidth(), h = getHeight();
        const auto t = juce::jmin (h, y - 10);
        const auto k = juce::jmin (w, 128);
        const auto r = h - t;
        duplicateDisplay->setBounds (w - k, t, k, r - juce::jmin (r, 24));
    }
}

void ParallelNodeComponent::addContainerLines (juce::Path& p, int channel, int numChannels, juce::Point<float> in, juce::Point<float> out)
{
    auto* container = getNode();
    const auto d = getLaneOffset (channel, numChannels);
    const auto hasOutput = dynamic_cast<ModulationChainNode*> (container) == nullptr;
    const auto& children = childComponents;

    auto* clone = dynamic_cast<CloneNode*> (container);
    // A clone container counts as a split while its second parameter is not zero. The count is
    // checked before that parameter is fetched.
    const auto cloneIsSplit = clone != nullptr && clone->getNumParameters() >= 2 && clone->getParameterFromIndex (1)->getValue() != 0.0;

    if (dynamic_cast<SplitNode*> (container) != nullptr || cloneIsSplit)
    {
        // Past seven children only the outer ones and a straight line are drawn.
        if (children.size() < 8)
        {
            for (auto* c : children)
            {
                addLine (p, in, topCentre (*c, d));
                // Arrows into a child follow the container's input level, arrows out of it the
                // child's own output level.
                addArrowsForLevel (p, in, topCentre (*c, d), container->getSignalPeak (false, channel));

                if (hasOutput)
                {
                    auto* child = c->getNode();
                    addLine (p, bottomCentre (*c, d), out);
                    addArrowsForLevel (p, bottomCentre (*c, d), out, child != nullptr ? child->getSignalPeak (true, channel) : 0.0f);
                }
            }
        }
        else
        {
            for (auto* c : { children.getFirst(), children.getLast() })
            {
                addLine (p, in, topCentre (*c, 0.0f));

                if (hasOutput)
                    addLine (p, bottomCentre (*c, 0.0f), out);
            }

            addLine (p, in, out);
        }

        return;
    }

    if (auto* branch = dynamic_cast<BranchNode*> (container))
    {
        const auto index = branch->getActiveIndex();

        // With no valid active branch no cable is drawn for the channel.
        if (juce::isPositiveAndBelow (index, children.size()))
        {
            addLine (p, in, topCentre (*children[index], d));

            if (hasOutput)
                addLine (p, bottomCentre (*children[index], d), out);
        }

        return;
    }

    if (dynamic_cast<SerialNode*> (container) != nullptr)
    {
        if (children.isEmpty())
            return;

        addLine (p, in, topCentre (*children.getFirst(), d));
        addLine (p, bottomCentre (*children.getLast(), d), out);

        for (int i = 0; i + 1 < children.size(); ++i)
        {
            const auto a = children[i]->getBounds(), b = children[i + 1]->getBounds();
            // The line aims at the next child's centre, but children are painted over their
            // parent, so it appears to end at that child's edge.
            addLine (p, { (float) a.getRight(), (float) a.getCentreY() }, b.getCentre().toFloat());
        }

        return;
    }

    if (shownProperty (Keys::FactoryPath).toString() != "container.multi")
        return;

    // The channel belongs to the child whose channel range holds it.
    int first = 0;

    for (auto* c : children)
    {
        auto* child = c->getNode();
        const auto count = child != nullptr ? child->getCurrentChannelCount() : 0;

        // With children of 2 and 1 channels, channel 2 misses the range 0 to 1 and falls to the
        // second child, where first is 2. A missing node counts 0 channels, so its range is empty
        // and child is not null inside this block.
        if (channel >= first && channel < first + count)
        {
            // A bypassed child leaves its channels without cables.
            if (child->isBypassed())
                return;

            const auto w = getWidth();
            const auto offset = (float) (w / 2 + 24 * (channel - first) - (24 * numChannels - 24) / 2) - (float) w * 0.5f;
            addLine (p, in, topCentre (*c, offset));
            addArrowsForLevel (p, in, topCentre (*c, offset), container->getSignalPeak (false, channel));
            addLine (p, bottomCentre (*c, offset), out);
            addArrowsForLevel (p, bottomCentre (*c, offset), out, container->getSignalPeak (true, channel));
            return;
        }

        first += count;
    }
}

void ParallelNodeComponent::paint (juce::Graphics& g)
{
    const auto w = getWidth(), h = getHeight();
    const auto outline = getOutlineColour();
    animationTime = (float) (juce::Time::getMillisecondCounter() / 1000.0);

    g.fillAll (juce::Colour (0xFF232323));
    const auto shadowHeight = juce::jmin (h, 15);
    g.setGradientFill (juce::ColourGradient (juce::Colour (0x1A000000), 0.0f, 0.0f, juce::Colours::transparentBlack, 0.0f, (float) shadowHeight, false));
    g.fillRect (0, 0, w, shadowHeight);
    g.setColour (outline);
    g.drawRect (getLocalBounds(), 1);

    // Faintest in the middle.
    for (auto x = 2;; x += 10)
    {
        const auto half = (float) w * 0.5f;
        // At full outline alpha a stripe at the edge gets 1.5 * 0.07 * 255, about 27, and one in
        // the middle 0.5 * 0.07 * 255, about 9.
        const auto alpha = juce::jmin (255, juce::roundToInt ((std::abs ((float) x - half) / half + 0.5f) * 0.07f * (float) outline.getAlpha()));
        g.setColour (outline.withAlpha ((juce::uint8) alpha));
        g.fillRect (x, 2, 9, h - 2);

        if (x >= w)
            break;
    }

    auto* container = getNode();
    const auto numChannels = container != nullptr ? container->getCurrentChannelCount() : 0;

    // Keeps the same split rule for clones as addContainerLines(), so the icon appears just where
    // the chain layout applies.
    const auto isChain = dynamic_cast<SerialNode*> (container) != nullptr
                         && ! (dynamic_cast<CloneNode*> (container) != nullptr && container->getNumParameters() >= 2 && container->getParameterFromIndex (1)->getValue() != 0.0);

    if (isChain)
    {
        DspNetworkPathFactory factory;
        auto icon = factory.createPath ("swap-orientation");
        const auto a = w < 24 ? w - 4 : 20, b = h < 24 ? h - 4 : 20;

        if (! icon.isEmpty())
        {
            icon.scaleToFit (2.0f, 2.0f, (float) juce::jmax (a, 0), (float) juce::jmax (b, 0), true);
            g.setColour (juce::Colour (0x1AFFFFFF));
            g.fillPath (icon);
        }
    }

    // Takes 5 pixels off above and below, then up to 24 at each end for the cable icons. With h =
    // 300 and top = 40, rest is 250, the input point lies at 57 and the output point at 283. The
    // foot gets what the strip leaves, so in a low component the two do not overlap.
    const auto top = getCableTop();
    auto rest = h - top;
    const auto m1 = juce::jmin (rest, 5);
    rest -= m1;
    const auto m2 = juce::jmin (rest, 5);
    rest -= m2;
    const auto strip = juce::jmin (rest, 24);
    const auto foot = juce::jmin (rest - strip, 24);
    const auto bypassed = container == nullptr || container->isBypassed();

    for (int c = 0; c < numChannels; ++c)
    {
        const auto x = (float) (w / 2) + getLaneOffset (c, numChannels);
        const juce::Point<float> in (x, (float) (top + m1 + strip / 2));
        const juce::Point<float> out (x, (float) (top + m1 + rest - foot + foot / 2));

        fillCableIcon (g, in);
        fillCableIcon (g, out);

        // The icons stay visible on a bypassed container; its cables do not.
        if (bypassed)
            continue;

        juce::Path p;
        addContainerLines (p, c, numChannels, in, out);
        g.setColour (getCableColour());
        g.fillPath (p);
    }

    // Painted last so that the markers lie on top of the cables.
    paintInsertMarkers (g, 0xCC90FFB1);
}
} // namespace patchgraph
