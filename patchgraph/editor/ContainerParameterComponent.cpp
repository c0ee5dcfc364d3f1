/*
 * Builds and lays out the strip from the container's parameter list and keeps it in step through
 * the tree relay. A relay change is first checked to lie inside the parameter tree; structural
 * ones go through the async update, a changed ID rebuilds directly. Both end in rebuildSliders,
 * which discards all sliders and makes them again, since each is bound to a parameter index.
 */
#include "patchgraph/editor/ContainerParameterComponent.h"

#include "patchgraph/core/containers/NodeContainer.h"
#include "patchgraph/editor/EditorHelpers.h"
#include "patchgraph/editor/MacroParameterSlider.h"
#include "patchgraph/editor/MacroToolbar.h"
#include "engine/core/identifiers/SharedIdentifiers.h"

namespace patchgraph
{
namespace Keys = NetworkKeys;

ContainerParameterComponent::ContainerParameterComponent (NodeBase* c) : container (c)
{
    if (c != nullptr)
    {
        parameterTree = c->getShownChild (Keys::Parameters);
        treeRelay = EditorHelpers::getTreeRelay (c);

        if (treeRelay != nullptr)
            treeRelay->addListener (*this);

        // The unique_ptr takes ownership of the toolbar that the container creates.
        if (auto* nc = dynamic_cast<NodeContainer*> (c))
            toolbar.reset (nc->createToolbarComponent());
    }

    if (toolbar != nullptr)
    {
        addAndMakeVisible (*toolbar);

        if (auto* macroToolbar = dynamic_cast<MacroToolbar*> (toolbar.get()))
        {
            macroToolbar->hasFixedParameters = hasFixedParameters();
            macroToolbar->getAddButton().setVisible (! macroToolbar->hasFixedParameters);
            macroToolbar->getDragButton().setVisible (! macroToolbar->hasFixedParameters);
        }
    }

    setSize (500, 106);
    rebuildSliders();
}

ContainerParameterComponent::~ContainerParameterComponent()
{
    // Unregistering comes first, so that no tree change can start a rebuild while the sliders and
    // the toolbar are being deleted. A pending update is cancelled last, before the AsyncUpdater
    // base is destroyed.
    if (treeRelay != nullptr)
        treeRelay->removeListener (*this);

    while (! sliders.isEmpty())
        sliders.removeLast();

    toolbar = nullptr;
    cancelPendingUpdate();
}

// Also false once the container is gone.
bool ContainerParameterComponent::hasFixedParameters() const
{
    auto* nc = dynamic_cast<NodeContainer*> (container.get());
    return nc != nullptr && nc->usesFixedParameters();
}

void ContainerParameterComponent::structureChanged (const juce::ValueTree& parentTree)
{
    // Macro sliders follow their own connections.
    if (hasFixedParameters() || parentTree.hasType (Keys::Connections))
        return;

    // Several changes in one go, such as five added parameters, collapse into a single rebuild.
    triggerAsyncUpdate();
}

void ContainerParameterComponent::treeChanged (const TreeRelay::Change& c)
{
    if (! parameterTree.isValid() || ! treeRelay->isInside (c.tree, parameterTree))
        return;

    // Other properties are ignored, so a changed value does not recreate the sliders.
    if (c.kind != TreeRelay::Change::Kind::Property)
        structureChanged (c.tree);
    else if (c.id == Keys::ID)
        rebuildSliders();
}

void ContainerParameterComponent::rebuildSliders()
{
    while (! sliders.isEmpty())
        sliders.removeLast();

    if (auto* c = container.get())
    {
        const auto fixed = hasFixedParameters();

        const auto numParameters = c->getParameterList().size();

        for (int i = 0; i < numParameters; ++i)
        {
            juce::Component* s = fixed ? static_cast<juce::Component*> (new ParameterSlider (c, i)) : new MacroParameterSlider (c, i);
            addAndMakeVisible (sliders.add (s));
        }
    }

    // The bounds have not changed, so nothing else would place the new sliders.
    resized();
    repaint();
}

void ContainerParameterComponent::resized()
{
    const auto w = getWidth(), h = getHeight();

    if (w <= 0 || h <= 0)
        return;

    const auto t = juce::jmin (h, 15);
    auto x = 0;

    if (toolbar != nullptr)
    {
        const auto tw = juce::jmin (w, toolbar->getWidth());
        toolbar->setBounds (0, t, tw, h - t);
        x = tw;
    }

    for (auto* s : sliders)
    {
        // Sliders are 100 wide until the room runs out: at a width of 500 with a toolbar of 60,
        // the fifth starts at 460 and gets 40, later ones get 0.
        const auto sw = juce::jmin (w - x, 100);
        s->setBounds (x, t, sw, h - t);
        x += sw;
    }
}

void ContainerParameterComponent::paint (juce::Graphics& g)
{
    const auto m = juce::jmin (getHeight(), 10);
    g.setColour (juce::Colour (0x1A000000));
    g.fillRoundedRectangle (juce::Rectangle<int> (0, m, getWidth(), getHeight() - m).toFloat(), 10.0f);

    if (sliders.isEmpty())
    {
        g.setColour (juce::Colour (0x4CFFFFFF));
        g.setFont (EditorHelpers::getBoldFont (14.0f));
        g.drawText ("No parameters", getLocalBounds(), juce::Justification::centred, true);
    }
}
} // namespace patchgraph
