#pragma once

#include "engine/core/updates/PooledUIUpdater.h"
#include "scripting/api/ScriptFFT.h"
#include "norvoscript/ComponentForDebugInformation.h"
#include "ui/toolkit/views/ComponentWithPreferredSize.h"

namespace norvo::ScriptingObjects
{
/** The spectrograms of an FFT object: the input's over the whole view, or input and output one
    above the other with the inverse transform on. Message thread. */
class ScriptFFT::FFTDebugComponent : public juce::Component,
                                     public ComponentWithPreferredSize,
                                     public ComponentForDebugInformation,
                                     public PooledUIUpdater::SimpleTimer
{
public:
    explicit FFTDebugComponent (ScriptFFT& fft);
    ~FFTDebugComponent() override;

    static constexpr int preferredSize = 500;

    int getPreferredWidth() const override { return preferredSize; }
    int getPreferredHeight() const override { return preferredSize; }

    void paint (juce::Graphics& g) override;
    void resized() override;
    void timerCallback() override { repaint(); }

private:
    juce::ResizableCornerComponent resizer { this, nullptr };
};
} // namespace norvo::ScriptingObjects
