#pragma once

#include "patchgraph/core/DspNetwork.h"
#include "patchgraph/core/NodeProperty.h"
#include "patchgraph/editor/DynamicListEditor.h"
#include "patchgraph/editor/ModulationSourceBaseComponent.h"
#include "patchgraph/editor/PatchgraphExtraComponent.h"
#include "patchgraph/editor/ComplexDataLookAndFeel.h"
#include "patchgraph/editor/DataSlotEditors.h"
#include "patchgraph/nodes/control/CloneNodes.h"
#include "patchgraph/nodes/control/DataNodes.h"
#include "patchgraph/nodes/control/MultiOutputNodes.h"
#include "patchgraph/nodes/control/Smoothers.h"
#include "patchgraph/nodes/control/ValueNodes.h"
#include "ui/toolkit/dataeditors/SliderPack.h"
#include "ui/toolkit/displays/VuMeter.h"
#include "ui/toolkit/lookandfeel/SmallLookAndFeels.h"

#include <atomic>
#include <functional>

namespace patchgraph
{
/** The mode selector of the node editors: the combo box of a mode property in the look of
    node editors, with grey text. Message thread. */
class ModeComboBox : public ComboBoxWithModeProperty
{
public:
    ModeComboBox (const juce::String& defaultText, const juce::Identifier& propertyId);
    ~ModeComboBox() override;

private:
    norvo::PatchgraphComboBoxLookAndFeel laf;
};

/** The node colour of the node component around c, the fallback when it has none. */
juce::Colour getEnclosingNodeColour (const juce::Component* c, juce::Colour fallback);

/** A value meter that shows a number read on every pooled tick. Message thread. */
class VuMeterWithModValue : public norvo::VuMeter,
                            public norvo::PooledUIUpdater::SimpleTimer
{
public:
    VuMeterWithModValue (norvo::PooledUIUpdater* uiUpdater, std::function<float()> readValue);

    void timerCallback() override;

private:
    std::function<float()> read;
};

/** Shows the cross-fader's mode, its fade curves with the current input and one drag handle
    per output. */
namespace faders
{
class editor : public PatchgraphExtraComponent<control::xfader>
{
public:
    /** The curve of every output for the node's mode, the input as a line. */
    class FaderGraph : public PatchgraphExtraComponent<control::xfader>
    {
    public:
        FaderGraph (control::xfader* node, norvo::PooledUIUpdater* uiUpdater);

        void rebuildPaths();
        void timerCallback() override;
        void paint (juce::Graphics& g) override;
        void resized() override;

        int getNumPaths() const { return (int) paths.size(); }
        const juce::Path& getPath (int index) const { return paths[(size_t) index]; }
        double getShownInput() const noexcept { return lastInput; }

    private:
        relayed::RecursivePropertyListener listener;
        std::vector<juce::Path> paths;
        double lastInput = 0.0;
    };

    editor (control::xfader* node, norvo::PooledUIUpdater* uiUpdater);

    void timerCallback() override {}
    void resized() override;

    ModeComboBox& getModeSelector() noexcept { return modeSelector; }
    parameter::ui::dynamic_list_editor& getListEditor() noexcept { return listEditor; }
    FaderGraph& getGraph() noexcept { return graph; }

private:
    parameter::ui::dynamic_list_editor listEditor;
    ModeComboBox modeSelector;
    FaderGraph graph;
};
} // namespace faders

/** Shows the smoother's mode and lights while it smooths. The node is held weakly; its
    smoother lives as long as it. */
namespace smoothers
{
class editor : public PatchgraphExtraComponent<NodeBase>
{
public:
    editor (NodeBase* node, smoothers::base* smoother, norvo::PooledUIUpdater* uiUpdater);

    void timerCallback() override;
    void paint (juce::Graphics& g) override;
    void resized() override;

