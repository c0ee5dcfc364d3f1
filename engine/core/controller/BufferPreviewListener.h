#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace norvo
{
/** Told when a preview buffer was installed (true) and when the preview ended (false), on the
    thread that installed or stopped it, which may be the audio thread holding the audio lock.
    The call runs under the controller's preview-listener lock, which is taken after the audio
    lock: a listener must not take the audio lock. */
class BufferPreviewListener
{
public:
    virtual ~BufferPreviewListener() = default;
    virtual void previewStateChanged (bool isPlaying, const juce::AudioSampleBuffer& currentBuffer) = 0;

private:
    JUCE_DECLARE_WEAK_REFERENCEABLE (BufferPreviewListener)
};
} // namespace norvo
