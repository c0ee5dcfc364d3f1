#pragma once

#include "engine/data/FilterGraph.h"
#include "panels/ProcessorConnection.h"

#include <memory>

namespace norvo
{
class CurveEq;

/** The frequency response of one module in a tile: a filter effect's current curve (polled, drawn
    flat while it is bypassed), every band of an equaliser (following its changes), or the filter
    data object a module holds at the panel's index. "ShowLines" and "GainRange" style the graph
    and stay with the panel when its content is made again. Message thread. */
class FilterGraph::Panel : public PanelWithProcessorConnection,
                           private juce::Timer
{
public:
    enum SpecialPanelIds
    {
        ShowLines = PanelWithProcessorConnection::numSpecialPanelIds,
        GainRange,
        numSpecialPanelIds
    };

    static constexpr double defaultGainRange = 24.0;
    static constexpr int pollIntervalMs = 30;

    explicit Panel (FloatingTile* parent);
    ~Panel() override;

    juce::Identifier getPanelTypeId() const override;
    juce::Identifier getProcessorTypeId() const override;

    // The filter effects of the tree, parents before children.
    juce::StringArray fillModuleList() override;

    std::unique_ptr<juce::Component> createContentComponent (int index) override;

    juce::var toDynamicObject() const override;
    void fromDynamicObject (const juce::var& object) override;
    int getNumDefaultableProperties() const override { return numSpecialPanelIds; }
    juce::Identifier getDefaultablePropertyId (int index) const override;
    juce::var getDefaultProperty (int index) const override;

    FilterGraph* getGraph() const;

    /** The curve a filter effect shows until its first poll: a second-order Butterworth low-pass
        at 100 Hz for 44.1 kHz. */
    static FilterDataObject::CoefficientData getPlaceholderCoefficients();

    // One poll of the connected filter effect, as the timer runs it.
    void pollFilterEffect();

private:
    struct Updater;

    void timerCallback() override { pollFilterEffect(); }
    void applyStyle (FilterGraph& g) const;
    void rebuildEqBands (FilterGraph& graph, CurveEq& eq);
    void copyEqBands (FilterGraph& graph, CurveEq& eq);
    void updateEqBands();

    std::unique_ptr<Updater> updater;
    double gainRange = defaultGainRange;
    bool showLines = false;
    FilterDataObject::CoefficientData lastCoefficients;
};
} // namespace norvo
