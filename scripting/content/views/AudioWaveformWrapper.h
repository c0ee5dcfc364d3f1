#pragma once

#include "scripting/content/ScriptComplexDataComponents.h"
#include "scripting/content/views/ScriptCreatedComponentWrapper.h"
#include "ui/toolkit/views/MultiChannelAudioBufferDisplay.h"

namespace norvo::ScriptCreatedComponentWrappers
{
/** Shows a script audio waveform in a MultiChannelAudioBufferDisplay that shows and edits the
    audio-file buffer the component resolves: waveform, range, file drop and browsing, with the
    component's colours, lines, range switch and file-name display. Message thread. */
class AudioWaveformWrapper : public ScriptCreatedComponentWrapper
{
public:
    AudioWaveformWrapper (ScriptContentComponent* view, int componentIndex);
    ~AudioWaveformWrapper() override;

    void updateComponent() override {}
    void updateComponent (int propertyIndex, const juce::var& newValue) override;

    AudioDisplayComponent* getDisplay() const { return dynamic_cast<AudioDisplayComponent*> (getComponent()); }

private:
    ScriptingApi::Content::ScriptAudioWaveform* getWaveform() const;
    void updateColours();
    void updateRangeSwitch (bool enabled);
};
} // namespace norvo::ScriptCreatedComponentWrappers
