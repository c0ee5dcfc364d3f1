#include "engine/core/controller/CodeHandler.h"
#include "engine/core/controller/CustomKeyboardState.h"
#include "engine/core/controller/KillStateHandler.h"
#include "engine/core/controller/MainController.h"
#include "engine/core/controller/PluginBypassHandler.h"
#include "engine/core/controller/TransportClock.h"
#include "engine/core/processors/NonRealtimeProcessor.h"
#include "engine/core/processors/Processor.h"
#include "engine/core/util/WidestVectors.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace norvo
{
namespace
{
constexpr int maxRoutedChannels = 32;

// Audio thread. One NaN or infinite sample would stay in the state of every filter and envelope
// after it, so it is taken as silence.
// The test reads the exponent bits and every sample is written back, so the loop is packed
// operations; a finite sample is written as it was.
NORVO_WIDEST_VECTORS void silenceNonFinite (float* __restrict d, int num) noexcept
{
    for (int i = 0; i < num; ++i)
    {
        std::uint32_t bits;
        std::memcpy (&bits, d + i, sizeof (bits));
        d[i] = (bits & 0x7F800000u) == 0x7F800000u ? 0.0f : d[i];
    }
}

void silenceNonFiniteSamples (juce::AudioSampleBuffer& buffer) noexcept
{
    if (buffer.hasBeenCleared())
        return;

    for (int c = 0; c < buffer.getNumChannels(); ++c)
        silenceNonFinite (buffer.getWritePointer (c), buffer.getNumSamples());
}

// Audio thread. A buffer that refers to the channels of an oversampled block, without copying.
template <typename Block>
juce::AudioSampleBuffer referTo (const Block& block, int numChannels, float** pointerSpace)
{
    for (int c = 0; c < numChannels; ++c)
        pointerSpace[c] = block.getChannelPointer ((size_t) c);

    return juce::AudioSampleBuffer (pointerSpace, numChannels, (int) block.getNumSamples());
}

// A module first, then its children in order: the iterator's order, walked without its list so
// that the audio thread allocates nothing.
void tellNonRealtimeProcessors (Processor* p, bool isNonRealtime)
{
    if (p == nullptr)
        return;

    if (auto* n = dynamic_cast<NonRealtimeProcessor*> (p))
        n->setNonRealtimeMode (isNonRealtime);

    for (int i = 0; i < p->getNumChildProcessors(); ++i)
        tellNonRealtimeProcessors (p->getChildProcessor (i), isNonRealtime);
}
} // namespace

int MainController::getBlockLimit() const noexcept
{
    return juce::jmin (maximumBlockSize.load(), hostBlockSize.load());
}

// Audio thread.
void MainController::processBlockInChunks (juce::AudioSampleBuffer& buffer, juce::MidiBuffer& midiMessages)
{
    const int limit = getBlockLimit();
    const int numSamples = buffer.getNumSamples();

    if (! midiMessages.isEmpty())
        midiInputFlag.store (true, std::memory_order_relaxed);

    // Before the first prepare nothing can be cut up or rendered: the audio passes as it came.
    if (limit <= 0)
    {
        midiMessages.clear();
        return;
    }

    if (numSamples <= limit)
    {
        processAudioBlock (buffer, midiMessages);
        return;
    }

    // A script may lower the limit while a host block is cut: the sub-block that then finds
    // itself too long is cut again here, and comes with the splitter's own buffer. Its pieces
    // take the other one, so that no buffer is read while it is filled.
    auto& pieceMidi = &midiMessages == &splitterMidi ? subBlockMidi : splitterMidi;

    // Host MIDI is no input of the engine but for learned controllers, which the first
    // sub-block hears; the buffer returns what the sub-blocks put out.
    pieceMidi.clear();

    for (const auto m : midiMessages)
        if (const auto message = m.getMessage(); message.isController())
            pieceMidi.addEvent (message, 0);

    midiMessages.clear();
    buffer.setNotClear();

    auto* const* channels = buffer.getArrayOfWritePointers();
    const int numChannels = buffer.getNumChannels();

    // Positions count from the host block's start, also in a sub-block cut again.
    const int baseOffset = chunkOffset;

    for (int offset = 0; offset < numSamples;)
    {
        chunkOffset = baseOffset + offset;

        const int length = juce::jmin (limit, numSamples - offset);

        juce::AudioSampleBuffer chunk (channels, numChannels, offset, length);

        if (offset > 0)
            pieceMidi.clear();

        processAudioBlock (chunk, pieceMidi);
        midiMessages.addEvents (pieceMidi, 0, -1, offset);

        offset += length;
    }

    chunkOffset = baseOffset;
}

// Audio thread.
void MainController::processAudioBlock (juce::AudioSampleBuffer& buffer, juce::MidiBuffer& midiMessages)
{
    // The work buffers hold one prepared block: a longer one from a direct caller is cut up, and
    // nothing renders before the first prepare.
    if (const int limit = getBlockLimit(); limit <= 0 || buffer.getNumSamples() > limit)
    {
        processBlockInChunks (buffer, midiMessages);
        return;
    }

    pluginBypassHandler->stampBlock();

    // Audio and MIDI pass unprocessed while the host restores a state.
    if (killStateHandler->isStateRestoreInProgress())
        return;

    applyNonRealtimeMode();

    const juce::ScopedNoDenormals noDenormals;

    killStateHandler->registerAudioThread();
    const int numSamples = buffer.getNumSamples();

    // The offline renderer's ticket suspends the host's blocks, not the renderer's own.
    const bool exportThread = killStateHandler->isExportThread();
    const auto audioState = exportThread ? KillStateHandler::State::Running : killStateHandler->stepAudioState();

    // The render lets go of the audio lock between two blocks while a compilation or a load holds
    // it out: the host's blocks pass silent all the same, past the ticket's fade-out, and without a
    // ticket too (none is given while the ticket list is full).
    if (! exportThread && audioState != KillStateHandler::State::FadingOut && killStateHandler->isExporting())
    {
        if (! buffer.hasBeenCleared())
            buffer.clear();

        return;
    }

    switch (audioState)
    {
        case KillStateHandler::State::FadingOut:
            if (! buffer.hasBeenCleared())
                buffer.applyGainRamp (0, numSamples, 1.0f, 0.0f);
            break;
        case KillStateHandler::State::FadingIn:
            if (! buffer.hasBeenCleared())
                buffer.applyGainRamp (0, numSamples, 0.0f, 1.0f);
            break;
        case KillStateHandler::State::Suspended:
            if (! buffer.hasBeenCleared())
                buffer.clear();

            return;
        case KillStateHandler::State::WaitingForInitialisation:
        case KillStateHandler::State::Running:
        case KillStateHandler::State::ShutdownRequested:
        case KillStateHandler::State::Shutdown: break;
    }

    const DebugLogger::ScopedPerformanceWarning renderWatch (getMainSynthChain(), DebugLogger::Location::MainRenderCallback);
    debugLogger->performBlockDuties (processingSampleRate.load(), numSamples, audioLock);

    if (numSamples != currentBlockSize)
    {
        currentBlockSize = numSamples;
        blocksizeBroadcaster.sendMessage (juce::sendNotificationSync, numSamples);
    }

    const double blockSeconds = hostSampleRate.load() > 0.0 ? (double) currentBlockSize / hostSampleRate.load() : 0.0;
    const bool advancesUptime = processingSampleRate.load() > 0.0;

    const juce::ScopedTryLock sl (audioLock);

    if (! sl.isLocked())
    {
        cpuUsage.store (0.0f);

        if (! buffer.hasBeenCleared())
            buffer.clear();

        midiMessages.clear();

        if (advancesUptime)
            uptime.store (uptime.load() + blockSeconds);

        return;
    }

    killStateHandler->setLockHolder (LockHelpers::Type::AudioLock);

    const bool wasInside = insideCallback.exchange (true);
    const auto previousThread = callbackThread.exchange (std::this_thread::get_id());
    preparedHostBlockSize = hostBlockSize.load();
    const auto startTicks = juce::Time::getHighResolutionTicks();

    masterEventBuffer.clear();

    // The host's MIDI enters no module: only learned controllers hear it.
    if (midiAutomationHandler != nullptr)
        for (const auto m : midiMessages)
            if (const auto message = m.getMessage(); message.isController())
                midiAutomationHandler->applyControllerEvent (NorvoEvent (message));

    addRenderedEvents (numSamples);

    if (allNotesOffRequested.exchange (false))
        masterEventBuffer.addEvent (NorvoEvent (NorvoEvent::Type::AllNotesOff, 0, 0));

    keyboardState->injectPendingMessages (masterEventBuffer, juce::Time::getMillisecondCounter());

    // The clock counts the samples the chain renders, at the rate it renders them.
    updatePlayHeadAndClock (currentBlockSize * oversamplingFactor.load());
    renderMainChain (buffer);

    const double elapsed = juce::Time::highResolutionTicksToSeconds (juce::Time::getHighResolutionTicks() - startTicks);

    if (preparedHostBlockSize > 0)
    {
        const float load = (float) (elapsed * hostSampleRate.load() / (double) preparedHostBlockSize) * 100.0f;
        cpuUsage.store (juce::jmax (load, cpuUsage.load() * 0.99f));
    }

    if (advancesUptime)
        uptime.store (uptime.load() + blockSeconds);

    midiMessages.clear();
    writeMidiOutput (midiMessages);

    callbackThread.store (previousThread);
    insideCallback.store (wasInside);
    killStateHandler->clearLockHolder (LockHelpers::Type::AudioLock);
}

// The offline renderer's thread.
void MainController::processAudioBlock (juce::AudioSampleBuffer& buffer, juce::MidiBuffer& midiMessages,
                                        const NorvoEventBuffer& events)
{
    const juce::ScopedLock sl (audioLock);
    renderedEvents = &events;
    processAudioBlock (buffer, midiMessages);
    renderedEvents = nullptr;
}

// Audio thread. A host block cut into sub-blocks takes, in each, the events of that sub-block.
void MainController::addRenderedEvents (int numSamples) noexcept
{
    if (renderedEvents == nullptr)
        return;

    for (int i = 0; i < renderedEvents->getNumUsed(); ++i)
    {
        auto e = (*renderedEvents)[i];
        const int position = e.getTimeStamp() - chunkOffset;

        if (position >= 0 && position < numSamples)
        {
            e.addToTimeStamp (-chunkOffset);
            masterEventBuffer.addEvent (e);
        }
    }
}

// Audio thread.
void MainController::renderMainChain (juce::AudioSampleBuffer& buffer)
{
    auto* chain = getMainAudioChain();

    if (chain == nullptr)
        return;

    // Where the host's audio enters the master chain.
    silenceNonFiniteSamples (buffer);

    // Positions count samples of the rendered rate, which the oversampler raises.
    if (oversampler != nullptr && ! masterEventBuffer.isEmpty())
        masterEventBuffer.multiplyTimeStamps (oversamplingFactor.load());

    float* pointerSpace[maxRoutedChannels];

    auto render = [&] (juce::AudioSampleBuffer& target) {
        if (oversampler == nullptr)
        {
            chain->renderNextBlock (target, masterEventBuffer);
            return;
        }

        // A new oversampler for a wider chain, or a wider host buffer, is swapped in later: until
        // then only the channels this one was built for pass through it.
        const auto numChannels = juce::jmin ((size_t) target.getNumChannels(), oversampler->numChannels);

        target.setNotClear();
        auto block = juce::dsp::AudioBlock<float> (target).getSubsetChannelBlock (0, numChannels);
        auto up = oversampler->processSamplesUp (block);
        target.clear();

        auto upBuffer = referTo (up, juce::jmin ((int) up.getNumChannels(), maxRoutedChannels), pointerSpace);
        chain->renderNextBlock (upBuffer, masterEventBuffer);
        oversampler->processSamplesDown (block);

        // The clear above marked it silent; the channels hold the rendered block again.
        target.setNotClear();
    };

    const int numInternal = juce::jmin (chain->getNumSourceChannels(), multiChannelBuffer.getNumChannels());

    if (chain->getNumSourceChannels() <= 2)
    {
        render (buffer);
        return;
    }

    const int numSamples = buffer.getNumSamples();
    const int numHost = buffer.getNumChannels();
    const int common = juce::jmin (numHost, numInternal);

    multiChannelBuffer.setNotClear();
    juce::AudioSampleBuffer internal (multiChannelBuffer.getArrayOfWritePointers(), numInternal, 0, numSamples);
    internal.clear();

    for (int c = 0; c < common; ++c)
        internal.copyFrom (c, 0, buffer, c, 0, numSamples);

    render (internal);

    buffer.clear();

    const int numDestinations = juce::jmin (chain->getNumDestinationChannels(), numHost);

    // Internal channels beyond the host's never reach it, whatever the routing says.
    for (int i = 0; i < common; ++i)
    {
        const int d = chain->getConnectedDestination (i);

        if (juce::isPositiveAndBelow (d, numDestinations))
        {
            buffer.setNotClear();
            buffer.addFrom (d, 0, internal, i, 0, numSamples);
        }
    }
}

// Audio thread. A writer holding the queue keeps its events for the next block.
void MainController::writeMidiOutput (juce::MidiBuffer& midiMessages)
{
    const SpinReadWriteLock::TryReadScope sl (midiOutputLock);

    if (! sl.hasReadAccess())
        return;

    if (! midiOutput.isEmpty())
    {
        midiOutputScratch.clear();
        midiOutput.moveEntriesBelow (midiOutputScratch, currentBlockSize);

        for (const auto& e : midiOutputScratch)
            midiMessages.addEvent (e.message, e.samplePosition);
    }

    midiOutput.shiftBack (currentBlockSize);
}

bool MainController::addMidiOutputEvent (const juce::MidiMessage& message, int samplePosition)
{
    const SpinReadWriteLock::WriteScope sl (midiOutputLock);
    return midiOutput.push (message, samplePosition);
}

// Audio thread, or the offline renderer's.
void MainController::applyNonRealtimeMode()
{
    const bool requested = nonRealtimeRequested.load();

    if (requested == nonRealtimeCurrent.load())
        return;

    const auto apply = [this, requested] {
        killStateHandler->setLockHolder (LockHelpers::Type::IteratorLock);
        killStateHandler->setLockHolder (LockHelpers::Type::AudioLock);

        tellNonRealtimeProcessors (getMainSynthChain(), requested);
        nonRealtimeCurrent.store (requested);
        nonRealtimeBroadcaster.sendMessage (juce::sendNotificationSync, requested);

        killStateHandler->clearLockHolder (LockHelpers::Type::AudioLock);
        killStateHandler->clearLockHolder (LockHelpers::Type::IteratorLock);
    };

    // An offline render can afford to wait, and its first block has to render offline already.
    if (requested)
    {
        const juce::ScopedLock itLock (iteratorLock);
        const juce::ScopedLock sl (audioLock);
        apply();
        return;
    }

    // Back in realtime the locks are only tried: while another thread changes the tree the
    // switch is left for the next block.
    const juce::ScopedTryLock itLock (iteratorLock);

    if (! itLock.isLocked())
        return;

    const juce::ScopedTryLock sl (audioLock);

    if (sl.isLocked())
        apply();
}

//==============================================================================
void MainController::prepareToPlay (double sampleRate, int blockSize)
{
    // A rate that is not a positive number (NaN from a host, infinity) would reach every
    // module's coefficients and stay in their state, one past any device's would overflow their
    // times in samples: the rate from before is kept.
    if (! (sampleRate > 0.0 && sampleRate <= maxHostSampleRate) || blockSize <= 0)
        return;

    hostBlockSize.store (blockSize);
    hostSampleRate.store (sampleRate);

    // Two threads may prepare at once while the instance starts: the host, and a script's rate
    // change, which runs on the thread that asks while no audio runs. One of them prepares, and
    // again for as long as another asked meanwhile, each time with the host's latest figures; the
    // other leaves it to that one. Neither waits, so neither waits for a lock the other holds.
    if (prepareRequests.fetch_add (1) > 0)
        return;

    for (;;)
    {
        const int seen = prepareRequests.load();

        if (oversamplerDue.exchange (false))
            swapInOversampler();

        prepareOnce (hostSampleRate.load(), hostBlockSize.load());

        if (prepareRequests.fetch_sub (seen) == seen)
            return;
    }
}

void MainController::prepareOnce (double sampleRate, int blockSize)
{
    const double previousRate = processingSampleRate.load();
    const int previousSize = processingBlockSize.load();
    const int factor = oversamplingFactor.load();

    pluginBypassHandler->watch();
    processingBlockSize.store (juce::jmin (blockSize, maximumBlockSize.load()) * factor);
    processingSampleRate.store (sampleRate * factor);

    if (hostProcessor == nullptr)
        hostProcessor = getHostProcessor();

    auto* chain = getMainAudioChain();
    const int numSourceChannels = chain != nullptr ? chain->getNumSourceChannels() : 2;

    {
        const LockHelpers::SafeLock sl (*this, LockHelpers::Type::AudioLock);
        multiChannelBuffer.setSize (numSourceChannels, processingBlockSize.load(), true, true, true);
        bufferChannels.store (multiChannelBuffer.getNumChannels());
    }

    // Not under the audio lock: a change may run its job here and now, and that job prepares
    // again, which takes the iterator lock before the audio lock.
    refreshOversampling();

    // The master chain always routes into a stereo host bus.
    if (chain != nullptr && chain->getNumDestinationChannels() != 2)
        chain->setNumDestinationChannels (2);

    const double newRate = processingSampleRate.load();
    const int newSize = processingBlockSize.load();

    specBroadcaster.sendMessage (juce::sendNotificationSync, newRate, newSize);

    if (chain != nullptr)
        chain->prepareToPlay (newRate, newSize);

    const LockHelpers::SafeLock itLock (*this, LockHelpers::Type::IteratorLock);
    const LockHelpers::SafeLock audioLockScope (*this, LockHelpers::Type::AudioLock);

    if (chain != nullptr)
        chain->setActiveInTree (true);

    if (oversampler != nullptr)
        oversampler->initProcessing ((size_t) blockSize);

    if (newSize != previousSize || newRate != previousRate)
    {
        console->postConsoleMessage ("New Buffer Specifications: Samplerate: " + juce::String (newRate, 0, false)
                                         + ", Buffersize: " + juce::String (newSize),
                                     CodeHandler::Message, getMainSynthChain());
    }

    masterClock->prepareToPlay (newRate, newSize);
}

int MainController::getOversamplingFactorFor (double minimumRate, double hostRate) noexcept
{
    if (hostRate <= 0.0 || minimumRate <= 0.0)
        return 1;

    int v = (int) juce::jmin (minimumRate / hostRate, 1024.0) - 1;

    if (v < 0)
        return 1;

    v |= v >> 1;
    v |= v >> 2;
    v |= v >> 4;
    v |= v >> 8;
    v |= v >> 16;
    return juce::jmin (v, 7) + 1;
}

bool MainController::refreshOversampling()
{
    const int factor = getOversamplingFactorFor (minimumProcessingRate.load(), hostSampleRate.load());
    const int built = oversamplerChannels.load();

    const bool changed = factor != oversamplingFactor.load() || (built > 0 && built != bufferChannels.load());

    if (! changed)
        return false;

    // The job runs while the audio is suspended or not running, so no block comes in between. The
    // new oversampler is built inside the prepare, which one thread at a time runs.
    killStateHandler->deferToThread (
        getMainSynthChain(),
        [this] (Processor*) {
            oversamplerDue.store (true);
            prepareToPlay (hostSampleRate.load(), hostBlockSize.load());
            return SafeFunctionCall::Status::OK;
        },
        KillStateHandler::TargetThread::SampleLoadingThread);

    return true;
}

// Inside the prepare: built off the audio thread for the latest rates, swapped in under the audio
// lock, which a running block holds, so it never changes inside one.
void MainController::swapInOversampler()
{
    const int factor = getOversamplingFactorFor (minimumProcessingRate.load(), hostSampleRate.load());
    const int channels = juce::jmax (1, multiChannelBuffer.getNumChannels());
    std::unique_ptr<juce::dsp::Oversampling<float>> newOversampler;

    if (factor != 1)
        newOversampler = std::make_unique<juce::dsp::Oversampling<float>> ((size_t) channels, (size_t) std::log2 (factor),
                                                                           juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR);

    const LockHelpers::SafeLock sl (*this, LockHelpers::Type::AudioLock);
    std::swap (oversampler, newOversampler);
    oversamplingFactor.store (factor);
    oversamplerChannels.store (factor != 1 ? channels : 0);
}

void MainController::setMaximumBlockSize (int newBlockSize)
{
    newBlockSize = juce::jlimit (16, 512, newBlockSize);

    if (maximumBlockSize.exchange (newBlockSize) == newBlockSize)
        return;

    prepareToPlay (hostSampleRate.load(), hostBlockSize.load());
}

bool MainController::setMinimumProcessingRate (double newRate)
{
    minimumProcessingRate.store (juce::jlimit (1.0, 384000.0, newRate));
    return refreshOversampling();
}
} // namespace norvo
