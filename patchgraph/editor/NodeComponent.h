#pragma once

#include "patchgraph/core/NodeBase.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace patchgraph
{
/** The component of one node in the network view: a header strip with the node's name and,
    for a node that runs an embedded network, a bar below it. Node components of every kind
    derive from it; editors inside find their node component by walking up their parents.
    Message thread. */
class NodeComponent : public juce::Component
{
public:
    /** The strip at the top that names the node. */
    class Header : public juce::Component
    {
    public:
        explicit Header (NodeComponent& owner);

        void paint (juce::Graphics& g) override;

    private:
        NodeComponent& parent;
    };

    explicit NodeComponent (NodeBase* node);
    ~NodeComponent() override;

    NodeBase* getNode() const noexcept { return node.get(); }
    juce::ValueTree getValueTree() const noexcept { return dataReference; }

    /** Whether the node shows the bar of its embedded network. */
    bool hasEmbeddedNetworkBar() const noexcept { return embeddedNetworkBar != nullptr; }
    juce::Component* getEmbeddedNetworkBar() const noexcept { return embeddedNetworkBar.get(); }
    Header& getHeader() noexcept { return header; }

    /** The colour stored in the node's "NodeColour", transparent black without one. */
    juce::Colour getCustomColour() const;
    virtual juce::Colour getOutlineColour() const { return juce::Colour (0xFF555555); }

    void paint (juce::Graphics& g) override;
    void resized() override;

    /** The entries of the node's context menu that act. */
    enum MenuCommand
    {
        ExportAsSnippet = 3,
        EditProperties = 6
    };

    /** Runs a context-menu command: a snippet puts the node's tree on the clipboard, the
        properties open in the enclosing viewport's floating window. False for a command
        without an action here or without a node. */
    virtual bool handleMenuCommand (int commandId);

    /** The nearest node component at or above the component; null when there is none. */
    static NodeComponent* findFor (juce::Component* c);

protected:
    juce::WeakReference<NodeBase> node;
    juce::ValueTree dataReference;

private:
    Header header;
    std::unique_ptr<juce::Component> embeddedNetworkBar;

    JUCE_DECLARE_WEAK_REFERENCEABLE (NodeComponent)
};
} // namespace patchgraph
