/*
 * Plays a sample map with streaming voices and keeps its sounds, voices, round-robin groups,
 * preloads and microphone positions in step. A note-on settles the group, then a sound collector
 * and soundCanBePlayed narrow down the sounds that start. Changes that playing voices would trip
 * over go through killAllVoicesAndCall, which runs them as jobs on the loading or scripting
 * thread. soundLock guards the sound list and the audio lock guards what rendering uses; methods
 * that wait for both take soundLock first. Group selections made outside rendering reach the audio
 * thread through a queue that each unpurged block empties.
 */
#include "engine/sampler/ModulatorSampler.h"

#include "base/SaturatingCast.h"

#include "engine/core/controller/LockHelpers.h"
#include "engine/core/controller/MainController.h"
#include "engine/core/controller/SampleManager.h"
#include "engine/core/processors/ModuleJobGate.h"
#include "engine/modules/ModuleCreatorTable.h"
#include "engine/modules/synths/ModulatorSynthChain.h"
#include "engine/modules/synths/SynthKeys.h"
#include "engine/resources/PoolCollection.h"
#include "engine/sampler/SamplerKeys.h"
#include "engine/sampler/ModulatorSamplerVoice.h"
#include "engine/sampler/StreamingSamplerVoice.h"

#include <cmath>
#include <thread>

namespace norvo
{
namespace
{
constexpr auto anyWhole = AttributeSpec::wholeNumberLimit;

// Bounded so that the streaming buffers (two per voice and microphone position) fit in memory.
constexpr float maxBufferSize = 65536.0f, maxGroups = (float) ModulatorSampler::maxRoundRobinGroups;

// A preload size of -1 holds whole samples and 0 keeps the current size; a sound never holds
// more than its sample. The retrigger mode and the filter
// order take any whole number, as their setters do. The timestretch options are stored as a
// child tree: their attribute only reads -1.
constexpr AttributeSpec attributes[] = {
    { &SamplerKeys::PreloadSize, "Preload Size", -1.0f, anyWhole, (float) ModulatorSampler::defaultPreloadSize, 0 },
    { &SamplerKeys::BufferSize, "Buffer Size", 1.0f, maxBufferSize, (float) ModulatorSampler::defaultBufferSize, 1 },
    { &SamplerKeys::VoiceAmount, "Voice Amount", 1.0f, (float) ModulatorSynth::maxVoices,
      (float) ModulatorSynthChain::numMasterChainVoices, 2 },
    { &SamplerKeys::RRGroupAmount, "Group Amount", 1.0f, maxGroups, 1.0f, 3 },
    { &SamplerKeys::SamplerRepeatMode, "Retrigger", -anyWhole, anyWhole, 3.0f, 4 },
    { &SamplerKeys::PitchTracking, "Pitch Tracking", 0.0f, 1.0f, 1.0f, 5 },
    { &SamplerKeys::OneShot, "One Shot", 0.0f, 1.0f, 0.0f, 6 },
    { &SamplerKeys::CrossfadeGroups, "Crossfade Groups", 0.0f, 1.0f, 0.0f, 7 },
    { &SamplerKeys::Purged, "Purged", 0.0f, 2.0f, 0.0f, 8 },
    { &SamplerKeys::Reversed, "Reversed", 0.0f, 1.0f, 0.0f, 9 },
    { &SamplerKeys::UseStaticMatrix, "Static Matrix", 0.0f, 1.0f, 0.0f, 10 },
    { &SamplerKeys::LowPassEnvelopeOrder, "Envelope Filter Order", -anyWhole, anyWhole, 0.0f, 11 },
    { &SamplerKeys::Timestretching, "Timestretching", -1.0f, -1.0f, -1.0f },
};

// Ties the table to the parameter enum: a parameter added after PreloadSize without a row here, or
// a row without a parameter, stops the build.
static_assert ((int) std::size (attributes)
               == ModulatorSampler::numModulatorSamplerParameters - (int) ModulatorSampler::PreloadSize);

// The render records of the two chains: gain and pitch come first.
constexpr int sampleStartRecord = 2, groupFadeRecord = 3;

// "Group0Table" to "Group7Table".
juce::Identifier getCrossfadeTableKey (int index)
{
    // The index is not checked here, so callers have to stay within 0 .. 7; both loops in this
    // code run up to numCrossfadeTables.
    static const juce::Identifier keys[] = { "Group0Table", "Group1Table", "Group2Table", "Group3Table",
                                             "Group4Table", "Group5Table", "Group6Table", "Group7Table" };
    return keys[index];
}
} // namespace

juce::ValueTree ModulatorSampler::ChannelData::exportAsValueTree() const
{
    juce::ValueTree v (SamplerKeys::channelData);
    v.setProperty (SamplerKeys::enabled, enabled, nullptr);
    // The level is written in decibels with a floor of -100, the same floor the restore uses. A
    // gain of 1 is written as 0 dB, and a gain of 0 as -100, which reads back as exactly 0.
    v.setProperty (SamplerKeys::level, (double) juce::Decibels::gainToDecibels (level, -100.0f), nullptr);
    v.setProperty (SamplerKeys::suffix, suffix, nullptr);
    return v;
}

void ModulatorSampler::ChannelData::restoreFromValueTree (const juce::ValueTree& v)
{
    enabled = (bool) v.getProperty (SamplerKeys::enabled, false);
    // A file holds any number: one past a sample's loudest volume, or past float's range, would
    // make every sample of the position endless; one that is no number reads as the default.
    const auto decibels = (double) v.getProperty (SamplerKeys::level, 0.0);
    // The upper limit is applied while the number is still a double. Casting first would turn a
    // value such as 1e300 into an infinite float before it could be limited.
    const auto held = std::isnan (decibels) ? 0.0 : std::min (decibels, (double) ModulatorSamplerSound::maxVolume);
    // Anything at or below -100 dB becomes a gain of 0, because decibelsToGain treats its second
    // argument as silence.
    level = juce::Decibels::decibelsToGain ((float) std::max (held, -100.0), -100.0f);
    suffix = v.getProperty (SamplerKeys::suffix).toString();
}

ModulatorSampler::ModulatorSampler (ProcessorModelHost* mc, const juce::String& id, int numVoices)
    : ModulatorSynth (mc, id, numVoices),
      LookupTableProcessor (*this, numCrossfadeTables),
      voiceAmount (numVoices),
      realVoiceLimit ((int) getDefaultValue (VoiceLimit))
{
    addAttributes (attributes);
    // The gain table starts with one group at unity. setNumRoundRobinGroups extends it, so the
    // count stored here has to match the entries that hold a value.
    groupGains[0] = 1.0f;
    numGroupGains.store (1);

    // The order of these two calls fixes the record numbers: after gain and pitch, Sample Start
    // becomes record 2 and Group Fade record 3, as sampleStartRecord and groupFadeRecord expect.
    // Both come before finishChainSetup.
    addModulationChainDescriptor ("Sample Start", ModulatorChainBuffer::Kind::VoiceStartOnly, Modulation::GainMode);
    addModulationChainDescriptor ("Group Fade", ModulatorChainBuffer::Kind::Ordinary, Modulation::GainMode);
    finishChainSetup();

    // The map panel and the big map show in a new sampler's editor.
    for (const auto* state : { &SamplerKeys::SampleStartChainShown, &SamplerKeys::SettingsShown, &SamplerKeys::WaveformShown,
                               &SamplerKeys::MapPanelShown, &SamplerKeys::TableShown, &SamplerKeys::MidiSelectActive,
                               &SamplerKeys::CrossfadeTableShown, &SamplerKeys::BigSampleMap, &SamplerKeys::ChannelShown })
        addEditorState (*state, state == &SamplerKeys::MapPanelShown || state == &SamplerKeys::BigSampleMap);

    // A sampler made in disk mode 1 doubles its buffers from the start.
    if (auto* m = getMainController())
        preloadMultiplier.store (m->getSampleManager().getDiskMode() == 1 ? 2 : 1);

    // Nothing can play a sampler that is being built: its voices are made here.
    voiceAmount = juce::jlimit (1, maxVoices, numVoices);
    // Called directly, because setVoiceAmount would compare the count with the voiceAmount just
    // stored, find them equal and build nothing.
    rebuildVoices();
    setSoundCollector (&soundTester);

    // The group tables shape gains: their values read as decibels.
    addYValueConverter ([] (float v) { return juce::String (v > 0.0f ? 20.0f * std::log10 (v) : -100.0f, 1) + " dB"; }, this);
}

ModulatorSampler::~ModulatorSampler()
{
    // A voice's lazy load may still run on the loading thread: the voices wait for it while the
    // sampler is whole.
    deleteAllVoices();
    // The grouped collector removes itself from the sample map's listeners when it is deleted, so
    // it has to go while the map still exists and before the map is cleared below.
    setSortByRRGroup (false);

    if (auto* mc = getMainController())
        mc->removeTempoListener (&tempoSyncer);

    sampleMap.clear();
}

void ModulatorSampler::registerModuleCreator()
{
    ModuleCreatorTable::setCreator (SynthTypeIds::StreamingSampler, [] (ProcessorModelHost* host, const juce::String& id) -> Processor* {
        return new ModulatorSampler (host, id, ModulatorSynthChain::numMasterChainVoices);
    });
}

juce::Identifier ModulatorSampler::getType() const
{
    return SynthTypeIds::StreamingSampler;
}

// Reads back what the setters stored, which is not necessarily the number that was passed in:
// several attributes are clamped, rounded or folded from more than one flag.
float ModulatorSampler::getAttribute (int index) const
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
        // Two flags share one attribute: 2 stands for loading on voice start, 1 for purged and 0
        // for neither. The lazy-load flag is tested first, so it wins when both are set.
        case Purged: return playFromPurge.load() ? 2.0f : (purged.load() ? 1.0f : 0.0f);
        case Reversed: return reversed.load() ? 1.0f : 0.0f;
        case UseStaticMatrix: return useStaticMatrix ? 1.0f : 0.0f;
        // The order is kept in stages and shown in steps of 6. A value of 20 is stored as 3 stages
        // by the setter and reads back as 18.
        case LowPassEnvelopeOrder: return (float) (lowPassEnvelopeOrder * 6);
        case Timestretching: return -1.0f;
        case VoiceLimit: return (float) realVoiceLimit.load();
        default: return index < numModulatorSynthParameters ? ModulatorSynth::getAttribute (index) : -1.0f;
    }
}

