/*
 * Wraps an equaliser's overlay and carries its editing options between the overlay and the saved
 * layout. createContentComponent() makes and colours the overlay; fromDynamicObject() sets the
 * options on it and toDynamicObject() reads them back, so without an overlay neither touches them.
 * The gain range passes through three static helpers that bound it and derive the curve's range
 * and grid from it, which keeps handles, curve and lines in step.
 */
#include "panels/data/FilterDragOverlayPanel.h"

#include "base/SaturatingCast.h"
#include "engine/core/controller/MainController.h"
#include "engine/modules/effects/EffectKeys.h"
#include "engine/modules/effects/fx/CurveEq.h"
#include "panels/PanelIds.h"
#include "ui/toolkit/panels/FilterDragOverlay.h"

namespace norvo
{
FilterDragOverlayPanel::FilterDragOverlayPanel (FloatingTile* parent) : PanelWithProcessorConnection (parent) {}

juce::Identifier FilterDragOverlayPanel::getPanelTypeId() const
{
    return PanelIds::DraggableFilterPanel;
}

juce::Identifier FilterDragOverlayPanel::getProcessorTypeId() const
{
    return EffectTypeIds::CurveEq;
}

juce::StringArray FilterDragOverlayPanel::fillModuleList()
{
    return getIdsOfModules<CurveEq>();
}

FilterDragOverlay* FilterDragOverlayPanel::getOverlay() const
{
    return dynamic_cast<FilterDragOverlay*> (getContentComponent());
}

std::unique_ptr<juce::Component> FilterDragOverlayPanel::createContentComponent (int)
{
    auto* eq = dynamic_cast<CurveEq*> (getConnectedProcessor());

    if (eq == nullptr)
        return nullptr;

    auto overlay = std::make_unique<FilterDragOverlay> (eq);
    const auto bg = getStyleColour (ColourHolder::bgColour);
    const auto text = getStyleColour (ColourHolder::textColour);
    const auto fill = getStyleColour (ColourHolder::itemColour1);
    const auto line = getStyleColour (ColourHolder::itemColour2);

    overlay->setColour (FilterDragOverlay::backgroundColourId, bg);
    overlay->setColour (FilterDragOverlay::handleColourId, text);
    // JUCE colours belong to the component they are set on, so the graph and the spectrum inside
    // the overlay get theirs separately.
    overlay->getFilterGraph().setColour (FilterGraph::fillColour, fill);
    overlay->getFilterGraph().setColour (FilterGraph::lineColour, line);
    overlay->getSpectrum().setColour (RingBufferComponentBase::fillColour, getStyleColour (ColourHolder::itemColour3));

    // A script's handle drawing reads the overlay's colours under the curve's ids.
    overlay->setColour (FilterGraph::bgColour, bg);
    overlay->setColour (FilterGraph::lineColour, line);
    overlay->setColour (FilterGraph::fillColour, fill);
    overlay->setColour (FilterGraph::gridColour, getStyleColour (ColourHolder::itemColour3));
    overlay->setColour (FilterGraph::textColour, text);

    overlay->setOpaque (bg.isOpaque());
    overlay->setFont (getFont());
    return overlay;
}

// The finite test comes first because jlimit() lets NaN through, as each comparison with it is
// false. 500 gives 120 and 0.2 gives 1, while an infinite value gives the default, not the limit.
double FilterDragOverlayPanel::limitGainRange (double gainRange)
{
    return std::isfinite (gainRange) ? juce::jlimit (1.0, maxGainRange, gainRange) : FilterDragOverlay::defaultGainRange;
}

// A range of 24 gives 18; a range of 5 would give -1 and is raised to 1.
float FilterDragOverlayPanel::getCurveRange (double gainRange)
{
    return (float) juce::jmax (1.0, gainRange - 6.0);
}

// 24 gives a curve range of 18, so 18 / 3 + 1 = 7 lines; the limit of 120 gives 114 / 3 + 1 = 39.
// The smallest range gives 1 / 3, rounded to 0, and leaves the centre line.
int FilterDragOverlayPanel::getNumGridLines (double gainRange)
{
    return (int) std::nearbyint ((double) getCurveRange (gainRange) / 3.0) + 1;
}

juce::var FilterDragOverlayPanel::toDynamicObject() const
{
    auto object = PanelWithProcessorConnection::toDynamicObject();

    if (auto* o = getOverlay())
    {
        storePropertyInObject (object, AllowFilterResizing, o->isFilterResizingAllowed());
        storePropertyInObject (object, AllowDynamicSpectrumAnalyser, o->getSpectrumMode());
        // The overlay is asked for its manager, not for a flag, so the option is derived from
        // whether one is set.
        storePropertyInObject (object, UseUndoManager, o->getUndoManager() != nullptr);
        storePropertyInObject (object, ResetOnDoubleClick, o->isResettingOnDoubleClick());
        storePropertyInObject (object, GainRange, o->getGainRange());
        storePropertyInObject (object, AllowContextMenu, o->isContextMenuAllowed());
    }

    return object;
}

void FilterDragOverlayPanel::fromDynamicObject (const juce::var& object)
{
    // Runs before getOverlay(), so that an overlay made while the base loads its connection is the
    // one that gets the options.
    PanelWithProcessorConnection::fromDynamicObject (object);

    auto* o = getOverlay();

    if (o == nullptr)
        return;

    // A manager is set only when the option is true and there is a main controller; otherwise the
    // overlay keeps what it has.
    if ((bool) getPropertyWithDefault (object, UseUndoManager))
        if (auto* mc = getMainController())
            o->setUndoManager (mc->getUndoManager());

    o->setAllowContextMenu ((bool) getPropertyWithDefault (object, AllowContextMenu));

    const auto range = limitGainRange ((double) getPropertyWithDefault (object, GainRange));
    o->setGainRange (range);
    o->getFilterGraph().setGainRange (getCurveRange (range));
    o->getFilterGraph().setNumLines (getNumGridLines (range));
    o->getFilterGraph().repaint();

    o->setResetOnDoubleClick ((bool) getPropertyWithDefault (object, ResetOnDoubleClick));
    o->setAllowFilterResizing ((bool) getPropertyWithDefault (object, AllowFilterResizing));
    o->setSpectrumMode (saturatingInt (getPropertyWithDefault (object, AllowDynamicSpectrumAnalyser)));
}

// Option indices start after the base's, so what is not matched here belongs to the base. A new
// option needs a case here and in getDefaultProperty(), and a line in both the load and the save.
juce::Identifier FilterDragOverlayPanel::getDefaultablePropertyId (int index) const
{
    switch (index)
    {
        case AllowFilterResizing: return PanelIds::AllowFilterResizing;
        case AllowDynamicSpectrumAnalyser: return PanelIds::AllowDynamicSpectrumAnalyser;
        case UseUndoManager: return PanelIds::UseUndoManager;
        case ResetOnDoubleClick: return PanelIds::ResetOnDoubleClick;
        case AllowContextMenu: return PanelIds::AllowContextMenu;
        case GainRange: return PanelIds::GainRange;
        default: return PanelWithProcessorConnection::getDefaultablePropertyId (index);
    }
}

juce::var FilterDragOverlayPanel::getDefaultProperty (int index) const
{
    switch (index)
    {
        case AllowFilterResizing: return true;
        case AllowDynamicSpectrumAnalyser: return (int) FilterDragOverlay::SpectrumSwitchable;
        case UseUndoManager: return false;
        case ResetOnDoubleClick: return false;
        case AllowContextMenu: return true;
        case GainRange: return FilterDragOverlay::defaultGainRange;
        default: return PanelWithProcessorConnection::getDefaultProperty (index);
    }
}
} // namespace norvo
