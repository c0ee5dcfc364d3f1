#include "patchgraph/editor/DefaultParameterNodeComponent.h"

#include "patchgraph/editor/EditorHelpers.h"
#include "engine/core/identifiers/SharedIdentifiers.h"

namespace patchgraph
{
namespace Keys = NetworkKeys;

DefaultParameterNodeComponent::DefaultParameterNodeComponent (NodeBase* n) : NodeComponent (n)
{
    // The node's tree is watched through the relay, not read or written here: a script's thread
    // writes it under the script lock meanwhile. Watching the node itself as well as its list
    // hears a list that comes only later; a node without one shows the parameters it has.
    parameterListener.setTypesToWatch ({ Keys::Node, Keys::Parameters });
    parameterListener.setCallback (EditorHelpers::getTreeRelay (n), dataReference, relayed::Mode::Asynchronously, [this] (juce::ValueTree, bool) {
        // The listener reports the trees there were at set-up too; knobs that match stay.
        if (! showsCurrentParameters())
            rebuildSliders();
    });

    rebuildSliders();
}

DefaultParameterNodeComponent::~DefaultParameterNodeComponent()
{
    while (! sliders.isEmpty())
        sliders.removeLast();

    extraComponent = nullptr;
}

void DefaultParameterNodeComponent::setExtraComponent (juce::Component* c)
{
    extraComponent.reset (c);
    extraComponentHeight = c != nullptr ? c->getHeight() : 0;

    if (c != nullptr)
        addAndMakeVisible (c);

    resized();
}

bool DefaultParameterNodeComponent::showsCurrentParameters() const
{
    auto* n = node.get();

    if (n == nullptr)
        return false;

    const auto parameters = n->getParameterList();

    if (parameters.size() != sliders.size())
        return false;

    for (int i = 0; i < sliders.size(); ++i)
        if (sliders[i]->getParameter() != parameters.getObjectPointerUnchecked (i))
            return false;

    return true;
}

void DefaultParameterNodeComponent::rebuildSliders()
{
    while (! sliders.isEmpty())
        sliders.removeLast();

    if (auto* n = node.get())
    {
        const auto numParameters = n->getParameterList().size();

        for (int i = 0; i < numParameters; ++i)
            addAndMakeVisible (sliders.add (new ParameterSlider (n, i)));
    }

    resized();
}

void DefaultParameterNodeComponent::resized()
{
    NodeComponent::resized();

    // The row count is judged by the height below the margins; the header only moves the rows down.
    const auto W = getWidth(), H = getHeight();
    const auto bw = juce::jmax (W - 20, 0);
    auto bh = juce::jmax (H - 20, 0);
    auto body = juce::Rectangle<int> (10, 10, bw, bh);

    body.removeFromTop (juce::jmin (body.getHeight(), 24));

    if (hasEmbeddedNetworkBar())
        body.removeFromTop (juce::jmin (body.getHeight(), 24));

    if (extraComponent != nullptr)
    {
        const auto h = juce::jmin (extraComponentHeight, body.getHeight());
        extraComponent->setBounds (10, body.getY(), bw, h);
        body.removeFromTop (h);
        const auto gap = juce::jmin (10, body.getHeight());
        body.removeFromTop (gap);
        bh = juce::jmax (0, bh - h - gap);
    }

    const auto n = sliders.size();

    if (n == 0)
        return;

    auto perRow = bw < 100 ? 1 : juce::jmin (juce::jmax (n, 1), bw / 100);

    if ((bh + 10) / 76 == 2)
        perRow = (n + 1) / 2;

    perRow = juce::jmax (1, perRow);

    const auto m = (bw - 100 * perRow) / 2;

    // A negative margin centres knobs that are wider together than the body.
    const auto cutRow = [] (juce::Rectangle<int> row, int left, int right) {
        row.setLeft (row.getX() + juce::jmin (left, row.getWidth()));
        row.setWidth (row.getWidth() - juce::jmin (right, row.getWidth()));
        return row;
    };

    auto rowHeight = juce::jmin (bh, 76);
    auto row = cutRow (juce::Rectangle<int> (body.getX(), body.getY(), bw, rowHeight), m, m);
    auto remaining = bh - rowHeight;
    auto odd = false;

    for (auto* s : sliders)
    {
        if (row.getWidth() < 100)
        {
            odd = ! odd;
            const auto top = row.getBottom();
            rowHeight = juce::jmin (remaining, 76);
            remaining -= rowHeight;
            const auto left = (odd && n % perRow != 0) ? m + 50 : m;
            row = cutRow (juce::Rectangle<int> (body.getX(), top, bw, rowHeight), juce::jmin (left, bw), m);
        }

        const auto cell = row.removeFromLeft (juce::jmin (100, row.getWidth()));
        const auto h = remaining > 0 ? juce::jmax (0, cell.getHeight() - 10) : cell.getHeight();
        s->setBounds (cell.withHeight (h));
    }
}
} // namespace patchgraph
