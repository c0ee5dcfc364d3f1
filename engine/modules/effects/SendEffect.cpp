/*
 * Adds a scaled copy of the signal to the internal buffer of one send container and leaves its own
 * buffer as it is. The setters store their values in atomics, which applyEffect() reads at each
 * call, so a change of gain, offset or bypass takes no lock. The link to the container is held
 * twice: as a weak reference for getConnectedContainer() and as a ModuleAudioLink for the audio
 * thread. connectToContainer() sets both.
 */
#include "engine/modules/effects/SendEffect.h"

#include "engine/core/processors/ModuleJobGate.h"
#include "engine/core/processors/ProcessorModelHost.h"
#include "engine/modules/effects/SendContainer.h"

#include <cmath>

namespace norvo
{

namespace
{
constexpr AttributeSpec attributes[] = {
    { &EffectKeys::Gain, "Gain", -100.0f, 24.0f, -100.0f, 0, StoredAs::Number },
    { &EffectKeys::ChannelOffset, "Channel Offset", 0.0f, 15.0f, 0.0f, 1, StoredAs::Number },
    { &EffectKeys::SendIndex, "Send Index", -1.0f, 255.0f, 0.0f, 2, StoredAs::Number },
    { &EffectKeys::Smoothing, "Smoothing", 0.0f, 1.0f, 1.0f, 3, StoredAs::Number },
};

static_assert (std::size (attributes) == SendEffect::numParameters);

// Adds a container before those nested in it. This order gives the send index its meaning, so
// adding or moving containers can change which one a number finds at the next connection.
void collectSendContainers (Processor* p, juce::Array<Processor*>& found)
{
    if (p == nullptr)
        return;

    if (dynamic_cast<SendContainer*> (p) != nullptr)
        found.add (p);

    for (int i = 0; i < p->getNumChildProcessors(); ++i)
        collectSendContainers (p->getChildProcessor (i), found);
}
} // namespace

SendEffect::SendEffect (ProcessorModelHost* mc, const juce::String& id) : MasterEffectProcessor (mc, id)
{
    getMatrix().setNumAllowedConnections (-1);
    getMatrix().refreshChannelRange();

    addAttributes (attributes);

    modChains.addDescriptor ("Send Modulation", ModulatorChainBuffer::Kind::Ordinary, Modulation::GainMode);
    finaliseEffectConstruction();
    modChains[0].setConstantBlockCheck (true);
}

SendEffect::~SendEffect() = default;

float SendEffect::getAttribute (int index) const
{
    switch (index)
    {
        case Gain:
        {
            // The gain is held as a linear factor and read back in decibels: 0.5 gives about
            // -6.02. Zero has no finite logarithm and reads as the lower end of the range.
            const float g = pendingGainTarget.load();
            return g > 0.0f ? juce::jmax (-100.0f, 20.0f * std::log10 (g)) : -100.0f;
        }
        case ChannelOffset: return (float) channelOffset.load();
        case SendIndex: return (float) sendIndex.load();
        case Smoothing: return smoothing.load() ? 1.0f : 0.0f;
        default: return 0.0f;
    }
}

void SendEffect::setInternalAttribute (int index, float newValue)
{
    // A value that is not a number is refused; the rest is clamped as a restore clamps it.
    if (! std::isfinite (newValue))
        return;

    newValue = limitToRange (index, newValue);

    switch (index)
    {
        case Gain:
            // The lower end of the range becomes exactly 0, so applyEffect() can recognise a
            // silent send by comparing with 0. A value of -6 becomes about 0.501.
            pendingGainTarget.store (newValue > -100.0f ? std::pow (10.0f, newValue * 0.05f) : 0.0f);
            break;
        case ChannelOffset: channelOffset.store ((int) newValue); break;
        case SendIndex: connectToContainer ((int) newValue); break;
        case Smoothing: smoothing.store (newValue > 0.5f); break;
        default: break;
    }
}

void SendEffect::setSoftBypass (bool shouldBeBypassed, bool useRamp)
{
    // applyEffect() compares this request with the state of its last block and fades the send in
    // or out over one call.
    bypassRequested.store (shouldBeBypassed);
    MasterEffectProcessor::setSoftBypass (shouldBeBypassed, useRamp);
}

void SendEffect::prepareToPlay (double newSampleRate, int newBlockSize)
{
    MasterEffectProcessor::prepareToPlay (newSampleRate, newBlockSize);

    const int b = newBlockSize < 2 ? 1 : newBlockSize;
    // The ramp is counted in calls of applyEffect(), which takes one step each time. At 48000 Hz
    // and 512 samples, 48000 / 512 * 0.08 = 7.5 gives 7 steps. With no sample rate there are 0
    // steps and the gain jumps.
    sendGain.reset (newSampleRate > 0.0 ? (int) std::floor (newSampleRate / b * 0.08) : 0);
    sendGain.setCurrentAndTargetValue (pendingGainTarget.load());

    // Preparation runs under the audio lock, and the container search takes the iterator lock,
    // which comes first: the search runs on the message thread instead.
    if (sendIndex.load() != 0 && ModuleAudioLink::Use (containerLink).getModule() == nullptr)
    {
        getModelHost()->dispatchOnMessageThread (this, [] (Dispatchable* d) {
            auto* s = static_cast<SendEffect*> (d);

            // A connection made before this message arrived is kept.
            if (s->getConnectedContainer() == nullptr)
                s->connectToContainer (s->sendIndex.load());

            return Dispatchable::Status::Done;
        });
    }
}

void SendEffect::connectToContainer (int newSendIndex)
{
    // Stored even if no container is found, so prepareToPlay() can try the same number again.
    sendIndex.store (newSendIndex);

    const auto linkTo = [this] (Processor* target) {
        ModuleJobGate::whileNoJobLooksUp ([&] { container = target; });
        containerLink.set (target);
    };

    if (auto* host = getModelHost())
    {
        // Linked while the tree cannot change, so the container found is not deleted meanwhile.
        ScopedModelLock sl (*host, ProcessorModelHost::LockType::IteratorLock, true);
        juce::Array<Processor*> found;
        collectSendContainers (host->getMainSynthChain(), found);
        // With two containers, 2 takes found[1], while 0 and 3 unlink the send.
        linkTo (newSendIndex >= 1 && newSendIndex <= found.size() ? found[newSendIndex - 1] : nullptr);
        return;
    }

    linkTo (nullptr);
}

SendContainer* SendEffect::getConnectedContainer() const
{
    return dynamic_cast<SendContainer*> (ModuleJobGate::peek (container));
}

// Audio thread.
void SendEffect::applyEffect (juce::AudioSampleBuffer& buffer, int startSample, int numSamples)
{
    // Has to live until the method returns: it holds off the deletion of the container while its
    // buffer is written.
    const ModuleAudioLink::Use use (containerLink);
    auto* c = dynamic_cast<SendContainer*> (use.getModule());

    const float newTarget = pendingGainTarget.load (std::memory_order_relaxed);

    // Done before the early return, so an unconnected send knows its target too; its ramp only
    // advances once there is a container.
    if (newTarget != sendGain.getTargetValue())
        sendGain.setTargetValue (newTarget);

    if (c == nullptr || numSamples <= 0)
        return;

    // The gains at both ends of the block. With 7 steps from 0 to 1, the first call ramps from 0
    // to about 0.143 and the next goes on from there.
    float g0 = sendGain.getCurrentValue();
    sendGain.getNextValue();
    float g1 = sendGain.getCurrentValue();

    if (! smoothing.load (std::memory_order_relaxed))
        g0 = g1 = sendGain.getTargetValue();

    const auto& mod = modChains[0];
    const float m0 = mod.getValueAt (startSample);
    // Without a value array the modulation is constant over the block, so both ends share one
    // value.
    const float m1 = mod.getValues() != nullptr ? mod.getValueAt (startSample + numSamples - 1) : m0;

    const bool requested = bypassRequested.load (std::memory_order_relaxed);
    // With a gain of 0.5, the block that enters bypass ramps from 0.5 to 0, later ones go from 0
    // to 0 and send nothing, and the block that leaves it ramps from 0 to 0.5.
    const float start = wasBypassed ? 0.0f : g0 * m0;
    const float end = requested ? 0.0f : g1 * m1;
    wasBypassed = requested;

    auto& target = c->getInternalBuffer();
    const int numTargetChannels = target.getNumChannels();

    if (numTargetChannels == 0 || startSample + numSamples > target.getNumSamples())
        return;

    // With a one-channel container only its first channel is used.
    const int row = juce::jlimit (0, juce::jmax (0, numTargetChannels - 2), channelOffset.load (std::memory_order_relaxed));
    // The first row is held back so that a pair still fits: a container with 4 channels and an
    // offset of 15 gives row 2, and a stereo signal lands in channels 2 and 3.
    const int numSent = juce::jmin (buffer.getNumChannels(), numTargetChannels - row);

    if (start != end)
    {
        for (int ch = 0; ch < numSent; ++ch)
            target.addFromWithRamp (row + ch, startSample, buffer.getReadPointer (ch, startSample), numSamples, start, end);

        return;
    }

    // Both ends are equal here, so testing one of them finds a silent send.
    if (start == 0.0f || buffer.hasBeenCleared())
        return;

    for (int ch = 0; ch < numSent; ++ch)
    {
        if (target.hasBeenCleared())
            target.copyFrom (row + ch, startSample, buffer.getReadPointer (ch, startSample), numSamples, start);
        else
            target.addFrom (row + ch, startSample, buffer, ch, startSample, numSamples, start);
    }
}

juce::ValueTree SendEffect::exportAsValueTree() const
{
    auto v = MasterEffectProcessor::exportAsValueTree();

    exportAttributes (v, attributes);
    return v;
}

void SendEffect::restoreFromValueTree (const juce::ValueTree& v)
{
    MasterEffectProcessor::restoreFromValueTree (v);

    restoreAttributes (v, attributes);
}

} // namespace norvo
