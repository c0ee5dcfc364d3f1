#pragma once

#include "engine/core/events/NorvoEventBuffer.h"
#include "engine/core/processors/ControlledObject.h"
#include "engine/core/threading/ThreadEnd.h"
#include "engine/data/VariantBuffer.h"

#include <juce_core/juce_core.h>

#include <array>
#include <functional>

namespace norvo
{
class MainController;

/** Renders audio offline through the instance's own block processing. On its "AudioExportThread"
    it suspends the host's blocks, switches the instance to non-realtime mode and feeds the prepared
    events block by block, after a pre-roll of at least 12 blocks, into channel buffers. Whatever
    ends the render (the last block, an abort, the renderer going away) switches the instance back
    to realtime mode, unregisters the thread and releases the audio lock. */
class AudioRendererBase : public juce::Thread, public ControlledObject
{
public:
    static constexpr int maxChannels = 16;
    static constexpr int minPreRollBlocks = 12;
    static constexpr int numFlushBlocks = 50;

    explicit AudioRendererBase (MainController& mc);

    /** Stops the thread and releases the buffers. A block that outlasts the stop's second is
        said in the log and waited for: the thread runs the instance's modules. */
    ~AudioRendererBase() override;

    /** The creator fills these before preparing; time stamps count from the start of the render. */
    juce::OwnedArray<NorvoEventBuffer> eventBuffers;

    /** Prepares the render from the last event of the last event buffer and starts the thread.
        Without events or before the master chain was prepared nothing starts. */
    void initAfterFillingEventBuffer();

    /** The rendered channels; released by the clean-up after the render. */
    const juce::Array<VariantBuffer::Ptr>& getChannelBuffers() const noexcept { return channelBuffers; }

    int getNumPreRollBlocks() const noexcept { return numPreRollBlocks; }
    int getTotalSamples() const noexcept { return totalSamples; }
    int getRequestedLength() const noexcept { return requestedLength; }

    /** Moves every event behind the pre-roll; an event at or past the end moves back into the
        last block. */
    static void prepareTimeStamps (NorvoEventBuffer& events, int preRollSamples, int totalSamples) noexcept;

    /** The pre-roll for a sample rate and block size: 80 ms of blocks, at least 12. */
    static int calculatePreRollBlocks (double sampleRate, int blockSize) noexcept;

protected:
    /** Render thread: (false, progress) while it renders, (true, 1.0) once when it finished; not
        called with true after an abort. */
    virtual void callUpdateCallback (bool isFinished, double progress) = 0;

    bool throttle = true;

private:
    void run() override;
    bool renderBlocks();
    void cleanup();

    juce::Array<VariantBuffer::Ptr> channelBuffers;
    int numPreRollBlocks = 0;
    int totalSamples = 0;
    int numChannels = 0;
    int requestedLength = 0;
    int blockSize = 0;

    JUCE_DECLARE_NON_COPYABLE (AudioRendererBase)
};

/** The renderer whose finished audio goes to a function, on the render thread. */
class DebugRenderer : public AudioRendererBase
{
public:
    using FinishFunction = std::function<void (const juce::AudioSampleBuffer&)>;

    DebugRenderer (MainController& mc, FinishFunction f) : AudioRendererBase (mc), finishFunction (std::move (f)) {}
    ~DebugRenderer() override { stopThreadWithoutKilling (*this, 1000); }

private:
    void callUpdateCallback (bool isFinished, double progress) override;

    FinishFunction finishFunction;
};
} // namespace norvo
