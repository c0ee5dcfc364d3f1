#pragma once

#include "patchgraph/core/DspNetwork.h"
#include "patchgraph/core/NodeBase.h"
#include "ui/toolkit/lookandfeel/NvPropertyPanelLookAndFeel.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace patchgraph
{
/** Rows stacked from the top at the panel's width, each at its preferred height; hidden rows
    take no room. It owns the rows. */
class MultiColumnPropertyPanel : public juce::Component
{
public:
    void addProperty (juce::PropertyComponent* row);

    int getTotalHeight() const noexcept { return totalHeight; }
    const juce::OwnedArray<juce::PropertyComponent>& getRows() const noexcept { return rows; }

    void resized() override;

private:
    juce::OwnedArray<juce::PropertyComponent> rows;
    int totalHeight = 0;
};

/** One row of a node property (a "Property" child of the node's "Properties"), labelled with
    its id: a toggle for the mode flags, the script's one-argument functions for "Callback",
    else a text editor that stores its text on Return and focus loss and on destruction. */
class NodePropertyComponent : public juce::PropertyComponent
{
public:
    class Comp : public juce::Component,
                 public juce::ComboBox::Listener,
                 public juce::Value::Listener,
                 public juce::TextEditor::Listener
    {
    public:
        Comp (NodeBase* node, juce::ValueTree propertyTree);
        ~Comp() override;

        void resized() override;
        void comboBoxChanged (juce::ComboBox* box) override;
        void valueChanged (juce::Value& v) override;
        void textEditorReturnKeyPressed (juce::TextEditor& e) override;
        void textEditorEscapeKeyPressed (juce::TextEditor& e) override;
        void textEditorFocusLost (juce::TextEditor& e) override;

        juce::Component* getEditor() const noexcept { return editor.get(); }

    private:
        juce::ValueTree tree;
        juce::Value value;
        std::unique_ptr<juce::Component> editor;
        norvo::NvPropertyPanelLookAndFeel laf;
    };

    NodePropertyComponent (NodeBase* node, juce::ValueTree propertyTree);

    void refresh() override {}

    Comp& getComp() noexcept { return comp; }

private:
    Comp comp;
};

/** The rows of a tree's properties, without the hidden ones: a colour row for "NodeColour", a
    bar slider for "MinValue" and "MaxValue", toggles for the on/off flags, a long multi-line
    text for "Comment", else single-line text; with the node's own properties the rows of the
    children of its "Properties". Every edit goes to the tree with the network's undo
    manager. It sizes itself to 400 px by the height of its rows. Message thread. */
class PropertyEditor : public juce::Component
{
public:
    PropertyEditor (NodeBase* node, juce::ValueTree data, juce::Array<juce::Identifier> hiddenIds, bool includeNodeProperties);

    void resized() override;

    MultiColumnPropertyPanel& getPanel() noexcept { return panel; }

    static constexpr int width = 400;

private:
    // The rows write through the network's undo manager, the last one as it closes: the network
    // stays until they are gone, even when its owner lets it go first.
    DspNetwork::Ptr network;
    norvo::NvPropertyPanelLookAndFeel laf;
    MultiColumnPropertyPanel panel;
};
} // namespace patchgraph