    juce::Colour getIndicatorColour() const noexcept { return indicator; }
    ModeComboBox& getModeSelector() noexcept { return modeSelector; }

private:
    smoothers::base* smoother;
    ModulationSourceBaseComponent dragger;
    ModeComboBox modeSelector;
    juce::Colour indicator { juce::Colours::transparentBlack };
};
} // namespace smoothers

/** Shows the MIDI node's mode and its value. */
namespace midi_logic
{
class editor : public PatchgraphExtraComponent<NodeBase>
{
public:
    editor (NodeBase* node, std::function<float()> readValue, norvo::PooledUIUpdater* uiUpdater);

    void timerCallback() override;
    void paint (juce::Graphics& g) override;
    void resized() override;

    ModeComboBox& getModeSelector() noexcept { return modeSelector; }
    VuMeterWithModValue& getMeter() noexcept { return meter; }

private:
    ModeComboBox modeSelector;
    ModulationSourceBaseComponent dragger;
    VuMeterWithModValue meter;
};
} // namespace midi_logic

/** Plots the value every clone gets in the clone cable's mode. */
namespace duplilogic
{
class editor : public PatchgraphExtraComponent<control::clone_cable>
{
public:
    editor (control::clone_cable* node, norvo::PooledUIUpdater* uiUpdater);

    void timerCallback() override;
    void paint (juce::Graphics& g) override;
    void resized() override;

    ModeComboBox& getModeSelector() noexcept { return modeSelector; }
    juce::Rectangle<float> getGraphArea() const noexcept { return graphArea; }

private:
    juce::Rectangle<float> graphArea;
    ModulationSourceBaseComponent dragger;
    ModeComboBox modeSelector;
};
} // namespace duplilogic

/** The converter's mode, the conversion of the current input as text and the output's handle.
    A mode the user picks also gives the input the range that suits it. */
namespace conversion_logic
{
class editor : public PatchgraphExtraComponent<dynamic>,
               public juce::ComboBox::Listener
{
public:
    editor (dynamic* logic, norvo::PooledUIUpdater* uiUpdater);
    ~editor() override;

    void timerCallback() override;
    void paint (juce::Graphics& g) override;
    void resized() override;
    void comboBoxChanged (juce::ComboBox* box) override;

    /** The input range of a mode's preset; false for an unknown mode. */
    static bool getPresetRange (int mode, ParameterRange& range);

    /** The text of the conversion of v, "100.ms -> 10.Hz"; numbers without units for an
        unknown mode. */
    juce::String getConversionText (double v) const;

    ModeComboBox& getModeSelector() noexcept { return modeSelector; }

private:
    juce::Rectangle<float> textArea;
    ModulationSourceBaseComponent dragger;
    ModeComboBox modeSelector;
};
} // namespace conversion_logic

namespace control
{
/** Two bars that mark which input the toggle passes on, above the output's handle. */
class input_toggle_editor : public PatchgraphExtraComponent<input_toggle>
{
public:
    input_toggle_editor (input_toggle* node, norvo::PooledUIUpdater* uiUpdater);

    void timerCallback() override { repaint(); }
    void paint (juce::Graphics& g) override;
    void resized() override;

    /** The bars of "Value1" and "Value2" at the size. */
    static std::pair<juce::Rectangle<float>, juce::Rectangle<float>> getBars (float width, float height);

private:
    ModulationSourceBaseComponent dragger;
};

/** The slider pack of the slider bank above its output list. */
class sliderbank_editor : public PatchgraphExtraComponent<NodeBase>
{
public:
    sliderbank_editor (NodeBase* node, sliderbank* bank, norvo::PooledUIUpdater* uiUpdater);

    // The slot editor and the list editor keep their own timers.
    void timerCallback() override {}
    void resized() override;

