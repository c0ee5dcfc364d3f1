#pragma once

#include "patchgraph/editor/ParameterSlider.h"
#include "engine/core/updates/ValueTreeListeners.h"
#include "ui/toolkit/lookandfeel/NorvoShapeButton.h"
#include "ui/toolkit/lookandfeel/PathFactory.h"

namespace patchgraph
{
/** The slider of a container's own parameter: the knob with a drag handle below it from which
    a connection drag starts, a delete button shown in edit mode, and a warning shown while the
    range of any connected parameter differs from the macro's own, whose click offers to copy
    the first target's range. Message thread. */
class MacroParameterSlider : public juce::Component,
                             public norvo::PathFactory
{
public:
    /** The strip below the knob that starts a connection drag. */
    class Dragger : public juce::Component,
                    public juce::SettableTooltipClient
    {
    public:
        explicit Dragger (MacroParameterSlider& owner);

        void mouseDown (const juce::MouseEvent&) override {}
        void mouseDrag (const juce::MouseEvent& e) override;
        void mouseUp (const juce::MouseEvent& e) override;
        void paint (juce::Graphics& g) override;
        void resized() override;

    private:
        MacroParameterSlider& parent;
        juce::Path icon;
    };

    MacroParameterSlider (NodeBase* container, int parameterIndex);
    ~MacroParameterSlider() override;

    void setEditEnabled (bool on);
    bool isEditEnabled() const noexcept { return editEnabled; }

    /** Judges the warning against every parameter of the container's children. */
    void checkAllParametersForWarning (const juce::Identifier&, const juce::var&);

    /** Judges the warning against the connections to one parameter tree. */
    void checkParameterForWarning (const juce::ValueTree& parameterTree, const juce::Identifier&);

    void connectionsChanged (const juce::ValueTree& connection, bool wasAdded);

    /** Offers to copy the first target's range into the macro. */
    void copyFirstTargetRange();

    /** What a drag from the handle carries: {"Automated": false, "ID", "ParameterId"}. */
    juce::var createDragDescription() const;

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override {}
    void mouseDrag (const juce::MouseEvent&) override {}
    void mouseUp (const juce::MouseEvent&) override {}
    void paintOverChildren (juce::Graphics& g) override;
    bool keyPressed (const juce::KeyPress& key) override;
    void focusGained (FocusChangeType) override { repaint(); }
    void focusLost (FocusChangeType) override { repaint(); }
    void resized() override;

    juce::Path createPath (const juce::String& id) override;

    ParameterSlider& getSlider() noexcept { return slider; }
    juce::Button& getWarningButton() noexcept { return warningButton; }
    juce::Button& getDeleteButton() noexcept { return deleteButton; }
    Dragger& getDragger() noexcept { return dragger; }

    /** True while a connection drag from the handle is under way. */
    bool isDraggingConnection() const noexcept { return dragging; }

private:
    struct CheckResult
    {
        bool found = false, allMatch = true;
    };

    // Folds the connections to the tree into the result.
    void compareWithTargets (const juce::ValueTree& parameterTree, CheckResult& result) const;
    void deleteParameter();
    void repaintGraph();

    bool editEnabled = false;
    bool dragging = false;
    ParameterSlider slider;
    norvo::NorvoShapeButton warningButton, deleteButton;
    Dragger dragger;
    juce::ValueTree macroTree;
    // The network's relay the listeners joined; null without a network.
    const TreeRelay* getRelay() const noexcept { return ownRangeListener.getRelay(); }
    relayed::RecursivePropertyListener rangeListener;
    relayed::PropertyListener ownRangeListener;
    relayed::ChildListener connectionListener;
};
} // namespace patchgraph
