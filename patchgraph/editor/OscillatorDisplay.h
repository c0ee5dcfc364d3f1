#pragma once

#include "patchgraph/nodes/core/Oscillator.h"
#include "ui/toolkit/displays/RingBufferComponentBase.h"
#include "ui/toolkit/views/ComponentWithDefinedSize.h"

namespace patchgraph::core
{
/** One cycle of the tone generator's waveform, as its display buffer draws it, in a 180-pixel
    wide area centred in the display. Message thread. */
class OscillatorDisplayProvider::osc_display : public juce::Component,
                                               public norvo::RingBufferComponentBase,
                                               public norvo::ComponentWithDefinedSize
{
public:
    static constexpr int drawingWidth = 180;

    void paint (juce::Graphics& g) override;
    void refresh() override;
    void resized() override { refresh(); }
    juce::Rectangle<int> getFixedBounds() const override { return { 0, 0, 300, 60 }; }

    /** Where the waveform goes. */
    juce::Rectangle<int> getDrawingArea() const;

    const juce::Path& getWaveform() const noexcept { return waveform; }

    /** The display of the provider's class for the editor registry. */
    static void registerDisplay();

private:
    juce::Path waveform;
};
} // namespace patchgraph::core