    data::ui::sliderpack_editor<true>& getPackEditor() noexcept { return slotEditor; }
    parameter::ui::dynamic_list_editor& getListEditor() noexcept { return listEditor; }

private:
    sliderbank* bank;
    data::ui::sliderpack_editor<true> slotEditor;
    parameter::ui::dynamic_list_editor listEditor;
};

/** The pad of the xy node: a drag sets X and Y, a circle with a trail shows what the outputs
    carry, and a handle per output connects it. */
class xy_editor : public PatchgraphExtraComponent<xy>
{
public:
    xy_editor (xy* node, norvo::PooledUIUpdater* uiUpdater);

    static juce::String outputLabel (int index) { return index == 0 ? "X" : "Y"; }

    void timerCallback() override;
    void paint (juce::Graphics& g) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;

    parameter::ui::dynamic_list_editor::DragComponent& getHandle (int index) noexcept { return index == 0 ? xHandle : yHandle; }

    /** The circle's travel and a drag's divisor: the pad less the 24 px circle. */
    static constexpr int circleSize = 24;

private:
    juce::Rectangle<float> getPad() const;

    parameter::ui::dynamic_list_editor::DragComponent xHandle, yHandle;
    juce::Array<juce::Point<float>> history;
    DspNetwork::UndoGesture dragGesture;
};

/** The tempo node's duration as text, with a light that changes about once per duration;
    the whole display is the drag handle of the node's output. */
class TempoDisplay : public ModulationSourceBaseComponent
{
public:
    TempoDisplay (NodeBase* node, std::function<double()> readDuration, norvo::PooledUIUpdater* uiUpdater);

    void timerCallback() override;
    void paint (juce::Graphics& g) override;

    double getShownTempoMs() const noexcept { return shownTempoMs; }
    bool isBlinkOn() const noexcept { return blinkOn; }

private:
    juce::WeakReference<NodeBase> node;
    std::function<double()> readDuration;
    double shownTempoMs = 0.0;
    bool blinkOn = false;
    juce::uint32 lastToggleMs = 0;
    juce::Path icon;
};

/** Shows whether the instance's clock runs; beside it the drag handle of the node's output. */
class TransportDisplay : public juce::Component,
                         public norvo::PooledUIUpdater::SimpleTimer
{
public:
    TransportDisplay (NodeBase* node, norvo::PooledUIUpdater* uiUpdater);

    void timerCallback() override;
    void paint (juce::Graphics& g) override;
    void resized() override;

    bool isPlaying() const noexcept { return playing; }

private:
    juce::WeakReference<NodeBase> node;
    bool playing = false;
    ModulationSourceBaseComponent dragger;
    juce::Rectangle<float> iconArea;
};

/** The value of a MIDI controller as a bar that glows when it moves. Checks once that the
    node sits where events reach it and records the node's error when not. */
class midi_cc_editor : public PatchgraphExtraComponent<NodeBase>
{
public:
    midi_cc_editor (NodeBase* node, parameter::dynamic_base* output, norvo::PooledUIUpdater* uiUpdater);

    void timerCallback() override;
    void paint (juce::Graphics& g) override;
    void resized() override;

    float getShownValue() const noexcept { return shownValue; }
    float getOpacity() const noexcept { return opacity; }

private:
    parameter::dynamic_base* output;
    ModulationSourceBaseComponent dragger;
    float opacity = 0.5f, shownValue = 0.0f;
    bool checked = false;
};

/** A light that flashes on each impulse of the resetter; the whole editor is its handle. */
class resetter_editor : public PatchgraphExtraComponent<NodeBase>
{
public:
    resetter_editor (NodeBase* node, std::function<int()> readCounter, norvo::PooledUIUpdater* uiUpdater);

    void timerCallback() override;
    void paint (juce::Graphics& g) override;
    void resized() override;

    float getAlpha() const noexcept { return alpha; }

private:
    std::function<int()> readCounter;
    ModulationSourceBaseComponent dragger;
    float alpha = 0.0f;
    int lastCounter = 0;
    juce::Rectangle<float> lightArea;
};

/** Puts these editors and the output list's editor into the maker table. */
void registerControlNodeEditors();
} // namespace control
} // namespace patchgraph