void ModulatorSampler::setInternalAttribute (int index, float v)
{
    // A value that is not a number is refused; the rest is clamped as a restore clamps it.
    if (! std::isfinite (v))
        return;

    v = limitToRange (index, v);

    switch (index)
    {
        case PreloadSize: setPreloadSizeAsync ((int) v); break;
        case BufferSize:
            bufferSize = (int) v;
            // The new size is stored first, since the job reads the member when it runs. Two quick
            // changes therefore end with both jobs applying the later size.
            killAllVoicesAndCall ([this] { refreshVoiceBuffers(); }, false);
            break;
        case VoiceAmount: setVoiceAmount ((int) v); break;
        case RRGroupAmount: setNumRoundRobinGroups ((int) v); break;
        case SamplerRepeatMode: repeatMode.store ((int) v); break;
        case PitchTracking: pitchTracking.store (v > 0.5f); break;
        case OneShot: oneShot.store (v > 0.5f); break;
        case CrossfadeGroups:
            crossfadeGroups.store (v > 0.5f);
            // The voice limit is multiplied by all groups while they crossfade and by the selected
            // groups otherwise, so flipping the flag changes the limit.
            refreshVoiceLimits();
            break;
        case Purged:
            // Value 2 turns on loading at voice start. Values 0 and 1 go to purgeAllSamples, which
            // also leaves the lazy-load state if it was on.
            if (const auto state = juce::roundToInt (v); state == 2)
                setPlayFromPurge (true);
            else
                purgeAllSamples (state == 1, true);
            break;
        case Reversed: setReversed (v > 0.5f); break;
        case UseStaticMatrix: useStaticMatrix = v > 0.5f; break;
        case LowPassEnvelopeOrder:
            lowPassEnvelopeOrder = juce::roundToInt (v / 6.0f);

            // The bank limits the stage count to 1 .. 5 while this member keeps the rounded
            // number. With 0 the bank runs one stage and getAttribute still returns 0.
            if (envelopeFilters != nullptr)
                envelopeFilters->setNumActiveStages (lowPassEnvelopeOrder);
            break;
        case Timestretching: break;
        default:
            // Indices below the synth's own parameter count belong to the base class; any other
            // index without a case here is ignored.
            if (index < numModulatorSynthParameters)
                ModulatorSynth::setInternalAttribute (index, v);
            break;
    }
}

juce::ValueTree ModulatorSampler::exportAsValueTree() const
{
    auto v = ModulatorSynth::exportAsValueTree();
    exportAttributes (v, attributes);
    v.setProperty (SamplerKeys::NumChannels, numChannels, nullptr);

    juce::ValueTree channels (SamplerKeys::channels);

    for (int i = 0; i < numChannels; ++i)
    {
        // The lock protects the suffix strings, which the script or interface side may read
        // through getMicPositionName. It is taken per slot, so it is held only briefly.
        const juce::SpinLock::ScopedLockType sl (channelNamesLock);
        channels.appendChild (channelData[(size_t) i].exportAsValueTree(), nullptr);
    }

    v.appendChild (channels, nullptr);

    // A disabled mode writes no child. On restore the lookup then yields an invalid tree, which is
    // handed to a default options object.
    if (const auto options = getTimestretchOptions(); options.getMode() != TimestretchOptions::TimestretchMode::Disabled)
        v.appendChild (options.exportAsValueTree(), nullptr);

    for (int i = 0; i < numCrossfadeTables; ++i)
        v.setProperty (getCrossfadeTableKey (i), getLookupTable (i)->exportAsBase64(), nullptr);

    sampleMap.saveToState (v);
    return v;
}

void ModulatorSampler::restoreFromValueTree (const juce::ValueTree& v)
{
    if (auto* mc = getMainController())
        mc->getSampleManager().setCurrentPreloadMessage ("Loading " + getId());

    // The base state comes first, then this class's attributes, then the parts that depend on
    // them. The sample map is left to the end.
    ModulatorSynth::restoreFromValueTree (v);
    restoreAttributes (v, attributes);

    // Has to run before the channel slots are read: setNumChannels resets every slot's enabled
    // flag, level and suffix, which would wipe the restored values.
    if (const auto n = saturatingInt (v.getProperty (SamplerKeys::NumChannels, 1)); n != numChannels)
        setNumChannels (n);

    if (const auto channels = v.getChildWithName (SamplerKeys::channels); channels.isValid())
        for (int i = 0; i < numChannels; ++i)
        {
            const juce::SpinLock::ScopedLockType sl (channelNamesLock);
            channelData[(size_t) i].restoreFromValueTree (channels.getChild (i));
        }

    TimestretchOptions options;
    // The child's name is taken from the export of a default object, so reading and writing share
    // one definition of it.
    options.restoreFromValueTree (v.getChildWithName (options.exportAsValueTree().getType()));
    setTimestretchOptions (options);

    for (int i = 0; i < numCrossfadeTables; ++i)
        if (v.hasProperty (getCrossfadeTableKey (i)))
            getLookupTable (i)->restoreFromBase64 (v[getCrossfadeTableKey (i)].toString());

    // Loaded once the position count and slots are in place. setMicPositions leaves the slots'
    // enabled flags and levels alone when a map brings the same count.
    sampleMap.restoreFromState (v);
}

//==============================================================================
void ModulatorSampler::setTimestretchOptions (const TimestretchOptions& newOptions)
{
    {
        // The lock covers only the copy into the member. The job below carries a copy of its own,
        // so a later call cannot change the options it is working with.
        const juce::SpinLock::ScopedLockType sl (optionsLock);
        timestretchOptions = newOptions;
    }

    deferToLoadingThread ([this, o = newOptions] {
        const auto synced = o.getMode() == TimestretchOptions::TimestretchMode::TempoSynced;
        tempoSyncer.tempoSync = synced;
        tempoSyncer.setVoiceIndex (-1);

        if (auto* mc = getMainController())
        {
            if (synced)
                mc->addTempoListener (&tempoSyncer);
            else
                mc->removeTempoListener (&tempoSyncer);
        }

        // The syncer is marked once it listens for the tempo, so ratios from before the switch are
        // not kept.
        if (synced)
            tempoSyncer.markAllChanged();

        for (auto* v : voices)
            static_cast<ModulatorSamplerVoice*> (v)->setTimestretchOptions (o);

        // The two atomics that getStretchRatioForVoiceStart reads are stored after the voices have
        // their options, with the mode last. A voice start that sees the tempo-synced mode from
        // this job also sees its quarter count.
        optionQuarters.store (o.numQuarters);
        stretchMode.store (o.mode);
    });
}

// Audio thread.
double ModulatorSampler::getStretchRatioForVoiceStart (int voiceIndex, const ModulatorSamplerSound& sound,
                                                       const StreamingSamplerSound& stream) noexcept
{
    // Without tempo sync every voice starts at the common ratio, and the syncer is not touched.
    if (stretchMode.load() != (int) TimestretchOptions::TimestretchMode::TempoSynced)
        return currentStretchRatio.load();

    // The syncer works on the voice selected here, so the index is set before the source and ratio
    // calls and put back to -1 after them. Returning in between would leave this voice selected.
    tempoSyncer.setVoiceIndex (voiceIndex);
    // A length in quarters set on the sound wins; 0 there means the one from the sampler's options
    // is used.
    const auto quarters = sound.getNumQuarters() != 0.0 ? sound.getNumQuarters() : optionQuarters.load();
    tempoSyncer.setSource ((double) stream.getSampleLength(), stream.getSampleRate(), quarters);
    const auto ratio = tempoSyncer.getRatio (currentStretchRatio.load());
    tempoSyncer.setVoiceIndex (-1);
    return ratio;
}

