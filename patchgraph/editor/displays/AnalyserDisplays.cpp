/*
 * Paints the analyser nodes' pictures through the drawing code of the display bases, and picks the
 * display for a buffer by the class index of its property object.
 */
#include "patchgraph/editor/displays/AnalyserDisplays.h"

#include "patchgraph/nodes/analyse/AnalyserNodes.h"

namespace patchgraph::analyse::ui
{
double simple_fft_display::getSampleRate() const
{
    // An attached buffer with a rate of 0 also gets the fallback, so callers are given a positive
    // rate either way.
    if (rb != nullptr && rb->getSamplerate() > 0.0)
        return rb->getSamplerate();

    return 44100.0;
}

void simple_fft_display::paint (juce::Graphics& g)
{
    drawSpectrum (g);

    // Over the spectrum's background, which covers the whole component.
    g.setColour (juce::Colour (0xff717171));
    g.drawRect (getLocalBounds(), 1);
}

juce::Colour simple_gon_display::getColourForAnalyserBase (int colourId)
{
    if (usesOwnColours())
        return findColour (colourId, false);

    return node_display::getColourForAnalyserBase (colourId);
}

void simple_gon_display::paint (juce::Graphics& g)
{
    getDrawingMethods().drawAnalyserBackground (g, *this, getLocalBounds().toFloat());
    drawGoniometer (g);
}

std::unique_ptr<norvo::RingBufferComponentBase> createDisplayFor (norvo::SimpleRingBuffer* rb)
{
    auto po = rb != nullptr ? rb->getPropertyObject() : nullptr;
    std::unique_ptr<norvo::RingBufferComponentBase> display;

    // A missing buffer or property object is looked up as class index 0; an index without a case
    // returns null before anything is made.
    switch (po != nullptr ? po->getClassIndex() : 0)
    {
        case Helpers::FFT::classIndex: display = std::make_unique<simple_fft_display>(); break;
        case Helpers::Oscilloscope::classIndex: display = std::make_unique<simple_osc_display>(); break;
        case Helpers::GonioMeter::classIndex: display = std::make_unique<simple_gon_display>(); break;
        default: return {};
    }

    display->setEditedObject (rb);
    return display;
}
} // namespace patchgraph::analyse::ui
