#pragma once

#include "engine/core/updates/ValueTreeListeners.h"
#include "patchgraph/core/DspNetwork.h"
#include "patchgraph/core/NodeBase.h"
#include "patchgraph/editor/NodeComponentFactory.h"
#include "ui/toolkit/lookandfeel/NorvoShapeButton.h"
#include "ui/toolkit/widgets/PressOutside.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace patchgraph
{
/** The component of one node in the network view: a header strip with the node's name and
    buttons and, for a node that runs an embedded network, a bar below it. Node components of
    every kind derive from it; editors inside find their node component by walking up their
    parents. The canvas drives it through the public operations (rename, fold, menu commands,
    copy and paste). Message thread. */
class NodeComponent : public juce::Component,
                      public DspNetwork::SelectionListener
{
public:
    /** Ids of the context menu; handleMenuCommand takes them from the canvas too. */
    enum MenuCommand
    {
        CopyNode = 3,
        PasteNode = 5,
        EditProperties = 6,
        WrapIntoChain = 11,
        WrapIntoSplit = 12,
        WrapIntoMulti = 13,
        WrapIntoFrame = 14,
        WrapIntoOversample4 = 20
    };

    /** The strip at the top: bypass, parameter and close buttons, the title, node drags,
        folding on a double click, renaming and the drop zone of bypass connections. */
    class Header : public juce::Component,
                   public juce::Button::Listener,
                   public juce::SettableTooltipClient,
                   public juce::DragAndDropTarget,
                   private juce::Timer
    {
    public:
        explicit Header (NodeComponent& owner);
        ~Header() override;

        /** Opens the rename editor once; Return, Escape, a press outside the header and another
            control taking the keyboard all commit the text. It stays open while its whole window
            is without the keyboard. */
        void setShowRenameLabel (bool shouldShow);
        juce::TextEditor* getRenameEditor() const noexcept { return renameEditor.get(); }

        void buttonClicked (juce::Button* b) override;
        void mouseDown (const juce::MouseEvent& e) override;
        void mouseDrag (const juce::MouseEvent& e) override;
        void mouseUp (const juce::MouseEvent& e) override;
        void mouseDoubleClick (const juce::MouseEvent& e) override;
        bool keyPressed (const juce::KeyPress& key) override;
        void resized() override;
        void paint (juce::Graphics& g) override;

        bool isInterestedInDragSource (const SourceDetails& details) override;
        void itemDragEnter (const SourceDetails& details) override;
        void itemDragMove (const SourceDetails& details) override;
        void itemDragExit (const SourceDetails& details) override;
        void itemDropped (const SourceDetails& details) override;

        /** The custom colour from "NodeColour"; transparent black counts as none. */
        juce::Colour getColour() const noexcept { return colour; }

        /** Tints the header without touching "NodeColour" (a preview's namespace colour); the
            next change of the property replaces it. */
        void setColour (juce::Colour newColour);

        bool isDragging() const noexcept { return dragging; }
        bool isDropHighlighted() const noexcept { return dropHighlight; }

        /** The title as painted: the "Name", " [poly]" and the CPU share while profiling. */
        juce::String getTitle() const;

        /** The name, " [poly]" for a polyphonic node and, while profiling a prepared node, the
            share of a block's time its processing takes, with one decimal. */
        static juce::String formatTitle (const juce::String& name, bool polyphonic, bool profiling, double sampleRate, int blockSize,
                                         double milliseconds);

        norvo::NorvoShapeButton& getPowerButton() noexcept { return powerButton; }
        norvo::NorvoShapeButton& getCloseButton() noexcept { return closeButton; }
        norvo::NorvoShapeButton& getParameterButton() noexcept { return parameterButton; }
        norvo::NorvoShapeButton& getFreezeButton() noexcept { return freezeButton; }

    private:
        // While the network profiles, the title follows the measured share.
        void timerCallback() override;

        bool isRootHeader() const;
        void updatePowerButtonVisibility();
        void commitRename();
        void setDropHighlight (const SourceDetails& details);

        std::unique_ptr<juce::TextEditor> renameEditor;
        NodeComponent& parent;
        NodeComponentFactory factory;
        juce::Colour colour;
        relayed::ChildListener treeListener;
        relayed::PropertyListener bypassListener, parameterListener, colourListener;
        norvo::NorvoShapeButton powerButton, closeButton, parameterButton, freezeButton;
        bool dragging = false;
        juce::ComponentDragger dragger;
        bool dropHighlight = false;
        juce::String shownTitle;

        // A press on a part of the window that takes no keys leaves the keyboard in the field.
        norvo::PressOutside pressElsewhere { *this, [this] { commitRename(); } };

        JUCE_DECLARE_WEAK_REFERENCEABLE (Header)
    };

    /** The bar under the header of a node that runs a network of its own: open it in its own
        canvas, switch it to its frozen node, and a mark when the frozen node is stale. It
        follows "Frozen" and the embedded network's frozen-node state. */
    class EmbeddedNetworkBar : public juce::Component,
                               public juce::Button::Listener,
                               private juce::Timer
    {
    public:
        class Factory : public norvo::PathFactory
        {
        public:
            juce::Path createPath (const juce::String& name) override;
        };

        explicit EmbeddedNetworkBar (NodeBase* node);
        ~EmbeddedNetworkBar() override;

        void buttonClicked (juce::Button* b) override;
        void resized() override;
        void paint (juce::Graphics& g) override;

        void updateFreezeButtonState (const juce::Identifier& id, const juce::var& newValue);

        /** Reads again whether the embedded network has a frozen node and whether it matches. */
        void refreshFrozenNodeState();

        norvo::NorvoShapeButton& getGotoButton() noexcept { return gotoButton; }
        norvo::NorvoShapeButton& getFreezeButton() noexcept { return freezeButton; }
        norvo::NorvoShapeButton& getWarningButton() noexcept { return warningButton; }

    private:
        void timerCallback() override { refreshFrozenNodeState(); }

        Factory factory;
        norvo::NorvoShapeButton gotoButton, freezeButton, warningButton;
        relayed::PropertyListener frozenListener;
        juce::WeakReference<NodeBase> node;
        juce::WeakReference<DspNetwork> embeddedNetwork;
        bool canBeFrozen = false;
    };

    /** Drawn over a frozen root whose compiled node no longer matches the network. */
    static constexpr const char* staleFrozenNodeWarning =
        "The compiled node doesn't match the interpreted network. Recompile this node in order to ensure consistent behaviour";

    explicit NodeComponent (NodeBase* node);
    ~NodeComponent() override;

    NodeBase* getNode() const noexcept { return node.get(); }
    juce::ValueTree getValueTree() const noexcept { return dataReference; }

    /** Whether the node shows the bar of its embedded network. */
    bool hasEmbeddedNetworkBar() const noexcept { return embeddedNetworkBar != nullptr; }
    EmbeddedNetworkBar* getEmbeddedNetworkBar() const noexcept { return embeddedNetworkBar.get(); }
    Header& getHeader() noexcept { return header; }
    const Header& getHeader() const noexcept { return header; }

    /** The colour stored in the node's "NodeColour", transparent black without one. */
    juce::Colour getCustomColour() const;

    /** The text of the node type's documentation link: "patchgraph/list/" and the factory
        path as folders; empty without a node. The documentation layer resolves it. */
    virtual juce::String getDocumentationLink() const;
    void selectionChanged (const juce::Array<juce::WeakReference<NodeBase>>& selection) override;

    /** The entries that act: copy, paste, "Edit Properties" and the container wrappers. */
    virtual void fillContextMenu (juce::PopupMenu& m);

    /** Runs a MenuCommand; false when it does nothing here (no node, empty clipboard, a
        wrapper the node cannot take). */
    virtual bool handleMenuCommand (int menuId);

    /** The module's colour for the network's root, red with an error, the custom colour, the
        drag colour, else grey. */
    virtual juce::Colour getOutlineColour() const;

    void paint (juce::Graphics& g) override;
    void paintOverChildren (juce::Graphics& g) override;
    bool keyPressed (const juce::KeyPress& key) override;
    void resized() override;

    bool isSelected() const noexcept { return selected; }

    /** Opens the header's rename editor. */
    void startRename() { header.setShowRenameLabel (true); }

    /** Flips "Folded" with the network's undo manager. */
    void toggleFolded();

    /** Shows the context menu at the mouse, as a header right click does. */
    void showContextMenu();

    /** Shows a property editor of the node's tree and node properties: as the floating
        component of the enclosing zoomable viewport, or in a call-out box. False without a
        node. */
    bool editProperties();

    /** Puts the node's tree on the system clipboard as network clipboard text. */
    bool copyToClipboard() const;

    /** Inserts the nodes of the clipboard after this node in its container, or at the end of
        this container, with new ids, and selects them. False for text that is no network
        clipboard text or a node without a container to take them. */
    bool pasteFromClipboard();

    /** The nearest node component at or above the component; null when there is none. */
    static NodeComponent* findFor (juce::Component* c);

protected:
    // The node's tree as shown: read from the network's relay (see NodeBase::getShownProperty).
    juce::var shownProperty (const juce::Identifier& id) const;
    bool isShown (const juce::Identifier& id) const { return (bool) shownProperty (id); }

    juce::WeakReference<NodeBase> node;
    juce::ValueTree dataReference;

private:
    bool wrapInto (const juce::String& factoryPath);
    NodeBase* getDisplayedRootNode() const;
    void paintFrozenOverlay (juce::Graphics& g);
    void paintError (juce::Graphics& g, const juce::String& message);

    bool selected = false;
    NodeBase::Ptr nodeHolder;
    // Made before the header, which reads the shown properties through its relay as it is built.
    relayed::PropertyListener propertyListener;
    Header header;
    std::unique_ptr<EmbeddedNetworkBar> embeddedNetworkBar;

    JUCE_DECLARE_WEAK_REFERENCEABLE (NodeComponent)
};
} // namespace patchgraph
