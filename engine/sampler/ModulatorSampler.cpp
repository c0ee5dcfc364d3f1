#include "engine/sampler/ModulatorSampler.h"

#include "engine/core/controller/MainController.h"
#include "engine/core/controller/SampleManager.h"
#include "engine/modules/ModuleCreatorTable.h"
#include "engine/modules/synths/ModulatorSynthChain.h"
#include "engine/modules/synths/SynthKeys.h"
#include "engine/resources/PoolCollection.h"
#include "engine/sampler/SamplerKeys.h"
#include "engine/sampler/StreamingSamplerVoice.h"

#include <cmath>
#include <thread>

namespace norvo
{
namespace
{
const juce::Identifier attributeIds[] = {
    "PreloadSize", "BufferSize", "VoiceAmount", "RRGroupAmount", "SamplerRepeatMode", "PitchTracking", "OneShot",
    "CrossfadeGroups", "Purged", "Reversed", "UseStaticMatrix", "LowPassEnvelopeOrder", "Timestretching"
};

// One voice of the sampler: a streaming voice over the sound's first microphone position,
// scaled by the sound's gain, normalisation, velocity crossfade and pan.
class ModulatorSamplerVoice : public ModulatorSynthVoice
{
public:
    ModulatorSamplerVoice(ModulatorSampler& s, SampleThreadPool* pool) : ModulatorSynthVoice(s), sampler(s), streamer(pool) {}

    void prepareToPlay(double sampleRate, int blockSize) override
    {
        ModulatorSynthVoice::prepareToPlay(sampleRate, blockSize);
        workBuffer.setSize(2, StreamingSamplerVoice::getVoiceBufferSize(blockSize));
        workBuffer.clear();
        streamer.setVoiceBuffer(&workBuffer);
        stretchBuffer.setSize(2, StreamingSamplerVoice::getVoiceBufferSize(blockSize));
        streamer.setStretchBuffer(&stretchBuffer);
        streamer.setCurrentPlaybackSampleRate(sampleRate);
        streamer.prepareToPlay(sampleRate, blockSize);
    }

    // Audio thread: the base starts voices without a hook, so a new start stamp starts the stream.
    void startStreaming()
    {
        startedStamp = getStartStamp();
        streamer.resetVoice();

        auto* sound = dynamic_cast<ModulatorSamplerSound*>(getCurrentSound());
        auto* stream = sound != nullptr ? sound->getSound(0) : nullptr;

        if (stream == nullptr)
            return;

        const auto played = getCurrentlyPlayingNote();
        const auto semitones = sampler.isPitchTracking() ? (double) (played - sound->getRootNote()) : 0.0;
        streamer.setPitchFactor(std::pow(2.0, semitones / 12.0) * sound->getPitchFactor());
        streamer.setSampleStartModValue(0);

        if (streamer.getStretcher().isEnabled())
            streamer.setStretchRatio(limitStretchRatio(sampler.getStretchRatioForVoiceStart(getVoiceIndex(), *sound, *stream)));

        streamer.startNote(played, (float) getCurrentEvent().getVelocity() / 127.0f, stream, 0);

        const auto velocityGain = sound->getVelocityCrossfadeGain(getCurrentEvent().getVelocity());
        const auto g = sound->getGain() * sound->getNormalizedGain() * velocityGain;
        gains[0] = g * sound->getLeftPanGain();
        gains[1] = g * sound->getRightPanGain();
    }

    // Audio thread.
    void calculateBlock(int startSample, int numSamples) override
    {
        voiceBuffer.clear(startSample, numSamples);

        if (getStartStamp() != startedStamp)
            startStreaming();

        if (!streamer.isActive())
            return;

        if (timeVariant)
            streamer.setStretchRatio(limitStretchRatio(sampler.getStretchRatio(getVoiceIndex())));

        streamer.setFramesThisBlock(numSamples * streamer.getUptimeDelta());
        streamer.renderNextBlock(voiceBuffer, startSample, numSamples);

        for (int c = 0; c < 2; ++c)
            voiceBuffer.applyGain(c, startSample, numSamples, gains[(size_t) c]);
    }

