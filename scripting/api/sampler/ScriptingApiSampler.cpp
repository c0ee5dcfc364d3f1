/*
 * Gives scripts control of one sampler: its round-robin groups, sample selections and properties,
 * purging, sample maps and playback options. The constructor registers lambdas that turn script
 * values into plain arguments for the methods. Methods that need the sampler take a hold on the
 * link and answer with a neutral value when it is empty. Changes of the map and of purged sounds
 * are handed over as callbacks tied to the killing of all voices, so a call may return before its
 * effect. Selections by index or filter try the sound lock instead of waiting for it.
 */
#include "scripting/api/sampler/ScriptingApiSampler.h"

#include "engine/core/util/FileReplacing.h"
#include "base/ContainedPath.h"
#include "base/SaturatingCast.h"
#include "norvoscript/SharedValuesObject.h"
#include "scripting/api/WholeWalk.h"
#include "scripting/api/AttributeByText.h"
#include "codec/zstd/ZCompressor.h"
#include "engine/core/controller/MainController.h"
#include "engine/core/identifiers/SharedIdentifiers.h"
#include "base/Base64Text.h"
#include "engine/resources/PoolKeys.h"
#include "engine/sampler/ModulatorSampler.h"
#include "engine/sampler/SfzImporter.h"
#include "norvoscript/NorvoJavascriptEngine.h"
#include "norvoscript/interpreter/RootObject.h"
#include "engine/resources/PoolHelpers.h"
#include "engine/resources/SharedPoolBase.h"
#include "scripting/api/JavascriptProcessor.h"
#include "scripting/api/ProcessorWithScriptingContent.h"
#include "scripting/api/ScriptFile.h"
#include "scripting/api/ScriptMidiList.h"
#include "scripting/api/ScriptingApiKeys.h"
#include "scripting/api/sampler/ScriptingSamplerSound.h"

#include <optional>

