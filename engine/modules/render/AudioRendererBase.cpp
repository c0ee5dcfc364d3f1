#include "engine/modules/render/AudioRendererBase.h"

#include "engine/core/controller/KillStateHandler.h"
#include "engine/core/controller/MainController.h"
#include "engine/core/controller/TransportClock.h"
#include "engine/core/processors/Processor.h"
#include "engine/core/threading/ThreadEnd.h"

namespace norvo
{
namespace
{
using KSH = MainController::KillStateHandler;

// What ends a render: realtime again, the thread no audio thread any more.
struct ScopedOfflineMode
{
    explicit ScopedOfflineMode (MainController& c) : mc (c), processor (c.getHostProcessor())
    {
        mc.getKillStateHandler().setAudioExportThread (std::this_thread::get_id());
        setMode (true);
    }

    ~ScopedOfflineMode()
    {
        setMode (false);
        mc.getKillStateHandler().setAudioExportThread ({});
    }

    void setMode (bool offline)
    {
        if (processor != nullptr)
            processor->setNonRealtime (offline);

        mc.requestNonRealtimeMode (offline);
        mc.applyNonRealtimeMode();
    }

    MainController& mc;
    juce::AudioProcessor* processor;
};

bool isWaitingState (KSH::State s)
{
    return s == KSH::State::WaitingForInitialisation || s == KSH::State::Running || s == KSH::State::FadingOut
           || s == KSH::State::FadingIn;
}
} // namespace

AudioRendererBase::AudioRendererBase (MainController& mc) : juce::Thread ("AudioExportThread"), ControlledObject (&mc) {}

AudioRendererBase::~AudioRendererBase()
{
    getMainController()->removeRenderThread (*this);
    stopThreadWithoutKilling (*this, 1000);
    cleanup();
}

int AudioRendererBase::calculatePreRollBlocks (double sampleRate, int size) noexcept
{
    if (size <= 0)
        return minPreRollBlocks;

    return juce::jmax (minPreRollBlocks, juce::roundToInt (sampleRate * 0.08 / (double) size));
}

void AudioRendererBase::prepareTimeStamps (NorvoEventBuffer& events, int preRollSamples, int total) noexcept
{
    for (int i = 0; i < events.getNumUsed(); ++i)
    {
        auto& e = events[i];
        e.addToTimeStamp (preRollSamples);

        // An event at the very end still falls into the last block.
        if (e.getTimeStamp() >= total + preRollSamples)
            e.addToTimeStamp (-1);
    }
}

void AudioRendererBase::initAfterFillingEventBuffer()
{
    if (eventBuffers.isEmpty() || eventBuffers.getLast()->isEmpty())
        return;

    auto& mc = *getMainController();
    auto* chain = mc.getMainSynthChain();
    auto* audioChain = mc.getMainAudioChain();

    if (chain == nullptr || audioChain == nullptr || chain->getLargestBlockSize() <= 0)
        return;

    blockSize = chain->getLargestBlockSize();
    numPreRollBlocks = calculatePreRollBlocks (chain->getSampleRate(), blockSize);

    const auto& last = *eventBuffers.getLast();
    requestedLength = last[last.getNumUsed() - 1].getTimeStamp();
    totalSamples = (requestedLength + blockSize - 1) / blockSize * blockSize;
    numChannels = juce::jlimit (1, maxChannels, audioChain->getNumSourceChannels());

    for (auto* b : eventBuffers)
        prepareTimeStamps (*b, blockSize * numPreRollBlocks, totalSamples);

    // The progress reports hand these to a script that may read them while the render goes on.
    for (int c = 0; c < numChannels; ++c)
    {
        VariantBuffer::Ptr b (new VariantBuffer (totalSamples));
        b->setWrittenElsewhere();
        channelBuffers.add (b);
    }

    mc.addRenderThread (*this);
    startThread (juce::Thread::Priority::high);
}

void AudioRendererBase::run()
{
    auto& mc = *getMainController();
    auto& ksh = mc.getKillStateHandler();

    mc.getMasterClock().stopInternalClock (0);

    SuspendHelpers::ScopedTicket ticket (&mc);
    callUpdateCallback (false, 0.0);

    while (ksh.isAudioRunning() && isWaitingState (ksh.getState()))
    {
        if (threadShouldExit())
            return;

        wait (400);
    }

    if (threadShouldExit())
        return;

    bool finished;

    {
        const ScopedOfflineMode offline (mc);
        finished = renderBlocks();
    }

    ticket.release();

    if (finished)
        callUpdateCallback (true, 1.0);
}

// Render thread, in offline mode; false when the render was aborted. Work that the suspension
// guards (a compilation, a preset's load) holds the blocks out: the thread then lets go of the
// audio lock, which the holder may need, until the holds are gone.
bool AudioRendererBase::renderBlocks()
{
    auto& mc = *getMainController();
    auto& ksh = mc.getKillStateHandler();

    juce::AudioSampleBuffer scratch (numChannels, blockSize);
    NorvoEventBuffer blockEvents;
    juce::MidiBuffer midi;
    auto lastReport = juce::Time::getMillisecondCounter();

    int position = 0;
    int remaining = totalSamples;
    int preRoll = numPreRollBlocks;
    int flush = numFlushBlocks;

    // One block of the pre-roll, the render or the flush.
    const auto renderNextBlock = [&] {
        if (remaining == 0)
        {
            scratch.clear();
            midi.clear();
            mc.processAudioBlock (scratch, midi);
            --flush;
            return;
        }

        const int n = juce::jmin (blockSize, remaining);
        blockEvents.clear();

        for (auto* b : eventBuffers)
            b->moveEventsBelow (blockEvents, position + n);

        blockEvents.subtractFromTimeStamps (position);
        midi.clear();

        // The events go in as they are: the block processing reads no MIDI input.
        if (preRoll > 0)
        {
            scratch.clear();
            mc.processAudioBlock (scratch, midi, blockEvents);
            --preRoll;

            for (auto* b : eventBuffers)
                b->subtractFromTimeStamps (n);
        }
        else
        {
            // Rendered aside and stored whole: a reader of the channels sees no half-processed block.
            juce::AudioSampleBuffer block (scratch.getArrayOfWritePointers(), numChannels, n);
            block.clear();
            mc.processAudioBlock (block, midi, blockEvents);

            for (int c = 0; c < numChannels; ++c)
                channelBuffers[c]->changeSamples (position, n, [&block, c] (int done, float* samples, int count) {
                    juce::FloatVectorOperations::copy (samples, block.getReadPointer (c, done), count);
                });

            position += n;
            remaining -= n;
        }
    };

    while (flush > 0)
    {
        {
            const LockHelpers::SafeLock sl (mc, LockHelpers::Type::AudioLock);

            while (flush > 0 && ksh.tryEnterExportBlock())
            {
                const bool rendering = remaining > 0;

                if (rendering && threadShouldExit())
                {
                    ksh.leaveExportBlock();
                    return false;
                }

                renderNextBlock();
                ksh.leaveExportBlock();

                if (rendering && throttle && juce::Time::getMillisecondCounter() - lastReport >= 91)
                {
                    const auto now = juce::Time::getMillisecondCounter();
                    callUpdateCallback (false, 1.0 - (double) remaining / (double) totalSamples);
                    wait (60);
                    lastReport = now;
                }
            }
        }

        // A stop that comes while the blocks are held out ends the flush too: the holder may be
        // the one that waits for this thread to end.
        ksh.waitWhileExportBlocksAreHeld ([this] { return threadShouldExit(); });

        if (threadShouldExit())
            return false;
    }

    // The reports on the way shared these buffers with a script that may still read them, so the
    // finished render goes out in new buffers of the requested length: no buffer a script holds
    // changes its size under it.
    for (auto& b : channelBuffers)
    {
        VariantBuffer::Ptr trimmed (new VariantBuffer (requestedLength));
        if (requestedLength > 0)
            b->copySamplesTo (trimmed->getWritePointer(), 0, requestedLength);
        b = trimmed;
    }

    return true;
}

void AudioRendererBase::cleanup()
{
    channelBuffers.clear();
    eventBuffers.clear();
}

void DebugRenderer::callUpdateCallback (bool isFinished, double)
{
    if (! isFinished || ! finishFunction)
        return;

    const auto& buffers = getChannelBuffers();
    std::array<float*, maxChannels> channels {};

    for (int c = 0; c < buffers.size(); ++c)
        channels[(size_t) c] = buffers[c]->getWritePointer();

    const juce::AudioSampleBuffer rendered (channels.data(), buffers.size(), buffers.isEmpty() ? 0 : buffers[0]->getSize());
    finishFunction (rendered);
}
} // namespace norvo