// Audio thread.
double ModulatorSampler::getStretchRatio (int voiceIndex) noexcept
{
    if (! tempoSyncer.tempoSync)
        return currentStretchRatio.load();

    tempoSyncer.setVoiceIndex (voiceIndex);
    const auto ratio = tempoSyncer.getRatio (currentStretchRatio.load());
    tempoSyncer.setVoiceIndex (-1);
    return ratio;
}

//==============================================================================
bool ModulatorSampler::setGroupSelection (const std::array<int, numSelectionValues>& values, int numActiveGroups, int eventId)
{
    GroupRequest r;
    r.eventId = toEventRecordId (eventId);
    r.state.activeGroupCount = numActiveGroups;

    // An entry other than -1 selects its group; the number itself is not kept. With entries 2 and
    // 3 set, the mask is binary 1100, or 12. soundCanBePlayed tests the bit whose index is the
    // sound's own group number.
    for (int g = 0; g < maxSelectableGroups; ++g)
        if (values[(size_t) g] != -1)
            r.state.groupBits |= (juce::uint64) 1 << g;

    // An empty mask does not mean silence: it hands the choice back to currentGroup.
    r.state.useCurrentGroupOnly = r.state.groupBits == 0;

    auto* mc = getMainController();

    // During rendering the caller may touch the group state directly, and the selection has to
    // hold for notes later in the same block. Queued, it would wait for the next block.
    if (mc == nullptr || mc->isInsideAudioRendering())
    {
        if (! applyGroupRequest (r))
            return false;

        rememberRequest (r);
        return true;
    }

    // The queue copes with one writer and one reader at a time. The mutex makes several calling
    // threads act as one writer, while the audio thread reads without it.
    const std::lock_guard<std::mutex> sl (requestWriteLock);
    const auto scope = requestFifo.write (1);

    // No block means the queue is full; the request is refused rather than overwriting one that
    // was not read yet.
    if (scope.blockSize1 + scope.blockSize2 == 0)
        return false;

    // A single slot lies in either the first or the second block, depending on where the ring
    // wraps. The slot is filled before scope ends, since that is when the reader gets to see it.
    requests[(size_t) (scope.blockSize1 > 0 ? scope.startIndex1 : scope.startIndex2)] = r;
    rememberRequest (r);
    return true;
}

// Keeps a copy of what was asked for, apart from the state the audio thread uses, so
// getRequestedGroupBits can answer while a request is still queued.
void ModulatorSampler::rememberRequest (const GroupRequest& r) noexcept
{
    if (r.eventId == -1)
    {
        requestedGroupBits.store (r.state.groupBits);
        return;
    }

    for (auto& e : requestedEventGroups)
    {
        if (e.eventId.load() == r.eventId)
        {
            e.groupBits.store (r.state.groupBits);
            return;
        }
    }

    // Events without a slot take the next one in a ring, so once every slot was used the oldest
    // entries are replaced.
    auto& e = requestedEventGroups[(size_t) (nextRequestedEvent.fetch_add (1) % maxEventRecords)];
    // The id is cleared before the bits change and the new id is stored last. A reader that finds
    // the new id therefore finds its bits already in place.
    e.eventId.store (-1);
    e.groupBits.store (r.state.groupBits);
    e.eventId.store (r.eventId);
}

juce::uint64 ModulatorSampler::getRequestedGroupBits (int eventId) const noexcept
{
    const auto id = toEventRecordId (eventId);

    if (id == -1)
        return requestedGroupBits.load();

    for (const auto& e : requestedEventGroups)
        if (e.eventId.load() == id)
            return e.groupBits.load();

    // An event with no remembered request reads as no selected groups.
    return 0;
}

// Audio thread.
bool ModulatorSampler::applyGroupRequest (const GroupRequest& r) noexcept
{
    // A request without an event becomes the standing state right away. One for an event waits in
    // the records until noteOn meets that event's id.
    if (r.eventId == -1)
    {
        applyGroupState (r.state);
        return true;
    }

    // A block keeps at most 63 records; a request beyond them is refused, never overwrites one.
    if (numEventRecords >= maxEventRecords)
        return false;

    eventRecords[(size_t) numEventRecords++] = { r.eventId, r.state };
    return true;
}

// Audio thread.
void ModulatorSampler::renderNextBlock (juce::AudioSampleBuffer& output, NorvoEventBuffer& inputEvents)
{
    // A purged sampler leaves before the queue is read, so waiting requests stay in it until the
    // sampler renders again.
    if (purged.load())
        return;

    {
        // Drained before the events are rendered, so that notes in this block already see the
        // selections. The second loop takes the part of the queue that wrapped round to its start.
        const auto scope = requestFifo.read (requestFifo.getNumReady());

        for (int i = 0; i < scope.blockSize1; ++i)
            applyGroupRequest (requests[(size_t) (scope.startIndex1 + i)]);

        for (int i = 0; i < scope.blockSize2; ++i)
            applyGroupRequest (requests[(size_t) (scope.startIndex2 + i)]);
    }

    ModulatorSynth::renderNextBlock (output, inputEvents);

    // Event records live for one block. The last one becomes the standing selection, so with
    // records for events 7 and 9 the state of 9 remains.
    if (numEventRecords > 0)
    {
        applyGroupState (eventRecords[(size_t) (numEventRecords - 1)].state);
        numEventRecords = 0;
    }
}

// Audio thread: the voices that may sound follow the number of selected groups.
void ModulatorSampler::applyGroupState (const GroupState& newState) noexcept
{
    // Compared before groupState is overwritten. While groups crossfade the limit depends on the
    // total group count, so a new selection leaves it alone.
    const auto countChanged = newState.activeGroupCount != groupState.activeGroupCount;
    groupState = newState;
    activeGroupCount.store (newState.activeGroupCount);

    if (countChanged && ! crossfadeGroups.load())
        refreshVoiceLimits();
}

int ModulatorSampler::getHeldVelocity (int note) const noexcept
{
    return juce::isPositiveAndBelow (note, 128) ? (int) heldVelocities[(size_t) note].load() : 0;
}

void ModulatorSampler::clearHeldVelocity (int note) noexcept
{
    if (juce::isPositiveAndBelow (note, 128))
        heldVelocities[(size_t) note].store (0);
}

// Audio thread.
void ModulatorSampler::noteOn (const NorvoEvent& e)
{
    // The slot is the transposed note, the same sum noteOffForEvent clears: note 60 with a
    // transpose of 12 uses slot 72. Sums outside 0 .. 127 are not recorded.
    if (const int note = e.getNoteNumber() + e.getTransposeAmount(); juce::isPositiveAndBelow (note, 128))
        heldVelocities[(size_t) note].store ((std::uint8_t) juce::jlimit (0, 127, (int) e.getVelocity()));

    const auto groups = rrGroupAmount.load();

    if (ownGroupSelection.load())
    {
        // The sampler steps through the groups by itself and wraps: with three groups the notes
        // take 1, 2, 3 and then 1 again. A group above a reduced amount also returns to 1.
        currentGroup = currentGroup >= groups ? 1 : currentGroup + 1;
    }
    else
    {
        // The group is chosen from outside in this mode, so it is only pulled back into range in
        // case the amount has shrunk since.
        currentGroup = juce::jlimit (1, groups, currentGroup);

        // The selection made for this very event is applied before the base looks for sounds,
        // because soundCanBePlayed reads groupState.
        for (int i = 0; i < numEventRecords; ++i)
            if (eventRecords[(size_t) i].eventId == (int) e.getEventId())
                applyGroupState (eventRecords[(size_t) i].state);
    }

    // While a map is being written the list reads as empty: the note finds no sounds.
    const SpinReadWriteLock::TryReadScope sl (soundLock);

    // The attempt does not wait, as the audio thread must not be held up by a writer.
    if (sl.hasReadAccess())
        ModulatorSynth::noteOn (e);
}

// Audio thread.
int ModulatorSampler::getRRGroupForEventId (int eventId) const noexcept
{
    const auto id = toEventRecordId (eventId);

    for (int i = 0; i < numEventRecords; ++i)
    {
        if (const auto& r = eventRecords[(size_t) i]; r.eventId == id)
        {
            if (r.state.useCurrentGroupOnly || r.state.groupBits == 0)
                break;

            int g = 0;

            // Ends without a bound of its own, because an empty mask has already been sent to the
            // fallback above.
            while ((r.state.groupBits & ((juce::uint64) 1 << g)) == 0)
                ++g;

            return g;
        }
    }

    return currentGroup;
}

bool ModulatorSampler::setGroupGain (int oneBasedGroup, float newGain) noexcept
{
    // From here on getGroupGain reads the table instead of returning 1, until
    // setNumRoundRobinGroups switches it off again.
    groupGainsOn.store (true);

    if (oneBasedGroup < 1 || oneBasedGroup > numGroupGains.load())
        return false;

    // Infinite values, values that are no number and subnormal ones are stored as 0. Subnormals
    // such as 1e-40 can slow arithmetic down on many processors.
    const auto stored = std::isfinite (newGain) && std::fpclassify (newGain) != FP_SUBNORMAL ? newGain : 0.0f;
    std::atomic_ref<float> (groupGains[oneBasedGroup - 1]).store (stored, std::memory_order_relaxed);
    return true;
}