    // Audio thread: a sample that played to its end ends the voice.
    void checkRelease() override
    {
        if (isVoiceActive() && !streamer.isActive())
        {
            resetVoice();
            return;
        }

        ModulatorSynthVoice::checkRelease();
    }

    void resetVoiceState() override { streamer.resetVoice(); }

    void setNonRealtime(bool isNonRealtime) noexcept { streamer.setNonRealtime(isNonRealtime); }

    // Audio thread: a note-off on a sound with release-start data fades into that audio.
    void jumpToReleaseStart()
    {
        auto* sound = dynamic_cast<ModulatorSamplerSound*>(getCurrentSound());
        auto* stream = sound != nullptr ? sound->getSound(0) : nullptr;

        if (stream != nullptr && stream->getReleaseStartData() != nullptr)
            streamer.triggerReleaseStart();
    }

    // With the voice stopped.
    void setTimestretchOptions(const TimestretchOptions& o)
    {
        const auto mode = o.getMode();
        streamer.getStretcher().setEnabled(mode != TimestretchOptions::TimestretchMode::Disabled, o.preferredEngine);
        streamer.setStretchLatencyMode(o.skipLatency ? 2 : 3);
        streamer.setTonality(o.tonality);
        timeVariant = mode == TimestretchOptions::TimestretchMode::TimeVariant;
    }

    // With the voice stopped: the work buffer follows the streaming data type.
    void setStreamingBufferDataType(bool shouldBeFloat)
    {
        if (workBuffer.isFloatingPoint == shouldBeFloat)
            return;

        const auto frames = workBuffer.numSamples;
        workBuffer = StreamingSamplerSound::Buffer();
        workBuffer.isFloatingPoint = shouldBeFloat;
        workBuffer.setSize(2, frames);
        streamer.setVoiceBuffer(&workBuffer);
        streamer.setStreamingBufferDataType(shouldBeFloat);
    }

private:
    // The voice's stretcher takes 1/16 to 2.
    static double limitStretchRatio(double r) noexcept { return juce::jlimit(0.0625, 2.0, r); }

