/*
 * Hosts the settings window in a scrolling viewport and translates between its row flags and zoom
 * factors and the tile's stored properties. Property indices run in three bands, the base ones,
 * one flag per row and then the zoom list, and the lookups, the writer and the reader share that
 * layout. Restoring sets the flags first, derives the window's height from them and then lays it
 * out, while a later resize changes only the width. Without a main controller no window exists, so
 * code that uses it checks for null first.
 */
#include "panels/frontend/settings/CustomSettingsWindowPanel.h"

#include "engine/core/CompiledTypefaces.h"
#include "engine/core/controller/MainController.h"
#include "scripting/content/laf/ScriptedLaf.h"
#include "panels/FloatingTile.h"

namespace norvo
{
namespace
{
using Window = CustomSettingsWindow;

// The order the keys are written in.
constexpr int writtenRowOrder[] = { Window::Driver, Window::Device, Window::Output,
                                    Window::BufferSize, Window::SampleRate, Window::GlobalBPM,
                                    Window::StreamingMode, Window::ScaleFactor, Window::VoiceAmountMultiplier,
                                    Window::ClearMidiCC, Window::SampleLocation, Window::DebugMode,
                                    Window::UseOpenGL };

juce::var defaultScaleFactors()
{
    juce::Array<juce::var> factors { 0.5, 0.75, 1.0, 1.25, 1.5, 2.0 };
    return factors;
}
} // namespace

CustomSettingsWindowPanel::CustomSettingsWindowPanel (FloatingTile* parent) : FloatingTileContent (parent)
{
    setDefaultPanelColour (ColourHolder::bgColour, juce::Colours::black);
    setDefaultPanelColour (ColourHolder::textColour, juce::Colours::white);

    addAndMakeVisible (viewport);

    auto* mc = getMainController();

    if (mc == nullptr)
        return;

    window = std::make_unique<CustomSettingsWindow> (*mc, true);
    // The false keeps ownership here: the viewport only points at the window and must not delete
    // it.
    viewport.setViewedComponent (window.get(), false);
    viewport.setScrollBarsShown (true, false, true, false);

    if (mc->getScriptLookAndFeel() != nullptr)
    {
        scriptedLookAndFeel = std::make_unique<ScriptingObjects::Laf> (mc);
        viewport.setLookAndFeel (scriptedLookAndFeel.get());
    }

    window->setFont (juce::Font (CompiledTypefaces::getLatoBold()).withHeight (14.0f));
}

CustomSettingsWindowPanel::~CustomSettingsWindowPanel()
{
    // The viewport lets go of the window before it is deleted, and of the look before its owner is
    // destroyed.
    viewport.setViewedComponent (nullptr, false);
    window.reset();
    viewport.setLookAndFeel (nullptr);
}

// Subtracting firstRowProperty turns an index into a Row value: firstRowProperty + 6 gives
// ScaleFactor. An index past the zoom list yields a null identifier.
juce::Identifier CustomSettingsWindowPanel::getDefaultablePropertyId (int index) const
{
    if (index < firstRowProperty)
        return FloatingTileContent::getDefaultablePropertyId (index);

    if (index < scaleFactorListProperty)
        return Window::getRowKey (index - firstRowProperty);

    return index == scaleFactorListProperty ? Window::getScaleFactorListKey() : juce::Identifier();
}

juce::var CustomSettingsWindowPanel::getDefaultProperty (int index) const
{
    if (index < firstRowProperty)
        return FloatingTileContent::getDefaultProperty (index);

    if (index < scaleFactorListProperty)
        return true;

    return index == scaleFactorListProperty ? defaultScaleFactors() : juce::var();
}

juce::var CustomSettingsWindowPanel::toDynamicObject() const
{
    auto object = FloatingTileContent::toDynamicObject();

    // With no window each row is written as shown, which matches its default.
    for (auto row : writtenRowOrder)
        storePropertyInObject (object, firstRowProperty + row, window == nullptr || window->isRowShown (row));

    juce::Array<juce::var> factors;

    if (window != nullptr)
        factors = window->getScaleFactors();

    storePropertyInObject (object, scaleFactorListProperty, factors);
    return object;
}

void CustomSettingsWindowPanel::fromDynamicObject (const juce::var& object)
{
    FloatingTileContent::fromDynamicObject (object);

    if (window == nullptr)
        return;

    for (auto row : writtenRowOrder)
        window->setRowShown (row, (bool) getPropertyWithDefault (object, firstRowProperty + row));

    // The path of the sample folder takes a row of its own below its button.
    const auto numRows = window->getNumRowsShown() + (window->isRowShown (Window::SampleLocation) ? 1 : 0);
    // With all 13 rows shown, the extra path row makes 14 * 40 = 560 pixels; hiding SampleLocation
    // drops both of its rows, leaving 480. The width is provisional until resized() fits it to the
    // tile.
    window->setSize (Window::defaultWidth, Window::rowHeight * numRows);

    window->setColour (Window::textColourId, getStyleColour (ColourHolder::textColour));
    window->setFont (getFont());

    const auto list = getPropertyWithDefault (object, scaleFactorListProperty);

    // A value that is not an array leaves the present factors and selector as they are.
    if (const auto* factors = list.getArray())
    {
        window->setScaleFactors (*factors);
        window->refillScaleFactorSelector();
    }

    // setSize lays out only when the size changes. Hiding one row while showing another keeps the
    // height, so the layout has to be run explicitly.
    window->resized();
    window->repaint();
}

void CustomSettingsWindowPanel::resized()
{
    viewport.setBounds (5, 5, juce::jmax (0, getWidth() - 10), juce::jmax (0, getHeight() - 10));

    if (window == nullptr)
        return;

    auto* tile = getParentShell();
    auto width = (tile != nullptr ? tile->getContentBounds().getWidth() : getWidth()) - 5;

    if (viewport.isVerticalScrollBarShown())
        width -= viewport.getScrollBarThickness();

    // The height belongs to fromDynamicObject, which derives it from the rows, so it is passed
    // through unchanged.
    window->setSize (juce::jmax (0, width), window->getHeight());
}
} // namespace norvo