float ModulatorSampler::getGroupGain (int oneBasedGroup) const noexcept
{
    // With the table switched off every index reads as unity, even one out of range. Once it is
    // on, a group outside the table is silent.
    if (! groupGainsOn.load())
        return 1.0f;

    if (oneBasedGroup < 1 || oneBasedGroup > numGroupGains.load())
        return 0.0f;

    return std::atomic_ref<float> (groupGains[oneBasedGroup - 1]).load (std::memory_order_relaxed);
}

// Audio thread.
bool ModulatorSampler::setActiveRoundRobinGroup (int oneBasedGroup)
{
    // Refused while the sampler steps the groups itself, since noteOn would move on from whatever
    // was set here.
    if (ownGroupSelection.load() || oneBasedGroup < 1 || oneBasedGroup > rrGroupAmount.load())
        return false;

    currentGroup = oneBasedGroup;
    return true;
}

// Audio thread.
void ModulatorSampler::noteOffForEvent (const NorvoEvent& noteOff)
{
    // Cleared before the one-shot test, so the key stops counting as held even though its voices
    // play on.
    clearHeldVelocity (noteOff.getNoteNumber() + noteOff.getTransposeAmount());

    if (oneShot.load())
        return;

    // The flag saves the voice walk when no sound has release start data. Matching voices jump
    // first, before the base handles the note-off.
    if (hasReleaseStartSounds.load())
        for (auto* v : voices)
            if (auto* sv = static_cast<ModulatorSamplerVoice*> (v);
                sv->isVoiceActive() && sv->getCurrentEvent().getEventId() == noteOff.getEventId())
                sv->jumpToReleaseStart();

    ModulatorSynth::noteOffForEvent (noteOff);
}

void ModulatorSampler::refreshReleaseStartFlag()
{
    bool found = false;

    // Only the first microphone position is asked. Adding a sound can merely turn the flag on, so
    // removals and preloads recount it with this walk.
    forEachSound ([&found] (ModulatorSamplerSound& sound) {
        if (auto* stream = sound.getSound (0); stream != nullptr && stream->hasReleaseStartData())
            found = true;
    });

    hasReleaseStartSounds.store (found);
}

// Audio thread.
void ModulatorSampler::markVoiceIfFlagged (ModulatorSynthVoice* v)
{
    // Decides what a retriggered voice does: 0 cuts it, 1 releases it, and 3 cuts the older voices
    // on the same note. Other numbers leave the voices alone, which matters because the attribute
    // accepts any whole number.
    switch (repeatMode.load())
    {
        case 0: v->killVoice(); break;
        case 1: v->stopNote (0.0f, true); break;
        case 3:
            // The start stamps decide the age. If voices with stamps 5 and 8 hold the same note
            // and the one with 8 is passed in, the one with 5 is killed; passing in 5 touches
            // neither.
            for (auto* other : voices)
                if (auto* o = static_cast<ModulatorSynthVoice*> (other);
                    o != v && o->isVoiceActive() && o->getCurrentlyPlayingNote() == v->getCurrentlyPlayingNote()
                    && o->getStartStamp() < v->getStartStamp())
                    o->killVoice();
            break;
        default: break;
    }
}

// Audio thread.
bool ModulatorSampler::soundCanBePlayed (ModulatorSynthSound* s, int, int, float)
{
    if (purged)
        return false;

    auto* sound = static_cast<ModulatorSamplerSound*> (s);

    // Lazily loaded sounds hold no preload until a voice loads it.
    if (! sound->hasAllFiles() || (sound->isPurged() && ! playFromPurge.load()))
        return false;

    // Without an explicit selection, crossfading lets sounds of every group start, since Group
    // Fade shapes their gains. Otherwise only the current group passes.
    if (groupState.useCurrentGroupOnly)
        return crossfadeGroups.load() || sound->getRRGroup() == currentGroup;

    const auto g = sound->getRRGroup();
    // The range test guards the shift, which is undefined for a negative count or one as wide as
    // the mask.
    return g >= 0 && g < maxSelectableGroups && (groupState.groupBits & ((juce::uint64) 1 << g)) != 0;
}

//==============================================================================
juce::UndoManager* ModulatorSampler::getSampleUndoManager()
{
    auto* mc = getMainController();
    return mc != nullptr ? mc->getUndoManager() : nullptr;
}

PooledUIUpdater* ModulatorSampler::getSampleUIUpdater()
{
    auto* mc = getMainController();
    return mc != nullptr ? mc->getGlobalUIUpdater() : nullptr;
}

// Each step of the way to the pool may be missing, and the result is then null. Callers have to
// test it, as the ones here do.
ModulatorSamplerSoundPool* ModulatorSampler::getSamplerSoundPool()
{
    auto* mc = getMainController();
    auto* mapPool = mc != nullptr ? mc->getCurrentSampleMapPool() : nullptr;
    auto* handler = mapPool != nullptr ? mapPool->getFileHandler() : nullptr;
    auto* pools = handler != nullptr ? handler->getPoolCollection() : nullptr;
    return pools != nullptr ? dynamic_cast<ModulatorSamplerSoundPool*> (pools->getPoolForType (FileHandlerBase::Samples)) : nullptr;
}

void ModulatorSampler::setLoadingProgress (double progress)
{
    if (auto* mc = getMainController())
        mc->getSampleManager().setPreloadProgress (progress);
}

void ModulatorSampler::addSoundToSampler (ModulatorSamplerSound* sound)
{
    // The sound lock is taken before the audio lock, as in the two removal methods. Reversing the
    // order in one of them could leave two threads waiting for each other.
    const SpinReadWriteLock::WriteScope wl (soundLock);
    ScopedModelLock sl (*getModelHost(), ProcessorModelHost::LockType::AudioLock, true);
    // The sound learns the group amount before it joins the list. It has to enter the key index
    // too, or SoundTester would miss it while the index is in use.
    sound->setNumRRGroups (rrGroupAmount.load());
    addSound (sound);
    addToKeyIndex (sound);

    if (auto* stream = sound->getSound (0); stream != nullptr && stream->hasReleaseStartData())
        hasReleaseStartSounds.store (true);
}

void ModulatorSampler::deferToLoadingThread (std::function<void()> job)
{
    killAllVoicesAndCall (std::move (job), true);
}

// Runs a job where no voice gets in its way. The job runs before this returns if there is no
// controller or the sampler is not in the tree yet and the thread fits; otherwise it goes to the
// kill-state handler, so callers must not count on its effects at once.
bool ModulatorSampler::killAllVoicesAndCall (std::function<void()> job, bool restrictToSampleLoadingThread)
{
    auto* mc = getMainController();

    if (mc == nullptr)
    {
        // The mutex is recursive because jobs start further jobs: the preload-size job calls
        // refreshPreloadSizes, which may run its own job directly on this thread.
        const std::lock_guard<std::recursive_mutex> jl (jobLock);
        job();
        return true;
    }

    using Target = MainController::KillStateHandler::TargetThread;
    auto& handler = mc->getKillStateHandler();
    const auto current = handler.getCurrentThread();
    // Work asked for by the scripting thread stays there unless the caller insists on the loading
    // thread. Work from any other thread goes to the loading thread.
    const auto target = ! restrictToSampleLoadingThread && current == Target::ScriptingThread ? Target::ScriptingThread
                                                                                              : Target::SampleLoadingThread;

    // A sampler that is still being built plays nothing yet: its loading-thread jobs need no
    // suspension.
    if (current == target && ! isActiveInTree())
    {
        const std::lock_guard<std::recursive_mutex> jl (jobLock);
        job();
        return true;
    }

    // The handler drops the job once the sampler is gone.
    return handler.deferToThread (
        this,
        [this, job = std::move (job)] (Processor*) {
            const std::lock_guard<std::recursive_mutex> jl (jobLock);
            job();
            return SafeFunctionCall::Status::OK;
        },
        target);
}

// With work pending for this sampler the job is handed to killAllVoicesAndCall. Otherwise it runs
// at once on the calling thread, with the voices left alone.
void ModulatorSampler::callWhenLoadingIsDone (std::function<void()> job)
{
    auto* mc = getMainController();

    if (mc != nullptr && mc->getSampleManager().hasPendingFunction (this))
        killAllVoicesAndCall (std::move (job));
    else
        job();
}

// The read lock is held for the whole walk, so the callback must not add or remove sounds. Work
// that might do so belongs after the walk, as in restoreSharedStreams.
void ModulatorSampler::forEachSound (const std::function<void (ModulatorSamplerSound&)>& f)
{
    // A walk that meets a writer on another thread waits for it instead of skipping the sounds.
    const SpinReadWriteLock::ReadScope sl (soundLock);

    for (auto* s : sounds)
        f (*static_cast<ModulatorSamplerSound*> (s));
}

