#include "patchgraph/editor/NodeComponent.h"

#include "patchgraph/editor/NetworkClipboard.h"
#include "patchgraph/editor/PropertyEditor.h"
#include "engine/core/CompiledTypefaces.h"
#include "engine/core/identifiers/SharedIdentifiers.h"
#include "ui/toolkit/views/ZoomableViewport.h"

namespace patchgraph
{
namespace Keys = NetworkKeys;

NodeComponent::Header::Header (NodeComponent& owner) : parent (owner)
{
}

void NodeComponent::Header::paint (juce::Graphics& g)
{
    auto* n = parent.getNode();

    g.setColour (juce::Colour (0xFF353535));
    g.fillRect (getLocalBounds());
    g.setColour (juce::Colours::white.withAlpha (0.8f));
    g.setFont (juce::Font (norvo::CompiledTypefaces::getLatoBold()).withHeight (14.0f));
    g.drawText (n != nullptr ? n->getName() : juce::String(), getLocalBounds().reduced (6, 0), juce::Justification::centredLeft, true);
}

NodeComponent::NodeComponent (NodeBase* n) : node (n), dataReference (n != nullptr ? n->getValueTree() : juce::ValueTree()), header (*this)
{
    addAndMakeVisible (header);

    if (n != nullptr && n->getEmbeddedNetwork() != nullptr)
    {
        embeddedNetworkBar = std::make_unique<juce::Component>();
        addAndMakeVisible (*embeddedNetworkBar);
    }
}

NodeComponent::~NodeComponent()
{
    masterReference.clear();
}

juce::Colour NodeComponent::getCustomColour() const
{
    const auto stored = (juce::uint32) (juce::int64) dataReference[Keys::NodeColour];
    return juce::Colour (stored);
}

void NodeComponent::paint (juce::Graphics& g)
{
    g.setColour (juce::Colour (0xFF2A2A2A));
    g.fillRect (getLocalBounds());
    g.setColour (getOutlineColour());
    g.drawRect (getLocalBounds(), 1);
}

void NodeComponent::resized()
{
    auto b = getLocalBounds();
    header.setBounds (b.removeFromTop (juce::jmin (b.getHeight(), 24)));

    if (embeddedNetworkBar != nullptr)
        embeddedNetworkBar->setBounds (b.removeFromTop (juce::jmin (b.getHeight(), 24)));
}

bool NodeComponent::handleMenuCommand (int commandId)
{
    auto* n = node.get();

    if (n == nullptr)
        return false;

    if (commandId == ExportAsSnippet)
    {
        juce::SystemClipboard::copyTextToClipboard (NetworkClipboard::toText (n->getValueTree()));
        return true;
    }

    if (commandId == EditProperties)
    {
        auto* viewport = findParentComponentOfClass<norvo::ZoomableViewport>();

        if (viewport == nullptr)
            return false;

        auto* editor = new PropertyEditor (n, n->getValueTree(), { Keys::FactoryPath }, true);
        editor->setName ("Edit Properties");
        viewport->showFloatingComponent (editor, viewport->getLocalArea (this, getLocalBounds()));
        return true;
    }

    return false;
}

NodeComponent* NodeComponent::findFor (juce::Component* c)
{
    for (; c != nullptr; c = c->getParentComponent())
        if (auto* nc = dynamic_cast<NodeComponent*> (c))
            return nc;

    return nullptr;
}
} // namespace patchgraph
