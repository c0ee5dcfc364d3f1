#pragma once

#include "panels/ProcessorConnection.h"

namespace norvo
{
class FilterDragOverlay;

/** The draggable EQ overlay of one equaliser in a tile. Its editing options live in the
    overlay: they are read into it when the layout is loaded and written back from it, so an
    overlay made for another equaliser starts with the defaults. Message thread. */
class FilterDragOverlayPanel : public PanelWithProcessorConnection
{
public:
    enum SpecialPanelIds
    {
        AllowFilterResizing = PanelWithProcessorConnection::numSpecialPanelIds,
        AllowDynamicSpectrumAnalyser,
        UseUndoManager,
        ResetOnDoubleClick,
        AllowContextMenu,
        GainRange,
        numSpecialPanelIds
    };

    explicit FilterDragOverlayPanel (FloatingTile* parent);

    juce::Identifier getPanelTypeId() const override;
    juce::Identifier getProcessorTypeId() const override;

    // The equalisers of the tree, depth first.
    juce::StringArray fillModuleList() override;

    std::unique_ptr<juce::Component> createContentComponent (int index) override;

    juce::var toDynamicObject() const override;
    void fromDynamicObject (const juce::var& object) override;
    int getNumDefaultableProperties() const override { return numSpecialPanelIds; }
    juce::Identifier getDefaultablePropertyId (int index) const override;
    juce::var getDefaultProperty (int index) const override;

    FilterDragOverlay* getOverlay() const;

    /** The largest "GainRange" a layout gives the curve: it draws a grid line every 3 dB on each paint. */
    static constexpr double maxGainRange = 120.0;

    /** A layout's "GainRange" as the panels keep it: 1 to maxGainRange, and the default when it
        is no number. */
    static double limitGainRange (double gainRange);
    // The curve's range is 6 dB less than the handles'; at least 1 dB, since the curve divides by it.
    static float getCurveRange (double gainRange);
    // One grid line per 3 dB of the curve's range, and the centre line.
    static int getNumGridLines (double gainRange);
};
} // namespace norvo