void ModulatorSampler::removeAllSounds()
{
    const SpinReadWriteLock::WriteScope wl (soundLock);

    {
        ScopedModelLock sl (*getModelHost(), ProcessorModelHost::LockType::AudioLock, true);

        for (auto* v : voices)
        {
            // Resetting a voice does not stop a load already running for it. Waiting for the
            // loaders keeps them from reading a sound that is dropped below.
            static_cast<ModulatorSynthVoice*> (v)->resetVoice();
            static_cast<ModulatorSamplerVoice*> (v)->waitUntilLoadersStopReading();
        }

        clearSounds();

        for (auto& list : soundsByKey)
            list.clearQuick();

        // A null sound empties every group list, matching the cleared key index. A pointer left in
        // either would outlive its sound.
        if (groupedCollector != nullptr)
            groupedCollector->forget (nullptr);

        hasReleaseStartSounds.store (false);
    }

    // Runs after the sounds gave up their samples, which is when monoliths can become
    // unreferenced, and after the audio lock is released so rendering need not wait.
    if (auto* pool = getSamplerSoundPool())
        pool->clearUnreferencedMonoliths();
}

void ModulatorSampler::removeSound (ModulatorSamplerSound* sound)
{
    const SpinReadWriteLock::WriteScope wl (soundLock);

    {
        ScopedModelLock sl (*getModelHost(), ProcessorModelHost::LockType::AudioLock, true);

        for (auto* v : voices)
        {
            // Only voices playing this sound are stopped; the rest keep sounding.
            if (auto* mv = static_cast<ModulatorSynthVoice*> (v); mv->getCurrentSound() == sound)
            {
                mv->resetVoice();
                static_cast<ModulatorSamplerVoice*> (v)->waitUntilLoadersStopReading();
            }
        }

        // The index and the group lists hold bare pointers, so they let go first: removing the
        // sound from the list below may drop its last reference.
        for (auto& list : soundsByKey)
            list.removeFirstMatchingValue (sound);

        if (groupedCollector != nullptr)
            groupedCollector->forget (sound);

        sounds.removeObject (sound);
    }

    // Counted again, because the sound just removed may have been the last one with release start
    // data.
    refreshReleaseStartFlag();
}

void ModulatorSampler::keyRangeWillChange()
{
    // The count goes up at once, while the sorting waits for the message thread. Until the index
    // has caught up, SoundTester walks the whole sound list.
    keyRangeChanges.fetch_add (1);
    callOnMessageThread (&ModulatorSampler::keyIndexPending, &ModulatorSampler::rebuildKeyIndex);
}

void ModulatorSampler::addToKeyIndex (ModulatorSamplerSound* sound)
{
    // A sound is entered once for each key it covers: a range of 60 .. 62 puts it in three lists.
    for (int n = 0; n < (int) soundsByKey.size(); ++n)
        if (sound->isInKeyRange (n))
            soundsByKey[(size_t) n].add (sound);
}

void ModulatorSampler::rebuildKeyIndex()
{
    const SpinReadWriteLock::WriteScope wl (soundLock);

    // Read before the ranges: a change made while sorting leaves the index unsorted.
    const auto changes = keyRangeChanges.load();

    for (auto& list : soundsByKey)
        list.clearQuick();

    for (auto* s : sounds)
        addToKeyIndex (static_cast<ModulatorSamplerSound*> (s));

    // Stores the count read at the start, not the present one. If it was 7 then and has become 8
    // since, 7 is stored and the mismatch shows that another sort is due.
    keyRangeChangesSorted.store (changes);
}

// Finds the sound by identity: two value trees are equal only if they share the same underlying
// node, not if their properties match. The bare pointer is good only while the sound stays in the
// list.
ModulatorSamplerSound* ModulatorSampler::getSoundForTree (const juce::ValueTree& sampleTree) const
{
    const SpinReadWriteLock::ReadScope sl (const_cast<SpinReadWriteLock&> (soundLock));

    for (auto* s : sounds)
        if (auto* ms = static_cast<ModulatorSamplerSound*> (s); ms->getData() == sampleTree)
            return ms;

    return nullptr;
}

// Does the same search but takes a counted reference while the lock is held, so the caller can use
// the sound even if it leaves the list afterwards.
ModulatorSamplerSound::Ptr ModulatorSampler::holdSoundForTree (const juce::ValueTree& sampleTree) const
{
    const SpinReadWriteLock::ReadScope sl (const_cast<SpinReadWriteLock&> (soundLock));

    for (auto* s : sounds)
        if (auto* ms = static_cast<ModulatorSamplerSound*> (s); ms->getData() == sampleTree)
            return ms;

    return nullptr;
}

void ModulatorSampler::setMicPositions (int numPositions, const juce::StringArray& names)
{
    // A map with the same positions keeps the slots a state restored for it.
    if (juce::jlimit (1, maxMicPositions, numPositions) != numChannels)
        setNumChannels (numPositions);

    const juce::SpinLock::ScopedLockType sl (channelNamesLock);

    // If there are fewer names than positions, the remaining suffixes become empty, as StringArray
    // returns an empty string past its end.
    for (int i = 0; i < numChannels; ++i)
        channelData[(size_t) i].suffix = names[i];
}

juce::String ModulatorSampler::getMicPositionName (int index) const
{
    const juce::SpinLock::ScopedLockType sl (channelNamesLock);
    return getChannelData (index).suffix;
}

void ModulatorSampler::setNumChannels (int numPositions)
{
    // Clamped before anything reads it: the matrix, the voice limits and the slots.
    numChannels = juce::jlimit (1, maxMicPositions, numPositions);

    // A static matrix keeps the user's routing. Otherwise the old connections are dropped and
    // rebuilt for the new count.
    if (! useStaticMatrix)
    {
        auto& routing = getMatrix();
        routing.setNumSourceChannels (2 * numChannels);

        for (int s = 0; s < routing.getNumSourceChannels(); ++s)
            if (const auto d = routing.getConnectionForSourceChannel (s); d >= 0)
                routing.removeConnection (s, d);

        const auto stereoDestination = routing.getNumDestinationChannels() == 2;

        // Each position brings a stereo pair. Three positions give sources 0 .. 5, which go to 0,
        // 1, 0, 1, 0, 1 with two destinations and straight across otherwise.
        for (int s = 0; s < 2 * numChannels; ++s)
            routing.addConnection (s, stereoDestination ? s % 2 : s);
    }

    // Every voice streams each position: they are built again for the new count.
    const auto amount = voiceAmount;
    // An impossible amount makes the next call see a change; with the real one still stored it
    // would return early and keep voices built for the old position count.
    voiceAmount = -1;
    setVoiceAmount (amount);
    refreshVoiceLimits();

    // All slots start over, including the ones past the count, so callers restore or name them
    // only after this method.
    for (int i = 0; i < maxMicPositions; ++i)
    {
        auto& c = channelData[(size_t) i];
        c.enabled = i < numChannels;
        c.level = c.enabled ? 1.0f : 0.0f;

        const juce::SpinLock::ScopedLockType sl (channelNamesLock);
        c.suffix = {};
    }
}

// Counts a voice once for each enabled position: 4 voices with 3 positions on report 12.
int ModulatorSampler::getNumActiveVoices() const
{
    if (purged)
        return 0;

    int enabledPositions = 0;

    for (int i = 0; i < numChannels; ++i)
        enabledPositions += channelData[(size_t) i].enabled ? 1 : 0;

    return ModulatorSynth::getNumActiveVoices() * enabledPositions;
}

// Audio thread.
void ModulatorSampler::preStartVoice (int voiceIndex, const NorvoEvent& e)
{
    ModulatorSynth::preStartVoice (voiceIndex, e);

    auto& chain = *getModulationRecords().getChain (sampleStartRecord);
    // An active Sample Start chain supplies the value. Without one the event's own start offset is
    // passed negated, so an offset of 480 arrives as -480.
    const auto value = ! chain.isBypassed() && chain.hasActiveModulators()
                           ? getModulationRecords()[sampleStartRecord].getCurrentValue()
                           : -(float) e.getStartOffset();

    if (auto* v = static_cast<ModulatorSamplerVoice*> (getModulatorSynthVoice (voiceIndex)))
        v->setSampleStartModValue (value);
}

bool ModulatorSampler::isGroupFadeActive() noexcept
{
    auto& chain = *getModulationRecords().getChain (groupFadeRecord);
    return ! chain.isBypassed() && chain.hasActiveModulators();
}

