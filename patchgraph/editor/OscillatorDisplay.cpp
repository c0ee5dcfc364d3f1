/*
 * Turns the ring buffer's content into a path fitted to the drawing area on each refresh, which a
 * resize also triggers, and paints it over an analyser background and grid.
 */
#include "patchgraph/editor/OscillatorDisplay.h"

#include "engine/data/EditorRegistry.h"

namespace patchgraph::core
{
juce::Rectangle<int> OscillatorDisplayProvider::osc_display::getDrawingArea() const
{
    // A width of 300 gives 10 + (280 - 180) / 2 = 60. Below 180 the area stays centred and
    // overhangs: 100 gives -40 to 140.
    const int left = 10 + (juce::jmax (getWidth() - 20, 0) - drawingWidth) / 2;
    return { left, 3, drawingWidth, juce::jmax (0, getHeight() - 6) };
}

void OscillatorDisplayProvider::osc_display::paint (juce::Graphics& g)
{
    const auto area = getDrawingArea().toFloat();
    auto& m = getDrawingMethods();
    m.drawAnalyserBackground (g, *this, area.expanded (3.0f));

    juce::Path outline;
    outline.addRectangle (area);
    m.drawAnalyserGrid (g, *this, outline);

    // An empty or perfectly flat path has no area and is left out.
    if (const auto b = waveform.getBounds(); b.getWidth() > 0.0f && b.getHeight() > 0.0f)
        m.drawAnalyserPath (g, *this, waveform);
}

void OscillatorDisplayProvider::osc_display::refresh()
{
    // Without a buffer or property object the last path stays.
    if (rb != nullptr)
        if (auto po = rb->getPropertyObject())
            waveform = po->createPath ({ 0, displayLength }, { -1.0f, 1.0f }, getDrawingArea().toFloat(), 0.0);

    repaint();
}

void OscillatorDisplayProvider::osc_display::registerDisplay()
{
    norvo::EditorRegistry::registerRingBufferEditor (displayClass, [] (norvo::ComplexDataUIBase*) -> std::unique_ptr<norvo::ComplexDataUIBase::EditorBase> {
        return std::make_unique<osc_display>();
    });
}
} // namespace patchgraph::core