    ModulatorSampler& sampler;
    StreamingSamplerVoice streamer;
    StreamingSamplerSound::Buffer workBuffer;
    juce::AudioBuffer<float> stretchBuffer;
    bool timeVariant = false;
    std::array<float, 2> gains { 1.0f, 1.0f };
    juce::uint32 startedStamp = 0;
};

SampleThreadPool* getLoadingPool(ProcessorModelHost* host)
{
    auto* mc = host != nullptr ? host->getMainController() : nullptr;
    return mc != nullptr ? &mc->getSampleManager().getGlobalSampleThreadPool() : nullptr;
}
} // namespace

juce::ValueTree ModulatorSampler::ChannelData::exportAsValueTree() const
{
    juce::ValueTree v(SamplerKeys::channelData);
    v.setProperty(SamplerKeys::enabled, enabled, nullptr);
    v.setProperty(SamplerKeys::level, (double) juce::Decibels::gainToDecibels(level, -100.0f), nullptr);
    v.setProperty(SamplerKeys::suffix, suffix, nullptr);
    return v;
}

void ModulatorSampler::ChannelData::restoreFromValueTree(const juce::ValueTree& v)
{
    enabled = (bool) v.getProperty(SamplerKeys::enabled, false);
    level = juce::Decibels::decibelsToGain((float) v.getProperty(SamplerKeys::level, 0.0), -100.0f);
    suffix = v.getProperty(SamplerKeys::suffix).toString();
}

ModulatorSampler::ModulatorSampler(ProcessorModelHost* mc, const juce::String& id, int numVoices)
    : ModulatorSynth(mc, id, numVoices), voiceAmount(numVoices), realVoiceLimit(juce::jmax(2, numVoices))
{
    for (auto& a : attributeIds)
        addParameterName(a);

    finishChainSetup();

    auto* pool = getLoadingPool(mc);

    for (int i = 0; i < juce::jmin(numVoices, maxVoices); ++i)
        addModulatorSynthVoice(new ModulatorSamplerVoice(*this, pool));
}

ModulatorSampler::~ModulatorSampler()
{
    setSortByRRGroup(false);

    if (auto* mc = getMainController())
        mc->removeTempoListener(&tempoSyncer);

    sampleMap.clear();
}

void ModulatorSampler::registerModuleCreator()
{
    ModuleCreatorTable::setCreator(SynthTypeIds::StreamingSampler, [](ProcessorModelHost* host, const juce::String& id) -> Processor* {
        return new ModulatorSampler(host, id, ModulatorSynthChain::numMasterChainVoices);
    });
}

juce::Identifier ModulatorSampler::getType() const
{
    return SynthTypeIds::StreamingSampler;
}

float ModulatorSampler::getAttribute(int index) const
{
    switch (index)
    {
    case PreloadSize: return (float) preloadSize.load();
    case BufferSize: return (float) bufferSize;
    case VoiceAmount: return (float) voiceAmount;
    case RRGroupAmount: return (float) rrGroupAmount.load();
    case SamplerRepeatMode: return (float) repeatMode.load();
    case PitchTracking: return pitchTracking.load() ? 1.0f : 0.0f;
    case OneShot: return oneShot.load() ? 1.0f : 0.0f;
    case CrossfadeGroups: return crossfadeGroups.load() ? 1.0f : 0.0f;
    case Purged: return purged.load() ? 1.0f : 0.0f;
    case Reversed: return reversed.load() ? 1.0f : 0.0f;
    case UseStaticMatrix: return useStaticMatrix ? 1.0f : 0.0f;
    case LowPassEnvelopeOrder: return (float) (lowPassEnvelopeOrder * 6);
    case Timestretching: return -1.0f;
    case VoiceLimit: return (float) realVoiceLimit;
    default: return index < numModulatorSynthParameters ? ModulatorSynth::getAttribute(index) : -1.0f;
    }
}

void ModulatorSampler::setInternalAttribute(int index, float v)
{
    switch (index)
    {
    case PreloadSize: setPreloadSizeAsync((int) v); break;
    case BufferSize: bufferSize = (int) v; break;
    case VoiceAmount: voiceAmount = juce::jlimit(1, maxVoices, (int) v); break;
    case RRGroupAmount: setNumRoundRobinGroups((int) v); break;
    case SamplerRepeatMode: repeatMode.store((int) v); break;
    case PitchTracking: pitchTracking.store(v > 0.5f); break;
    case OneShot: oneShot.store(v > 0.5f); break;
    case CrossfadeGroups:
        crossfadeGroups.store(v > 0.5f);
        setVoiceLimit(realVoiceLimit);
        break;
    case Purged: setPurged(juce::roundToInt(v) == 1); break;
    case Reversed: setReversed(v > 0.5f); break;
    case UseStaticMatrix: useStaticMatrix = v > 0.5f; break;
    case LowPassEnvelopeOrder: lowPassEnvelopeOrder = juce::roundToInt(v / 6.0f); break;
    case Timestretching: break;
    default:
        if (index < numModulatorSynthParameters)
            ModulatorSynth::setInternalAttribute(index, v);
        break;
    }
}

juce::ValueTree ModulatorSampler::exportAsValueTree() const
{
    auto v = ModulatorSynth::exportAsValueTree();

    for (int i = PreloadSize; i < Timestretching; ++i)
        v.setProperty(attributeIds[i - PreloadSize], getAttribute(i), nullptr);

    v.setProperty(SamplerKeys::NumChannels, numChannels, nullptr);

    juce::ValueTree channels(SamplerKeys::channels);

    for (int i = 0; i < numChannels; ++i)
        channels.appendChild(channelData[(size_t) i].exportAsValueTree(), nullptr);

    v.appendChild(channels, nullptr);

    if (timestretchOptions.getMode() != TimestretchOptions::TimestretchMode::Disabled)
        v.appendChild(timestretchOptions.exportAsValueTree(), nullptr);

    sampleMap.saveToState(v);
    return v;
}

void ModulatorSampler::restoreFromValueTree(const juce::ValueTree& v)
{
    ModulatorSynth::restoreFromValueTree(v);

    // A missing property takes the attribute's own default, so an old state keeps pitch tracking
    // and the retrigger mode that a new sampler has; a missing preload size (0) keeps the current.
    const std::pair<int, float> defaults[] = {
        { PreloadSize, 0.0f }, { BufferSize, (float) defaultBufferSize },
        { VoiceAmount, (float) voiceAmount }, { RRGroupAmount, 1.0f }, { SamplerRepeatMode, 3.0f },
        { PitchTracking, 1.0f }, { OneShot, 0.0f }, { CrossfadeGroups, 0.0f }, { Purged, 0.0f },
        { Reversed, 0.0f }, { UseStaticMatrix, 0.0f }, { LowPassEnvelopeOrder, 0.0f },
    };

    for (auto [index, fallback] : defaults)
        setInternalAttribute(index, (float) v.getProperty(attributeIds[index - PreloadSize], fallback));

    if (const auto n = (int) v.getProperty(SamplerKeys::NumChannels, 1); n != numChannels)
        setNumChannels(n);

    if (const auto channels = v.getChildWithName(SamplerKeys::channels); channels.isValid())
        for (int i = 0; i < numChannels; ++i)
            channelData[(size_t) i].restoreFromValueTree(channels.getChild(i));

    TimestretchOptions options;
    options.restoreFromValueTree(v.getChildWithName(options.exportAsValueTree().getType()));
    setTimestretchOptions(options);

    sampleMap.restoreFromState(v);
}

//==============================================================================
void ModulatorSampler::setTimestretchOptions(const TimestretchOptions& newOptions)
{
    timestretchOptions = newOptions;

    deferToLoadingThread([this, o = newOptions] {
        const auto synced = o.getMode() == TimestretchOptions::TimestretchMode::TempoSynced;
        tempoSyncer.tempoSync = synced;
        tempoSyncer.setVoiceIndex(-1);

        if (auto* mc = getMainController())
        {
            if (synced)
                mc->addTempoListener(&tempoSyncer);
            else
                mc->removeTempoListener(&tempoSyncer);
        }

        if (synced)
            tempoSyncer.markAllChanged();

        for (auto* v : voices)
            static_cast<ModulatorSamplerVoice*>(v)->setTimestretchOptions(o);

        optionQuarters.store(o.numQuarters);
        stretchMode.store(o.mode);
    });
}

// Audio thread.
double ModulatorSampler::getStretchRatioForVoiceStart(int voiceIndex, const ModulatorSamplerSound& sound,
                                                      const StreamingSamplerSound& stream) noexcept
{
    if (stretchMode.load() != (int) TimestretchOptions::TimestretchMode::TempoSynced)
        return currentStretchRatio.load();

    tempoSyncer.setVoiceIndex(voiceIndex);
    const auto quarters = sound.getNumQuarters() != 0.0 ? sound.getNumQuarters() : optionQuarters.load();
    tempoSyncer.setSource((double) stream.getSampleLength(), stream.getSampleRate(), quarters);
    const auto ratio = tempoSyncer.getRatio(currentStretchRatio.load());
    tempoSyncer.setVoiceIndex(-1);
    return ratio;
}

// Audio thread.
double ModulatorSampler::getStretchRatio(int voiceIndex) noexcept
{
    if (!tempoSyncer.tempoSync)
        return currentStretchRatio.load();

    tempoSyncer.setVoiceIndex(voiceIndex);
    const auto ratio = tempoSyncer.getRatio(currentStretchRatio.load());
    tempoSyncer.setVoiceIndex(-1);
    return ratio;
}

//==============================================================================
bool ModulatorSampler::setGroupSelection(const std::array<int, numSelectionValues>& values, int activeGroupCount, int eventId)
{
    GroupRequest r;
    r.eventId = eventId;
    r.state.activeGroupCount = activeGroupCount;

    for (int g = 0; g < maxSelectableGroups; ++g)
        if (values[(size_t) g] != -1)
            r.state.groupBits |= (juce::uint64) 1 << g;

    r.state.useCurrentGroupOnly = r.state.groupBits == 0;

    auto* mc = getMainController();

    if (mc == nullptr || mc->isInsideAudioRendering())
    {
        applyGroupRequest(r);
        return true;
    }

    const std::lock_guard<std::mutex> sl(requestWriteLock);
    const auto scope = requestFifo.write(1);

    if (scope.blockSize1 + scope.blockSize2 == 0)
        return false;

    requests[(size_t) (scope.blockSize1 > 0 ? scope.startIndex1 : scope.startIndex2)] = r;
    return true;
}

// Audio thread.
void ModulatorSampler::applyGroupRequest(const GroupRequest& r) noexcept
{
    if (r.eventId == -1)
    {
        groupState = r.state;
        return;
    }

    // A block keeps at most 63 records; the last slot takes the newest beyond that.
    const auto index = juce::jmin(numEventRecords, maxEventRecords - 1);
    eventRecords[(size_t) index] = { r.eventId, r.state };
    numEventRecords = index + 1;
}

// Audio thread.
void ModulatorSampler::renderNextBlock(juce::AudioSampleBuffer& output, NorvoEventBuffer& inputEvents)
{
    if (purged.load())
        return;

    {
        const auto scope = requestFifo.read(requestFifo.getNumReady());

        for (int i = 0; i < scope.blockSize1; ++i)
            applyGroupRequest(requests[(size_t) (scope.startIndex1 + i)]);

        for (int i = 0; i < scope.blockSize2; ++i)
            applyGroupRequest(requests[(size_t) (scope.startIndex2 + i)]);
    }

    ModulatorSynth::renderNextBlock(output, inputEvents);

    if (numEventRecords > 0)
    {
        groupState = eventRecords[(size_t) (numEventRecords - 1)].state;
        numEventRecords = 0;
    }
}

// Audio thread.
void ModulatorSampler::noteOn(const NorvoEvent& e)
{
    const auto groups = rrGroupAmount.load();

    if (ownGroupSelection.load())
    {
        currentGroup = currentGroup >= groups ? 1 : currentGroup + 1;
    }
    else
    {
        currentGroup = juce::jlimit(1, groups, currentGroup);

        for (int i = 0; i < numEventRecords; ++i)
            if (eventRecords[(size_t) i].eventId == (int) e.getEventId())
                groupState = eventRecords[(size_t) i].state;
    }

    ModulatorSynth::noteOn(e);
}

// Audio thread.
bool ModulatorSampler::setActiveRoundRobinGroup(int oneBasedGroup)
{
    if (ownGroupSelection.load() || oneBasedGroup < 1 || oneBasedGroup > rrGroupAmount.load())
        return false;

    currentGroup = oneBasedGroup;
    return true;
}

// Audio thread.
void ModulatorSampler::noteOffForEvent(const NorvoEvent& noteOff)
{
    if (oneShot.load())
        return;

    if (hasReleaseStartSounds.load())
        for (auto* v : voices)
            if (auto* sv = static_cast<ModulatorSamplerVoice*>(v);
                sv->isVoiceActive() && sv->getCurrentEvent().getEventId() == noteOff.getEventId())
                sv->jumpToReleaseStart();

    ModulatorSynth::noteOffForEvent(noteOff);
}

void ModulatorSampler::refreshReleaseStartFlag()
{
    bool found = false;

    for (auto* s : sounds)
        if (auto* stream = static_cast<ModulatorSamplerSound*>(s)->getSound(0); stream != nullptr && stream->getReleaseStartData() != nullptr)
            found = true;

    hasReleaseStartSounds.store(found);
}

// Audio thread.
void ModulatorSampler::markVoiceIfFlagged(ModulatorSynthVoice* v)
{
    switch (repeatMode.load())
    {
    case 0: v->killVoice(); break;
    case 1: v->stopNote(0.0f, true); break;
    case 3:
        for (auto* other : voices)
            if (auto* o = static_cast<ModulatorSynthVoice*>(other);
                o != v && o->isVoiceActive() && o->getCurrentlyPlayingNote() == v->getCurrentlyPlayingNote()
                && o->getStartStamp() < v->getStartStamp())
                o->killVoice();
        break;
    default: break;
    }
}

// Audio thread.
bool ModulatorSampler::soundCanBePlayed(ModulatorSynthSound* s, int, int, float)
{
    if (purged)
        return false;

    auto* sound = static_cast<ModulatorSamplerSound*>(s);

    if (!sound->hasAllFiles() || sound->isPurged())
        return false;

    if (groupState.useCurrentGroupOnly)
        return crossfadeGroups.load() || sound->getRRGroup() == currentGroup;

    const auto g = sound->getRRGroup();
    return g >= 0 && g < maxSelectableGroups && (groupState.groupBits & ((juce::uint64) 1 << g)) != 0;
}

//==============================================================================
ModulatorSamplerSoundPool* ModulatorSampler::getSamplerSoundPool()
{
    auto* mc = getMainController();
    auto* mapPool = mc != nullptr ? mc->getCurrentSampleMapPool() : nullptr;
    auto* handler = mapPool != nullptr ? mapPool->getFileHandler() : nullptr;
    auto* pools = handler != nullptr ? handler->getPoolCollection() : nullptr;
    return pools != nullptr ? dynamic_cast<ModulatorSamplerSoundPool*>(pools->getPoolForType(FileHandlerBase::Samples)) : nullptr;
}

void ModulatorSampler::addSoundToSampler(ModulatorSamplerSound* sound)
{
    ScopedModelLock sl(*getModelHost(), ProcessorModelHost::LockType::AudioLock, true);
    sound->setNumRRGroups(rrGroupAmount.load());
    addSound(sound);
    refreshReleaseStartFlag();
}

void ModulatorSampler::deferToLoadingThread(std::function<void()> job)
{
    auto* mc = getMainController();

    if (mc == nullptr)
    {
        job();
        return;
    }

    mc->getKillStateHandler().deferToThread(
        this,
        [job = std::move(job)](Processor*) {
            job();
            return SafeFunctionCall::Status::OK;
        },
        MainController::KillStateHandler::TargetThread::SampleLoadingThread);
}

void ModulatorSampler::removeAllSounds()
{
    ScopedModelLock sl(*getModelHost(), ProcessorModelHost::LockType::AudioLock, true);

    for (auto* v : voices)
        static_cast<ModulatorSynthVoice*>(v)->resetVoice();

    clearSounds();
    hasReleaseStartSounds.store(false);
}

void ModulatorSampler::removeSound(ModulatorSamplerSound* sound)
{
    ScopedModelLock sl(*getModelHost(), ProcessorModelHost::LockType::AudioLock, true);

    for (auto* v : voices)
        if (auto* mv = static_cast<ModulatorSynthVoice*>(v); mv->getCurrentSound() == sound)
            mv->resetVoice();

    sounds.removeObject(sound);
    refreshReleaseStartFlag();
}

ModulatorSamplerSound* ModulatorSampler::getSoundForTree(const juce::ValueTree& sampleTree) const
{
    for (auto* s : sounds)
        if (auto* ms = static_cast<ModulatorSamplerSound*>(s); ms->getData() == sampleTree)
            return ms;

    return nullptr;
}

void ModulatorSampler::setMicPositions(int numPositions, const juce::StringArray& names)
{
    // A map with the same positions keeps the slots a state restored for it.
    if (juce::jlimit(1, maxMicPositions, numPositions) != numChannels)
        setNumChannels(numPositions);

    for (int i = 0; i < numChannels; ++i)
        channelData[(size_t) i].suffix = names[i];
}

void ModulatorSampler::setNumChannels(int numPositions)
{
    // Clamped before anything reads it: the matrix, the voice limits and the slots.
    numChannels = juce::jlimit(1, maxMicPositions, numPositions);

    if (!useStaticMatrix)
    {
        auto& routing = getMatrix();
        routing.setNumSourceChannels(2 * numChannels);

        for (int s = 0; s < routing.getNumSourceChannels(); ++s)
            if (const auto d = routing.getConnectionForSourceChannel(s); d >= 0)
                routing.removeConnection(s, d);

        const auto stereoDestination = routing.getNumDestinationChannels() == 2;

        for (int s = 0; s < 2 * numChannels; ++s)
            routing.addConnection(s, stereoDestination ? s % 2 : s);
    }

    setVoiceLimit(realVoiceLimit);

    for (int i = 0; i < maxMicPositions; ++i)
    {
        auto& c = channelData[(size_t) i];
        c.enabled = i < numChannels;
        c.level = c.enabled ? 1.0f : 0.0f;
        c.suffix = {};
    }
}

int ModulatorSampler::getNumActiveVoices() const
{
    if (purged)
        return 0;

    int enabledPositions = 0;

    for (int i = 0; i < numChannels; ++i)
        enabledPositions += channelData[(size_t) i].enabled ? 1 : 0;

    return ModulatorSynth::getNumActiveVoices() * enabledPositions;
}

void ModulatorSampler::setVoiceLimit(int voices)
{
    realVoiceLimit = juce::jmax(2, voices);
    const auto groups = crossfadeGroups.load() ? rrGroupAmount.load() : 1;
    ModulatorSynth::setVoiceLimit(juce::jmin(realVoiceLimit * groups, maxVoices));
}

void ModulatorSampler::setNumRoundRobinGroups(int numGroups)
{
    rrGroupAmount.store(juce::jmax(1, numGroups));
    setVoiceLimit(realVoiceLimit);

    for (auto* s : sounds)
        static_cast<ModulatorSamplerSound*>(s)->setNumRRGroups(rrGroupAmount.load());
}

void ModulatorSampler::setNonRealtimeMode(bool isNonRealtime)
{
    for (auto* v : voices)
        static_cast<ModulatorSamplerVoice*>(v)->setNonRealtime(isNonRealtime);
}

void ModulatorSampler::setStreamingBufferDataType(bool shouldBeFloat)
{
    ScopedModelLock sl(*getModelHost(), ProcessorModelHost::LockType::AudioLock, true);

    for (auto* v : voices)
    {
        auto* sv = static_cast<ModulatorSamplerVoice*>(v);
        sv->resetVoice();
        sv->setStreamingBufferDataType(shouldBeFloat);
    }
}

void ModulatorSampler::refreshMemoryUsage()
{
    juce::int64 bytes = 0;

    for (auto* s : sounds)
    {
        auto* ms = static_cast<ModulatorSamplerSound*>(s);

        for (int m = 0; m < ms->getNumMultiMicSamples(); ++m)
            if (auto* stream = ms->getSound(m))
                if (!stream->isMissing() && !stream->isPurged())
                    bytes += stream->getMemoryUsage();
    }

    memoryUsage.store(bytes);
}

void ModulatorSampler::setPreloadSizeAsync(int newSize)
{
    if (newSize == 0 || newSize == preloadSize.load())
        return;

    deferToLoadingThread([this, newSize] {
        preloadSize.store(newSize);

        if (!sounds.isEmpty())
            preloadAllSamples();

        refreshMemoryUsage();
    });
}

void ModulatorSampler::preloadAllSamples()
{
    for (auto* v : voices)
        static_cast<ModulatorSynthVoice*>(v)->resetVoice();

    const auto size = preloadSize.load();

    for (auto* s : sounds)
    {
        auto* sound = static_cast<ModulatorSamplerSound*>(s);
        sound->checkFileReference();

        for (int m = 0; m < sound->getNumMultiMicSamples(); ++m)
        {
            if (auto* stream = sound->getSound(m); stream != nullptr && !stream->isMissing())
            {
                try
                {
                    stream->setPreloadSize(size, true);
                }
                catch (const StreamingSamplerSound::LoadingError& e)
                {
                    if (auto* pool = getSamplerSoundPool())
                        pool->getHost().logMessage("Error loading " + e.fileName + ": " + e.errorDescription);
                }
            }
        }
    }
}

void ModulatorSampler::setReversed(bool shouldBeReversed)
{
    if (reversed.load() == shouldBeReversed)
        return;

    // The kill-state handler drops the job once the module is gone.
    deferToLoadingThread([this, shouldBeReversed] {
        reversed.store(shouldBeReversed);

        for (auto* sound : sounds)
            static_cast<ModulatorSamplerSound*>(sound)->setReversed(shouldBeReversed);

        refreshMemoryUsage();
    });
}

void ModulatorSampler::setPurged(bool shouldBePurged)
{
    if (purged.exchange(shouldBePurged) == shouldBePurged)
        return;


    // The kill-state handler drops the job once the module is gone.
    deferToLoadingThread([this, shouldBePurged] {
        for (auto* sound : sounds)
            static_cast<ModulatorSamplerSound*>(sound)->setPurged(shouldBePurged);

        refreshMemoryUsage();
    });
}
} // namespace norvo

