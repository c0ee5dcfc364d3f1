/*
 * Records incoming audio into a buffer sized beforehand and, once that is full, hands a copy to
 * the bound audio file. The audio side writes samples and raises handOver; a new length or new
 * specs raise rebuild; timerTick answers both flags and does the allocating, copying and loading.
 * Through bufferLock, record tries for the read side while timerTick holds the write side to copy
 * or swap the buffer. Both flags live in the updater, so nothing is sized or handed over until
 * bindExternalData has created one.
 */
#include "patchgraph/nodes/core/Recorder.h"

#include "engine/data/DataIdentifiers.h"
#include "patchgraph/core/DspNetwork.h"
#include "patchgraph/nodes/NodeCreation.h"
#include "patchgraph/nodes/control/ControlParameters.h"

namespace patchgraph::core
{
namespace
{
const juce::String internalReference { "{INTERNAL}" };
}

void recorder::RecordingProvider::load (norvo::MultiChannelAudioBuffer& file, const juce::AudioSampleBuffer& audio, double sampleRate)
{
    juce::ReferenceCountedObjectPtr<RecordingProvider> p = new RecordingProvider();
    p->recording = new norvo::MultiChannelAudioBuffer::SampleReference (true, internalReference);
    p->recording->buffer = audio;
    p->recording->sampleRate = sampleRate;

    // The recording's provider is this load's alone: the file keeps its own for loads on other
    // threads meanwhile. The same reference again loads nothing, so the file empties first.
    const norvo::MultiChannelAudioBuffer::LoadChoices choices { p, norvo::MultiChannelAudioBuffer::LoadChoices::Undo::never };
    file.loadWith ({}, choices);
    file.loadWith (internalReference, choices);
}

norvo::MultiChannelAudioBuffer::SampleReference::Ptr recorder::RecordingProvider::loadReference (const juce::String& referenceString)
{
    return referenceString == internalReference ? recording : nullptr;
}

recorder::~recorder()
{
    // The updater was built with a reference to this recorder, so it goes before any member is
    // destroyed.
    updater.reset();
}

void recorder::initialise (NodeBase* n)
{
    node = n;
    slot.initialise (n);
}

void recorder::prepare (ProcessSpecs newSpecs)
{
    sampleRate.store (newSpecs.sampleRate);
    numChannels.store (newSpecs.numChannels);
    // Raised after both values are stored, so the tick that takes the flag sizes the buffer from
    // the new ones.
    raiseRebuild();

    if (updater == nullptr)
        reportError ("The recorder can't hand its recording to the audio file: the file has no interface updater");
}

void recorder::reportError (const juce::String& message) const
{
    if (auto* n = node.get())
        if (auto* network = n->getRootNetwork())
            network->getErrorHandler().addError (n, Error { Error::InitialisationError, 0, 0 }, message);
}

void recorder::raiseRebuild() noexcept
{
    // A request made without an updater is lost; bindExternalData makes up for it by raising the
    // flag on the updater it creates.
    if (updater != nullptr)
        updater->rebuild.store (true);
}

void recorder::bindExternalData (const plexo::ExternalData& d, int index)
{
    if (updater == nullptr && d.obj != nullptr && d.obj->getUpdater() != nullptr)
    {
        updater = std::make_unique<InternalUpdater> (*this, d.obj->getUpdater());
        updater->rebuild.store (true);
        updater->start();
    }

    if (auto* file = dynamic_cast<norvo::MultiChannelAudioBuffer*> (d.obj))
        file->setDisabledXYZProviders ({ norvo::XYZProviderIds::SampleMap, norvo::XYZProviderIds::SFZ });

    data::base::bindExternalData (d, index);
}

template <typename F>
void recorder::record (int numInputChannels, int numFrames, F&& sampleAt) noexcept
{
    if (state.load() != Recording)
        return;

    const norvo::SpinReadWriteLock::TryReadScope sl (bufferLock);

    // The audio thread never waits: while timerTick holds the write side, the block is dropped and
    // the write position stays.
    if (! sl.hasReadAccess())
        return;

    const auto length = buffer.getNumSamples();
    const auto channels = juce::jmin (numInputChannels, buffer.getNumChannels());
    auto position = writePosition.load();

    for (int i = 0; i < numFrames; ++i)
    {
        if (position < length)
        {
            for (int c = 0; c < channels; ++c)
                buffer.setSample (c, position, sampleAt (c, i));

            bufferIsClear.store (false);
            ++position;
        }

        // Tested after the write, so the frame that fills the buffer ends the recording at once,
        // and a buffer of length 0 ends on its first frame. With length 100 and position 90, a
        // block of 64 writes ten frames and drops the rest.
        if (position >= length)
        {
            position = 0;
            // Full is stored before handOver is raised: timerTick could otherwise take the flag
            // while the state is still Recording, and Full would then stay.
            state.store (Full);

            if (updater != nullptr)
                updater->handOver.store (true);

            break;
        }
    }

    writePosition.store (position);
}

void recorder::process (BlockData& d) noexcept
{
    if (d.numChannels == 1 || d.numChannels == 2)
        record (d.numChannels, d.numSamples, [&d] (int c, int i) { return d.getChannel (c)[i]; });
}

void recorder::processFrame (FrameData& f) noexcept
{
    record (f.size(), 1, [&f] (int c, int) { return f[c]; });
}

void recorder::setState (double v)
{
    const int on = v > 0.5 ? Recording : Idle;

    if (state.load() == on)
        return;

    // A restart makes a finished recording that waits for its hand-over stale.
    if (on == Recording && updater != nullptr)
        updater->handOver.store (false);

    // Stored after handOver is cleared, or a short recording could fill in between and lose its
    // flag. Switching off midway drops the partial take, since only a full buffer is handed over.
    state.store (on);
    writePosition.store (0);
}

void recorder::setRecordingLength (double ms)
{
    const auto limited = std::isnan (ms) ? 0.0 : juce::jlimit (0.0, 2000.0, ms);

    if (limited != recordingLength.load())
    {
        recordingLength.store (limited);
        raiseRebuild();
    }
}

void recorder::timerTick()
{
    if (updater == nullptr)
        return;

    // A finished recording goes to the file before a new length replaces its buffer.
    if (updater->handOver.exchange (false))
    {
        if (auto* file = dynamic_cast<norvo::MultiChannelAudioBuffer*> (externalData.obj))
        {
            juce::AudioSampleBuffer recording;

            {
                // The write side, for the copy only: a restart may already record into the
                // buffer, and its blocks are dropped meanwhile rather than written beside the copy.
                recording.setSize (buffer.getNumChannels(), buffer.getNumSamples());
                // Taken after setSize has allocated, so the audio thread is shut out for the copy
                // alone.
                const norvo::SpinReadWriteLock::WriteScope sl (bufferLock);

                if (bufferIsClear.load())
                    recording.clear();
                else
                    for (int c = 0; c < buffer.getNumChannels(); ++c)
                        recording.copyFrom (c, 0, buffer, c, 0, buffer.getNumSamples());
            }

            RecordingProvider::load (*file, recording, sampleRate.load());
        }

        // Only a recording that is still the full one ends: a restart meanwhile goes on.
        auto full = (int) Full;
        state.compare_exchange_strong (full, Idle);
    }

    if (updater->rebuild.exchange (false))
    {
        // 500 ms at 44100 Hz makes 22050 frames; a product that isn't finite makes an empty
        // buffer.
        const auto wanted = recordingLength.load() / 1000.0 * sampleRate.load();
        const auto length = std::isfinite (wanted) ? juce::jlimit (0, std::numeric_limits<int>::max() / 2, (int) wanted) : 0;
        const auto channels = juce::jlimit (0, 2, numChannels.load());

        // An unchanged size keeps the buffer, so another prepare with the same specs doesn't cut
        // off a running recording.
        if (length != buffer.getNumSamples() || channels != buffer.getNumChannels())
        {
            // Allocated before the lock; after the swap it holds the old samples and frees them
            // once the lock is released.
            juce::AudioBuffer<float> next (channels, length);
            next.clear();

            {
                const norvo::SpinReadWriteLock::WriteScope ws (bufferLock);
                std::swap (buffer, next);
                bufferIsClear.store (true);
                // Reset under the same lock, so record never pairs an old position with the new
                // length.
                writePosition.store (0);
                bufferLength.store (length);
                bufferChannels.store (channels);
            }
        }
    }
}

void recorder::createParameters (ParameterSpecList& list)
{
    using control::makeControlParameter;
    list.add (makeControlParameter<recorder, &recorder::setState> (*this, 0, "State", 0.0, 1.0, 1.0, 0.0, { "Off", "On" }));
    // The upper end repeats the clamp in setRecordingLength: raising it here alone would not allow
    // longer recordings.
    list.add (makeControlParameter<recorder, &recorder::setRecordingLength> (*this, 1, "RecordingLength", 0.0, 2000.0, 0.1, 0.0));
}
} // namespace patchgraph::core
