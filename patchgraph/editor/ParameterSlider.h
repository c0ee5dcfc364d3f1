#pragma once

#include "patchgraph/core/DspNetwork.h"
#include "patchgraph/core/NodeBase.h"
#include "patchgraph/core/RangePresets.h"
#include "engine/core/updates/PooledUIUpdater.h"
#include "engine/core/updates/ValueTreeListeners.h"
#include "engine/modules/control/Learnable.h"
#include "ui/toolkit/lookandfeel/GlobalNorvoLookAndFeel.h"
#include "ui/toolkit/lookandfeel/PathFactory.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace patchgraph
{
/** The look of a parameter knob: the framework's vector knob drawn from the parameter's
    displayed value, and a label that names the parameter or shows its value. */
class ParameterKnobLookAndFeel : public norvo::GlobalNorvoLookAndFeel
{
public:
    /** Names the parameter, and shows its value while the knob is hovered, dragged or
        driven. */
    class SliderLabel : public juce::Label
    {
    public:
        explicit SliderLabel (juce::Slider& s);

        void mouseEnter (const juce::MouseEvent& e) override;
        void mouseExit (const juce::MouseEvent& e) override;
        void resized() override;
        void editorShown (juce::TextEditor* textEditor) override;
        void editorAboutToBeHidden (juce::TextEditor* textEditor) override;

        void updateText();
        void showValueText();

    private:
        juce::Component::SafePointer<juce::Slider> slider;
        bool updatesAllowed = true;
    };

    juce::Font getLabelFont (juce::Label& label) override;
    void drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float position, float startAngle,
                           float endAngle, juce::Slider& s) override;
    juce::Label* createSliderTextBox (juce::Slider& s) override;

    /** The knob keeps the label under the dial it was given. */
    void fitRotaryTextBox (juce::Slider&) override {}

    /** The framework's layout, the label under the dial: the interface's knobs write their value
        beside theirs. */
    juce::Slider::SliderLayout getSliderLayout (juce::Slider& s) override;
};

/** The knob of one node parameter in the network view. It edits the parameter's "Value" in the
    network tree and follows the tree; while a connection drives the parameter it is disabled,
    shows the live value with a glowing ring and names the source in its tooltip. It opens the
    range editor, the connection editor (right click), removes or reveals connections (double
    click) and takes connection drags from modulation and output handles. Message thread;
    the live value is read as one atomic double. */
class ParameterSlider : public juce::Slider,
                        public juce::Slider::Listener,
                        public juce::DragAndDropTarget,
                        public norvo::Learnable,
                        public norvo::PooledUIUpdater::SimpleTimer
{
public:
    class RangeComponent;

    /** The icon in the top-left corner that opens a lasting range editor. */
    class RangeButton : public juce::Component
    {
    public:
        RangeButton();

        void mouseUp (const juce::MouseEvent& e) override;
        void paint (juce::Graphics& g) override;
    };

    /** The slider's icons: "range" and "unscaled". */
    class ParameterIcons : public norvo::PathFactory
    {
    public:
        juce::Path createPath (const juce::String& name) override;
    };

    ParameterSlider (NodeBase* node, int parameterIndex);
    ~ParameterSlider() override;

    /** Reads "Automated" again: enabled state, tooltip, timer and the graph. */
    void checkEnabledState();

    void mouseMove (const juce::MouseEvent& e) override;
    void mouseEnter (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void mouseDoubleClick (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;
    void resized() override;
    double getValueFromText (const juce::String& text) override;
    juce::String getTextFromValue (double value) override;

    void timerCallback() override;
    bool isInterestedInDragSource (const SourceDetails& details) override;
    void itemDragEnter (const SourceDetails& details) override;
    void itemDragExit (const SourceDetails& details) override;
    void itemDropped (const SourceDetails& details) override;
    void sliderDragStarted (juce::Slider*) override;
    void sliderDragEnded (juce::Slider*) override;
    void sliderValueChanged (juce::Slider*) override;

    /** Opens a range editor over the knob, replacing one that is open. A temporary one closes
        the other temporary editors of the graph first. */
    void showRangeComponent (bool temporary);
    RangeComponent* getRangeComponent() const noexcept { return rangeComponent.get(); }
    void clearRangeComponent();

    /** The knob's range: start, end, step and skew. */
    juce::NormalisableRange<double> getKnobRange() const;

    Parameter* getParameter() const noexcept { return parameter.get(); }
    NodeBase* getNode() const noexcept { return node.get(); }
    juce::ValueTree getParameterTree() const noexcept { return parameterTree; }

    /** The parameter's own value: its target's last value, else the tree's "Value". */
    double getParameterValue() const;

    /** What the knob shows: its own value while the network's compiled node runs in place of
        the root, else the parameter's value. */
    double getDisplayedValue() const;

    bool isConnected() const noexcept { return connected; }
    float getRingGlow() const noexcept { return ringGlow; }
    const juce::var& getLastDropResult() const noexcept { return lastDropResult; }
    bool isDragHovering() const noexcept { return dragState != -1; }

    /** The modal refusal of an edit: through the instance's message box. */
    void showRefusal (const juce::String& title, const juce::String& text, int iconType) const;

private:
    // A script component waiting for a link takes this parameter and stops waiting.
    void handOverToPendingLink();

    void onConnectionTreeChange (const juce::ValueTree& child, bool wasAdded);
    void onRangeChange (const juce::Identifier& id, const juce::var& value);
    void updateDoubleClickReset();
    bool movedSinceLastGlow (double value) const;
    juce::String getConnectionPath() const;
    bool isRootNodeSlider() const;
    ParameterKnobLookAndFeel::SliderLabel* getLabel() const;
    // Whether the knob's last write waits for the script lock.
    bool isValueWriteKept() const;
    // The double click's removal, as a user's edit (see DspNetwork::performUserEdit).
    void removeIncomingConnection (juce::UndoManager* um);

    RangeButton rangeButton;
    relayed::ChildListener connectionWatcher;
    relayed::PropertyListener valueListener, defaultListener, rangeListener, automationListener;
    int dragState = -1;
    bool connected = false;
    juce::WeakReference<Parameter> parameter;
    juce::ValueTree parameterTree;
    // The parameter's properties as shown (see EditorHelpers::getShownProperties).
    juce::ValueTree shownTree() const;
    ParameterKnobLookAndFeel knobLook;
    juce::WeakReference<NodeBase> node;
    DspNetwork::UndoGesture dragGesture;
    std::unique_ptr<RangeComponent> rangeComponent;
    juce::var lastDropResult;
    int parameterIndex = 0;
    double lastShownValue = -1.0;
    bool editingGuard = false;
    float ringGlow = 0.0f;

    JUCE_DECLARE_WEAK_REFERENCEABLE (ParameterSlider)
};
} // namespace patchgraph
