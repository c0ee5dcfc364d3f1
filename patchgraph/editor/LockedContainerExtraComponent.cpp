/*
 * A locked container hides its children, so everything the plate needs from them is gathered once
 * in the constructor: whether a direct child is a locked modulation node, and which outside
 * connections target automated parameters within. The first result decides the size and whether a
 * drag handle exists; the second is kept as a list of trees for callers. Layout and painting both
 * reserve the bottom strip for the handle when there is one, and their calculations must agree.
 * Trees are read through the relay's shown state.
 */
#include "patchgraph/editor/LockedContainerExtraComponent.h"

#include "patchgraph/core/DspNetwork.h"
#include "patchgraph/core/containers/NodeContainer.h"
#include "patchgraph/editor/DspNetworkGraph.h"
#include "patchgraph/editor/EditorHelpers.h"
#include "patchgraph/editor/NodeComponentFactory.h"

namespace patchgraph
{
namespace Keys = NetworkKeys;

namespace
{
// Through the network's relay: a script's thread may be changing the trees meanwhile.
void forEachTree (const TreeRelay* relay, const juce::ValueTree& t, const std::function<void (const juce::ValueTree&)>& f)
{
    // A tree is visited before its children, depth first.
    f (t);

    for (const auto& c : EditorHelpers::getShownChildren (relay, t))
        forEachTree (relay, c, f);
}
} // namespace

LockedContainerExtraComponent::LockedContainerExtraComponent (NodeBase* container)
    : PatchgraphExtraComponent<NodeBase> (container, EditorHelpers::getUpdater (container)), gotoButton ("goto", nullptr, *this)
{
    lockPath = createPath ("lock");

    gotoButton.onClick = [this] {
        if (auto* graph = DspNetworkGraph::findFor (this))
            if (auto* n = getObject())
                graph->setCurrentRootNode (n, true, true);
    };

    addAndMakeVisible (gotoButton);
    // timerCallback() is empty, so there is nothing to poll for.
    stop();
    initConnections();

    auto hasLockedModulation = false;

    // Only direct children are examined, and any path containing "locked_mod" counts.
    if (auto* c = dynamic_cast<NodeContainer*> (container))
        for (const auto* child : c->getShownChildNodes())
            if (child->getShownProperty (Keys::FactoryPath).toString().replace (".", "::").contains ("locked_mod"))
                hasLockedModulation = true;

    // The handle must exist before setSize(), which triggers the layout. The height of 60 is the
    // plain plate's 22 plus a gap of 10 and a handle of 28.
    if (hasLockedModulation)
    {
        modHandle = std::make_unique<ModulationSourceBaseComponent> (EditorHelpers::getUpdater (container));
        addAndMakeVisible (*modHandle);
        setSize (256, 60);
    }
    else
    {
        setSize (128, 22);
    }
}

LockedContainerExtraComponent::~LockedContainerExtraComponent()
{
    // Members are destroyed in reverse order of declaration, so the handle, declared first, would
    // otherwise go last.
    modHandle = nullptr;
}

void LockedContainerExtraComponent::initConnections()
{
    auto* container = getObject();

    if (container == nullptr)
        return;

    const auto containerTree = container->getValueTree();
    // The holder stays in scope for as long as the lambdas below use the raw pointer.
    const auto relayHolder = EditorHelpers::getTreeRelay (container);
    const auto* relay = relayHolder.get();
    const auto shown = [relay] (const juce::ValueTree& t) { return EditorHelpers::getShownProperties (relay, t); };
    juce::Array<std::pair<juce::String, juce::String>> automated;

    forEachTree (relay, containerTree, [&] (const juce::ValueTree& t) {
        // A parameter's node is two levels up, past the list that holds the parameters. Comparing
        // it with the container leaves out the container's own parameters.
        const auto owner = EditorHelpers::getShownParent (relay, EditorHelpers::getShownParent (relay, t));

        if (t.hasType (Keys::Parameter) && owner != containerTree)
            if (const auto p = shown (t); (bool) p[Keys::Automated])
                automated.add ({ shown (owner)[Keys::ID].toString(), p[Keys::ID].toString() });
    });

    // Connections can sit anywhere in the network, so the search has to start at the topmost tree.
    auto root = containerTree;

    while (EditorHelpers::getShownParent (relay, root).isValid())
        root = EditorHelpers::getShownParent (relay, root);

    const auto isInsideContainer = [&] (const juce::ValueTree& t) {
        return EditorHelpers::isShownInside (relay, t, containerTree);
    };

    // If node "osc" inside has an automated "gain", a connection to osc/gain from outside is kept,
    // while one lying within the container is dropped. Each automated parameter costs a walk of
    // the whole tree.
    for (const auto& [nodeId, parameterId] : automated)
    {
        // The init-captures are needed because C++17 lambdas can't capture structured bindings
        // directly.
        forEachTree (relay, root, [&, n = nodeId, p = parameterId] (const juce::ValueTree& t) {
            if (! t.hasType (Keys::Connection))
                return;

            if (const auto c = shown (t); c[Keys::NodeId].toString() == n && c[Keys::ParameterId].toString() == p && ! isInsideContainer (t))
                externalConnections.add (t);
        });
    }
}

juce::String LockedContainerExtraComponent::getText() const
{
    auto* n = getObject();
    return "Locked " + (n != nullptr ? n->getShownProperty (Keys::FactoryPath).toString().replace (".", "::") : juce::String());
}

juce::Path LockedContainerExtraComponent::createPath (const juce::String& id)
{
    registeredIds.addIfNotAlreadyThere (id);

    // Other ids are still registered but yield an empty path.
    if (id == "goto" || id == "lock")
    {
        NodeComponentFactory f;
        return f.createPath (id);
    }

    return {};
}

void LockedContainerExtraComponent::resized()
{
    const auto w = getWidth(), h = getHeight();
    auto hp = h;

    // With a height of 60, the handle takes the strip from y = 32 and hp becomes 22, the same as
    // on a plate without a handle.
    if (modHandle != nullptr)
    {
        const auto c = juce::jmin (h, 28);
        modHandle->setBounds (0, h - c, w, c);
        hp = (h - c) - juce::jmin (h - c, 10);
    }

    const auto s = juce::jmin (w, hp);
    gotoButton.setBounds (3, 3, juce::jmax (0, s - 6), juce::jmax (0, hp - 6));

    // At 128 × 22, s2 is 22 and the lock fits a 12 × 12 square at (111, 5).
    const auto s2 = juce::jmin (w - s, hp);
    const juce::Rectangle<float> lockArea ((float) (w - s2 + 5), 5.0f, (float) juce::jmax (0, s2 - 10), (float) juce::jmax (0, hp - 10));

    // The path is scaled in place, each time from its previous result. When either side is empty
    // it keeps its current shape.
    if (! lockArea.isEmpty() && ! lockPath.getBounds().isEmpty())
        lockPath.scaleToFit (lockArea.getX(), lockArea.getY(), lockArea.getWidth(), lockArea.getHeight(), true);

    // At 128 × 22 these come to -32 and -13.
    getProperties().set ("circleOffsetX", hp - w / 2 + 10);
    getProperties().set ("circleOffsetY", 9 - h);
}

void LockedContainerExtraComponent::paint (juce::Graphics& g)
{
    const auto w = getWidth(), h = getHeight();
    // This must yield the same hp as resized(): 60 - (28 + 10) = 22.
    const auto hp = modHandle != nullptr ? h - juce::jmin (h, modHandle->getHeight() + 10) : h;
    const auto left = juce::jmin (w, 2 * hp);
    const auto right = juce::jmin (w - left, 2 * hp);
    const juce::Rectangle<int> textArea (left, 0, w - left - right, hp);

    const auto font = EditorHelpers::getRegularFont (13.0f);
    const auto text = getText();
    g.setColour (juce::Colour (0x33FFFFFF));

    // The text is left out rather than shortened when it doesn't fit. At 128 × 22 the two sides
    // take 44 each, leaving 40, so only text narrower than 30 pixels is drawn.
    if ((float) textArea.getWidth() > font.getStringWidthFloat (text) + 10.0f)
    {
        g.setFont (font);
        g.drawText (text, textArea, juce::Justification::centred, true);
    }

    // The lock uses the colour set above and is drawn even when the text is not.
    g.fillPath (lockPath);
}
} // namespace patchgraph
