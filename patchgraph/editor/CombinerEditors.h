#pragma once

#include "patchgraph/core/RangePresets.h"
#include "patchgraph/editor/ModulationSourceBaseComponent.h"
#include "patchgraph/editor/PatchgraphExtraComponent.h"
#include "patchgraph/nodes/control/MultiLogic.h"
#include "ui/toolkit/lookandfeel/SmallLookAndFeels.h"

namespace patchgraph::control
{
/** The base of the editors inside the multi-input combiner nodes: it follows the first voice's
    record of its node on the pooled updater and keeps the last copy. Once the node object is
    gone it keeps drawing that copy and its tick does nothing. Message thread. */
template <typename Record>
class combiner_editor : public PatchgraphExtraComponent<pimpl::combined_parameter_base<Record>>
{
public:
    using NodeObject = pimpl::combined_parameter_base<Record>;

    combiner_editor (NodeObject* node, norvo::PooledUIUpdater* uiUpdater, Record initial)
        : PatchgraphExtraComponent<NodeObject> (node, uiUpdater), cached (initial), dragger (uiUpdater)
    {
        this->addAndMakeVisible (dragger);
    }

    const Record& getCachedRecord() const noexcept { return cached; }
    ModulationSourceBaseComponent& getDragHandle() noexcept { return dragger; }

protected:
    /** The node's record now, false once the node is gone. */
    bool fetch (Record& copy) const
    {
        if (auto* node = this->getObject())
        {
            copy = node->getEditorSnapshot();
            return true;
        }

        return false;
    }

    /** Puts the drag handle along the bottom edge, at most 28 high; gives the height above it. */
    int placeHandleAlongBottom()
    {
        const auto h = this->getHeight(), b = juce::jmin (h, 28);
        dragger.setBounds (0, h - b, this->getWidth(), b);
        return h - b;
    }

    Record cached;
    ModulationSourceBaseComponent dragger;
};

/** The logic operation's lamps: the two inputs around the operator's name in a dark pill, and
    the output's lamp in the right half of the drag handle. 256 × 60. */
class logic_op_editor : public combiner_editor<multilogic::logic_op>
{
public:
    logic_op_editor (pimpl::combined_parameter_base<multilogic::logic_op>* node, norvo::PooledUIUpdater* uiUpdater);

    void paint (juce::Graphics& g) override;
    void resized() override;
    void timerCallback() override;

    /** Where the lamps of the left and right input and of the output lie (16 × 16 each). */
    juce::Rectangle<float> getLeftCircle() const;
    juce::Rectangle<float> getRightCircle() const;
    juce::Rectangle<float> getOutputCircle() const;
};

/** The min-max node's curve over its input, dashed, and solid up to the current input, with the
    range as text, a chooser of range presets that writes the chosen one into the node's inputs,
    and the drag handle. 256 × 128. */
class minmax_editor : public combiner_editor<multilogic::minmax>
{
public:
    minmax_editor (pimpl::combined_parameter_base<multilogic::minmax>* node, norvo::PooledUIUpdater* uiUpdater);
    ~minmax_editor() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void timerCallback() override;

    /** Samples the cached range every 3 pixels of the width and fits both curves into the graph;
        no width or an empty range leaves them empty. */
    void rebuildPaths();

    /** The curve's value at a proportion 0..1 of the input, the polarity taken as normal. */
    static double curveValue (const multilogic::minmax& record, double proportion);

    juce::ComboBox& getPresetBox() noexcept { return presetBox; }
    const juce::Path& getRangePath() const noexcept { return rangePath; }
    const juce::Path& getValuePath() const noexcept { return valuePath; }
    juce::Rectangle<float> getGraphArea() const noexcept { return graphArea; }

private:
    void applyPreset();

    juce::Path rangePath, valuePath;
    juce::ComboBox presetBox;
    juce::Rectangle<float> graphArea;
    norvo::PatchgraphComboBoxLookAndFeel comboLookAndFeel;
    RangePresets presets;
};

/** The intensity's transfer line (output over input) dashed in a square graph, solid from the
    bottom up to the current point, the drag handle along the bottom. 256 × 256. */
class intensity_editor : public combiner_editor<multilogic::intensity>
{
public:
    intensity_editor (pimpl::combined_parameter_base<multilogic::intensity>* node, norvo::PooledUIUpdater* uiUpdater);

    void paint (juce::Graphics& g) override;
    void resized() override;
    void timerCallback() override;
    void rebuildPaths();

    juce::Rectangle<float> getGraphArea() const noexcept { return graphArea; }
    const juce::Path& getTransferPath() const noexcept { return transferPath; }
    const juce::Path& getValuePath() const noexcept { return valuePath; }

private:
    juce::Rectangle<float> graphArea;
    juce::Path transferPath, valuePath;
};

/** The blend's bar: a knob at Alpha with the blended value under it, the drag handle in the left
    third. 256 × 50. */
class blend_editor : public combiner_editor<multilogic::blend>
{
public:
    blend_editor (pimpl::combined_parameter_base<multilogic::blend>* node, norvo::PooledUIUpdater* uiUpdater);

    void paint (juce::Graphics& g) override;
    void resized() override;
    void timerCallback() override;

    /** The bar in the right two thirds, and the knob inside it for the cached Alpha. */
    juce::Rectangle<float> getBarArea() const;
    juce::Rectangle<float> getKnobArea() const;
};

/** The bipolar node's transfer curve dashed in a square graph, solid between the centre and
    the current Value, the drag handle along the bottom. 256 × 256. */
class bipolar_editor : public combiner_editor<multilogic::bipolar>
{
public:
    bipolar_editor (pimpl::combined_parameter_base<multilogic::bipolar>* node, norvo::PooledUIUpdater* uiUpdater);

    void paint (juce::Graphics& g) override;
    void resized() override;
    void timerCallback() override;
    void rebuildPaths();

    juce::Rectangle<float> getGraphArea() const noexcept { return graphArea; }
    const juce::Path& getCurvePath() const noexcept { return curvePath; }
    const juce::Path& getSegmentPath() const noexcept { return segmentPath; }

private:
    juce::Path curvePath, segmentPath;
    juce::Rectangle<float> graphArea;
};

/** Lets the combiner nodes with an editor of their own ("control.logic_op", "control.minmax",
    "control.intensity", "control.blend", "control.bipolar", "control.pma",
    "control.pma_unscaled") hand it out through the node editor table. */
void registerCombinerEditors();
} // namespace patchgraph::control