namespace norvo::ScriptingApi
{
namespace
{
namespace SK = SampleKeys;
namespace RK = ScriptingApiKeys::ReleaseStart;

// The static cast holds as long as a lambda runs with the object whose constructor registered it;
// handing one of these lambdas to another kind of ApiClass would break it.
Sampler& self (ApiClass& c) { return static_cast<Sampler&> (c); }
using A = const juce::var*;

constexpr int numSelectableGroups = ModulatorSampler::maxSelectableGroups;
// What a group index that is no number names: neither a group nor -1, "every group".
constexpr int noGroup = std::numeric_limits<int>::min();

int countBits (juce::uint64 bits) noexcept
{
    // Each pass clears the lowest set bit, so the loop runs once per set bit: 22 (binary 10110)
    // becomes 20, then 16, then 0, which counts 3.
    int n = 0;

    for (; bits != 0; bits &= bits - 1)
        ++n;

    return n;
}

// The sampler's sounds in list order, under the read side of its sound lock. A query that
// must not wait (scripts ask in MIDI callbacks) gets none while another thread writes the list.
juce::ReferenceCountedArray<ModulatorSamplerSound> collectSounds (ModulatorSampler& s, bool waitForAWriter = true)
{
    juce::ReferenceCountedArray<ModulatorSamplerSound> sounds;
    // One of the two scopes is filled and lives until the return, so the list cannot change during
    // the copy. The references in the copy keep the sounds alive once the lock is released.
    std::optional<SpinReadWriteLock::ReadScope> held;
    std::optional<SpinReadWriteLock::TryReadScope> tried;

    // For a caller that does not wait, an empty result has two meanings: the sampler has no
    // sounds, or its list is being written right now.
    if (waitForAWriter)
        held.emplace (s.getSoundLock());
    else if (tried.emplace (s.getSoundLock()); ! tried->hasReadAccess())
        return sounds;

    for (int i = 0; i < s.getNumSounds(); ++i)
        sounds.add (static_cast<ModulatorSamplerSound*> (s.getSound (i).get()));

    return sounds;
}

// A map in the text form scripts exchange: the compressed tree in base 64.
juce::var toText (const juce::ValueTree& map)
{
    juce::MemoryBlock bytes;

    // A failed compression answers with void, which a script can tell apart from a text.
    if (zstd::DefaultCompressor().compress (map, bytes).failed())
        return {};

    return Base64Text::encode (bytes.getData(), bytes.getSize());
}

juce::var toObject (const std::initializer_list<std::pair<juce::Identifier, juce::var>>& properties)
{
    auto* o = new juce::DynamicObject();

    for (const auto& [id, value] : properties)
        o->setProperty (id, value);

    return juce::var (o);
}
} // namespace

const std::array<juce::Identifier, Sampler::numPropertyIds>& Sampler::getSamplePropertyIds()
{
    // The position in this table is the number scripts use for a property, since the constructor
    // publishes it as a constant. New entries belong at the end, together with a larger
    // numPropertyIds; one put in the middle would renumber the properties after it.
    static const std::array<juce::Identifier, numPropertyIds> ids {
        SK::ID, SK::FileName, SK::Root, SK::HiKey, SK::LoKey,
        SK::LoVel, SK::HiVel, SK::RRGroup, SK::Volume, SK::Pan,
        SK::Normalized, SK::Pitch, SK::SampleStart, SK::SampleEnd, SK::SampleStartMod,
        SK::LoopStart, SK::LoopEnd, SK::LoopXFade, SK::LoopEnabled, SK::ReleaseStart,
        SK::LowerVelocityXFade, SK::UpperVelocityXFade, SK::SampleState, SK::Reversed, SK::NumQuarters
    };

    return ids;
}

juce::Identifier Sampler::getPropertyId (int index)
{
    // An index outside the table gives a null identifier, which the callers test before they read
    // or write a property.
    return juce::isPositiveAndBelow (index, numPropertyIds) ? getSamplePropertyIds()[(size_t) index] : juce::Identifier();
}

Sampler::Sampler (ProcessorWithScriptingContent* owner, ModulatorSampler* sampler)
    : ConstScriptingObject (owner != nullptr ? owner->getContentProcessor() : nullptr, numPropertyIds),
      linkedSampler (ScriptingObjects::makeSharedLink (sampler))
{
    // -1 marks a group as not chosen and 1 as chosen, the same two values sendGroupSelection()
    // writes.
    groupValues.fill (-1);

    // The number after the name is the argument count, and the highest element of a that the
    // lambda reads is one below it, so both have to change together. Lambdas without a result
    // return a void value.
    addFunction ("enableRoundRobin", 1, [] (ApiClass& c, A a) -> juce::var { self (c).enableRoundRobin ((bool) a[0]); return {}; });
    addFunction ("setActiveGroup", 1, [] (ApiClass& c, A a) -> juce::var { self (c).setActiveGroup (saturatingInt (a[0])); return {}; });
    addFunction ("getActiveRRGroup", 0, [] (ApiClass& c, A) -> juce::var { return self (c).getActiveRRGroup(); });
    addFunction ("setActiveGroupForEventId", 2, [] (ApiClass& c, A a) -> juce::var { return self (c).setActiveGroupForEventId (saturatingInt (a[0]), saturatingInt (a[1])); });
    addFunction ("getActiveRRGroupForEventId", 1, [] (ApiClass& c, A a) -> juce::var { return self (c).getActiveRRGroupForEventId (saturatingInt (a[0])); });
    addFunction ("setMultiGroupIndexForEventId", 3, [] (ApiClass& c, A a) -> juce::var {
        return self (c).setMultiGroupIndexForEventId (saturatingInt (a[0]), a[1], (bool) a[2]);
    });
    addFunction ("setRRGroupVolume", 2, [] (ApiClass& c, A a) -> juce::var { self (c).setRRGroupVolume (saturatingInt (a[0]), saturatingInt (a[1])); return {}; });
    addFunction ("setMultiGroupIndex", 2, [] (ApiClass& c, A a) -> juce::var { self (c).setMultiGroupIndex (a[0], (bool) a[1]); return {}; });
    addFunction ("getRRGroupsForMessage", 2, [] (ApiClass& c, A a) -> juce::var { return self (c).getRRGroupsForMessage (saturatingInt (a[0]), saturatingInt (a[1])); });
    addFunction ("refreshRRMap", 0, [] (ApiClass& c, A) -> juce::var { self (c).refreshRRMap(); return {}; });
    addFunction ("selectSounds", 1, [] (ApiClass& c, A a) -> juce::var { self (c).selectSounds (a[0].toString()); return {}; });
    addFunction ("getNumSelectedSounds", 0, [] (ApiClass& c, A) -> juce::var { return self (c).getNumSelectedSounds(); });
    // The fallback of -1 stands in for an index that is no number. getPropertyId() turns it into a
    // null identifier, and nothing is written.
    addFunction ("setSoundPropertyForSelection", 2, [] (ApiClass& c, A a) -> juce::var {
        self (c).setSoundPropertyForSelection (saturatingInt (a[0], -1), a[1]);
        return {};
    });
    addFunction ("setSoundPropertyForAllSamples", 2, [] (ApiClass& c, A a) -> juce::var {
        self (c).setSoundPropertyForAllSamples (saturatingInt (a[0], -1), a[1]);
        return {};
    });
    addFunction ("getSoundProperty", 2, [] (ApiClass& c, A a) -> juce::var { return self (c).getSoundProperty (saturatingInt (a[0], -1), saturatingInt (a[1], -1)); });
    addFunction ("setSoundProperty", 3, [] (ApiClass& c, A a) -> juce::var { self (c).setSoundProperty (saturatingInt (a[0], -1), saturatingInt (a[1], -1), a[2]); return {}; });
    addFunction ("purgeMicPosition", 2, [] (ApiClass& c, A a) -> juce::var { self (c).purgeMicPosition (a[0].toString(), (bool) a[1]); return {}; });
    addFunction ("purgeSampleSelection", 1, [] (ApiClass& c, A a) -> juce::var { self (c).purgeSampleSelection (a[0]); return {}; });
    addFunction ("getMicPositionName", 1, [] (ApiClass& c, A a) -> juce::var { return self (c).getMicPositionName (saturatingInt (a[0], -1)); });
    addFunction ("getNumMicPositions", 0, [] (ApiClass& c, A) -> juce::var { return self (c).getNumMicPositions(); });
    addFunction ("isMicPositionPurged", 1, [] (ApiClass& c, A a) -> juce::var { return self (c).isMicPositionPurged (saturatingInt (a[0], -1)); });
    addFunction ("refreshInterface", 0, [] (ApiClass& c, A) -> juce::var { self (c).refreshInterface(); return {}; });
    addFunction ("loadSampleMap", 1, [] (ApiClass& c, A a) -> juce::var { self (c).loadSampleMap (a[0].toString()); return {}; });
    addFunction ("getCurrentSampleMapId", 0, [] (ApiClass& c, A) -> juce::var {
        const auto s = self (c).holdSampler();
        return s != nullptr ? s->getSampleMap().getId() : juce::String();
    });
    addFunction ("getSampleMapList", 0, [] (ApiClass& c, A) -> juce::var { return self (c).getSampleMapList(); });
    addFunction ("getNumAttributes", 0, [] (ApiClass& c, A) -> juce::var {
        const auto s = self (c).holdSampler();
        return s != nullptr ? s->getNumAttributes() : 0;
    });
    addFunction ("getAttribute", 1, [] (ApiClass& c, A a) -> juce::var {
        const auto s = self (c).holdSampler();
        return s != nullptr ? juce::var ((double) s->getAttribute (saturatingInt (a[0], -1))) : juce::var();
    });
    addFunction ("getAttributeId", 1, [] (ApiClass& c, A a) -> juce::var {
        const auto s = self (c).holdSampler();
        return s != nullptr ? s->getIdentifierForParameterIndex (saturatingInt (a[0], -1)).toString() : juce::String();
    });
    addFunction ("getAttributeIndex", 1, [] (ApiClass& c, A a) -> juce::var {
        const auto s = self (c).holdSampler();
        return s != nullptr ? attributeIndexForText (
                   *s, a[0].toString(), s->getNumParameters(),
                   [&s] (int i) { return s->getIdentifierForParameterIndex (i); }, true)
                            : -1;
    });
    addFunction ("setAttribute", 2, [] (ApiClass& c, A a) -> juce::var { self (c).setAttribute (saturatingInt (a[0], -1), saturatingFloat ((double) a[1])); return {}; });
    addFunction ("isNoteNumberMapped", 1, [] (ApiClass& c, A a) -> juce::var { return self (c).isNoteNumberMapped (saturatingInt (a[0])); });
    addFunction ("loadSampleForAnalysis", 1, [] (ApiClass& c, A a) -> juce::var { return self (c).loadSampleForAnalysis (saturatingInt (a[0])); });
    addFunction ("loadSfzFile", 1, [] (ApiClass& c, A a) -> juce::var { return self (c).loadSfzFile (a[0]); });
    // Goes through setAttribute(), so the change is announced like that of any other attribute.
    addFunction ("setUseStaticMatrix", 1, [] (ApiClass& c, A a) -> juce::var {
        self (c).setAttribute (ModulatorSampler::UseStaticMatrix, (bool) a[0] ? 1.0f : 0.0f);
        return {};
    });
    addFunction ("setSortByRRGroup", 1, [] (ApiClass& c, A a) -> juce::var {
        if (const auto s = self (c).holdSampler())
            s->setSortByRRGroup ((bool) a[0]);
        return {};
    });
    addFunction ("createSelection", 1, [] (ApiClass& c, A a) -> juce::var { return self (c).createSelection (a[0].toString()); });
    addFunction ("createSelectionFromIndexes", 1, [] (ApiClass& c, A a) -> juce::var { return self (c).createSelectionFromIndexes (a[0]); });
    addFunction ("createSelectionWithFilter", 1, [] (ApiClass& c, A a) -> juce::var { return self (c).createSelectionWithFilter (a[0]); });
    // No sampler editor runs inside the plug-in, so no sounds are selected there.
    addFunction ("createListFromGUISelection", 0, [] (ApiClass&, A) -> juce::var { return juce::var(); });
    addFunction ("createListFromScriptSelection", 0, [] (ApiClass& c, A) -> juce::var { return self (c).createListFromScriptSelection(); });
    addFunction ("saveCurrentSampleMap", 1, [] (ApiClass& c, A a) -> juce::var { return self (c).saveCurrentSampleMap (a[0].toString()); });
    addFunction ("parseSampleFile", 1, [] (ApiClass& c, A a) -> juce::var { return self (c).parseSampleFile (a[0]); });

    // Importing files into a map is the work of a sampler editor, which the plug-in has not: the
    // answer is void whatever the arguments hold.
    addFunction ("importSamples", 2, [] (ApiClass&, A) -> juce::var { return juce::var(); });
    addFunction ("clearSampleMap", 0, [] (ApiClass& c, A) -> juce::var { return self (c).clearSampleMap(); });
    // Nor is there an editor's selection to set; the call answers undefined, not void.
    addFunction ("setGUISelection", 2, [] (ApiClass&, A) -> juce::var { return juce::var::undefined(); });
    addFunction ("loadSampleMapFromJSON", 1, [] (ApiClass& c, A a) -> juce::var { self (c).loadSampleMapFromJSON (a[0]); return {}; });
    addFunction ("loadSampleMapFromBase64", 1, [] (ApiClass& c, A a) -> juce::var {
        self (c).loadSampleMapFromBase64 (a[0].toString());
        return {};
    });
    addFunction ("getSampleMapAsBase64", 0, [] (ApiClass& c, A) -> juce::var { return self (c).getSampleMapAsBase64(); });
    addFunction ("getAudioWaveformContentAsBase64", 1, [] (ApiClass& c, A a) -> juce::var { return self (c).getAudioWaveformContentAsBase64 (a[0]); });
    addFunction ("setTimestretchRatio", 1, [] (ApiClass& c, A a) -> juce::var { self (c).setTimestretchRatio ((double) a[0]); return {}; });
    addFunction ("setTimestretchOptions", 1, [] (ApiClass& c, A a) -> juce::var { self (c).setTimestretchOptions (a[0]); return {}; });
    addFunction ("getTimestretchOptions", 0, [] (ApiClass& c, A) -> juce::var { return self (c).getTimestretchOptions(); });
    addFunction ("getReleaseStartOptions", 0, [] (ApiClass& c, A) -> juce::var { return self (c).getReleaseStartOptions(); });
    addFunction ("setReleaseStartOptions", 1, [] (ApiClass& c, A a) -> juce::var { self (c).setReleaseStartOptions (a[0]); return {}; });
    // Starts at 1, so the entry at 0 gets no constant although getPropertyId() accepts its index.
    // The entry for SK::FileName becomes 1 and the last one, for SK::NumQuarters, 24.
    for (int i = 1; i < numPropertyIds; ++i)
        addConstant (getSamplePropertyIds()[(size_t) i].toString(), i);
}

Sampler::~Sampler()
{
    scriptSelection.deselectAll();
}

// Take the hold once per method and keep it in a local for as long as the sampler is used; it
// compares equal to null when no sampler is linked. The flag tells the link whether the caller is
// on the audio thread of the script's processor.
ScriptingObjects::HeldModuleOf<ModulatorSampler> Sampler::holdSampler() const
{
    return ScriptingObjects::HeldModuleOf<ModulatorSampler> (*linkedSampler, ScriptingObjects::isAudioThreadOf (getOwningProcessor()));
}

// Adds time to the running script's limit. An owner that is no script processor, or one without
// engine or root object, is passed over.
void Sampler::extendTimeOut (Processor* owner, int milliseconds)
{
    auto* jp = dynamic_cast<JavascriptProcessor*> (owner);
    auto* engine = jp != nullptr ? jp->getScriptEngine() : nullptr;

    if (auto* root = engine != nullptr ? engine->getRootObject() : nullptr)
        root->extendTimeOut (milliseconds);
}

//==============================================================================
void Sampler::enableRoundRobin (bool shouldUseRoundRobin)
{
    if (const auto s = holdSampler())
        s->setRoundRobinEnabled (shouldUseRoundRobin);
}

void Sampler::setActiveGroup (int groupIndex)
{
    // The sampler's groups count from 1: it refuses 0, negatives and groups above the amount.
    if (const auto s = holdSampler())
        s->setActiveRoundRobinGroup (groupIndex);
}

int Sampler::getActiveRRGroup() const
{
    const auto s = holdSampler();
    return s != nullptr ? s->getCurrentRRGroup() : 0;
}

// Bit g of the mask stands for group number g: a mask of 10 (binary 1010) puts 1 into slots 1 and
// 3, -1 into the others, and sends a count of 2. groupValues is a member that each call overwrites
// completely, so nothing is allocated here and no choice of an earlier call remains in it.
bool Sampler::sendGroupSelection (ModulatorSampler& s, juce::uint64 bits, int eventId) noexcept
{
    for (int g = 0; g < numSelectableGroups; ++g)
        groupValues[(size_t) g] = (bits & ((juce::uint64) 1 << g)) != 0 ? 1 : -1;

    return s.setGroupSelection (groupValues, countBits (bits), eventId);
}

bool Sampler::setActiveGroupForEventId (int eventId, int groupIndex)
{
    // An id of -1 means no particular event: the choice goes to the sampler as a whole, and the
    // answer is true even when there is no sampler or the group is refused.
    if (eventId == -1)
    {
        setActiveGroup (groupIndex);
        return true;
    }

    const auto s = holdSampler();
    auto* mc = s != nullptr ? s->getMainController() : nullptr;

    // A choice for one event is taken during audio rendering and with the automatic round robin
    // off; false tells the script that nothing was set.
    if (mc == nullptr || ! mc->isInsideAudioRendering() || s->isRoundRobinEnabled())
        return false;

    // The bit used below is the group number itself, so besides lying within the sampler's group
    // amount the number has to have a slot in groupValues. With an amount of 4, a group of 5 is
    // refused, and so is 0.
    if (groupIndex < 1 || groupIndex > (int) s->getAttribute (ModulatorSampler::RRGroupAmount) || groupIndex >= numSelectableGroups)
        return false;

    // Group 3 becomes the mask 8. The event gets this group alone, whatever was chosen for it
    // before.
    return sendGroupSelection (*s, (juce::uint64) 1 << groupIndex, eventId);
}

// Edits the mask in place and leaves the bits of groups it is not asked about. Starting from 2
// (group 1), the array [2, 3] with enabled on gives 14; the number 1 with enabled off then gives
// 12. -1 fills or empties the whole mask, and other numbers outside the groups change nothing.
void Sampler::applyGroupIndex (juce::uint64& bits, const juce::var& groupIndex, bool enabled) noexcept
{
    auto setGroup = [&bits] (int g, bool on) {
        if (g == -1)
            bits = on ? ~(juce::uint64) 0 : 0;
        else if (juce::isPositiveAndBelow (g, numSelectableGroups))
            bits = on ? (bits | ((juce::uint64) 1 << g)) : (bits & ~((juce::uint64) 1 << g));
    };

    if (auto* given = groupIndex.getArray())
    {
        juce::Array<juce::var> ordered;

        for (const auto& g : SharedArrays::forWalk (*given, ordered))
            setGroup (saturatingInt (g, noGroup), enabled);

        return;
    }

    if (groupIndex.isObject())
    {
        // A MIDI list states each group by itself: a value other than -1 turns the group on and -1
        // turns it off, so neither the former mask nor the enabled flag has a say. Any other
        // object leaves the mask as it is.
        if (auto* midiList = dynamic_cast<ScriptingObjects::MidiList*> (groupIndex.getObject()))
            for (int g = 0; g < numSelectableGroups; ++g)
                setGroup (g, midiList->getValue (g) != -1);

        return;
    }

    // Past the int range the nearest end, which names no group; its low 32 bits could name one,
    // or all of them.
    setGroup (saturatingInt (groupIndex, noGroup), enabled);
}

void Sampler::setMultiGroupIndex (const juce::var& groupIndex, bool enabled)
{
    const auto s = holdSampler();

    if (s == nullptr || s->isRoundRobinEnabled())
        return;

    // Starts from the groups requested so far, so that calls add up: enabling group 1 and then
    // group 3 asks for both.
    auto bits = s->getRequestedGroupBits();
    applyGroupIndex (bits, groupIndex, enabled);
    sendGroupSelection (*s, bits, -1);
}

bool Sampler::setMultiGroupIndexForEventId (int eventId, const juce::var& groupIndex, bool enabled)
{
    if (eventId == -1)
    {
        setMultiGroupIndex (groupIndex, enabled);
        return true;
    }

    const auto s = holdSampler();

    if (s == nullptr || s->isRoundRobinEnabled())
        return false;

    // The event's newest record decides at its note-on, so each call sends what the event
    // chose so far, through whichever script object.
    auto bits = s->getRequestedGroupBits (eventId);
    applyGroupIndex (bits, groupIndex, enabled);
    return sendGroupSelection (*s, bits, eventId);
}

int Sampler::getActiveRRGroupForEventId (int eventId) const
{
    const auto s = holdSampler();

    // 0 cannot be mistaken for a group, since the sampler counts its groups from 1.
    if (s == nullptr)
        return 0;

    // The records belong to the block the audio thread renders.
    auto* mc = s->getMainController();

    if (eventId == -1 || mc == nullptr || ! mc->isInsideAudioRendering())
        return s->getCurrentRRGroup();

    return s->getRRGroupForEventId (eventId);
}

void Sampler::setRRGroupVolume (int groupIndex, int gainInDecibels)
{
    if (const auto s = holdSampler())
    {
        // Decibels to a factor by 10 ^ (dB / 20): 0 gives 1, -6 gives about 0.501, and from -100
        // downwards the group is silent.
        const auto gain = gainInDecibels < -99 ? 0.0f : std::pow (10.0f, (float) gainInDecibels * 0.05f);
        // -1 addresses the group that is current at the moment of the call; a later switch to
        // another group does not move the gain along.
        s->setGroupGain (groupIndex == -1 ? s->getCurrentRRGroup() : groupIndex, gain);
    }
}

// Fills the table that getRRGroupsForMessage() reads: for each key and velocity the highest group
// number among the sounds mapped there. The table is a snapshot, so it has to be refreshed after
// the map, the purge state or a sound's ranges change. While round robin is enabled the old table
// is left untouched.
void Sampler::refreshRRMap()
{
    const auto s = holdSampler();

    if (s == nullptr || s->isRoundRobinEnabled())
        return;

    rrMap.fill (0);

    // Waits for a writer, unlike the selections by index or filter, and holds the list still for
    // the whole walk. A table built from half a list would give wrong counts until the next
    // refresh.
    const SpinReadWriteLock::ReadScope sl (s->getSoundLock());

    for (int i = 0; i < s->getNumSounds(); ++i)
    {
        auto* sound = static_cast<ModulatorSamplerSound*> (s->getSound (i).get());

        // Purged sounds and sounds with missing files do not raise the number for their keys.
        if (sound == nullptr || sound->isPurged() || ! sound->hasAllFiles())
            continue;

        // 127 is the largest value a cell of type int8 can hold.
        const auto group = (juce::int8) juce::jlimit (0, 127, sound->getRRGroup());
        // The limits keep the loops inside the table of 128 by 128 cells, whatever the properties
        // hold. A range whose low end lies above its high end fills no cell.
        const auto loKey = juce::jmax (0, sound->getSamplePropertyAsInt (SK::LoKey));
        const auto hiKey = juce::jmin (127, sound->getSamplePropertyAsInt (SK::HiKey));
        const auto loVel = juce::jmax (0, sound->getSamplePropertyAsInt (SK::LoVel));
        const auto hiVel = juce::jmin (127, sound->getSamplePropertyAsInt (SK::HiVel));

        // Each key has a row of 128 velocities: key 60 with velocity 100 is cell 60 * 128 + 100 =
        // 7780. Two sounds there with groups 1 and 3 leave 3 in the cell, in whichever order they
        // come.
        for (int key = loKey; key <= hiKey; ++key)
            for (int vel = loVel; vel <= hiVel; ++vel)
                if (auto& cell = rrMap[(size_t) (key * 128 + vel)]; cell < group)
                    cell = group;
    }
}

// Reads the table of the last refreshRRMap() without taking the sound lock. 0 means no sampler, an
// enabled round robin or a cell that no sound covers; -1 means a note or velocity outside 0..127.
int Sampler::getRRGroupsForMessage (int noteNumber, int velocity) const
{
    const auto s = holdSampler();

    if (s == nullptr || s->isRoundRobinEnabled())
        return 0;

    if (! juce::isPositiveAndBelow (noteNumber, 128) || ! juce::isPositiveAndBelow (velocity, 128))
        return -1;

    return rrMap[(size_t) (noteNumber * 128 + velocity)];
}

//==============================================================================
void Sampler::selectSounds (const juce::String& pattern)
{
    if (const auto s = holdSampler())
        selectSoundsByFileName (pattern, *s, scriptSelection);
}

int Sampler::getNumSelectedSounds() const
{
    // -1 sets a missing sampler apart from an empty selection, which gives 0.
    return linkedSampler->isLinked() ? scriptSelection.getNumSelected() : -1;
}

// Wraps each entry in an object of its own, a null entry too, so that result i belongs to entry i
// of the list. The objects share linkedSampler with this class and so depend on the same link.
juce::var Sampler::createSoundObjects (const juce::ReferenceCountedArray<ModulatorSamplerSound>& sounds)
{
    juce::Array<juce::var> result;

    for (auto* sound : sounds)
        result.add (juce::var (new ScriptingObjects::ScriptingSamplerSound (getOwningProcessor(), linkedSampler, sound)));

    return result;
}

juce::var Sampler::createSelection (const juce::String& pattern)
{
    const auto s = holdSampler();

    if (s == nullptr)
        return {};

    // A local selection, so the one that selectSounds() made for the script stays as it is.
    SampleSelection selection;
    selectSoundsByFileName (pattern, *s, selection);

    juce::ReferenceCountedArray<ModulatorSamplerSound> sounds;

    for (const auto& sound : selection)
        sounds.add (sound);

    return createSoundObjects (sounds);
}

juce::var Sampler::createSelectionFromIndexes (const juce::var& given)
{
    // taken before the sound lock: a copy in the order of the dialog's values waits for the message thread
    const auto indexData = SharedArrays::forWalk (given);
    const auto s = holdSampler();

    if (s == nullptr)
        return {};

    juce::ReferenceCountedArray<ModulatorSamplerSound> sounds;

    // Never waits, as scripts ask in MIDI callbacks: while another thread writes the list (a map
    // that loads), there are no sounds to give.
    const SpinReadWriteLock::TryReadScope sl (s->getSoundLock());
    const auto numSounds = sl.hasReadAccess() ? s->getNumSounds() : 0;

    auto add = [&] (int index) {
        // An index without a sound adds a null entry, so the result keeps the length and order of
        // the given array: with 2 sounds, [0, 7, 1] gives three objects, the middle one without a
        // sound. While the list is being written numSounds is 0, and each index ends up this way.
        const auto sound = juce::isPositiveAndBelow (index, numSounds) ? s->getSound (index) : nullptr;
        sounds.add (static_cast<ModulatorSamplerSound*> (sound.get()));
    };

    // An index past the int range is its nearest end, past every sound: its low 32 bits could
    // name a sound, or -1 all of them.
    if (auto* list = indexData.getArray())
    {
        // Inside an array -1 does not mean every sound; like an element that is no number, it is
        // an index without a sound.
        for (const auto& i : *list)
            add (saturatingInt (i, -1));
    }
    else if (indexData.isInt() || indexData.isInt64())
    {
        // Held to the int range: a 64-bit position past it must not wrap to -1, "every sound".
        if (const auto index = saturatingInt (indexData); index == -1)
            for (int i = 0; i < numSounds; ++i)
                add (i);
        else
            add (index);
    }

    return createSoundObjects (sounds);
}

juce::var Sampler::createSelectionWithFilter (const juce::var& filterFunction)
{
    const auto s = holdSampler();

    if (s == nullptr)
        return {};

    auto* jp = dynamic_cast<JavascriptProcessor*> (getOwningProcessor());
    auto* engine = jp != nullptr ? jp->getScriptEngine() : nullptr;
    juce::Array<juce::var> result;

    if (engine == nullptr)
        return result;

    // Walks a copy of the list, so the sound lock is not held while the script's function runs,
    // and that function may call methods that take the lock themselves.
    for (auto* sound : collectSounds (*s, false))
    {
        const juce::var handle (new ScriptingObjects::ScriptingSamplerSound (getOwningProcessor(), linkedSampler, sound));
        // The function receives the sound as its this object and no arguments. The same handle
        // goes into the result, so anything the function keeps of it refers to the object the
        // caller gets.
        const auto accepted = engine->invokeFunctionObject (filterFunction, juce::var::NativeFunctionArgs (handle, nullptr, 0));

        // NaN accepts nothing, as in the script's own tests.
        if (! accepted.isString() && saturatingInt (accepted) != 0)
            result.add (handle);
    }

    return result;
}

juce::var Sampler::createListFromScriptSelection()
{
    // Void without a sampler, but an empty array when the selection is empty.
    if (! linkedSampler->isLinked())
        return {};

    juce::ReferenceCountedArray<ModulatorSamplerSound> sounds;

    for (const auto& sound : scriptSelection)
        sounds.add (sound);

    return createSoundObjects (sounds);
}

// The index counts within the script's selection, not within the sampler's list. The pointer is
// borrowed: scriptSelection holds the reference, so use it before the selection can change.
ModulatorSamplerSound* Sampler::getSelectedSound (int index) const
{
    if (! linkedSampler->isLinked() || ! juce::isPositiveAndBelow (index, scriptSelection.getNumSelected()))
        return nullptr;

    return scriptSelection.getSelectedItem (index).get();
}

// The property comes first and the sound second, the reverse of setSoundProperty(). A sound or
// property that does not exist gives void.
juce::var Sampler::getSoundProperty (int propertyIndex, int soundIndex) const
{
    const auto id = getPropertyId (propertyIndex);
    auto* sound = getSelectedSound (soundIndex);
    return sound != nullptr && ! id.isNull() ? sound->getSampleProperty (id) : juce::var();
}

void Sampler::setSoundProperty (int soundIndex, int propertyIndex, const juce::var& newValue)
{
    // The empty identifier names nothing: writing it would put a nameless property in the map.
    if (const auto id = getPropertyId (propertyIndex); ! id.isNull())
        if (auto* sound = getSelectedSound (soundIndex))
            sound->setSampleProperty (id, newValue, false);
}

juce::var Sampler::loadSampleForAnalysis (int soundIndex) const
{
    auto* sound = getSelectedSound (soundIndex);
    const auto s = holdSampler();
    return sound != nullptr ? ScriptingObjects::ScriptingSamplerSound::readBuffers (s, *sound) : juce::var();
}

void Sampler::setSoundPropertyForSelection (int propertyIndex, const juce::var& newValue)
{
    const auto s = holdSampler();
    const auto id = getPropertyId (propertyIndex);

    if (s == nullptr || id.isNull())
        return;

    // Copied now because the write waits until loading is done: the sounds selected at this call
    // are the ones that change, even if the script selects others meanwhile, and the references
    // keep them alive until then.
    juce::ReferenceCountedArray<ModulatorSamplerSound> sounds;

    for (const auto& sound : scriptSelection)
        sounds.add (sound);

    s->callWhenLoadingIsDone ([sounds, id, newValue] {
        for (auto* sound : sounds)
            sound->setSampleProperty (id, newValue, false);
    });
}

void Sampler::setSoundPropertyForAllSamples (int propertyIndex, const juce::var& newValue)
{
    const auto s = holdSampler();
    const auto id = getPropertyId (propertyIndex);

    if (s == nullptr || id.isNull())
        return;

    // The callback may run when the sampler has gone, so it looks the sampler up again through a
    // weak reference.
    juce::WeakReference<Processor> weak (s);

    s->callWhenLoadingIsDone ([weak, id, newValue] {
        auto* sampler = dynamic_cast<ModulatorSampler*> (weak.get());

        if (sampler == nullptr)
            return;

        // Collected when the callback runs, so sounds that the finished loading brought in are
        // changed too, whereas setSoundPropertyForSelection() fixes its sounds at the call. No
        // script waits on this walk, so it may wait for a writer.
        for (auto* sound : collectSounds (*sampler))
            sound->setSampleProperty (id, newValue, false);
    });
}

//==============================================================================
int Sampler::getNumMicPositions() const
{
    const auto s = holdSampler();
    return s != nullptr ? s->getNumMicPositions() : 0;
}

namespace
{
// A sampler whose positions have names: several of them, or one with the static matrix on.
bool hasNamedMicPositions (const ModulatorSampler& s)
{
    return s.getAttribute (ModulatorSampler::UseStaticMatrix) > 0.5f || s.getNumMicPositions() != 1;
}
} // namespace

// Sets the purge state of the whole list, not just of the given sounds: those in the array are
// purged and the others are marked as not purged. An empty array, or a value that is no array,
// therefore lifts the purge from all sounds.
void Sampler::purgeSampleSelection (const juce::var& selection)
{
    const auto s = holdSampler();

    if (s == nullptr)
        return;

    // Both lists are taken at the call and hold references, so the callback works on the sounds
    // the script saw, whatever the sampler's list contains by then.
    const auto all = collectSounds (*s);
    juce::ReferenceCountedArray<ModulatorSamplerSound> toPurge;

    juce::Array<juce::var> ordered;

    // Elements that are no sound objects, and sound objects without a sound, are passed over.
    if (auto* list = selection.getArray())
        for (const auto& element : SharedArrays::forWalk (*list, ordered))
            if (auto* handle = dynamic_cast<ScriptingObjects::ScriptingSamplerSound*> (element.getObject()))
                if (auto* sound = handle->getSound())
                    toPurge.add (sound);

    juce::WeakReference<Processor> weak (s);

    s->killAllVoicesAndCall (
        [weak, all, toPurge] {
            auto* sampler = dynamic_cast<ModulatorSampler*> (weak.get());

            if (sampler == nullptr)
                return;

            for (auto* sound : all)
                sound->setPurged (toPurge.contains (sound));

            // Comes after the loop, when each sound has its new purge state. The memory usage
            // follows last, once the preload sizes have been refreshed.
            sampler->restoreSharedStreams();

            sampler->refreshPreloadSizes();
            sampler->refreshMemoryUsage();
        },
        true);
}

juce::String Sampler::getMicPositionName (int channelIndex) const
{
    const auto s = holdSampler();

    if (s == nullptr || ! hasNamedMicPositions (*s))
        return {};

    const auto count = s->getNumMicPositions();
    // An index out of range answers with the name of the first position; the empty text is kept
    // for samplers without named positions.
    return s->getMicPositionName (juce::isPositiveAndBelow (channelIndex, count) ? channelIndex : 0);
}

void Sampler::purgeMicPosition (const juce::String& micName, bool shouldBePurged)
{
    const auto s = holdSampler();

    if (micName.isEmpty() || s == nullptr || ! hasNamedMicPositions (*s))
        return;

    for (int i = 0; i < s->getNumMicPositions(); ++i)
    {
        // The first position with this name is the one that changes, as the method returns after
        // it. A name that fits none has no effect.
        if (s->getMicPositionName (i) != micName)
            continue;

        juce::WeakReference<Processor> weak (s);

        s->callWhenLoadingIsDone ([weak, i, shouldBePurged] {
            auto* sampler = dynamic_cast<ModulatorSampler*> (weak.get());

            // The position count may have changed since the call, so the callback checks the index
            // against the fixed maximum instead.
            if (sampler == nullptr || i >= ModulatorSampler::maxMicPositions)
                return;

            auto& slot = sampler->getChannelData (i);

            // enabled is the opposite of purged. A slot that already has the wanted state ends
            // here, which spares the purge run below.
            if (slot.enabled == ! shouldBePurged)
                return;

            slot.enabled = ! shouldBePurged;
            sampler->purgeDisabledMicPositions();
        });

        return;
    }
}

bool Sampler::isMicPositionPurged (int micIndex) const
{
    const auto s = holdSampler();
    // Without a sampler, or with an index out of range, the answer is false, the same as for a
    // position that is in use.
    return s != nullptr && juce::isPositiveAndBelow (micIndex, s->getNumMicPositions()) && ! s->getChannelData (micIndex).enabled;
}

bool Sampler::isNoteNumberMapped (int noteNumber) const
{
    const auto s = holdSampler();

    if (s == nullptr)
        return false;

    // As a selection: a list that another thread writes has no sound to ask, and is not waited for.
    const SpinReadWriteLock::TryReadScope sl (s->getSoundLock());

    // Without read access the loop ends before its first pass, so a list being written answers
    // false like a note that no sound covers.
    for (int i = 0; sl.hasReadAccess() && i < s->getNumSounds(); ++i)
        if (auto sound = s->getSound (i); sound != nullptr && sound->appliesToNote (noteNumber))
            return true;

    return false;
}

void Sampler::setAttribute (int index, float value)
{
    if (const auto s = holdSampler())
    {
        // The value is set before the change is announced, so a listener that reads the attribute
        // on the message finds the new one.
        s->setInternalAttribute (index, value);
        s->sendAttributeChangeMessage (index, dispatch::DispatchType::sendNotificationAsync);
    }
}

void Sampler::refreshInterface()
{
    if (const auto s = holdSampler())
    {
        s->sendOtherChangeMessage (Processor::ContentChanged, dispatch::DispatchType::sendNotificationAsync);

        if (auto* pool = s->getSamplerSoundPool())
            pool->sendAsynchronousChangeMessage();
    }
}

juce::var Sampler::getSampleMapList() const
{
    const auto held = holdSampler();
    // The script's own processor leads to the pool, so the list is available without a linked
    // sampler; the sampler serves when there is no owner.
    auto* p = getOwningProcessor() != nullptr ? getOwningProcessor() : held.get();
    auto* mc = p != nullptr ? p->getMainController() : nullptr;
    auto* pool = mc != nullptr ? mc->getCurrentSampleMapPool() : nullptr;
    juce::Array<juce::var> result;

    if (pool == nullptr)
        return result;

    // The maps loaded so far and those the pool's resource file holds, each once.
    auto references = pool->getDataProvider().collectEmbeddedReferences();

    for (int i = 0; i < pool->getNumLoadedFiles(); ++i)
        if (const auto ref = pool->getReference (i); ! references.contains (ref))
            references.add (ref);

    juce::StringArray texts;

    for (const auto& ref : references)
        texts.add (ref.reference);

    // false makes the comparison respect case, so names with capitals come before those in small
    // letters.
    texts.sort (false);

    for (const auto& t : texts)
        result.add (t);

    return result;
}

//==============================================================================
juce::ValueTree Sampler::convertJSONListToSampleMap (const juce::var& given)
{
    namespace MK = SampleMapKeys;
    // the dialog's values, which another thread writes, are read in a copy taken in their order
    const auto list = forWholeWalk (given);
    auto* elements = list.getArray();

    // An invalid tree marks a value that is no array, while an empty array still gives a valid map
    // without samples. The callers rely on this difference.
    if (elements == nullptr)
        return {};

    juce::ValueTree map (MK::samplemap);

    for (const auto& element : *elements)
    {
        juce::ValueTree sample (MK::sample);

        // An element that is no object adds a sample all the same, made of nothing but the
        // defaults below.
        if (auto* o = element.getDynamicObject())
            for (const auto& p : o->getProperties())
                sample.setProperty (p.name, p.value, nullptr);

        map.appendChild (sample, nullptr);
    }

    map.setProperty (MK::ID, "CustomJSON", nullptr);
    map.setProperty (MK::SaveMode, 0, nullptr);
    map.setProperty (MK::RRGroupAmount, 1, nullptr);
    map.setProperty (MK::MicPositions, ";", nullptr);

    static const std::array<std::pair<juce::Identifier, int>, 6> defaults {
        { { SK::LoVel, 0 }, { SK::HiVel, 127 }, { SK::LoKey, 0 }, { SK::HiKey, 127 }, { SK::Root, 64 }, { SK::RRGroup, 1 } }
    };

    // Fills gaps and keeps what the list gave: an element with just a root of 60 keeps it and gets
    // keys 0..127, velocities 0..127 and group 1. sample is a handle on a shared node, so writing
    // through this copy changes the map.
    for (auto sample : map)
        for (const auto& [id, value] : defaults)
            if (! sample.hasProperty (id))
                sample.setProperty (id, value, nullptr);

    return map;
}

void Sampler::loadSampleMap (const juce::String& reference)
{
    const auto s = holdSampler();
    auto* mc = s != nullptr ? s->getMainController() : nullptr;
    auto* pool = mc != nullptr ? mc->getCurrentSampleMapPool() : nullptr;

    if (pool == nullptr)
        return;

    // Invalid also for a path where no file is.
    const PoolHelpers::Reference ref (pool->getHost(), reference, FileHandlerBase::SampleMaps);

    // A reference that is not valid is ignored without an error, and the present map stays.
    if (ref.isValid())
        s->killAllVoicesAndCall ([sampler = s.get(), ref] { sampler->loadSampleMap (ref); }, true);
}

bool Sampler::clearSampleMap()
{
    const auto s = holdSampler();

    if (s == nullptr)
        return false;

    s->killAllVoicesAndCall ([sampler = s.get()] { sampler->getSampleMap().clear (juce::sendNotificationAsync); }, true);
    // True means that the request was handed over; the map itself may be cleared later.
    return true;
}

void Sampler::loadSampleMapFromJSON (const juce::var& list)
{
    const auto s = holdSampler();

    if (s == nullptr)
        return;

    // A value that is no array gives an invalid tree and is ignored, while an empty array replaces
    // the present map with one without samples.
    if (const auto tree = convertJSONListToSampleMap (list); tree.isValid())
        s->killAllVoicesAndCall ([sampler = s.get(), tree] { sampler->getSampleMap().loadUnsavedValueTree (tree); }, true);
}

void Sampler::loadSampleMapFromBase64 (const juce::String& text)
{
    const auto s = holdSampler();

    if (s == nullptr)
        return;

    // Expanded here, so that a broken text never clears the map that plays.
    juce::MemoryBlock bytes;
    juce::ValueTree tree;

    // The order matters: text to bytes, bytes to tree, then a look at the tree's type, each step
    // taken only when the one before succeeded. A failure in any of them throws before the sampler
    // is asked to do anything.
    if (! Base64Text::decode (text, bytes) || zstd::DefaultCompressor().expand (bytes, tree).failed()
        || ! tree.hasType (SampleMapKeys::samplemap))
        throw juce::String ("loadSampleMapFromBase64: the text holds no sample map; the current map stays");

    s->killAllVoicesAndCall ([sampler = s.get(), tree] { sampler->getSampleMap().loadUnsavedValueTree (tree); }, true);
}

juce::var Sampler::getSampleMapAsBase64() const
{
    const auto s = holdSampler();

    if (s == nullptr)
        return {};

    // Gives the form that loadSampleMapFromBase64() takes back, so a script can store a map and
    // restore it later.
    return toText (s->getSampleMap().getValueTree());
}

//==============================================================================
void Sampler::setTimestretchRatio (double ratio)
{
    // NaN would slip through jlimit, since comparisons with it are false, so a ratio that is not
    // finite becomes 1.0 before the limits apply.
    if (const auto s = holdSampler())
        s->setCurrentStretchRatio (juce::jlimit (minStretchRatio, maxStretchRatio, std::isfinite (ratio) ? ratio : 1.0));
}

void Sampler::setTimestretchOptions (const juce::var& options)
{
    if (const auto s = holdSampler())
    {
        TimestretchOptions o;
        // A value that is no object is read as an empty object, so fromJSON() has an object to
        // work on in either case.
        o.fromJSON (options.isObject() ? options : juce::var (new juce::DynamicObject()));
        s->setTimestretchOptions (o);
    }
}

juce::var Sampler::getTimestretchOptions() const
{
    const auto s = holdSampler();
    return s != nullptr ? s->getTimestretchOptions().toJSON() : juce::var();
}

juce::var Sampler::getReleaseStartOptions() const
{
    const auto s = holdSampler();
    auto options = s != nullptr ? s->getReleaseStartOptions() : nullptr;

    if (options == nullptr)
        return {};

    // The mode leaves by its name, the form in which setReleaseStartOptions() looks it up again.
    const auto names = StreamingHelpers::ReleaseStartOptions::getGainMatchingModeNames();

    return toObject ({ { RK::ReleaseFadeTime, options->releaseFadeTime },
                       { RK::FadeGamma, juce::jlimit (0.125, 4.0, (double) options->fadeGamma) },
                       { RK::UseAscendingZeroCrossing, options->useAscendingZeroCrossing },
                       { RK::GainMatchingMode, names[options->gainMatchingMode] },
                       { RK::PeakSmoothing, (double) options->peakSmoothing } });
}

void Sampler::setReleaseStartOptions (const juce::var& options)
{
    const auto s = holdSampler();

    if (s == nullptr)
        return;

    // A missing key does not keep the sampler's present setting: the fallback comes from the new
    // record or is fixed in the call. Options with a single key therefore reset the others read
    // here, and a script that wants to change one should start from getReleaseStartOptions().
    const auto read = [&options] (const juce::Identifier& id, const juce::var& fallback) {
        return options.hasProperty (id) ? options[id] : fallback;
    };

    // The record is filled completely before anyone else sees it, because the sample map and the
    // streams all share this one object afterwards.
    StreamingHelpers::ReleaseStartOptions::Ptr o = new StreamingHelpers::ReleaseStartOptions();
    o->releaseFadeTime = juce::jlimit (0, 44100, saturatingInt (read (RK::ReleaseFadeTime, o->releaseFadeTime), o->releaseFadeTime));
    o->fadeGamma = (float) juce::jlimit (0.0, 2.0, (double) read (RK::FadeGamma, (double) o->fadeGamma));

    // An object without the key asks for zero-crossing starts, unlike a new record.
    o->useAscendingZeroCrossing = (bool) read (RK::UseAscendingZeroCrossing, true);
    o->peakSmoothing = (float) (double) read (RK::PeakSmoothing, (double) o->peakSmoothing);
    // A name that is not in the list gives -1 from indexOf(), which is raised to 0, the first
    // mode.
    o->gainMatchingMode = juce::jmax (0, StreamingHelpers::ReleaseStartOptions::getGainMatchingModeNames().indexOf (
                                             read (RK::GainMatchingMode, "None").toString()));

    // NaN passes the limits above unchanged, so it is caught here.
    if (! std::isfinite (o->fadeGamma))
        o->fadeGamma = 1.0f;

    if (! std::isfinite (o->peakSmoothing))
        o->peakSmoothing = 0.96f;

    s->getSampleMap().setReleaseStartOptions (o);

    // The map has the options by now. The sounds that are already there get them too, unless
    // another thread is writing the list; this step is then left out rather than waited for.
    const SpinReadWriteLock::TryReadScope sl (s->getSoundLock());

    if (! sl.hasReadAccess())
        return;

    // A sound can have several streams, and each keeps its own pointer to the options, so all of
    // them are visited. Streams that already point at the new record are skipped.
    for (int i = 0; i < s->getNumSounds(); ++i)
        if (auto* sound = static_cast<ModulatorSamplerSound*> (s->getSound (i).get()))
            for (int m = 0; m < sound->getNumMultiMicSamples(); ++m)
                if (auto* stream = sound->getSound (m); stream != nullptr && stream->getReleaseStartOptions() != o)
                    stream->setReleaseStartOptions (o);
}

juce::File Sampler::fileFromScriptValue (const juce::var& value)
{
    if (auto* f = ScriptingObjects::ScriptFile::fromVar (value))
        return f->getFile();

    // Only absolute paths: a bare name would resolve against whatever the working folder is.
    if (const auto path = value.toString(); path.startsWithChar ('~') || path.startsWithChar ('/'))
        return juce::File (path);

    // An empty File does not exist as a file, so the callers treat a relative path like a missing
    // one.
    return {};
}

bool Sampler::saveCurrentSampleMap (const juce::String& relativePath) const
{
    const auto s = holdSampler();
    auto* pool = s != nullptr ? s->getSamplerSoundPool() : nullptr;
    auto* project = pool != nullptr ? pool->getHost().getProjectFileHandler() : nullptr;

    // A sampler without sounds saves nothing, so an empty map cannot replace a stored one.
    if (project == nullptr || s->getNumSounds() == 0 || relativePath.isEmpty())
        return false;

    const auto folder = project->getSubDirectory (FileHandlerBase::SampleMaps);
    // The folder's path rule: a name starting with "~" is a map in it, not the home folder.
    juce::File named;

    if (ContainedPath::resolve (folder, relativePath, named).failed())
        return false;

    const auto target = ContainedPath::withExtension (named, "xml");

    // The containment check is made on the final path, extension included, and before a folder is
    // created. createDirectory() also succeeds when the folder is already there.
    if (! target.isAChildOf (folder) || ! target.getParentDirectory().createDirectory())
        return false;

    const auto xml = s->getSampleMap().getValueTree().createXml();
    juce::XmlElement::TextFormat format;
    // Fixed line ends make the stored file the same on each platform.
    format.newLineChars = "\n";

    // Written next to the target and then swapped in, so a failed write leaves the former file
    // whole. The chain of && below replaces the target only when the XML exists and was written.
    juce::TemporaryFile temp (target, FileReplacing::temporaryBeside (target));
    return xml != nullptr && xml->writeTo (temp.getFile(), format) && temp.overwriteTargetFileWithTemporary();
}

// Answers with an error text on failure and with void on success. The file is parsed on the
// calling thread, and only the finished tree is passed to the sampler, so a file that cannot be
// read leaves the present map in place.
juce::var Sampler::loadSfzFile (const juce::var& fileValue)
{
    static const juce::String unknownError ("Unknown error");
    const auto s = holdSampler();
    const auto file = fileFromScriptValue (fileValue);

    if (s == nullptr || ! file.existsAsFile())
        return unknownError;

    juce::ValueTree tree;
    const auto started = juce::Time::getMillisecondCounter();

    try
    {
        tree = SfzImporter (file).importSfzFile();
        // Gives the time the import took back to the script's limit, since parsing happens inside
        // the script call. The difference is unsigned, so it stays right when the millisecond
        // counter wraps round.
        extendTimeOut (getOwningProcessor(), (int) (juce::Time::getMillisecondCounter() - started));
    }
    catch (const SfzImporter::SfzParsingError& e)
    {
        return "Line " + juce::String (e.lineNumber) + ": " + e.message;
    }
    catch (const std::exception& e)
    {
        return unknownError + ": " + e.what();
    }
    catch (...)
    {
        return unknownError;
    }

    // An import that ends without an error can still give no tree; this counts as a failure as
    // well.
    if (! tree.isValid())
        return "No sample content";

    tree.setProperty (SampleMapKeys::ID, "CustomSFZ", nullptr);

    s->killAllVoicesAndCall (
        [sampler = s.get(), tree] {
            // The preload sizes and the memory usage belong to the sounds of the new map, so both
            // refreshes follow the load.
            sampler->getSampleMap().loadUnsavedValueTree (tree);
            sampler->refreshPreloadSizes();
            sampler->refreshMemoryUsage();
        },
        true);

    return {};
}

juce::var Sampler::parseSampleFile (const juce::var& fileValue) const
{
    namespace AK = AudioMetadataKeys;
    namespace AM = ScriptingApiKeys::AiffMetadata;
    const auto s = holdSampler();
    auto* pool = s != nullptr ? s->getSamplerSoundPool() : nullptr;

    if (pool == nullptr)
        return {};

    const auto file = fileFromScriptValue (fileValue);

    if (! file.existsAsFile())
        return {};

    // The reader owns the metadata that meta refers to below, so it has to live until the end of
    // the method. Null means that none of the pool's formats can read the file.
    std::unique_ptr<juce::AudioFormatReader> reader (pool->getFormatManager().createReaderFor (file));

    if (reader == nullptr)
        return {};

    const auto& meta = reader->metadataValues;
    auto* result = new juce::DynamicObject();
    juce::String loopStart, loopEnd;

    // An empty text means the file lacks the entry. No property is set then, so a script can tell
    // a missing value from a stored 0.
    auto setInt = [result] (const juce::Identifier& id, const juce::String& text) {
        if (text.isNotEmpty())
            result->setProperty (id, text.getIntValue());
    };

    if (meta[AK::MetaDataSource] == "AIFF")
    {
        setInt (SK::LoVel, meta[AM::LowVelocity]);
        setInt (SK::HiVel, meta[AM::HighVelocity]);
        setInt (SK::LoKey, meta[AM::LowNote]);
        setInt (SK::HiKey, meta[AM::HighNote]);
        setInt (SK::Root, meta[AM::MidiUnityNote]);
        setInt (SK::LoopEnabled, meta[AK::Loop0Type]);

        // The defaults differ on purpose of the match below: -1 for the loop's ends and -2 for a
        // cue label, so a missing label never equals a missing loop end.
        const auto startId = meta.getValue (AK::Loop0StartIdentifier, "-1");
        const auto endId = meta.getValue (AK::Loop0EndIdentifier, "-1");
        const auto numCues = meta.getValue (AK::NumCuePoints, "0").getIntValue();

        // Here the loop names its ends by cue identifier, and the positions stand with the cues.
        // With a start of 1 and an end of 2, a cue labelled 1 at offset 2000 and one labelled 2 at
        // 90000 give a loop from 2000 to 90000.
        for (int i = 0; i < numCues; ++i)
        {
            const auto id = meta.getValue ("CueLabel" + juce::String (i) + "Identifier", "-2");
            const auto offset = meta["Cue" + juce::String (i) + "Offset"];

            if (id == startId)
                loopStart = offset;
            else if (id == endId)
                loopEnd = offset;
        }
    }
    else if (meta[AK::MetaDataSource] == "WAV")
    {
        // A file that stores 0 for both ends gets no LoopEnabled, but the two zeros are still set
        // below, since their texts are not empty.
        loopStart = meta[AK::Loop0Start];
        loopEnd = meta[AK::Loop0End];

        // A loop from the first sample is a loop: it is on when it ends after it starts.
        if (loopStart.isNotEmpty() && loopEnd.isNotEmpty() && loopEnd.getIntValue() > loopStart.getIntValue())
            result->setProperty (SK::LoopEnabled, 1);
    }

    setInt (SK::LoopStart, loopStart);
    setInt (SK::LoopEnd, loopEnd);
    // The name is the reference text built for the pool's host, not the path as the script gave
    // it.
    result->setProperty (SK::FileName, PoolHelpers::Reference (pool->getHost(), file.getFullPathName(), FileHandlerBase::Samples).reference);
    return juce::var (result);
}

juce::var Sampler::getAudioWaveformContentAsBase64 (const juce::var& description) const
{
    static const juce::Identifier data ("data"), rangeStart ("rangeStart"), rangeEnd ("rangeEnd");
    const auto path = description.getProperty (data, {}).toString();
    juce::Array<juce::var> list;

    // A path that does not start like an absolute one adds nothing to the list, and the result is
    // the text of a map without samples.
    if (path.startsWithChar ('~') || path.startsWithChar ('/'))
    {
        // A file that cannot be parsed gives void, which is added all the same and becomes a
        // sample with default ranges and no file name.
        auto sample = parseSampleFile (path);

        // o is the object that sample holds, so a range set through it travels into the list with
        // the sample.
        if (auto* o = sample.getDynamicObject())
        {
            // A start of 0 and a missing key are treated alike: the property is left out. The same
            // goes for the end below, so 0 there does not mean an empty range.
            if (const int start = saturatingInt (description.getProperty (rangeStart, 0)); start != 0)
                o->setProperty (SK::SampleStart, start);

            if (const int end = saturatingInt (description.getProperty (rangeEnd, 0)); end != 0)
                o->setProperty (SK::SampleEnd, end);
        }

        list.add (sample);
    }

    // Built like a map from a JSON list, so the text holds a complete sample map that
    // loadSampleMapFromBase64() accepts.
    return toText (convertJSONListToSampleMap (list));
}
} // namespace norvo::ScriptingApi