// Audio thread.
const float* ModulatorSampler::calculateCrossfadeValuesForVoice (int voiceIndex, int startSample, int numSamples, int groupIndex) noexcept
{
    // Selected groups share the tables by position: with 3 active groups, index 4 uses table 1.
    // The lower bound of 1 avoids dividing by zero.
    if (! groupState.useCurrentGroupOnly)
        groupIndex %= juce::jmax (1, groupState.activeGroupCount);

    auto* table = juce::isPositiveAndBelow (groupIndex, numCrossfadeTables) ? getLookupTable (groupIndex) : nullptr;

    if (table == nullptr)
        return nullptr;

    auto& record = getModulationRecords()[groupFadeRecord];
    auto* values = record.getValues();

    // Taken once a voice's block: the samples read a plain array and never meet a writer.
    auto& reader = crossfadeReaders[(size_t) groupIndex];

    // The size test keeps the writes below inside crossfadeValues, which prepareToPlay sizes. A
    // fade whose ends differ by less than 0.0001 is treated as constant.
    if (values != nullptr && startSample + numSamples <= crossfadeValuesSize
        && std::abs (values[startSample + numSamples - 1] - values[startSample]) >= 0.0001f)
    {
        if (reader.take (*table))
            for (int i = startSample; i < startSample + numSamples; ++i)
                crossfadeValues[i] = reader.getInterpolatedValue (juce::jlimit (0.0f, 1.0f, values[i]));
        else
            for (int i = startSample; i < startSample + numSamples; ++i)
                crossfadeValues[i] = table->getInterpolatedValue (juce::jlimit (0.0f, 1.0f, values[i]));

        auto& last = lastCrossfadeValues[(size_t) juce::jlimit (0, maxVoices - 1, voiceIndex)];
        const auto newLast = values[startSample + numSamples - 1];

        if (std::abs (newLast - last) >= 0.001f)
            crossfadeGain = 1.0f;

        last = newLast;
        // The gains start at index startSample, not at 0. The buffer is shared by all voices, so
        // its contents hold only until the next call.
        return crossfadeValues.get();
    }

    const auto constant = values != nullptr ? values[startSample] : record.getCurrentValue();
    const auto x = juce::jlimit (0.0f, 1.0f, constant);
    crossfadeGain = reader.take (*table) ? reader.getInterpolatedValue (x) : table->getInterpolatedValue (x);
    return nullptr;
}

void ModulatorSampler::setVoiceLimit (int newLimit)
{
    realVoiceLimit.store (juce::jmax (2, newLimit));
    refreshVoiceLimits();
}

void ModulatorSampler::refreshVoiceLimits() noexcept
{
    // The limit grows with the groups that can sound together: 20 voices and 4 groups ask for 80.
    // Without crossfading the selected groups count, and none selected counts as one.
    const auto groups = crossfadeGroups.load() ? rrGroupAmount.load() : juce::jmax (1, activeGroupCount.load());
    ModulatorSynth::setVoiceLimit (juce::jlimit (2, maxVoices, realVoiceLimit.load() * groups));
}

void ModulatorSampler::setVoiceAmount (int numVoices)
{
    // Inside a synth group the group's voice count replaces the one asked for.
    if (auto* g = getGroup())
        numVoices = g->getNumVoices();

    if (numVoices == voiceAmount)
        return;

    voiceAmount = juce::jlimit (1, maxVoices, numVoices);

    // The limit must not exceed the voices that exist. It goes through setAttribute, so listeners
    // hear of the change.
    if (realVoiceLimit.load() > voiceAmount)
        setAttribute (VoiceLimit, (float) voiceAmount, juce::sendNotificationAsync);

    killAllVoicesAndCall ([this] { rebuildVoices(); }, false);
}

void ModulatorSampler::rebuildVoices()
{
    {
        // The audio lock covers only the deletion. Building the new voices allocates and may take
        // long, so it happens outside the lock.
        ScopedModelLock sl (*getModelHost(), ProcessorModelHost::LockType::AudioLock, isActiveInTree());
        deleteAllVoices();
    }

    auto* mc = getMainController();
    auto* pool = mc != nullptr ? &mc->getSampleManager().getGlobalSampleThreadPool() : nullptr;
    // Voices stream floating-point data unless the map is a monolith. refreshMemoryUsage reckons
    // with the same split, 4 bytes against 2.
    const auto floatData = ! sampleMap.isMonolith();
    const auto options = getTimestretchOptions();

    for (int i = 0; i < voiceAmount; ++i)
    {
        auto* v = new ModulatorSamplerVoice (*this, pool, numChannels);
        addModulatorSynthVoice (v);
        v->setStreamingBufferDataType (floatData);

        // Before the first prepareToPlay there is no sample rate, and the new voices are left
        // unprepared here.
        if (getSampleRate() > 0.0)
            v->prepareToPlay (getSampleRate(), getLargestBlockSize());

        v->setTimestretchOptions (options);
        v->setNonRealtime (nonRealtime);
    }

    updateKillFactors();
    refreshVoiceBuffers();
    refreshMemoryUsage();
}

void ModulatorSampler::refreshVoiceBuffers()
{
    for (auto* v : voices)
    {
        auto* sv = static_cast<ModulatorSamplerVoice*> (v);
        // Each voice is reset before its loader changes size. With a multiplier of 2 and a buffer
        // size of 4096 the loader gets 8192.
        sv->resetVoice();
        sv->setLoaderBufferSize (preloadMultiplier.load() * bufferSize);
        sv->enablePlayFromPurge (playFromPurge.load());
    }
}

void ModulatorSampler::reloadSampleMap()
{
    const auto ref = sampleMap.getReference();

    // A file reference whose file went away keeps the current map.
    if (! ref.isValid())
        return;

    // The reference is copied into the job because clearing the map comes before loading it. Both
    // steps share one job, so no note starts between them.
    killAllVoicesAndCall ([this, ref] {
        sampleMap.clear();
        sampleMap.load (ref);
    });
}

void ModulatorSampler::setAllowDuplicateSamples (MainController& mc, ModulatorSamplerSoundPool& pool, bool shouldAllow)
{
    if (pool.isAllowingDuplicateSamples() == shouldAllow)
        return;

    pool.setAllowDuplicateSamples (shouldAllow);
    auto& resources = pool.getHost();

    // Each sampler is held while it reloads: a builder may delete it on its own thread meanwhile.
    Processor::Iterator<ModulatorSampler> it (mc.getMainSynthChain());

    while (auto* sampler = it.getNextProcessor())
    {
        // Only samplers whose map comes from the pool's own file handler reload. A reference that
        // belongs to no expansion counts as the project's.
        const auto ref = sampler->getSampleMap().getReference();
        auto* source = resources.getExpansionForWildcardReference (ref.reference);

        if (source == nullptr)
            source = resources.getProjectFileHandler();

        if (source == pool.getFileHandler())
            sampler->reloadSampleMap();
    }
}

void ModulatorSampler::prepareToPlay (double newSampleRate, int blockSize)
{
    // Read before the base call, which may replace the stored size; afterwards the comparison
    // below could no longer tell that it changed.
    const auto previousBlockSize = getLargestBlockSize();
    ModulatorSynth::prepareToPlay (newSampleRate, blockSize);

    if (blockSize > crossfadeValuesSize)
    {
        // Rendering writes into this buffer, so it is replaced under the audio lock. It only
        // grows: a smaller block size keeps the larger buffer.
        ScopedModelLock sl (*getModelHost(), ProcessorModelHost::LockType::AudioLock, true);
        crossfadeValues.allocate ((size_t) blockSize, true);
        crossfadeValuesSize = blockSize;
    }

    if (blockSize > 0 && blockSize != previousBlockSize)
    {
        refreshMemoryUsage();

        if (envelopeFilters != nullptr)
            createEnvelopeFilters();
    }
}

void ModulatorSampler::createEnvelopeFilters()
{
    killAllVoicesAndCall ([this] {
        // The new bank is built and prepared outside the audio lock, and only the swap happens
        // under it. The old bank ends up in the local pointer and is deleted once the lock is
        // gone.
        auto bank = std::make_unique<EnvelopeFilterBank> (lowPassEnvelopeOrder);

        if (getSampleRate() > 0.0)
            bank->prepare (getSampleRate(), 2 * numChannels);

        {
            ScopedModelLock sl (*getModelHost(), ProcessorModelHost::LockType::AudioLock, isActiveInTree());
            std::swap (envelopeFilters, bank);
        }
    });
}

void ModulatorSampler::setNumRoundRobinGroups (int numGroups)
{
    rrGroupAmount.store (juce::jlimit (1, maxRoundRobinGroups, numGroups));

    // The table only grows: groups a smaller amount left out keep their gains.
    for (int i = numGroupGains.load(); i < rrGroupAmount.load(); ++i)
        std::atomic_ref<float> (groupGains[i]).store (1.0f, std::memory_order_relaxed);

    // The new gains are written before the count is raised, so an index the count admits has a
    // value. Going from 4 groups to 2 and then to 6 keeps groups 1 .. 4 and sets 5 and 6 to unity.
    numGroupGains.store (juce::jmax (numGroupGains.load(), rrGroupAmount.load()));
    // A new group amount switches the table off, so all groups play at unity until setGroupGain is
    // called again. The stored gains remain.
    groupGainsOn.store (false);
    refreshVoiceLimits();

    forEachSound ([n = rrGroupAmount.load()] (ModulatorSamplerSound& s) { s.setNumRRGroups (n); });
}