namespace norvo
{
ModulatorSampler::GroupedRoundRobinCollector::GroupedRoundRobinCollector(ModulatorSampler& s) : sampler(s)
{
    sampler.getSampleMap().addListener(this);
    rebuildGroups();
}

ModulatorSampler::GroupedRoundRobinCollector::~GroupedRoundRobinCollector()
{
    cancelPendingUpdate();
    sampler.getSampleMap().removeListener(this);
    delete groups.exchange(nullptr);
}

void ModulatorSampler::GroupedRoundRobinCollector::samplePropertyWasChanged(ModulatorSamplerSound*, const juce::Identifier& id,
                                                                            const juce::var&)
{
    if (id == SampleKeys::RRGroup)
        triggerAsyncUpdate();
}

// Audio thread: counted in before the lists are read, so the rebuild never frees them underneath.
void ModulatorSampler::GroupedRoundRobinCollector::collectSounds(const NorvoEvent& e, juce::Array<ModulatorSynthSound*>& target)
{
    ++numReaders;

    if (auto* g = groups.load())
    {
        const auto index = sampler.getCurrentRRGroup() - 1;

        if (juce::isPositiveAndBelow(index, (int) g->size()))
        {
            for (auto* s : (*g)[(size_t) index])
            {
                // The base keeps room for this many; more would allocate.
                if (target.size() >= maxVoices)
                    break;

                if (s->appliesToNote(e.getNoteNumber()) && s->appliesToChannel(e.getChannel())
                    && s->appliesToVelocity(e.getVelocity())
                    && sampler.soundCanBePlayed(s, e.getChannel(), e.getNoteNumber(), (float) e.getVelocity() / 127.0f))
                    target.add(s);
            }
        }
    }

    --numReaders;
}

void ModulatorSampler::GroupedRoundRobinCollector::rebuildGroups()
{
    const auto numGroups = juce::jmax(1, (int) sampler.getAttribute(RRGroupAmount));
    auto* next = new Groups((size_t) numGroups);

    for (const auto& child : sampler.getSampleMap().getValueTree())
    {
        const auto g = (int) child.getProperty(SampleKeys::RRGroup, 1);

        if (auto* s = sampler.getSoundForTree(child); s != nullptr && g >= 1 && g <= numGroups)
            (*next)[(size_t) (g - 1)].add(s);
    }

    auto* old = groups.exchange(next);

    // A reader that counted itself in may still hold the old lists.
    while (numReaders.load() > 0)
        std::this_thread::yield();

    delete old;
}

int ModulatorSampler::GroupedRoundRobinCollector::getNumSoundsInGroup(int oneBasedGroup) const
{
    auto* g = groups.load();
    return g != nullptr && juce::isPositiveAndBelow(oneBasedGroup - 1, (int) g->size()) ? (*g)[(size_t) (oneBasedGroup - 1)].size() : 0;
}

void ModulatorSampler::setSortByRRGroup(bool shouldSort)
{
    if (shouldSort == (groupedCollector != nullptr))
        return;

    std::unique_ptr<GroupedRoundRobinCollector> next(shouldSort ? new GroupedRoundRobinCollector(*this) : nullptr);

    {
        ScopedModelLock sl(*getModelHost(), ProcessorModelHost::LockType::AudioLock, true);
        setSoundCollector(next.get());
        std::swap(groupedCollector, next);
    }
}
} // namespace norvo
