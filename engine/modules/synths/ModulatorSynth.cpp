/*
 * Turns a block of events into the audio of one sound generator. renderNextBlock copies the
 * events, adds timer and clock events, lets the MIDI chain change them, and renders the voices
 * piece by piece between events, before effects, gain and routing. A note-on claims a bit in
 * activeVoiceBits and voiceEnded gives it back; numPlayingVoices is recounted at both points.
 * Setup has an order: chain descriptors first, then finishChainSetup, then prepareToPlay, which
 * sizes the buffer that limits how much a block can render.
 */
#include "engine/modules/synths/ModulatorSynth.h"

#include "engine/core/controller/MainController.h"
#include "engine/core/modulation/ModulatorTypeIds.h"
#include "engine/core/processors/FactoryType.h"
#include "engine/modules/modulators/BuiltInModulatorTypes.h"
#include "engine/modules/synths/SynthKeys.h"
#include "engine/modules/synths/UniformVoiceHandler.h"

#include <cmath>

namespace norvo
{
namespace
{
// Recounting all words, instead of adding or subtracting one, keeps the number right when a bit is
// set that was set already. Words of 0b1011 and 0b1 give 4.
int countPlayingVoices (const std::array<juce::uint64, ModulatorSynth::maxVoices / 64>& bits) noexcept
{
    int n = 0;

    for (auto w : bits)
        n += std::popcount (w);

    return n;
}

// Linear gain up to +24 dB, 1 to 1024 voices, a fade of at most 20 s.
constexpr AttributeSpec attributes[] = {
    { &SynthKeys::Gain, "Gain", 0.0f, 16.0f, 1.0f, 0 },
    { &SynthKeys::Balance, "Balance", -1.0f, 1.0f, 0.0f, 1 },
    { &SynthKeys::VoiceLimit, "Voice Limit", 1.0f, 1024.0f, 64.0f, 2 },
    { &SynthKeys::KillFadeTime, "Kill Fade Time", 0.0f, 20000.0f, 20.0f, 3 },
};

// The constructor reads attributes[VoiceLimit], so the rows must also keep the order of the enum;
// this checks only their number.
static_assert (std::size (attributes) == ModulatorSynth::numModulatorSynthParameters);
} // namespace

ModulatorSynth::ModulatorSynth (ProcessorModelHost* mc, const juce::String& id, int numVoices)
    : ModulatorSynth (attributes, mc, id, numVoices)
{
}

ModulatorSynth::ModulatorSynth (AttributeTable base, ProcessorModelHost* mc, const juce::String& id, int numVoices)
    : Processor (mc, id), baseAttributes (base), modChains (*this, numVoices), numVoicesCreated (numVoices)
{
    jassert (baseAttributes.size() == (size_t) numModulatorSynthParameters);
    registerBuiltInModulatorTypes();

    addAttributes (baseAttributes);

    midiProcessorChain = std::make_unique<MidiProcessorChain> (this, SynthChainIds::MidiProcessor);
    effectChain = std::make_unique<EffectProcessorChain> (this, SynthChainIds::FX, numVoices);

    // Gain and pitch must be the first two descriptors: getChildProcessor and applyPitchFade take
    // a chain's position as its index minus GainModulation. A subclass's chains follow from
    // position 2.
    modChains.addDescriptor (SynthChainIds::GainModulation, ModulatorChainBuffer::Kind::Ordinary, Modulation::GainMode);
    modChains.addDescriptor (SynthChainIds::PitchModulation, ModulatorChainBuffer::Kind::Ordinary, Modulation::PitchMode);

    // Reserved here so that collecting up to maxVoices sounds for a note does not allocate on the
    // audio thread.
    soundsForEvent.ensureStorageAllocated (maxVoices);

    // Read before setVoiceLimit, which scales the soft limit by it.
    if (auto* m = getMainController())
        voiceAmountMultiplier = m->getGeneratorVoiceMultiplier();

    setVoiceLimit ((int) attributes[VoiceLimit].defaultValue);
}

ModulatorSynth::~ModulatorSynth()
{
    // The processors may outlive this when their chain deletes them later; they must not reach
    // back into a generator that is gone.
    for (int i = 0; i < midiProcessorChain->getNumChildProcessors(); ++i)
        if (auto* p = dynamic_cast<MidiProcessor*> (midiProcessorChain->getChildProcessor (i)))
            p->setOwnerSynth (nullptr);

    // Voices go before the sounds they may still refer to, and both while the chains, which are
    // members, still exist.
    clearVoices();
    clearSounds();
}

// Describes a chain for finishChainSetup to create, so it has to be called before that. The order
// of the calls fixes each chain's position and with it its child index.
void ModulatorSynth::addModulationChainDescriptor (const juce::String& chainId, ModulatorChainBuffer::Kind kind, Modulation::Mode mode)
{
    modChains.addDescriptor (chainId, kind, mode);
}

void ModulatorSynth::finishChainSetup()
{
    modChains.createChains();

    for (int i = 0; i < modChains.size(); ++i)
        modChains.getChain (i)->setParentProcessor (this);
}

void ModulatorSynth::deleteAllVoices()
{
    // Cleared before the voices are deleted, so that no bit or pointer is left naming a voice that
    // is gone.
    activeVoiceBits = {};
    numPlayingVoices = 0;
    lastStartedVoice = nullptr;
    lastStartedVoiceIndex = -1;
    clearVoices();
}

void ModulatorSynth::addModulatorSynthVoice (ModulatorSynthVoice* v)
{
    // A voice's index is its position in the array, and the same number selects its bit in
    // activeVoiceBits and its state in the modulation and effect chains. It is set before the
    // voice is added, while the size still equals the new position.
    jassert (voices.size() < maxVoices);
    v->setVoiceIndex (voices.size());
    addVoice (v);
}

// Gives null for an index outside the array, which findUniformVoice relies on. The cast holds as
// long as voices are added only through addModulatorSynthVoice.
ModulatorSynthVoice* ModulatorSynth::getModulatorSynthVoice (int index) const
{
    return static_cast<ModulatorSynthVoice*> (voices[index]);
}

//==============================================================================
Processor* ModulatorSynth::getChildProcessor (int index)
{
    switch (index)
    {
        case MidiProcessorChainIndex: return midiProcessorChain.get();
        case EffectChainIndex: return effectChain.get();
        default: break;
    }

    if (index == GainModulation || index == PitchModulation)
        return modChains.getChain (index - GainModulation);

    // Two of the fixed children, the MIDI and effect chains, are not modulation chains, so
    // subtracting 2 gives the position: child 4 is chain 2.
    if (index >= numInternalChains && index < getNumInternalChains())
        return modChains.getChain (index - 2);

    return nullptr;
}

const Processor* ModulatorSynth::getChildProcessor (int index) const
{
    return const_cast<ModulatorSynth*> (this)->getChildProcessor (index);
}

//==============================================================================
float ModulatorSynth::getAttribute (int index) const
{
    switch (index)
    {
        case Gain: return gain.load();
        case Balance: return balance.load();
        case VoiceLimit: return (float) voiceLimit;
        case KillFadeTime: return killFadeTime.load();
        default: return 0.0f;
    }
}

float ModulatorSynth::getDefaultValue (int index) const
{
    // A subclass's attributes that come from a script or a network start at 0.
    const auto* spec = getAttributeSpec (index);
    return spec != nullptr ? spec->defaultValue : 0.0f;
}

void ModulatorSynth::setInternalAttribute (int index, float newValue)
{
    // A value that is not a number is refused; the rest is clamped as a restore clamps it.
    if (! std::isfinite (newValue))
        return;

    newValue = limitToRange (index, newValue);

    switch (index)
    {
        case Gain:
            gain.store (newValue);
            break;
        case Balance:
        {
            // A constant-power law scaled by the root of 2, so that the centre changes nothing:
            // balance 0 gives theta = pi/4 and both gains 1. At -1 the gains are about 1.414 and
            // 0; at 0.5 they are about 0.541 left and 1.307 right.
            const float b = juce::jlimit (-1.0f, 1.0f, newValue);
            const float theta = (b + 1.0f) * juce::MathConstants<float>::pi * 0.25f;
            balance.store (newValue);
            leftBalanceGain.store (juce::MathConstants<float>::sqrt2 * std::cos (theta), std::memory_order_relaxed);
            rightBalanceGain.store (juce::MathConstants<float>::sqrt2 * std::sin (theta), std::memory_order_relaxed);
            break;
        }
        case VoiceLimit:
            setVoiceLimit ((int) newValue);
            break;
        case KillFadeTime:
            // A negative time would give a factor above 1: the voice would swell and never end.
            killFadeTime.store (juce::jmax (0.0f, newValue));
            // The voices hold a factor and not the time, so a new time has to be converted and
            // handed to them.
            updateKillFactors();
            break;
        default:
            break;
    }
}

void ModulatorSynth::setVoiceLimit (int numVoicesToUse)
{
    voiceLimit = juce::jlimit (2, maxVoices, numVoicesToUse);

    float f = 1.0f;

    switch (voiceAmountMultiplier)
    {
        case 2: f = 0.5f; break;
        case 4: f = 0.25f; break;
        case 8: f = 0.125f; break;
        default: break;
    }

    // Limits up to 8 are not reduced, and a larger one never falls below 8. With multiplier 4, 64
    // voices become 16, while 20 would become 5 and are raised to 8. findVoiceToStart obeys this
    // number; getAttribute reports the unscaled one.
    softVoiceLimit = voiceLimit <= 8 ? voiceLimit : juce::jmax (8, (int) ((float) voiceLimit * f));
}

void ModulatorSynth::setVoiceAmountMultiplier (int multiplier)
{
    voiceAmountMultiplier = multiplier;

    // Only the soft limit follows: a derived limit (the sampler's) must not be taken as set.
    ModulatorSynth::setVoiceLimit (voiceLimit);
}

// The factor per sample that takes a voice to 0.001 of its level (-60 dB) in the given time. 20 ms
// at 44100 Hz are 882 samples, and the 882nd root of 0.001 is about 0.9922. A time or rate of 0
// gives 0, which silences at the first step.
float ModulatorSynth::calculateKillFactor (float milliseconds, double sampleRate) noexcept
{
    const double numSamples = (double) juce::jmax (0.0f, milliseconds) * 0.001 * sampleRate;

    if (numSamples <= 0.0)
        return 0.0f;

    return (float) std::pow (0.001, 1.0 / numSamples);
}

// While there is no positive sample rate the factor comes out as 0; prepareToPlay therefore calls
// this again once the rate is known.
void ModulatorSynth::updateKillFactors()
{
    const float factor = calculateKillFactor (killFadeTime.load(), juce::jmax (0.0, getSampleRate()));

    for (auto* v : voices)
        static_cast<ModulatorSynthVoice*> (v)->setKillFadeFactor (factor);
}

//==============================================================================
juce::ValueTree ModulatorSynth::exportAsValueTree() const
{
    auto v = Processor::exportAsValueTree();
    exportAttributes (v, baseAttributes);
    v.setProperty (SynthKeys::IconColour, iconColour.toString(), nullptr);
    v.addChild (getMatrix().exportAsValueTree(), -1, nullptr);
    return v;
}

void ModulatorSynth::restoreFromValueTree (const juce::ValueTree& v)
{
    Processor::restoreFromValueTree (v);
    restoreAttributes (v, baseAttributes);

    // A tree without the colour leaves the present one in place, whereas the matrix is restored in
    // either case, from an invalid tree when the child is missing.
    if (v.hasProperty (SynthKeys::IconColour))
        iconColour = juce::Colour::fromString (v.getProperty (SynthKeys::IconColour).toString());

    getMatrix().restoreFromValueTree (v.getChildWithName (SynthKeys::RoutingMatrix));
}

//==============================================================================
void ModulatorSynth::setBypassed (bool shouldBeBypassed, juce::NotificationType n)
{
    Processor::setBypassed (shouldBeBypassed, n);

    if (shouldBeBypassed)
        effectChain->killMasterEffects();
}

// Does nothing when the gain chain has no factory or the factory does not know the type. The new
// envelope belongs to this method until the handler accepts it, so a refused one is deleted here.
void ModulatorSynth::addDefaultEnvelope()
{
    auto& gainChain = getGainChain();
    auto* factory = gainChain.getFactoryType();

    if (factory == nullptr)
        return;

    const int typeIndex = factory->getProcessorTypeIndex (ModulatorTypeIds::SimpleEnvelope);

    if (auto* envelope = typeIndex >= 0 ? factory->createProcessor (typeIndex, "DefaultEnvelope") : nullptr)
        if (! gainChain.getHandler()->add (envelope, nullptr))
            delete envelope;
}

void ModulatorSynth::setSoftBypass (bool shouldBeSoftBypassed)
{
    softBypassed.exchange (shouldBeSoftBypassed);
}

void ModulatorSynth::resetEffectChainSoftBypass()
{
    for (auto* m : effectChain->getMasterEffects())
        m->updateSoftBypass();

    effectChain->clearPendingTailReset();
}

void ModulatorSynth::prepareToPlay (double newSampleRate, int newBlockSize)
{
    ScopedModelLock audioLock (*getModelHost(), ProcessorModelHost::LockType::AudioLock, true);

    // The base class comes first, because updateKillFactors at the end reads the sample rate.
    Processor::prepareToPlay (newSampleRate, newBlockSize);

    // The buffer only grows: at 4 channels by 512 samples it keeps its size when 2 channels and a
    // block of 256 are asked for. renderNextBlock uses just the part it needs.
    const int numChannels = juce::jmax (internalBuffer.getNumChannels(), getMatrix().getNumSourceChannels());
    const int numSamples = juce::jmax (internalBuffer.getNumSamples(), newBlockSize);
    internalBuffer.setSize (numChannels, numSamples, true, true, true);

    for (auto* v : voices)
    {
        v->setCurrentPlaybackSampleRate (newSampleRate);
        static_cast<ModulatorSynthVoice*> (v)->prepareToPlay (newSampleRate, newBlockSize);
    }

    modChains.prepare (newSampleRate, newBlockSize);
    midiProcessorChain->prepareToPlay (newSampleRate, newBlockSize);
    effectChain->prepareToPlay (newSampleRate, newBlockSize);

    updateKillFactors();
}

void ModulatorSynth::numSourceChannelsChanged()
{
    // Before the first prepareToPlay there is no block size to allocate for, and that call reads
    // the matrix's channel count itself.
    if (getLargestBlockSize() <= 0)
        return;

    ScopedModelLock audioLock (*getModelHost(), ProcessorModelHost::LockType::AudioLock, true);
    internalBuffer.setSize (juce::jmax (internalBuffer.getNumChannels(), getMatrix().getNumSourceChannels()),
                            internalBuffer.getNumSamples(), true, true, true);
}

//==============================================================================
void ModulatorSynth::setTimerInterval (int slot, double seconds, double firstCallbackTime)
{
    if (! juce::isPositiveAndBelow (slot, numTimerSlots))
        return;

    // An interval of 0 stops the slot. The callback time is an absolute uptime in seconds, and
    // insertTimerEvents takes 0 to mean that none is set.
    const double interval = juce::jmax (0.0, seconds);
    timerIntervals[(size_t) slot].exchange (interval);
    nextTimerTimes[(size_t) slot].exchange (interval > 0.0 ? firstCallbackTime : 0.0);

    // Worked out over all slots, as stopping one must not hide others that still run. The flag
    // lets insertTimerEvents return early when no timer is in use.
    bool anyInUse = false;

    for (const auto& i : timerIntervals)
        anyInUse = anyInUse || i.load() > 0.0;

    timersInUse.store (anyInUse);
}

int ModulatorSynth::claimTimerSlot (const void* owner) noexcept
{
    for (int slot = 0; slot < numTimerSlots; ++slot)
    {
        // Set anew for each slot, because a failed exchange writes the current owner into it. The
        // exchange is atomic, so two threads asking at once cannot both get the same slot.
        const void* expected = nullptr;

        if (timerOwners[(size_t) slot].compare_exchange_strong (expected, owner))
            return slot;
    }

    return -1;
}

void ModulatorSynth::releaseTimerSlot (int slot, const void* owner) noexcept
{
    if (juce::isPositiveAndBelow (slot, numTimerSlots))
    {
        // The slot is freed only while it still belongs to this owner, so a late or repeated
        // release cannot take it from the next one.
        const void* expected = owner;
        timerOwners[(size_t) slot].compare_exchange_strong (expected, nullptr);
    }
}

double ModulatorSynth::getTimerInterval (int slot) const noexcept
{
    return juce::isPositiveAndBelow (slot, numTimerSlots) ? timerIntervals[(size_t) slot].load() : 0.0;
}

double ModulatorSynth::getNextTimerCallbackTime (int slot) const noexcept
{
    return juce::isPositiveAndBelow (slot, numTimerSlots) ? nextTimerTimes[(size_t) slot].load() : 0.0;
}

double ModulatorSynth::getUptime() const noexcept
{
    // Without a controller the generator keeps its own clock, which finishBlock moves on by the
    // length rendered.
    if (auto* mc = getModelHost()->getMainController())
        return mc->getUptime();

    return ownUptime;
}

// Audio thread. A slot found late fires once at the block start instead of catching up.
void ModulatorSynth::insertTimerEvents (int numSamples)
{
    const double rate = getSampleRate();

    if (! timersInUse.load() || rate <= 0.0)
        return;

    const double uptime = getUptime();
    const double blockEnd = uptime + (double) numSamples / rate;

    for (int slot = 0; slot < numTimerSlots; ++slot)
    {
        const double interval = timerIntervals[(size_t) slot].load();
        const double next = nextTimerTimes[(size_t) slot].load();

        if (interval <= 0.0 || next == 0.0 || next >= blockEnd)
            continue;

        const bool late = next < uptime;
        // An uptime of 1.0 s and a callback at 1.0078125 s give sample 375 at 48000 Hz. The clamp
        // keeps a rounded result inside the block.
        const int position = late ? 0 : juce::jlimit (0, juce::jmax (0, numSamples - 1), (int) ((next - uptime) * rate));

        NorvoEvent timerEvent (NorvoEvent::Type::TimerEvent, 0, 0, (juce::uint8) slot);
        timerEvent.setTimeStamp (position);
        timerEvent.setArtificial();
        eventBuffer.addEvent (timerEvent);
        // A late slot counts on from the present uptime, which drops the callbacks it missed. A
        // punctual one counts from its planned time, so that rounding to samples does not add up
        // to drift. A slot fires at most once per block, even with an interval shorter than the
        // block.
        nextTimerTimes[(size_t) slot].exchange ((late ? uptime : next) + interval);
    }
}

// Audio thread: while the clock runs, one song-position event wherever the musical position,
// counted in quarter notes times 2^k, passes a whole number.
void ModulatorSynth::insertClockEvents (int numSamples)
{
    const int k = clockSpeed.load();
    auto* mc = getModelHost()->getMainController();
    const double rate = getSampleRate();

    if (k == clockSpeedOff || mc == nullptr || rate <= 0.0)
        return;

    const auto& position = mc->getLastPosition();

    // Written as a negated comparison so that a tempo that is not a number is turned away too; bpm
    // <= 0 would let it through.
    if (! position.isPlaying || ! (position.bpm > 0.0) || ! std::isfinite (mc->getBlockStartPpq()))
        return;

    // k = 2 gives four ticks per quarter note, k = -1 one tick every two. At 120 bpm, 48000 Hz and
    // k = 2 there are 8 ticks a second, one every 6000 samples.
    const double scale = std::ldexp (1.0, k);
    const double ticksPerSample = position.bpm / 60.0 / rate * scale;
    const double start = mc->getBlockStartPpq() * scale;

    // A host reporting an absurd tempo must not flood the buffer.
    constexpr int maxEventsPerBlock = 64;

    for (int i = 0; i < maxEventsPerBlock; ++i)
    {
        // Rounding up includes a tick exactly on the block start, and the test below leaves one at
        // the block end to the next block. With start = 7.5 and 6000 samples per tick, tick 8 lies
        // at offset 3000.
        const double tick = std::ceil (start) + (double) i;
        const double offset = (tick - start) / ticksPerSample;

        if (! (offset < (double) numSamples))
            break;

        NorvoEvent e (NorvoEvent::Type::SongPosition, 0, 0, 1);
        // Only the low 14 bits of the tick number are sent: 16383 is followed by 0.
        e.setPitchWheelValue ((int) ((juce::int64) tick & 0x3FFF));
        e.setTimeStamp ((int) offset);
        e.setArtificial();
        eventBuffer.addEvent (e);
    }
}

// Audio thread.
void ModulatorSynth::prepareEventBuffer (const NorvoEventBuffer& inputEvents, int numSamples)
{
    // Works on a copy, so the MIDI chain's changes do not reach the caller's buffer. Timer and
    // clock events go in before that chain runs, so that its processors get them as well.
    eventBuffer.copyFrom (inputEvents);

    // Jumps to 1 with any input event and fades over about 50 empty blocks.
    midiActivity = inputEvents.isEmpty() ? juce::jmax (0.0f, midiActivity - 0.02f) : 1.0f;

    insertTimerEvents (numSamples);
    insertClockEvents (numSamples);
    midiProcessorChain->renderNextEventBuffer (eventBuffer, numSamples);
}

//==============================================================================
// Audio thread.
void ModulatorSynth::renderNextBlock (juce::AudioSampleBuffer& output, NorvoEventBuffer& inputEvents)
{
    const int numSamples = juce::jmin (output.getNumSamples(), internalBuffer.getNumSamples());

    if (numSamples <= 0)
        return;

    prepareEventBuffer (inputEvents, numSamples);

    const int numChannels = juce::jmin (internalBuffer.getNumChannels(), getMatrix().getNumSourceChannels());
    internalBuffer.clear (0, numSamples);

    // The block is cut at every event, so voices start and stop where their events lie.
    int position = 0;
    NorvoEventBuffer::Iterator it (eventBuffer);

    while (auto* e = it.next())
    {
        // Several events at one position cut only once: events at 0, 100 and 100 in 512 samples
        // give the pieces 0 to 100 and 100 to 512, with both later events handled between them.
        const int eventPosition = juce::jlimit (0, numSamples, e->getTimeStamp());

        if (eventPosition > position)
        {
            renderVoiceRange (position, eventPosition - position);
            position = eventPosition;
        }

        handleEventInBlock (*e);
    }

    if (position < numSamples)
        renderVoiceRange (position, numSamples - position);

    finishBlock (output, numChannels, numSamples);
}

// Audio thread.
void ModulatorSynth::finishBlock (juce::AudioSampleBuffer& output, int numChannels, int numSamples)
{
    // A view of the block's range, made after the sources wrote into the buffer.
    juce::AudioSampleBuffer internal (internalBuffer.getArrayOfWritePointers(), numChannels, numSamples);

    // Effects run before the generator's gain and balance are applied. updateDisplayValues
    // measures the same buffer, still without them, and so multiplies by both itself.
    effectChain->renderNextBlock (internal, 0, numSamples);
    effectChain->renderMasterEffects (internal);

    updateDisplayValues (internal, numSamples);

    const float g = gain.load();

    for (int c = 0; c < numChannels; ++c)
    {
        const int d = getMatrix().getConnectedDestination (c);

        // Adds to the output, so what is already there stays. A source channel without a
        // destination in the output is left out, and balance acts on the first two source channels
        // only.
        if (juce::isPositiveAndBelow (d, output.getNumChannels()))
            output.addFrom (d, 0, internal, c, 0, numSamples, g * (c < 2 ? getBalanceFactor (c) : 1.0f));
    }

    getMatrix().updatePeakLevels (internal, internal, false);

    if (getSampleRate() > 0.0)
        ownUptime += (double) numSamples / getSampleRate();
}

// Audio thread.
void ModulatorSynth::renderVoiceRange (int startSample, int numSamples)
{
    if (numPlayingVoices == 0)
        return;

    modChains.calculateMonophonicValues (startSample, numSamples);
    effectChain->prepareVoiceEffectModulation (startSample, numSamples);

    forEachPlayingVoice ([&] (ModulatorSynthVoice* v) {
        const int index = v->getVoiceIndex();
        // Describes one voice's values, so it must not carry over from the voice before;
        // applyPitchFade sets it again where needed.
        pitchValuesInScratch = false;

        for (int i = 0; i < modChains.size(); ++i)
            modChains[i].calculateVoiceValues (index, startSample, numSamples);

        // The fade has to come after the chains have computed the pitch values and before the
        // voice renders with them.
        if (v->hasPitchFade())
            applyPitchFade (*v, startSample, numSamples);

        v->renderVoiceBuffer (startSample, numSamples);
        effectChain->renderVoice (index, v->getVoiceBuffer(), startSample, numSamples);
        v->addVoiceBufferTo (internalBuffer, startSample, numSamples);
        // Checked after mixing, so that a voice ending here still has this piece in the output.
        v->checkRelease();
    });
}

// Audio thread.
void ModulatorSynth::updateDisplayValues (const juce::AudioSampleBuffer& b, int numSamples)
{
    auto& d = getDisplayValues();
    const float g = gain.load();
    float left = 0.0f, right = 0.0f;

    // An effect chain that ran has just measured the same buffer, over all of its samples.
    if (! effectChain->isBypassed() && b.getNumSamples() == numSamples)
    {
        const auto& measured = effectChain->getDisplayValues();
        left = b.getNumChannels() > 0 ? measured.outL.load() : 0.0f;
        right = measured.outR;
    }
    else
    {
        left = b.getNumChannels() > 0 ? b.getMagnitude (0, 0, numSamples) : 0.0f;
        right = b.getNumChannels() > 1 ? b.getMagnitude (1, 0, numSamples) : 0.0f;
    }

    d.outL = left * g * getBalanceFactor (0);
    // With a single channel both sides show the left level.
    d.outR = b.getNumChannels() > 1 ? right * g * getBalanceFactor (1) : d.outL.load();
}

// Audio thread.
void ModulatorSynth::handleEventInBlock (const NorvoEvent& e)
{
    handleNorvoEvent (e);

    if (e.isNoteOn())
        noteOn (e);
    else if (e.isNoteOff())
        noteOffForEvent (e);
    else if (e.isPitchFade())
        startPitchFade (e);
    else if (e.isVolumeFade())
        startVolumeFade (e);
}

// Audio thread. The fade's target is the event's semitones and cents from the voice's own pitch.
void ModulatorSynth::startPitchFade (const NorvoEvent& fade)
{
    // 12 semitones give a ratio of 2.0; -1 semitone and -50 cents give 2^(-0.125), about 0.917.
    const auto target = std::pow (2.0, ((double) fade.getCoarseDetune() + (double) fade.getFineDetune() / 100.0) / 12.0);

    forEachPlayingVoice ([&] (ModulatorSynthVoice* v) {
        // Matching by event id reaches all voices of the note, as one note starts a voice for each
        // matching sound.
        if (v->getCurrentEvent().getEventId() == fade.getEventId())
            v->startPitchFade (target, (double) fade.getFadeTime());
    });
}

// Audio thread. The fade's target is the event's gain in decibels, within the range a script's
// fade may ask for.
void ModulatorSynth::startVolumeFade (const NorvoEvent& fade)
{
    // The floor of -200 dB lies below the lowest gain allowed, so -100 dB becomes 0.00001 and not
    // 0. -6 dB gives about 0.501 and 36 dB about 63.1.
    const auto target = (double) juce::Decibels::decibelsToGain ((float) juce::jlimit (-100, 36, fade.getGain()), -200.0f);

    forEachPlayingVoice ([&] (ModulatorSynthVoice* v) {
        if (v->getCurrentEvent().getEventId() == fade.getEventId())
            v->startVolumeFade (target, (double) fade.getFadeTime());
    });
}

// Audio thread.
void ModulatorSynth::applyPitchFade (ModulatorSynthVoice& v, int startSample, int numSamples)
{
    auto& pitch = modChains[PitchModulation - GainModulation];

    // Values that already exist per sample are changed in place. Otherwise the chain's current
    // value is first spread over scratch memory, so that the fade has samples to shape, and the
    // flag records where they are.
    if (auto* values = pitch.getWritableValues())
    {
        v.applyPitchFade (values + startSample, numSamples);
    }
    else if (auto* scratch = pitch.fillScratchWithCurrentValue (startSample, numSamples))
    {
        v.applyPitchFade (scratch + startSample, numSamples);
        pitchValuesInScratch = true;
    }
}

// Audio thread.
void ModulatorSynth::handleNorvoEvent (const NorvoEvent& e)
{
    if (e.isAllNotesOff())
        noteStates.fill (0);

    for (int i = 0; i < modChains.size(); ++i)
    {
        auto& chain = modChains[i].getChain();

        // Chains with nothing to modulate are spared the event; they still hear of a release
        // through startVoiceRelease.
        if (! chain.isBypassed() && chain.hasActiveModulators())
            chain.handleNorvoEvent (e);
    }

    effectChain->handleNorvoEvent (e);
}

//==============================================================================
// Audio thread.
void ModulatorSynth::noteOn (const NorvoEvent& e)
{
    // Has to run before the new note takes its voices, which would otherwise match its own key and
    // channel and could be killed at once.
    forEachPlayingVoice ([&] (ModulatorSynthVoice* v) {
        if (v->getCurrentEvent().getNoteNumber() == e.getNoteNumber() && v->getCurrentEvent().getChannel() == e.getChannel())
            markVoiceIfFlagged (v);
    });

    collectSoundsForEvent (e);

    for (auto* sound : soundsForEvent)
    {
        // One shared index names one voice, so only the first sound uses it and further layers
        // look for voices of their own.
        auto* v = sound == soundsForEvent.getFirst() && uniformVoiceHandler != nullptr ? findUniformVoice (e) : findVoiceToStart();

        if (v == nullptr)
            return;

        preStartVoice (v->getVoiceIndex(), e);

        const auto index = v->getVoiceIndex();
        // Voice 70 is bit 6 of word 1. The bit is set before startVoice, so that voiceEnded can
        // clear it even if the voice ends while starting.
        activeVoiceBits[(size_t) index / 64] |= (juce::uint64) 1 << (index % 64);
        numPlayingVoices = countPlayingVoices (activeVoiceBits);

        // The rising stamp is what findVoiceToStart compares to find the oldest voice.
        v->startStamp = ++nextStartStamp;
        // Copied at the start, so a later change of the setting leaves the mark of a playing voice
        // alone.
        v->retriggerMark = killRetriggeredNote;
        v->startVoice (e, sound);
    }
}

// Audio thread. Within the voices in use, a free voice or else the one started longest ago.
ModulatorSynthVoice* ModulatorSynth::findVoiceToStart()
{
    const int numUsable = juce::jmin (voices.size(), softVoiceLimit);
    ModulatorSynthVoice* oldest = nullptr;

    for (int w = 0; w * 64 < numUsable; ++w)
    {
        // Inverting turns free voices into ones, and the trailing zeros count up to the lowest of
        // them: with word 0 full and voices 64 to 66 playing, the result is 67. The second test is
        // needed because the last word can reach past the usable voices.
        if (const auto free = ~activeVoiceBits[(size_t) w]; free != 0)
            if (const int i = w * 64 + std::countr_zero (free); i < numUsable)
                return static_cast<ModulatorSynthVoice*> (voices.getUnchecked (i));
    }

    for (int i = 0; i < numUsable; ++i)
    {
        auto* v = static_cast<ModulatorSynthVoice*> (voices.getUnchecked (i));

        if (oldest == nullptr || v->getStartStamp() < oldest->getStartStamp())
            oldest = v;
    }

    // All usable voices are playing here, so the oldest is cut off and reused. Null remains only
    // when there is no usable voice at all.
    if (oldest != nullptr)
        oldest->resetVoice();

    return oldest;
}

// Audio thread. The voice at the note's shared index, taken over when it still plays; without
// an index (or a voice there) the note finds a voice as any other.
ModulatorSynthVoice* ModulatorSynth::findUniformVoice (const NorvoEvent& noteOn)
{
    auto* v = getModulatorSynthVoice (uniformVoiceHandler->getVoiceIndex (noteOn));

    if (v == nullptr)
        return findVoiceToStart();

    v->resetVoice();
    return v;
}

// Audio thread.
void ModulatorSynth::collectSoundsForEvent (const NorvoEvent& e)
{
    soundsForEvent.clearQuick();

    if (soundCollector != nullptr)
    {
        // The collector replaces the scan below, and soundIsForEvent is not asked about what it
        // adds.
        soundCollector->collectSounds (e, soundsForEvent);
        return;
    }

    for (auto* s : sounds)
    {
        // Stops at the reserved size, so that adding does not allocate.
        if (soundsForEvent.size() >= maxVoices)
            return;

        if (auto* sound = dynamic_cast<ModulatorSynthSound*> (s); sound != nullptr && soundIsForEvent (*sound, e))
            soundsForEvent.add (sound);
    }
}

// Audio thread.
bool ModulatorSynth::soundIsForEvent (ModulatorSynthSound& sound, const NorvoEvent& e)
{
    // soundCanBePlayed is asked last, only for a sound whose note, channel and velocity fit, and
    // gets the velocity as 0 to 1: 127 becomes 1.0.
    return sound.appliesToNote (e.getNoteNumber()) && sound.appliesToChannel (e.getChannel())
           && sound.appliesToVelocity (e.getVelocity())
           && soundCanBePlayed (&sound, e.getChannel(), e.getNoteNumber(), (float) e.getVelocity() / 127.0f);
}

// Audio thread.
void ModulatorSynth::markVoiceIfFlagged (ModulatorSynthVoice* v)
{
    if (v->isMarkedForRetriggerKill())
        v->killVoice();
}

// Audio thread.
void ModulatorSynth::preStartVoice (int voiceIndex, const NorvoEvent& e)
{
    lastStartedVoice = getModulatorSynthVoice (voiceIndex);
    lastStartedVoiceIndex = voiceIndex;

    modChains.startVoice (voiceIndex);
    effectChain->startVoice (voiceIndex, e);
}

// Audio thread. Notes with ids end by id only, so a note-off never ends another note of its key.
static bool endsNote (const NorvoEvent& noteOff, const NorvoEvent& noteOn) noexcept
{
    // When only one side has an id the two differ and the note plays on: a note-off with id 5 does
    // not end a note with id 0. Key and channel decide only when both ids are 0.
    if (noteOff.getEventId() != 0 || noteOn.getEventId() != 0)
        return noteOff.getEventId() == noteOn.getEventId();

    return noteOn.getNoteNumber() == noteOff.getNoteNumber() && noteOn.getChannel() == noteOff.getChannel();
}

// Audio thread.
void ModulatorSynth::noteOffForEvent (const NorvoEvent& noteOff)
{
    forEachPlayingVoice ([&] (ModulatorSynthVoice* v) {
        // A voice already released is passed over, so a repeated note-off does not start its
        // release again.
        if (! v->isReleased() && endsNote (noteOff, v->getCurrentEvent()))
        {
            v->setReleased();
            startVoiceRelease (v->getVoiceIndex());
        }
    });
}

// Audio thread. Every chain hears the release, also one without modulators: otherwise it
// would report the voice as playing forever and the voice would never end.
void ModulatorSynth::startVoiceRelease (int voiceIndex)
{
    for (int i = 0; i < modChains.size(); ++i)
        modChains[i].getChain().stopVoice (voiceIndex);

    effectChain->stopVoice (voiceIndex);
}

// Audio thread.
void ModulatorSynth::killAllVoices()
{
    for (auto* v : voices)
        if (v->isVoiceActive())
            static_cast<ModulatorSynthVoice*> (v)->killVoice();

    effectChain->killMasterEffects();
}

int ModulatorSynth::getNumActiveVoices() const
{
    return numPlayingVoices;
}

// Audio thread.
void ModulatorSynth::voiceEnded (ModulatorSynthVoice& v)
{
    const auto index = v.getVoiceIndex();

    // A voice whose bit is already clear is ignored, so reporting the same end twice changes
    // nothing.
    if (! juce::isPositiveAndBelow (index, maxVoices) || ! isPlaying (index))
        return;

    activeVoiceBits[(size_t) index / 64] &= ~((juce::uint64) 1 << (index % 64));
    numPlayingVoices = countPlayingVoices (activeVoiceBits);

    // A voice started since then stays recorded; only the record of this one is dropped.
    if (lastStartedVoice == &v)
    {
        lastStartedVoice = nullptr;
        lastStartedVoiceIndex = -1;
    }
}

} // namespace norvo