void ModulatorSampler::setNonRealtimeMode (bool isNonRealtime)
{
    nonRealtime = isNonRealtime;

    for (auto* v : voices)
        static_cast<ModulatorSamplerVoice*> (v)->setNonRealtime (isNonRealtime);
}

void ModulatorSampler::setStreamingBufferDataType (bool shouldBeFloat)
{
    ScopedModelLock sl (*getModelHost(), ProcessorModelHost::LockType::AudioLock, true);

    for (auto* v : voices)
    {
        auto* sv = static_cast<ModulatorSamplerVoice*> (v);
        // The voice is reset first, so it does not go on reading buffers whose sample format
        // changes underneath it.
        sv->resetVoice();
        sv->setStreamingBufferDataType (shouldBeFloat);
    }
}

void ModulatorSampler::refreshMemoryUsage()
{
    juce::int64 bytes = 0;

    forEachSound ([&] (ModulatorSamplerSound& sound) {
        for (int m = 0; m < juce::jmin (numChannels, sound.getNumMultiMicSamples()); ++m)
            if (auto* stream = sound.getSound (m))
                if (! stream->isMissing() && ! stream->isPurged())
                    bytes += stream->getMemoryUsage();
    });

    // Every voice keeps two streaming buffers per position.
    const juce::int64 bytesPerSample = sampleMap.isMonolith() ? 2 : 4;
    // The first factor is widened to 64 bits so the product cannot overflow an int. Two voices, a
    // multiplier of 1, a size of 4096 and one monolith position make 2 x 4096 x 2 channels x 2
    // bytes x 2 buffers, or 65536 bytes.
    bytes += (juce::int64) voices.size() * preloadMultiplier.load() * bufferSize * 2 * bytesPerSample * numChannels * 2;
    memoryUsage.store (bytes);
}

int ModulatorSampler::getPreloadSizeForSounds() const noexcept
{
    const auto size = preloadSize.load();
    // The whole-sample marker is passed on unscaled; multiplied by 2 it would become -2. Ordinary
    // sizes scale, so 8192 becomes 16384.
    return size == -1 ? -1 : size * preloadMultiplier.load();
}

int ModulatorSampler::getSamplerPreloadSize() const
{
    return playFromPurge.load() ? 0 : getPreloadSizeForSounds();
}

void ModulatorSampler::setPreloadMultiplier (int multiplier)
{
    // Multipliers below 1 count as 1. Setting the current value again is ignored, which spares a
    // full reload.
    if (preloadMultiplier.exchange (juce::jmax (1, multiplier)) == juce::jmax (1, multiplier))
        return;

    refreshPreloadSizes();

    killAllVoicesAndCall ([this] {
        refreshVoiceBuffers();
        refreshMemoryUsage();
    });
}

void ModulatorSampler::setPreloadSizeAsync (int newSize)
{
    killAllVoicesAndCall ([this, newSize] {
        // 0 keeps the size: a state without one must not empty every preload buffer.
        if (newSize != 0 && newSize != preloadSize.load())
        {
            preloadSize.store (newSize);

            if (getNumSounds() > 0)
                refreshPreloadSizes();
        }

        refreshMemoryUsage();
    });
}

void ModulatorSampler::refreshPreloadSizes()
{
    auto* mc = getMainController();

    if (mc != nullptr && mc->getSampleManager().isSkippingPreloading())
    {
        // While the sample manager skips preloading, the request is only noted in preloadPending,
        // and just for a sampler that has sounds.
        if (getNumSounds() > 0)
            preloadPending.store (true);

        return;
    }

    killAllVoicesAndCall ([this] { preloadAllSamples(); });
}

// Returns true if the preload has to wait, after noting it as pending. With false the caller goes
// on and preloads itself.
bool ModulatorSampler::holdPreloadBack()
{
    auto* mc = getMainController();

    if (mc == nullptr || ! mc->getSampleManager().isSkippingPreloading())
        return false;

    preloadPending.store (true);
    return true;
}

void ModulatorSampler::reportPreloadError (const StreamingSamplerSound& stream, const StreamingSamplerSound::LoadingError& e)
{
    const auto message = "Error at preloading sample " + stream.getFileName() + ": " + e.errorDescription;

    if (auto* pool = getSamplerSoundPool())
        pool->getHost().logMessage (message);
}

// Brings every sound's streams to the current preload size and direction. Returns false if the
// loading thread has to end or a sample fails to load; the sounds after that point are then
// skipped and preloadPending stays as it was.
bool ModulatorSampler::preloadAllSamples()
{
    for (auto* v : voices)
        static_cast<ModulatorSynthVoice*> (v)->resetVoice();

    // Lazily loaded sounds keep nothing until a voice plays them.
    const auto size = playFromPurge.load() ? 0 : getPreloadSizeForSounds();
    const auto shouldReverse = reversed.load();
    auto* mc = getMainController();
    auto* loadingThread = mc != nullptr ? &mc->getSampleManager().getGlobalSampleThreadPool() : nullptr;
    bool ok = true;

    // A sound played further up than a stream can follow keeps its whole sample.
    auto sizeFor = [size] (const ModulatorSamplerSound& sound) {
        // A size of 0 stays 0 even for high pitch ratios, so lazily loaded sounds keep no buffer.
        return size != 0 && sound.getMaxPitchRatio() > StreamingSamplerVoice::maxStreamingPitchRatio ? -1 : size;
    };
    int done = 0;

    forEachSound ([&] (ModulatorSamplerSound& sound) {
        if (! ok)
            return;

        if (loadingThread != nullptr && loadingThread->threadShouldExit())
        {
            ok = false;
            return;
        }

        sound.checkFileReference();

        for (int m = 0; m < juce::jmin (numChannels, sound.getNumMultiMicSamples()) && ok; ++m)
        {
            auto* stream = sound.getSound (m);

            if (stream == nullptr)
                continue;

            // Progress counts positions, not sounds. With 2 positions and 10 sounds, the second
            // position of the third sound reports (4 + 1) / 20, or 0.25.
            if (mc != nullptr)
                mc->getSampleManager().setPreloadProgress ((double) (done + m) / (double) juce::jmax (1, numChannels * getNumSounds()));

            // A position that is off keeps no preload.
            if (numChannels > 1 && ! channelData[(size_t) m].enabled)
            {
                stream->setPurged (true);
                continue;
            }

            try
            {
                // Missing and purged streams are given no preload, whatever size the sampler asks
                // for.
                const auto streamSize = stream->isMissing() || stream->isPurged() ? 0 : sizeFor (sound);
                stream->setPreloadSize (streamSize, true);

                // Whole samples never stream: their files can close.
                if (streamSize == -1 && stream->getUsageCount() == 0)
                    stream->closeFileHandles();
            }
            catch (const StreamingSamplerSound::LoadingError& e)
            {
                reportPreloadError (*stream, e);
                ok = false;
            }
        }

        // Advances by the full position count even if the sound has fewer samples, in keeping with
        // the total the progress is divided by.
        done += numChannels;

        // The direction is set only after all of the sound's streams loaded without an error.
        if (ok)
            sound.setReversed (shouldReverse);
    });

    refreshReleaseStartFlag();
    refreshMemoryUsage();

    if (ok)
        preloadPending.store (false);

    return ok;
}

void ModulatorSampler::setReversed (bool shouldBeReversed)
{
    // The asked value changes at once so that repeated calls are dropped, while reversed itself
    // waits for the job. Until then getAttribute reports the old direction.
    if (reversedAsked.exchange (shouldBeReversed) == shouldBeReversed)
        return;

    // The kill-state handler drops the job once the module is gone.
    killAllVoicesAndCall ([this, shouldBeReversed] {
        reversed.store (shouldBeReversed);
        forEachSound ([shouldBeReversed] (ModulatorSamplerSound& s) { s.setReversed (shouldBeReversed); });
        refreshMemoryUsage();
    });
}

void ModulatorSampler::setPlayFromPurge (bool shouldLoadOnStart)
{
    // Unpurges first, and thereby also clears playFromPurge. The exchange below then sees a change
    // only when lazy loading is being turned on; turning it off is already done by this call.
    purgeAllSamples (false, false);

    if (playFromPurge.exchange (shouldLoadOnStart) == shouldLoadOnStart)
        return;

    killAllVoicesAndCall ([this] {
        if (getNumSounds() > 0)
            refreshPreloadSizes();

        refreshVoiceBuffers();
        refreshMemoryUsage();
    });
}

