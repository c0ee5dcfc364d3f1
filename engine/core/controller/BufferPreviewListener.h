#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace norvo
{
/** Told when a preview buffer was installed (true) and when the preview ended (false), on the
    thread that installed or stopped it. */
class BufferPreviewListener
{
public:
    virtual ~BufferPreviewListener() = default;
    virtual void previewStateChanged (bool isPlaying, const juce::AudioSampleBuffer& currentBuffer) = 0;

private:
    JUCE_DECLARE_WEAK_REFERENCEABLE (BufferPreviewListener)
};
} // namespace norvo
