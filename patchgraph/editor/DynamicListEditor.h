#pragma once

#include "patchgraph/core/DynamicList.h"
#include "patchgraph/editor/MultiOutputDragSource.h"
#include "patchgraph/editor/PatchgraphExtraComponent.h"
#include "ui/toolkit/lookandfeel/NorvoShapeButton.h"
#include "ui/toolkit/lookandfeel/PathFactory.h"

#include <functional>

namespace patchgraph::parameter::ui
{
/** The icons of the output list: "add", "delete", "local", "drag" and "edit". */
class Factory : public norvo::PathFactory
{
public:
    juce::Path createPath (const juce::String& name) override;
};

/** The strip of a multi-output node: buttons that add and remove outputs and open the
    connection pages, and one drag handle per output that connects it to a parameter. The
    handles follow the list's number of outputs on the pooled tick. Message thread. */
class dynamic_list_editor : public PatchgraphExtraComponent<dynamic_list>,
                            public juce::Button::Listener
{
public:
    using LabelFunction = std::function<juce::String (int outputIndex)>;

    /** The handle of one output: a drag connects the output to the parameter it is dropped on,
        a right click shows the output's connections. */
    class DragComponent : public juce::Component,
                          public MultiOutputDragSource
    {
    public:
        DragComponent (dynamic_list* list, int index);

        static juce::String defaultLabel (int index) { return juce::String (index + 1); }

        void setLabelFunction (LabelFunction f);

        void paint (juce::Graphics& g) override;
        void resized() override;
        void mouseDown (const juce::MouseEvent& e) override;
        void mouseDrag (const juce::MouseEvent& e) override;
        void mouseUp (const juce::MouseEvent& e) override;

        WrapperNode* getNode() const override;
        int getOutputIndex() const override { return index; }
        int getNumOutputs() const override;

        /** What a drag carries: the owner's "ID", the output as "ParameterId" and "SwitchTarget". */
        juce::var createDragDescription() const;

    private:
        juce::WeakReference<dynamic_list> list;
        const int index;
        juce::WeakReference<NodeBase> node;
        LabelFunction labelFunction { defaultLabel };
        juce::Path icon;
        juce::Rectangle<int> labelArea;
    };

    /** One output's connections, one row each, following the tree. */
    class OutputEditor : public juce::Component
    {
    public:
        OutputEditor (int outputIndex, int numOutputs, dynamic_list::MultiOutputSlot* slot);

        void rebuild();
        int getNumRows() const { return rows.size(); }

    private:
        const int outputIndex, numOutputs;
        juce::ValueTree connections;
        juce::WeakReference<NodeBase> node;
        juce::OwnedArray<juce::Component> rows;
        relayed::ChildListener listener;
    };

    /** One connection: its target, a button that removes it and one that replaces it by a
        pair of local cables. */
    class ConnectionEditor : public juce::Component,
                             public juce::Button::Listener
    {
    public:
        ConnectionEditor (int outputIndex, int numOutputs, NodeBase* node, const juce::ValueTree& connection);

        void paint (juce::Graphics& g) override;
        void resized() override;
        void buttonClicked (juce::Button* b) override;

        juce::Button& getDeleteButton() noexcept { return deleteButton; }
        juce::Button& getLocalButton() noexcept { return localButton; }

    private:
        const int outputIndex, numOutputs;
        juce::WeakReference<NodeBase> node;
        Factory factory;
        juce::ValueTree connection;
        norvo::NorvoShapeButton deleteButton, localButton;
    };

    /** The page of one output, scrolled when it is taller than the popup allows. */
    class WrappedOutputEditor : public juce::Component
    {
    public:
        explicit WrappedOutputEditor (dynamic_list::MultiOutputSlot* slot);

        void resized() override { viewport.setBounds (getLocalBounds()); }

        int outputIndex = -1;
        bool hasConnections = false;

    private:
        juce::Viewport viewport;
    };

    /** The pages of every output that has connections, side by side. */
    class MultiConnectionEditor : public juce::Component
    {
    public:
        explicit MultiConnectionEditor (dynamic_list& list);

        void resized() override;

    private:
        juce::OwnedArray<WrappedOutputEditor> pages;
    };

    dynamic_list_editor (dynamic_list* list, norvo::PooledUIUpdater* uiUpdater);

    void timerCallback() override;
    void resized() override;
    void buttonClicked (juce::Button* b) override;

    /** The labels of later handles come from f (the xy pad names its outputs). */
    void setLabelFunction (LabelFunction f);

    int getNumDragComponents() const { return dragComponents.size(); }
    DragComponent* getDragComponent (int index) const { return dragComponents[index]; }
    juce::Button& getButton (const juce::String& name);

    static constexpr int maxOutputs = 8;

private:
    void setNumOutputs (int n);

    Factory factory;
    norvo::NorvoShapeButton addButton, deleteButton, editButton;
    juce::OwnedArray<DragComponent> dragComponents;
    LabelFunction labelFunction { DragComponent::defaultLabel };
};

/** Floats the component in the zoomable viewport around `from`, over `area` of `from`; false
    (and the component deleted) without a viewport. */
bool showFloatingEditor (juce::Component& from, juce::Component* c, juce::Rectangle<int> area);
} // namespace patchgraph::parameter::ui