void ModulatorSampler::purgeAllSamples (bool shouldBePurged, bool changePreloadSize)
{
    // Leaving the lazy-load state always reloads: the buffers it emptied come back.
    if (playFromPurge.exchange (false))
    {
        // Set to the opposite of what was asked, so that the equality test below cannot return
        // early. When asked for false it holds true for a moment, and the full unpurge follows.
        purged.store (! shouldBePurged);
        killAllVoicesAndCall ([this] { refreshVoiceBuffers(); });
    }

    if (purged.load() == shouldBePurged)
        return;

    if (auto* pool = getSamplerSoundPool())
        pool->getHost().logMessage ((shouldBePurged ? "**Purging samples** from " : "**Unpurging samples** from ") + getId());

    // Without a preload change the sounds are marked at once on this thread, and the caller takes
    // care of reloading. setPlayFromPurge uses this form.
    if (! changePreloadSize)
    {
        purged.store (shouldBePurged);
        forEachSound ([shouldBePurged] (ModulatorSamplerSound& s) { s.setPurged (shouldBePurged); });
        return;
    }

    // Stored before the job is queued: when purging, renderNextBlock goes quiet with its next
    // block rather than when the job gets its turn.
    purged.store (shouldBePurged);

    killAllVoicesAndCall ([this, shouldBePurged] {
        forEachSound ([shouldBePurged] (ModulatorSamplerSound& s) { s.setPurged (shouldBePurged); });

        if (getNumSounds() > 0)
            refreshPreloadSizes();

        refreshMemoryUsage();
    });
}

void ModulatorSampler::callOnMessageThread (std::atomic<bool> ModulatorSampler::*pending, void (ModulatorSampler::*work)())
{
    // A raised flag means a call is already waiting and will cover this change too, so a burst of
    // changes leads to one run. The posted call lowers the flag before it works, so a change made
    // during the work posts again.
    if ((this->*pending).exchange (true))
        return;

    // The flag is cleared once the gate found the sampler: a sampler that went is never read.
    const bool posted = juce::MessageManager::callAsync ([module = juce::WeakReference<Processor> (this), pending, work] {
        const ModuleJobGate::ScopedJob job (module);

        if (auto* s = static_cast<ModulatorSampler*> (job.getModule()))
        {
            (s->*pending).store (false);
            (s->*work)();
        }
    });

    // Nothing will run to lower the flag if posting failed; left up, it would block all later
    // calls.
    if (! posted)
        (this->*pending).store (false);
}

void ModulatorSampler::rebuildGroups()
{
    if (groupedCollector != nullptr)
        groupedCollector->rebuildGroups();
}

void ModulatorSampler::restoreSharedStreams()
{
    bool restored = false;

    forEachSound ([this, &restored] (ModulatorSamplerSound& sound) {
        if (sound.isPurged())
            return;

        // Sounds that are not purged can still hold purged streams. Streams of disabled positions
        // stay purged. The test against numChannels comes first, so no slot past the count is
        // asked.
        for (int m = 0; m < sound.getNumMultiMicSamples(); ++m)
            if (auto* stream = sound.getSound (m); stream != nullptr && stream->isPurged() && (m >= numChannels || getChannelData (m).enabled))
            {
                stream->setPurged (false);
                restored = true;
            }
    });

    // A purged stream kept no preload.
    if (restored)
        refreshPreloadSizes();
}

void ModulatorSampler::purgeMicPositions()
{
    killAllVoicesAndCall ([s = this] {
        s->forEachSound ([s] (ModulatorSamplerSound& sound) {
            // A purged sound keeps all its streams purged, whatever its positions say. For the
            // others the marks are set here and refreshPreloadSizes then loads or empties the
            // buffers.
            if (sound.isPurged())
                return;

            for (int m = 0; m < juce::jmin (s->numChannels, sound.getNumMultiMicSamples()); ++m)
                if (auto* stream = sound.getSound (m))
                    stream->setPurged (! s->channelData[(size_t) m].enabled);
        });

        if (s->getNumSounds() > 0)
            s->refreshPreloadSizes();
    });
}
} // namespace norvo

namespace norvo
{
// Keeps one list of sounds for each round-robin group, so a note looks only at the current group.
// It listens to the map before the first build, so a group change made during the build asks for
// another one.
ModulatorSampler::GroupedRoundRobinCollector::GroupedRoundRobinCollector (ModulatorSampler& s) : sampler (s)
{
    sampler.getSampleMap().addListener (this);
    rebuildGroups();
}

ModulatorSampler::GroupedRoundRobinCollector::~GroupedRoundRobinCollector()
{
    sampler.getSampleMap().removeListener (this);
    // Nothing may still be reading here. setSortByRRGroup sees to that by detaching the collector
    // under the audio lock before it is deleted.
    delete groups.exchange (nullptr);
}

void ModulatorSampler::GroupedRoundRobinCollector::samplePropertyWasChanged (ModulatorSamplerSound*, const juce::Identifier& id,
                                                                             const juce::var&)
{
    // Only the group property decides which list a sound is in; other changes need no rebuild.
    if (id == SampleKeys::RRGroup)
        sampler.triggerGroupRebuild();
}

// Audio thread: counted in before the lists are read, so the rebuild never frees them underneath.
void ModulatorSampler::GroupedRoundRobinCollector::collectSounds (const NorvoEvent& e, juce::Array<ModulatorSynthSound*>& target)
{
    ++numReaders;

    if (auto* g = groups.load())
    {
        // Groups count from 1 and the lists from 0. A current group without a list collects
        // nothing.
        const auto index = sampler.getCurrentRRGroup() - 1;

        if (juce::isPositiveAndBelow (index, (int) g->size()))
        {
            for (auto* s : (*g)[(size_t) index])
            {
                // The base keeps room for this many; more would allocate.
                if (target.size() >= maxVoices)
                    break;

                if (sampler.soundIsForEvent (*s, e))
                    target.add (s);
            }
        }
    }

    --numReaders;
}

// Audio thread: under the sound list's read scope that the note-on holds.
void ModulatorSampler::SoundTester::collectSounds (const NorvoEvent& e, juce::Array<ModulatorSynthSound*>& target)
{
    const auto key = e.getNoteNumber();

    // The index is used only while it matches the key ranges. Otherwise the full list below gives
    // the same sounds more slowly, so notes keep working until the sort is done.
    if (juce::isPositiveAndBelow (key, (int) sampler.soundsByKey.size()) && sampler.areSoundsSortedByKey())
    {
        for (auto* sound : sampler.soundsByKey[(size_t) key])
        {
            if (target.size() >= maxVoices)
                return;

            if (sampler.soundIsForEvent (*sound, e))
                target.add (sound);
        }

        return;
    }

    for (auto* s : sampler.sounds)
    {
        if (target.size() >= maxVoices)
            return;

        if (auto* sound = static_cast<ModulatorSamplerSound*> (s); sampler.soundIsForEvent (*sound, e))
            target.add (sound);
    }
}

void ModulatorSampler::GroupedRoundRobinCollector::rebuildGroups()
{
    // At least one list is made. The lists are built in a new object while the audio thread goes
    // on reading the old one.
    const auto numGroups = juce::jmax (1, (int) sampler.getAttribute (RRGroupAmount));
    auto* next = new Groups ((size_t) numGroups);
    Groups* old = nullptr;

    {
        // The sounds are walked and the lists swapped before a removal may take a sound out of
        // them: one that took a sound from the old list would leave it in the new one.
        const SpinReadWriteLock::ReadScope sl (sampler.soundLock);

        for (auto* s : sampler.sounds)
        {
            auto* sound = static_cast<ModulatorSamplerSound*> (s);
            // A sound without the property counts as group 1. One outside 1 .. numGroups enters no
            // list and is not collected in this mode.
            const auto g = saturatingInt (sound->getData().getProperty (SampleKeys::RRGroup, 1));

            if (g >= 1 && g <= numGroups)
                (*next)[(size_t) (g - 1)].add (sound);
        }

        old = groups.exchange (next);
    }

    // A reader that counted itself in may still hold the old lists.
    while (numReaders.load() > 0)
        std::this_thread::yield();

    delete old;
}

void ModulatorSampler::GroupedRoundRobinCollector::forget (ModulatorSamplerSound* sound)
{
    // Edits the live lists in place instead of building new ones. The removal methods call it with
    // the sound lock held for writing and the audio lock held, which keeps rebuilds and note-ons
    // away.
    auto* g = groups.load();

    if (g == nullptr)
        return;

    for (auto& list : *g)
    {
        if (sound == nullptr)
            list.clear();
        else
            list.removeObject (sound);
    }
}

int ModulatorSampler::GroupedRoundRobinCollector::getNumSoundsInGroup (int oneBasedGroup) const
{
    auto* g = groups.load();
    return g != nullptr && juce::isPositiveAndBelow (oneBasedGroup - 1, (int) g->size()) ? (*g)[(size_t) (oneBasedGroup - 1)].size() : 0;
}

void ModulatorSampler::setSortByRRGroup (bool shouldSort)
{
    if (shouldSort == (groupedCollector != nullptr))
        return;

    // Built before the audio lock is taken, as the constructor walks all the sounds and allocates.
    std::unique_ptr<GroupedRoundRobinCollector> next (shouldSort ? new GroupedRoundRobinCollector (*this) : nullptr);

    {
        ScopedModelLock sl (*getModelHost(), ProcessorModelHost::LockType::AudioLock, true);
        // The base is pointed at the new collector before the old one leaves its member. After the
        // swap the old one sits in next and is deleted only when the lock has been released.
        setSoundCollector (next != nullptr ? static_cast<SoundCollectorBase*> (next.get()) : &soundTester);
        std::swap (groupedCollector, next);
    }
}
} // namespace norvo
