/*
 * Paints the spectrograms of an FFT object again on each timer tick. The constructor ties the view
 * to the object's list holder and updater. Painting fetches the object anew and reads it while it
 * holds the holder's read lock.
 */
#include "panels/debug/FFTDebugComponent.h"

#include "engine/core/CompiledTypefaces.h"
#include "panels/debug/DebugViewSupport.h"

namespace norvo::ScriptingObjects
{
ScriptFFT::FFTDebugComponent::FFTDebugComponent (ScriptFFT& fft)
    : ComponentForDebugInformation (&fft, DebugViewSupport::getHolder (&fft)),
      SimpleTimer (DebugViewSupport::getUpdater (&fft))
{
    setName ("FFT Display");
    addAndMakeVisible (resizer);
    setSize (preferredSize, preferredSize);
    DebugViewSupport::addToRepaintUpdater (&fft, *this);
}

ScriptFFT::FFTDebugComponent::~FFTDebugComponent() = default;

void ScriptFFT::FFTDebugComponent::resized()
{
    resizer.setBounds (getLocalBounds().removeFromRight (15).removeFromBottom (15));
}

void ScriptFFT::FFTDebugComponent::paint (juce::Graphics& g)
{
    refreshObject();

    // This is a try, so painting does not wait for a script that holds the lock. Without the lock
    // or the object this pass draws nothing, and the next tick's repaint tries again.
    const juce::ScopedTryReadLock sl (getObjectLock());
    auto* fft = sl.isLocked() ? dynamic_cast<ScriptFFT*> (getObject()) : nullptr;

    if (fft == nullptr)
        return;

    if (! fft->isSpectrumEnabled())
    {
        g.setFont (juce::Font (CompiledTypefaces::getLatoBold()).withHeight (14.0f));
        g.setColour (juce::Colour (0xffffffff).withAlpha ((juce::uint8) 0xb2));
        g.drawText ("Spectrum is disabled", getLocalBounds(), juce::Justification::centred, false);
        return;
    }

    if (g.getClipBounds().isEmpty())
        return;

    auto draw = [&g] (const juce::Image& image, juce::Rectangle<int> area) {
        if (image.isValid())
            g.drawImage (image, area.toFloat(), juce::RectanglePlacement::stretchToFit);
    };

    auto area = getLocalBounds();

    if (! fft->isInverseEnabled())
    {
        draw (fft->getInputSpectrum(), area);
        return;
    }

    // Taking the top half shrinks the area, so the output gets the rest: a height of 501 gives the
    // input 250 and the output 251.
    draw (fft->getInputSpectrum(), area.removeFromTop (area.getHeight() / 2));
    draw (fft->getOutputSpectrum(), area);
}
} // namespace norvo::ScriptingObjects
