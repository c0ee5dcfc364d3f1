/*
 * Turns one sample entry of a sample map into a playable sound and keeps it in step with that
 * entry. Building it gives each microphone position a stream, shared through the pool where
 * possible, applies every stored property, preloads, and only then hands the sound to its sampler.
 * Later edits are limited and written to the tree by setSampleProperty(), while
 * updateInternalData() carries values on: light ones into atomics that notes and voices read,
 * range values to the streams through the loading thread. The envelope tables at the end turn a
 * drawn curve into values looked up by play position, write their edits back into the same tree
 * and rebuild those values on a timer.
 */
#include "engine/sampler/ModulatorSamplerSound.h"

#include "base/SaturatingCast.h"

#include "engine/core/controller/SharedUndoHistory.h"
#include "engine/core/identifiers/SharedIdentifiers.h"
#include "base/AudioFileOpening.h"
#include "engine/modules/effects/fx/FxHelpers.h"
#include "engine/resources/PoolKeys.h"
#include "engine/sampler/ModulatorSamplerSoundPool.h"

#include <optional>

namespace norvo
{
namespace SK = SampleKeys;
using EnvelopeTable = ModulatorSamplerSound::EnvelopeTable;

namespace
{
// A type that is neither gain nor pitch counts as the low-pass table, so a new type needs a case
// of its own here.
const juce::Identifier& tableIdFor (EnvelopeTable::Type t)
{
    switch (t)
    {
        case EnvelopeTable::GainTable: return SK::GainTable;
        case EnvelopeTable::PitchTable: return SK::PitchTable;
        default: return SK::LowPassTable;
    }
}

bool isClampedMidiProperty (const juce::Identifier& id)
{
    return id == SK::Root || id == SK::HiKey || id == SK::LoKey || id == SK::HiVel || id == SK::LoVel || id == SK::RRGroup
           || id == SK::LowerVelocityXFade || id == SK::UpperVelocityXFade;
}

// A stored number as it plays: a sample map read from a file holds any number, and a var's own
// int conversion of a double past the int range is undefined.
int playedValue (const juce::Identifier& id, const juce::var& value)
{
    const auto v = saturatingInt (value);

    if (id == SK::Pitch)
        return juce::jlimit (-ModulatorSamplerSound::maxPitchCents, ModulatorSamplerSound::maxPitchCents, v);

    if (id == SK::Volume)
        return juce::jlimit (ModulatorSamplerSound::minVolume, ModulatorSamplerSound::maxVolume, v);

    if (id == SK::Pan)
        return juce::jlimit (-100, 100, v);

    // As getSampleProperty() shows them: a root past the keys would tune a voice to no speed or an
    // endless one, a fade past the velocities would overflow its sums. Groups go past 127.
    if (isClampedMidiProperty (id) && id != SK::RRGroup)
        return juce::jlimit (0, 127, v);

    return v;
}

bool isTableProperty (const juce::Identifier& id)
{
    return id == SK::GainTable || id == SK::PitchTable || id == SK::LowPassTable;
}

// A name that is not a pool reference: "/x", "~x" or "C:\x".
bool isAbsolutePath (const juce::String& name)
{
    if (name.startsWith ("{"))
        return false;

    // For "C:\a.wav" the characters at 1 and 2 are ":\", which is how a drive letter is
    // recognised.
    return name.startsWith ("/") || name.startsWith ("~") || name.substring (1, 3) == ":\\";
}

// Keeps only as much of an absolute path as a project reference needs: "/a/b/c.wav" becomes the
// wildcard plus "c.wav", while "C:\a\b\c.wav" keeps its last folder and becomes the wildcard plus
// "b/c.wav". Fewer than three parts are kept whole, with the slashes turned.
juce::String toProjectReference (const juce::String& name)
{
    const auto& wildcard = PoolHelpers::Reference::projectFolderWildcard;

    if (name.startsWith ("/") || name.startsWith ("~"))
        return wildcard + name.fromLastOccurrenceOf ("/", false, false);

    const auto slashed = name.replaceCharacter ('\\', '/');
    auto parts = juce::StringArray::fromTokens (slashed, "/", "");

    if (parts.size() >= 3)
        return wildcard + parts[parts.size() - 2] + "/" + parts[parts.size() - 1];

    return wildcard + slashed;
}

// Octaves count from -2: note 0 is "C-2", 60 is "C3" and 127 is "G8". A number outside 0 to 127
// gives an empty text.
juce::String noteName (int note)
{
    if (! juce::isPositiveAndBelow (note, 128))
        return {};

    static const char* names[] = { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };
    return juce::String (names[note % 12]) + juce::String (note / 12 - 2);
}
} // namespace

//==============================================================================
ModulatorSamplerSound::ModulatorSamplerSound (SamplerSoundOwner& o, const juce::ValueTree& sampleTree, VexaMonolithInfo* monolith)
    : owner (&o), data (sampleTree), undoManager (o.getSampleUndoManager()), multiMic (sampleTree.getNumChildren() > 0)
{
    // Set before the properties are applied, because updateInternalData() caps the sound's group
    // at this count.
    numRRGroups.store (juce::jmax (1, o.getNumRoundRobinGroups()));

    if (multiMic)
    {
        // Each child of the entry is one microphone position with a file name of its own; an entry
        // without children names its single file itself.
        for (const auto& mic : data)
            createStreamingSound (mic, monolith);
    }
    else
    {
        createStreamingSound (data, monolith);
    }

    firstSound = streamingSounds.getFirst().get();

    const auto gamma = (float) (double) o.getSampleMapTree().getProperty (SampleMapKeys::CrossfadeGamma, 1.0);
    const auto options = o.getReleaseStartOptions();

    for (auto* s : streamingSounds)
    {
        s->setDelayPreloadInitialisation (true);

        const auto current = s->getReleaseStartOptions();
        // Compares by content, so equal options held in another object are not set again. When the
        // first test finds both null or both set, the second one may read through both pointers.
        const bool differs = (current == nullptr) != (options == nullptr) || (current != nullptr && ! (*current == *options));

        if (differs)
            s->setReleaseStartOptions (options);

        s->setCrossfadeGamma (gamma);
    }

    // Range properties reach the streaming sounds at once here; they only store them while the
    // preload waits.
    const auto wasDeferring = deferRangeChanges;
    deferRangeChanges = false;

    for (int i = 0; i < data.getNumProperties(); ++i)
    {
        const auto id = data.getPropertyName (i);
        // Only properties present in the entry are applied; the fields of the others keep their
        // initial values.
        updateInternalData (id, data[id]);
    }

    deferRangeChanges = wasDeferring;

    for (auto* s : streamingSounds)
    {
        // The streams now hold their ranges, so the waiting ends first and the loop buffers and
        // preload are then built from them once, instead of once per property.
        if (s->isDelayingPreloadInitialisation())
        {
            s->setDelayPreloadInitialisation (false);
            s->rebuildLoopBuffers();
            s->setPreloadSize (s->getPreloadSize(), true);
        }
    }

    // Decides allFilesExist, without which appliesToNote() refuses every note.
    checkFileReference();

    // Loaded before the sampler sees the sound: a file that fails leaves nothing in its list.
    if (! o.isSamplerPurged() && ! o.holdPreloadBack())
    {
        // A preload is used up faster the higher a sample is transposed, so beyond eight times the
        // speed the whole sample is loaded (-1). With root 60 and top key 127 the ratio is about
        // 48, which takes this path.
        const auto size = getMaxPitchRatio() > 8.0 ? -1 : o.getSamplerPreloadSize();

        try
        {
            for (auto* s : streamingSounds)
                s->setPreloadSize (size, true);
        }
        catch (const StreamingSamplerSound::LoadingError&)
        {
            // No destructor runs for an object whose constructor throws, so the pool is told here
            // as well before the error goes on to the caller.
            if (auto* p = getPool())
                p->markForCleanup();

            throw;
        }
    }

    // The envelopes span the sample, whose length the preload has only now told.
    for (auto& e : envelopes)
        if (auto* table = e.load())
            table->rebuildLookupValues();

    setReversed (o.isSamplerReversed());
    // Comes last: from here on the sampler can start notes with this sound, so its ranges,
    // preload, envelopes and direction have to be in place.
    o.addSoundToSampler (this);
}

ModulatorSamplerSound::~ModulatorSamplerSound()
{
    if (auto* p = getPool())
        p->markForCleanup();

    // The pointers that voices read are cleared before the tables behind them are destroyed.
    for (auto& e : envelopes)
        e.store (nullptr);

    ownedEnvelopes = {};
    firstSound = nullptr;

    // Balances the addHolder() that createStreamingSound() made for each stream, shared or new.
    for (auto* s : streamingSounds)
        s->removeHolder();

    streamingSounds.clear();
    masterReference.clear();
}

// Null once the owner is gone, which a sound can outlive; callers have to test the result.
ModulatorSamplerSoundPool* ModulatorSamplerSound::getPool() const
{
    auto* o = owner.get();
    return o != nullptr ? o->getSamplerSoundPool() : nullptr;
}

// Adds the stream for one file: one the pool can reuse is shared, else a new one is made and
// entered in the pool for later sounds to find. "Duplicate" is written on the whole entry, so with
// several positions the last one decides it, and without undo because it is derived and not an
// edit.
void ModulatorSamplerSound::createStreamingSound (const juce::ValueTree& soundTree, VexaMonolithInfo* monolith)
{
    auto* pool = getPool();
    auto name = soundTree[SK::FileName].toString();

    // Samples in a monolith are found by index and not by path, so an absolute name is only needed
    // as a project reference for the pool.
    if (monolith != nullptr && isAbsolutePath (name))
        name = toProjectReference (name);

    const PoolHelpers::Reference ref = pool != nullptr ? PoolHelpers::Reference (pool->getHost(), name, FileHandlerBase::Samples)
                                                       : PoolHelpers::Reference();

    if (pool != nullptr)
    {
        if (auto found = pool->findReusableSound (ref, monolith != nullptr))
        {
            found->addHolder();
            streamingSounds.add (found);
            data.setProperty (SampleMapKeys::Duplicate, true, nullptr);
            return;
        }
    }

    data.setProperty (SampleMapKeys::Duplicate, false, nullptr);

    StreamingSamplerSound::Ptr s;

    if (monolith != nullptr)
    {
        // The entry's place in its map is also the sample's index in the monolith, so the entry
        // must already be a child of the map, in the monolith's order.
        const auto micIndex = multiMic ? data.indexOf (soundTree) : 0;
        const auto sampleIndex = data.getParent().indexOf (data);
        s = new StreamingSamplerSound (monolith, micIndex, sampleIndex);
    }
    else
    {
        s = new StreamingSamplerSound (ref.file, pool);
    }

    // A new stream starts without a preload; the constructor asks for the real size after the
    // ranges are known.
    s->setPreloadSize (0);
    s->addHolder();
    streamingSounds.add (s);

    if (pool != nullptr)
        pool->addEntry (ref, s.get());
}

//==============================================================================
bool ModulatorSamplerSound::testBit (const std::atomic<juce::uint64>* bits, int index) noexcept
{
    // The range test comes first, so a key outside 0 to 127 is answered with false and never
    // indexes past the two words. Key 100 is bit 36 of the second word.
    return juce::isPositiveAndBelow (index, 128) && (bits[index / 64].load() >> (index % 64)) & 1;
}

int ModulatorSamplerSound::lowestBit (const std::atomic<juce::uint64>* bits) noexcept
{
    for (int i = 0; i < 128; ++i)
        if (testBit (bits, i))
            return i;

    return -1;
}

int ModulatorSamplerSound::highestBit (const std::atomic<juce::uint64>* bits) noexcept
{
    for (int i = 127; i >= 0; --i)
        if (testBit (bits, i))
            return i;

    return -1;
}

// Rebuilds the whole run of bits from the new bound and the opposite end of the old run. With 40
// to 80 set, an upper bound of 60 gives 40 to 60, and an upper bound of 30 leaves only bit 30.
// Since a crossed bound leaves one bit and not none, a range can be moved by setting its two
// bounds in either order.
void ModulatorSamplerSound::setKeyOrVelocityBound (std::atomic<juce::uint64>* bits, bool isUpper, int v)
{
    // Changing one bound keeps the other; a lower bound above the upper one leaves a single bit.
    const auto other = isUpper ? lowestBit (bits) : highestBit (bits);
    const auto from = isUpper ? juce::jmin (v, other, 127) : v;
    const auto to = isUpper ? v : juce::jmax (v, other);
    juce::uint64 words[2] = { 0, 0 };

    // Clipping to 0 and 127 keeps the shifts inside the two words, and also covers the -1 that
    // lowestBit() returns when no bit is set.
    for (int i = juce::jmax (0, from); i <= juce::jmin (127, to); ++i)
        words[i / 64] |= (juce::uint64) 1 << (i % 64);

    bits[0].store (words[0]);
    bits[1].store (words[1]);
}

// Looks at the range alone, so it also answers for a purged sound or one whose file is missing;
// appliesToNote() is the test that excludes those.
bool ModulatorSamplerSound::isInKeyRange (int n) const noexcept
{
    return testBit (keyBits, n);
}

bool ModulatorSamplerSound::appliesToNote (int n)
{
    if (purged || ! allFilesExist.load())
        return false;

    return testBit (keyBits, n);
}

bool ModulatorSamplerSound::appliesToVelocity (int v)
{
    return testBit (velocityBits, v);
}

// Fades in over the lowest velocities and out over the highest. For the range 0 to 127, a lower
// fade of 20 gives velocity 5 a gain of 0.25 and full gain from 20 on; an upper fade of 27 starts
// at 100, gives 110 about 0.63 and reaches 0 at 127.
float ModulatorSamplerSound::getVelocityCrossfadeGain (int velocity) const noexcept
{
    const auto upper = upperVelocityXFade.load();
    const auto lower = lowerVelocityXFade.load();

    if (upper == 0 && lower == 0)
        return 1.0f;

    const auto t = highestBit (velocityBits);
    const auto b = lowestBit (velocityBits);
    const auto fadeOutStart = t - upper;
    const auto fadeOutEnd = juce::jmax (t, fadeOutStart);
    const auto fadeInEnd = juce::jmax (b + lower, b);

    // The fade keeps going up to the top velocity instead of jumping back to full gain there.
    if (upper > 0 && velocity >= fadeOutStart && velocity <= fadeOutEnd && fadeOutEnd > fadeOutStart)
        return 1.0f - (float) (velocity - fadeOutStart) / (float) (fadeOutEnd - fadeOutStart);

    if (velocity >= b && velocity < fadeInEnd)
        return (float) (velocity - b) / (float) (fadeInEnd - b);

    return 1.0f;
}

//==============================================================================
juce::var ModulatorSamplerSound::getSampleProperty (const juce::Identifier& id) const
{
    // The ID is not stored: it is the entry's current place in its map, changes when entries
    // before it come or go, and is -1 for an entry outside a map.
    if (id == SK::ID)
        return data.getParent().isValid() ? data.getParent().indexOf (data) : -1;

    if (id == SK::FileName && multiMic)
        return data.getChild (0)[SK::FileName];

    // A property that is not stored answers with its default: full upper bounds for keys and
    // velocities, the stream's end for the sample end, empty text for tables and 0 for the rest.
    if (! data.hasProperty (id))
    {
        if (id == SK::HiKey || id == SK::HiVel)
            return 127;

        if (id == SK::SampleEnd)
            return firstSound != nullptr ? firstSound->getSampleEnd() : 0;

        // Without a loop end of its own the loop ends with the sample, so it follows a stored
        // sample end too.
        if (id == SK::LoopEnd)
            return getSampleProperty (SK::SampleEnd);

        if (id == SK::Normalized || id == SK::LoopEnabled)
            return false;

        if (isTableProperty (id))
            return juce::String();

        return 0;
    }

    if (isClampedMidiProperty (id))
        return juce::jlimit (0, 127, saturatingInt (data[id]));

    return data[id];
}

// Gives the stored number without the key and velocity limits of getSampleProperty(). A missing
// sample end is the full length of the file here, not the stream's current end.
int ModulatorSamplerSound::getSamplePropertyAsInt (const juce::Identifier& id) const
{
    if (data.hasProperty (id))
        return saturatingInt (data[id]);

    auto* first = streamingSounds.getFirst().get();

    if (first == nullptr)
        return 0;

    if (id == SK::SampleEnd)
        return (int) std::min<juce::int64> (std::numeric_limits<int>::max(), first->getLengthInFile());

    if (id == SK::LoopEnd)
        return getSamplePropertyAsInt (SK::SampleEnd);

    return 0;
}

// The limits of one property follow from the current values of its neighbours, so they have to be
// asked for anew after each edit. Without a stream there is no length to measure against and the
// range is empty.
juce::Range<int> ModulatorSamplerSound::getPropertyRange (const juce::Identifier& id) const
{
    if (streamingSounds.isEmpty())
        return {};

    // Sums and differences in 64 bits: stored values limited to the int range would overflow them.
    auto get = [this] (const juce::Identifier& p) { return (juce::int64) getSamplePropertyAsInt (p); };
    auto range = [] (juce::int64 start, juce::int64 end) {
        const auto toInt = [] (juce::int64 x) {
            return (int) juce::jlimit<juce::int64> (std::numeric_limits<int>::min(), std::numeric_limits<int>::max(), x);
        };

        // Neighbours that contradict each other could put the end below the start; the range then
        // shrinks to its start, so the limiting in setSampleProperty() gets its bounds in order.
        return juce::Range<int> (toInt (start), toInt (std::max (start, end)));
    };

    if (id == SK::ID)
        return range (0, std::numeric_limits<int>::max());
    if (id == SK::Root)
        return range (0, 127);
    if (id == SK::HiKey)
        return range (get (SK::LoKey), 127);
    if (id == SK::LoKey)
        return range (0, std::max<juce::int64> (0, get (SK::HiKey)));
    // Leaves room for both fades below the top velocity: with a top of 100 and fades of 10 and 20,
    // the lower bound may go up to 70.
    if (id == SK::LoVel)
        return range (0, std::max<juce::int64> (0, get (SK::HiVel) - get (SK::LowerVelocityXFade) - get (SK::UpperVelocityXFade)));
    if (id == SK::HiVel)
        return range (get (SK::LoVel) + get (SK::LowerVelocityXFade) + get (SK::UpperVelocityXFade), 127);
    if (id == SK::RRGroup)
        return range (1, juce::jmax (1, numRRGroups.load()));
    if (id == SK::Volume)
        return range (minVolume, maxVolume);
    if (id == SK::Pan)
        return range (-100, 100);
    if (id == SK::Normalized || id == SK::LoopEnabled)
        return range (0, 1);
    if (id == SK::Pitch)
        return range (-maxPitchCents, maxPitchCents);
    if (id == SK::SampleStart)
        return range (0, get (SK::SampleEnd));
    if (id == SK::SampleEnd)
        return range (get (SK::SampleStart), (int) std::min<juce::int64> (std::numeric_limits<int>::max(), streamingSounds.getFirst()->getLengthInFile()));
    if (id == SK::SampleStartMod)
        return range (0, get (SK::SampleEnd) - get (SK::SampleStart));
    // The crossfade must fit between the sample start and the loop start, and inside the loop: for
    // a sample start of 1000, a loop end of 5000 and a crossfade of 200, the loop may start from
    // 1200 to 4800.
    if (id == SK::LoopStart)
        return range (get (SK::SampleStart) + get (SK::LoopXFade), get (SK::LoopEnd) - get (SK::LoopXFade));
    if (id == SK::LoopEnd)
        return range (get (SK::LoopStart) + get (SK::LoopXFade), get (SK::SampleEnd));
    // The shorter of the lead-in and the loop sets the limit: sample start 1000, loop start 1500
    // and loop end 5000 allow a crossfade of up to 500.
    if (id == SK::LoopXFade)
        return range (0, std::min (get (SK::LoopStart) - get (SK::SampleStart), get (SK::LoopEnd) - get (SK::LoopStart)));
    if (id == SK::ReleaseStart)
        return range (get (SK::SampleStart), get (SK::SampleEnd));
    if (id == SK::LowerVelocityXFade)
        return range (0, std::max<juce::int64> (0, get (SK::HiVel) - get (SK::LoVel) - get (SK::UpperVelocityXFade)));
    if (id == SK::UpperVelocityXFade)
        return range (0, std::max<juce::int64> (0, get (SK::HiVel) - get (SK::LoVel) - get (SK::LowerVelocityXFade)));
    if (id == SK::SampleState)
        return range (0, 2);
    if (id == SK::NumQuarters)
        return range (0, 128);

    // An id without a limit of its own gets 0 to 0, so setSampleProperty() would store any number
    // for it as 0.
    return {};
}

// Writes the tree and not the playing fields, which updateInternalData() sets. Tables are stored
// as text, the other properties as whole numbers within their range.
void ModulatorSamplerSound::setSampleProperty (const juce::Identifier& id, const juce::var& value, bool useUndo)
{
    const ScopedUndo history (useUndo ? undoManager : nullptr);
    auto* um = history.get();

    if (isTableProperty (id))
    {
        data.setProperty (id, value.toString(), um);
        return;
    }

    // The file is named by text and loaded with the map: a number over it would lose the sample.
    if (id == SK::FileName)
        return;

    const auto v = saturatingInt (value);

    // A new start or end takes along the loop, modulation and release points it would leave
    // outside the sample. These are set through this same method, each within its own range and
    // with the same undo choice.
    if (id == SK::SampleStart || id == SK::SampleEnd)
    {
        // In 64 bits: a value limited to the int range would overflow the differences.
        const juce::int64 LS = getSamplePropertyAsInt (SK::LoopStart);
        const juce::int64 SSM = getSamplePropertyAsInt (SK::SampleStartMod);
        const juce::int64 SE = getSamplePropertyAsInt (SK::SampleEnd);
        const juce::int64 LE = getSamplePropertyAsInt (SK::LoopEnd);
        const juce::int64 XF = getSamplePropertyAsInt (SK::LoopXFade);
        const juce::int64 RS = getSamplePropertyAsInt (SK::ReleaseStart);

        if (id == SK::SampleStart)
        {
            // The crossfade shrinks before the loop start moves, because the loop start's range
            // depends on it. Moving the start to 3000 with a loop start of 2500 first sets the
            // crossfade to 0 and then asks for a loop start of 3000.
            if (LS - XF < v)
                setSampleProperty (SK::LoopXFade, std::max<juce::int64> (0, LS - v), useUndo);
            if (LS < v)
                setSampleProperty (SK::LoopStart, v, useUndo);
            if (SE - v < SSM)
                setSampleProperty (SK::SampleStartMod, SE - v, useUndo);
            if (LE - XF < v)
                setSampleProperty (SK::LoopXFade, std::max<juce::int64> (0, LE - v), useUndo);
            if (LE < v)
                setSampleProperty (SK::LoopEnd, v, useUndo);
            // A release start of 0 stays 0 and does not follow the sample start.
            if (RS < v && RS != 0)
                setSampleProperty (SK::ReleaseStart, v, useUndo);
        }
        else
        {
            if (LE > v)
                setSampleProperty (SK::LoopEnd, v, useUndo);
            if (LS > v)
                setSampleProperty (SK::LoopStart, v, useUndo);
            if (RS > v)
                setSampleProperty (SK::ReleaseStart, v, useUndo);
        }
    }

    const auto r = getPropertyRange (id);
    // An out-of-range number is not refused but stored at the nearest limit: a pan of 250 becomes
    // 100.
    data.setProperty (id, juce::jlimit (r.getStart(), r.getEnd(), v), um);
}

juce::String ModulatorSamplerSound::getPropertyAsText (const juce::Identifier& id) const
{
    if (streamingSounds.isEmpty())
        return {};

    if (id == SK::Root || id == SK::HiKey || id == SK::LoKey)
        return noteName ((int) getSampleProperty (id));

    if (id == SK::FileName)
        return streamingSounds.getFirst()->getFileName (true);

    if (id == SK::Volume)
    {
        // Taken from the gain that plays, not from the stored number, so a silenced sound reads
        // -100.0 dB.
        const auto g = gain.load();
        return juce::String (g > 0.0f ? juce::jmax (-100.0f, 20.0f * std::log10 (g)) : -100.0f, 1) + " dB";
    }

    if (id == SK::Pan)
        return fx::panToString ((float) playedValue (id, getSampleProperty (id)));

    if (id == SK::Normalized)
        return (bool) getSampleProperty (id) ? "Enabled" : "Disabled";

    if (id == SK::Pitch)
        return juce::String (playedValue (id, getSampleProperty (id))) + " ct";

    if (id == SK::LoopEnabled)
        return streamingSounds.getFirst()->isLoopEnabled() ? "Enabled" : "Disabled";

    if (id == SK::SampleState)
        return StreamingSamplerSound::getSampleStateAsText (streamingSounds.getFirst()->isMissing(), streamingSounds.getFirst()->isPurged());

    return getSampleProperty (id).toString();
}

//==============================================================================
bool ModulatorSamplerSound::isHeavyProperty (const juce::Identifier& id)
{
    // These change the streams' ranges or buffers and not just a number in this sound, so
    // updateInternalData() does not apply them on the calling thread while range changes are
    // deferred.
    return id == SK::SampleStart || id == SK::SampleEnd || id == SK::LoopEnabled || id == SK::LoopStart || id == SK::LoopEnd
           || id == SK::SampleStartMod || id == SK::SampleState || id == SK::LoopXFade || id == SK::ReleaseStart;
}

// Brings one value to where playback reads it. Range properties are queued for the loading thread,
// or applied at once during construction or without an owner; all others take effect immediately.
// The tables take the original value, since their text has no meaning as a number.
void ModulatorSamplerSound::updateInternalData (const juce::Identifier& id, const juce::var& value)
{
    // A tuning or volume past its range would play at an infinite speed or gain.
    const auto v = playedValue (id, value);

    if (isHeavyProperty (id))
    {
        auto* o = owner.get();

        if (deferRangeChanges && o != nullptr)
        {
            // The job runs on the loading thread while this sound may be dropped on another: it
            // finds the sound through its owner, which runs the job only while it lives.
            o->deferToLoadingThread ([o, tree = data, id, v] {
                // The pointer keeps the sound alive while the range is applied; a sound dropped in
                // the meantime is not found and the job does nothing.
                if (auto s = o->holdSoundForTree (tree))
                    s->applyRangeProperty (id, v);
            });
        }
        else
        {
            applyRangeProperty (id, v);
        }

        return;
    }

    // Stored units become factors here, so voices only multiply: a volume of -6 gives a gain of
    // about 0.5, anything below -99 gives silence, and a pitch of 1200 cents gives a speed of 2.
    if (id == SK::Root)
        rootNote.store (v);
    else if (id == SK::HiVel)
        setKeyOrVelocityBound (velocityBits, true, v);
    else if (id == SK::LoVel)
        setKeyOrVelocityBound (velocityBits, false, v);
    else if (id == SK::HiKey || id == SK::LoKey)
    {
        // The owner is told before the bits change, so note-ons already test every sound when the
        // lists sorted by key no longer match.
        if (auto* o = owner.get())
            o->keyRangeWillChange();

        setKeyOrVelocityBound (keyBits, id == SK::HiKey, v);
    }
    else if (id == SK::NumQuarters)
        numQuarters.store (v < 0 ? 0.0 : (double) juce::jmin (128, v));
    else if (id == SK::Normalized)
    {
        normalized.store (v != 0);

        if (v == 0)
            normalizedGain.store (1.0f);
        else if (data.hasProperty (SK::NormalizedPeak))
        {
            // Despite its name the property holds the gain computeNormalizedGain() found, not the
            // peak. Having it saves reading the files again; a value that is not a normal number,
            // zero included, silences the sound.
            const auto g = (float) (double) data[SK::NormalizedPeak];
            normalizedGain.store (std::isfinite (g) && std::fpclassify (g) == FP_NORMAL ? g : 0.0f);
        }
        else
            computeNormalizedGain();
    }
    else if (id == SK::RRGroup)
        rrGroup.store (juce::jmin (v, numRRGroups.load()));
    else if (id == SK::Volume)
        gain.store (v < -99 ? 0.0f : std::pow (10.0f, (float) v * 0.05f));
    else if (id == SK::Pan)
    {
        // Centre is exactly 1 on both sides and needs no pan calculation.
        if (v == 0)
        {
            panGains[0].store (1.0f);
            panGains[1].store (1.0f);
        }
        else
        {
            const auto g = fx::panGains ((float) v / 100.0f);
            panGains[0].store (g.first);
            panGains[1].store (g.second);
        }
    }
    else if (id == SK::Pitch)
        pitchFactor.store ((double) std::pow (2.0f, (float) v / 1200.0f));
    else if (id == SK::LowerVelocityXFade)
        lowerVelocityXFade.store (v);
    else if (id == SK::UpperVelocityXFade)
        upperVelocityXFade.store (v);
    else if (id == SK::GainTable)
        updateEnvelope (EnvelopeTable::GainTable, value);
    else if (id == SK::PitchTable)
        updateEnvelope (EnvelopeTable::PitchTable, value);
    else if (id == SK::LowPassTable)
        updateEnvelope (EnvelopeTable::LowPassTable, value);

    // The ratio depends on the top key and the root, so an edit of either can make a normal
    // preload too short.
    if (getMaxPitchRatio() > 8.0)
        loadEntireSampleIfMaxPitch();
}

// Text creates the table and empty text removes it; a table that already exists is left as it is.
void ModulatorSamplerSound::updateEnvelope (EnvelopeTable::Type t, const juce::var& value)
{
    auto& owned = ownedEnvelopes[(size_t) t];
    const auto text = value.toString();

    if (text.isEmpty())
    {
        // Voices read the table through the atomic: it is taken from them before it goes. A voice
        // that took it for the block it renders reads it once more at the block's end, so the table
        // goes on the loading thread, which runs only while no voice plays.
        envelopes[(size_t) t].store (nullptr);

        if (owned == nullptr)
            return;

        owned->letGo();

        // The job owns the table and destroys it when the job itself goes. The shared pointer is
        // needed because a std::function must be copyable. The move leaves the slot empty, so
        // later text builds a new table.
        if (auto* o = owner.get())
            o->deferToLoadingThread ([gone = std::shared_ptr<EnvelopeTable> (std::move (owned))] {});
        else
            owned.reset();

        return;
    }

    // A table's own edits come back here as new text. Building it again would destroy the table
    // that is just reporting the edit and already holds the new curve.
    if (owned != nullptr)
        return;

    // The table is complete, values included, before voices can see it through the atomic.
    owned = std::make_unique<EnvelopeTable> (*this, t, text);
    envelopes[(size_t) t].store (owned.get());

    // A low-pass envelope only has an effect through the sampler's filter bank, so the first text
    // of this table asks for one.
    if (t == EnvelopeTable::LowPassTable)
        if (auto* o = owner.get())
            o->createEnvelopeFilters();
}

void ModulatorSamplerSound::applyRangeProperty (const juce::Identifier& id, int v)
{
    // The streams change first, so that the owner's flag is worked out from the new release start.
    applyRangePropertyToStreams (id, v);

    if (id == SK::ReleaseStart)
        if (auto* o = owner.get())
            o->refreshReleaseStartFlag();
}

void ModulatorSamplerSound::applyRangePropertyToStreams (const juce::Identifier& id, int v)
{
    // Only state 1 purges; the other states load the sound again.
    if (id == SK::SampleState)
    {
        setPurged (v == 1);
        return;
    }

    // All microphone positions get the same range, so they stay aligned with each other.
    for (auto* s : streamingSounds)
    {
        if (id == SK::SampleStart)
            s->setSampleStart (v);
        else if (id == SK::SampleEnd)
            s->setSampleEnd (v);
        else if (id == SK::SampleStartMod)
            s->setSampleStartModulation (v);
        else if (id == SK::LoopEnabled)
            s->setLoopEnabled (v == 1);
        else if (id == SK::LoopStart)
            s->setLoopStart (v);
        else if (id == SK::LoopEnd)
            s->setLoopEnd (v);
        else if (id == SK::LoopXFade)
            s->setLoopCrossfade (v);
        else if (id == SK::ReleaseStart)
            s->setReleaseStart (v);
    }
}

// The highest speed the key range allows, with tuning left out: top key 96 and root 60 give
// exactly 8, which is not yet above the limit its callers test. A missing top key counts as 127.
double ModulatorSamplerSound::getMaxPitchRatio() const
{
    if (firstSound == nullptr)
        return 1.0;

    return std::pow (2.0, ((int) getSampleProperty (SK::HiKey) - (int) getSampleProperty (SK::Root)) / 12.0);
}

void ModulatorSamplerSound::loadEntireSampleIfMaxPitch()
{
    auto* o = owner.get();

    // While the constructor applies the tree, it loads the whole sample itself afterwards.
    if (o == nullptr || ! deferRangeChanges)
        return;

    o->deferToLoadingThread ([o, tree = data] {
        if (auto s = o->holdSoundForTree (tree))
            for (auto* ss : s->streamingSounds)
                ss->setPreloadSize (-1, false);
    });
}

// Searches the played range of every microphone position for one common peak, so a single gain
// raises them together and their balance is kept.
void ModulatorSamplerSound::computeNormalizedGain()
{
    float peak = 0.0f;

    for (auto* s : streamingSounds)
    {
        // The stream may be shared with a sound of another map that the loading thread sets up
        // meanwhile: its range and files are taken under its lock, the peak search runs on a
        // reader of this call's own, outside it, so voices of that sound never miss their reads.
        juce::int64 start = 0, length = 0;

        {
            const juce::ScopedLock sl (s->getSoundLock());
            s->openFileHandles();
            start = s->getSampleStart();
            length = s->getSampleLength();

            // A range that was never set has no length yet, so the whole file is searched.
            if (length == StreamingSamplerSound::unknown)
                length = s->getLengthInFile();
        }

        std::unique_ptr<juce::AudioFormatReader> reader;

        if (s->isMonolithic())
            reader = s->getMonolithInfo()->createReaderForSample (s->getMonolithIndex(), s->getMonolithChannel());
        else if (auto* pool = getPool())
            reader = AudioFileOpening::open (pool->getFormatManager(), s->getLoadedFile()).reader;

        // A file that cannot be opened adds nothing to the peak; the other positions still count.
        if (reader != nullptr)
        {
            float lowL = 0, highL = 0, lowR = 0, highR = 0;
            reader->readMaxLevels (start, length, lowL, highL, lowR, highR);
            peak = juce::jmax (peak, std::abs (lowL), std::abs (highL), juce::jmax (std::abs (lowR), std::abs (highR)));
        }

        const juce::ScopedLock sl (s->getSoundLock());
        s->closeFileHandlesUnlessKept();
    }

    // Normalizing only raises: a peak of 0.25 gives 4, a peak of 2 stays at 1, and a very quiet
    // 0.0001 stops at 1024. Digital silence gives 0 and not a division by zero.
    const auto g = peak != 0.0f ? juce::jlimit (1.0f, 1024.0f, 1.0f / peak) : 0.0f;
    normalizedGain.store (g);
    // Kept in the map so that the next load skips the search, and written without undo because it
    // follows from the files.
    data.setProperty (SK::NormalizedPeak, (double) g, nullptr);
}

//==============================================================================
void ModulatorSamplerSound::setPurged (bool shouldBePurged)
{
    if (shouldBePurged == purged)
        return;

    // This flag makes appliesToNote() refuse notes for the whole sound, besides what each stream
    // does with its buffers.
    purged = shouldBePurged;

    for (auto* s : streamingSounds)
        s->setPurged (shouldBePurged);
}

void ModulatorSamplerSound::setReversed (bool shouldBeReversed)
{
    if (shouldBeReversed == reversed)
        return;

    reversed = shouldBeReversed;

    for (auto* s : streamingSounds)
        s->setReversed (shouldBeReversed);
}

// One missing microphone position makes the whole sound unplayable. Streams from a monolith have
// no file of their own to look for again.
void ModulatorSamplerSound::checkFileReference()
{
    bool all = true;

    for (auto* s : streamingSounds)
    {
        if (! s->isMonolithic() && s->isMissing())
            s->checkFileReference();

        all = all && ! s->isMissing();
    }

    allFilesExist.store (all);
}

std::unique_ptr<juce::AudioFormatReader> ModulatorSamplerSound::createAudioReader (int micIndex) const
{
    // A position that does not exist falls back to the first one; only a sound without streams
    // gives no reader.
    auto* s = juce::isPositiveAndBelow (micIndex, streamingSounds.size()) ? streamingSounds[micIndex].get() : streamingSounds.getFirst().get();

    if (s == nullptr)
        return {};

    if (s->isMonolithic())
        return s->getMonolithInfo()->createReaderForSample (s->getMonolithIndex(), s->getMonolithChannel());

    // The formats are set up here and not taken from the pool, so this also works when the owner
    // and its pool are gone.
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    formats.registerFormat (new vexa::NorvoLosslessAudioFormat(), false);
    return AudioFileOpening::open (formats, s->getLoadedFile()).reader;
}

//==============================================================================
EnvelopeTable::EnvelopeTable (ModulatorSamplerSound& owner, Type t, const juce::String& base64)
    : table (new SampleLookupTable()), type (t), sound (owner)
{
    // The timer reaches the table through this pointer, which letGo() clears.
    delayed->table = this;
    table->fillLookUpTable();
    table->setUndoManager (owner.undoManager);
    table->addEventListener (this);

    if (auto* o = owner.owner.get())
        if (auto* updater = o->getSampleUIUpdater())
            table->setGlobalUIUpdater (updater);

    table->restoreFromBase64 (base64);
    table->setYTextConverter ([t] (float y) { return getValueText (t, y); });
    table->fillLookUpTable();

    // The restore's own edits need no delayed rebuild: this one covers them.
    delayed->cancel();
    rebuildLookupValues();
}

void EnvelopeTable::letGo()
{
    // The removal waits for a delivery already inside, and none starts after it.
    table->removeEventListener (this);

    // A rebuild running in timerCallback() holds this lock, so clearing the pointer waits for it;
    // later callbacks find null and do nothing.
    const std::lock_guard<std::mutex> dl (delayed->lock);
    delayed->table = nullptr;
}

EnvelopeTable::~EnvelopeTable()
{
    // Leave the table before anything its events use goes.
    letGo();

    // The timer belongs to the message thread, but a table may be destroyed on the loading thread;
    // a message then takes the timer along and destroys it there. Its pointer is already null, so
    // a callback in between does no harm.
    if (! juce::MessageManager::existsAndIsCurrentThread())
        juce::MessageManager::callAsync ([d = std::move (delayed)] {});

    // Waits for an audio thread's read of the values.
    SpinReadWriteLock::WriteScope sl (valueLock);
}

// Maps the curve's height, 0 to 1, to what voices use. The middle is neutral for gain and pitch:
// 0.5 gives a factor of 1, and pitch reaches one semitone up or down at the ends. The low-pass
// curve spends most of its height on low frequencies: 0.5 gives about 2.6 kHz and 1 gives 20 kHz.
float EnvelopeTable::convert (Type t, float y) noexcept
{
    switch (t)
    {
        case GainTable: return 2.0f * y;
        case PitchTable: return std::pow (2.0f, (2.0f * y - 1.0f) / 12.0f);
        default: return (1.0f - std::pow (1.0f - y, 0.2f)) * 20000.0f;
    }
}

juce::String EnvelopeTable::getValueText (Type t, float y)
{
    if (t == GainTable)
    {
        const auto g = 2.0f * y;
        return juce::String (g > 0.0f ? juce::jmax (-100.0f, 20.0f * std::log10 (g)) : -100.0f, 1) + "dB";
    }

    // The cents are linear in the height: 0.75 reads as 50 ct.
    if (t == PitchTable)
        return juce::String (juce::roundToInt ((2.0f * y - 1.0f) * 100.0f)) + " ct";

    const auto f = convert (LowPassTable, y);
    return f > 1000.0f ? juce::String (f / 1000.0f, 1) + " kHz" : juce::String (juce::roundToInt (f)) + " Hz";
}

// Samples the curve once per step of framesPerValue over the whole file and converts it in
// advance, so a voice needs only a lookup.
void EnvelopeTable::rebuildLookupValues()
{
    auto* first = sound.getSound (0);
    const auto lengthInFile = first != nullptr ? first->getLengthInFile() : 0;
    const auto n = (int) (lengthInFile / framesPerValue) + 1;

    const auto start = sound.getSamplePropertyAsInt (SampleKeys::SampleStart);
    const auto end = juce::jmax (start, sound.getSamplePropertyAsInt (SampleKeys::SampleEnd));

    // The length and range are read before this, so readers are shut out only while the values are
    // replaced.
    SpinReadWriteLock::WriteScope sl (valueLock);
    sampleStart = start;
    sampleEnd = end;
    values.resize ((size_t) n);
    numValues = n;

    // The curve's end falls on the last value but one, and the last repeats it: ten whole steps
    // give eleven values, with the curve read at 0/9 to 9/9. With only two values the division
    // would be by zero, so the curve's start is used.
    for (int j = 0; j < n - 1; ++j)
        values[(size_t) j] = table->getInterpolatedValue (n > 2 ? (double) j / (double) (n - 2) : 0.0);

    if (n >= 2)
        values[(size_t) n - 1] = values[(size_t) n - 2];
    else if (n == 1)
        values[0] = table->getInterpolatedValue (0.0);

    for (auto& v : values)
        v = convert (type, v);
}

float EnvelopeTable::getUptimeValue (double uptime) const noexcept
{
    // A rebuild in progress gives the kind's neutral value, never a 20 Hz cutoff.
    SpinReadWriteLock::TryReadScope sl (valueLock);

    if (! sl.hasReadAccess() || numValues == 0)
        return getNeutralValue (type);

    // The values count from the file's first frame while the uptime counts from the sample start,
    // so the start is added.
    auto position = sampleStart + uptime;

    if (auto* s = sound.getSound (0))
    {
        const auto loopLength = (double) (s->getLoopEnd() - s->getLoopStart());

        if (s->isLoopEnabled() && loopLength > 0.0 && position > s->getLoopStart())
        {
            // Uptime keeps growing while a voice loops, so it is folded back into the loop: with a
            // loop from 1000 to 3000, position 5500 becomes 1500.
            auto folded = std::fmod (position - s->getLoopStart(), loopLength);

            if (folded < 0.0)
                folded += loopLength;

            position = s->getLoopStart() + folded;
        }
    }

    // Takes the nearest value without interpolating, and holds the last one for positions past the
    // end.
    const auto index = juce::jlimit (0, numValues - 1, juce::roundToInt (position / framesPerValue));
    return values[(size_t) index];
}

void EnvelopeTable::onComplexDataEvent (ComplexDataUIUpdaterBase::EventType t, juce::var)
{
    // A moved play position leaves the curve unchanged, so it must not create an undo step or a
    // rebuild.
    if (t == ComplexDataUIUpdaterBase::EventType::DisplayPosition)
        return;

    // Storing the text makes the edit part of the map and undoable; the voices keep the old values
    // until the timer has rebuilt them.
    sound.setSampleProperty (tableIdFor (type), table->exportAsBase64(), true);

    delayed->start();
}

void EnvelopeTable::DelayedRebuild::timerCallback()
{
    // One rebuild per start: the timer would otherwise keep firing.
    stopTimer();
    const std::lock_guard<std::mutex> dl (lock);

    if (table != nullptr)
        table->rebuildLookupValues();
}
} // namespace norvo
