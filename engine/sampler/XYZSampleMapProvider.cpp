/*
 * Turns a sample map or an SFZ file into a list of playable items, each with its audio in memory
 * and its key range, velocity range and root. Both parse methods end in loadSampleMap, which picks
 * up a data provider through the virtual getDataProvider, takes each sample from the shared cache
 * or that provider, and applies gain, trim and loop crossfade in that order. Audio that gets
 * edited is copied first, because cached references are shared between items. Unreadable samples
 * end the load with a thrown String, while missing monolith files surface as a juce::Result before
 * any item is added.
 */
#include "engine/sampler/XYZSampleMapProvider.h"

#include "base/SaturatingCast.h"

#include "engine/core/identifiers/SharedIdentifiers.h"
#include "engine/data/DataIdentifiers.h"
#include "engine/resources/FileHandlerBase.h"
#include "engine/resources/PoolCollection.h"
#include "engine/resources/PoolKeys.h"
#include "engine/sampler/ModulatorSamplerSoundPool.h"
#include "engine/sampler/SampleMap.h"
#include "engine/sampler/SfzImporter.h"

#include <cmath>
#include <limits>

namespace norvo
{
namespace
{
namespace SK = SampleKeys;
using SampleReference = MultiChannelAudioBuffer::SampleReference;

// The first handler that has a pool collection wins: the expansion named by the reference, then
// the current expansion, then the project. A non-null result therefore has a pool collection, and
// parse uses it without another check.
FileHandlerBase* getFileHandler (ResourceHost& host, const juce::String& reference = {})
{
    if (auto* e = host.getExpansionForWildcardReference (reference); e != nullptr && e->getPoolCollection() != nullptr)
        return e;

    if (auto* e = host.getCurrentExpansion(); e != nullptr && e->getPoolCollection() != nullptr)
        return e;

    auto* project = host.getProjectFileHandler();
    return project != nullptr && project->getPoolCollection() != nullptr ? project : nullptr;
}

// Null passes through: no handler, no pool, or a pool of another class all give null, so a caller
// needs one check only.
ModulatorSamplerSoundPool* getSoundPool (FileHandlerBase* handler)
{
    auto* pools = handler != nullptr ? handler->getPoolCollection() : nullptr;
    return pools != nullptr ? dynamic_cast<ModulatorSamplerSoundPool*> (pools->getPoolForType (FileHandlerBase::Samples)) : nullptr;
}

int asInt8 (const juce::var& v)
{
    // Keeps the low eight bits as a signed number: 127 stays 127, while 200 becomes -56. The
    // result is widened to int again, so adding 1 to 127 gives 128 and does not wrap.
    return (int) (juce::int8) saturatingInt (v);
}

// A stored number as a finite double, 0 when it is none: a map from a file or a script holds
// any number, and one NaN or infinite gain would poison the whole sample.
double finiteProperty (const juce::ValueTree& s, const juce::Identifier& id)
{
    const auto v = (double) s.getProperty (id, 0.0);
    return std::isnan (v) ? 0.0 : juce::jlimit (-1.0e300, 1.0e300, v);
}

// The gain of each channel: the stored normalisation (-1 or 0 is "not computed"), the volume held
// to what a sound plays and the equal-power pan, unity at the centre.
std::array<float, 2> getChannelGains (const juce::ValueTree& s)
{
    std::array<float, 2> g { 1.0f, 1.0f };

    // The finite test comes after the cast, since a large double can become infinite as a float.
    if (const auto peak = (float) finiteProperty (s, SK::NormalizedPeak); peak > 0.0f && std::isfinite (peak))
        g = { peak, peak };

    if (const auto volume = finiteProperty (s, SK::Volume); volume != 0.0)
    {
        const auto v = juce::jlimit ((double) ModulatorSamplerSound::minVolume, (double) ModulatorSamplerSound::maxVolume, volume);
        // Decibels to a factor: -20 gives 10^-1 = 0.1. From -100 down the factor is exactly 0.
        const auto f = v <= -100.0 ? 0.0f : (float) std::pow (10.0, v * 0.05);
        g[0] *= f;
        g[1] *= f;
    }

    if (const auto pan = finiteProperty (s, SK::Pan); pan != 0.0)
    {
        const auto p = pan / 100.0;
        // Maps -100..100 to an angle of 0..pi/2. Pan 0 gives pi/4, where cosine and sine times
        // sqrt(2) are both 1. Pan 50 gives about 0.54 left and 1.31 right, and pan -100 gives 1.41
        // and 0. The squares add up to 2 throughout, which keeps the power constant.
        const auto x = p > 1.0 ? juce::MathConstants<double>::halfPi : p < -1.0 ? 0.0
                                                                                : (p + 1.0) * juce::MathConstants<double>::pi / 4.0;
        g[0] *= (float) (std::cos (x) * juce::MathConstants<double>::sqrt2);
        g[1] *= (float) (std::sin (x) * juce::MathConstants<double>::sqrt2);
    }

    return g;
}

// A reference of its own, so that a cached one that other items hold stays as it is.
SampleReference::Ptr copyOf (const SampleReference& s)
{
    // The reference text is not carried over: the copy is about to be edited and no longer stands
    // for the file that the text names.
    SampleReference::Ptr c = new SampleReference (true, {});
    c->buffer = s.buffer;
    c->sampleRate = s.sampleRate;
    c->loopRange = s.loopRange;
    return c;
}
} // namespace

XYZSampleMapProvider::XYZSampleMapProvider (ResourceHost& h, MultiChannelAudioBuffer::XYZPool::Ptr pool)
    : host (h), xyzPool (std::move (pool))
{
}

XYZSampleMapProvider::~XYZSampleMapProvider() = default;

void XYZSampleMapProvider::registerWith (ResourceHost& host)
{
    auto& registry = host.getXYZProviders();
    auto pool = registry.getPool();
    // The factories hold the host by reference, so it must outlive them, and the pool by counted
    // pointer, so all providers made here share one cache.
    registry.registerProvider (XYZProviderIds::SampleMap, [&host, pool] { return new XYZSampleMapProvider (host, pool); });
    registry.registerProvider (XYZProviderIds::SFZ, [&host, pool] { return new XYZSFZProvider (host, pool); });
}

juce::Identifier XYZSampleMapProvider::getId() const
{
    return XYZProviderIds::SampleMap;
}

bool XYZSampleMapProvider::parse (const juce::String& referenceString, juce::Array<MultiChannelAudioBuffer::XYZItem>& items)
{
    // Without the wildcard in the string the rest is empty, and parse returns false.
    const auto rest = referenceString.fromFirstOccurrenceOf (getWildcard(), false, false);
    auto* handler = getFileHandler (host, rest);

    if (rest.isEmpty() || handler == nullptr)
        return false;

    const PoolHelpers::Reference ref (host, rest, FileHandlerBase::SampleMaps);
    auto entry = handler->getPoolCollection()->getSampleMapPool().loadFromReference (ref, PoolHelpers::FindOrLoadWeak);

    if (! entry || entry.getData() == nullptr)
        return false;

    try
    {
        // ValueTree objects share their data when assigned, and a MonolithDataProvider keeps the
        // tree after this call. The deep copy keeps it apart from the pool's tree.
        loadSampleMap (entry.getData()->createCopy(), items);
    }
    catch (const juce::Result&)
    {
        // Covers the juce::Result that getFile throws for a missing monolith file. A String for an
        // unreadable sample is not caught here and reaches the caller.
        return false;
    }

    return true;
}

VexaMonolithInfo::Ptr XYZSampleMapProvider::findMonolith (const juce::ValueTree& sampleMap)
{
    auto* handler = getFileHandler (host);
    auto* pool = getSoundPool (handler);

    if (pool == nullptr)
        return nullptr;

    // A monolith the pool already holds is reused, so its files are not mapped a second time.
    const auto id = MonolithFileReference::getMonolithId (sampleMap);

    if (id.isNotEmpty())
        if (auto existing = pool->getMonolithInfo (juce::Identifier (id)))
            return existing;

    MonolithFileReference ref (sampleMap);
    // The handler cannot be null here, because getSoundPool returns null without one. allowMissing
    // keeps its default of false, so getAllFiles throws if any file of the set is absent.
    ref.sampleDirectories.addIfNotAlreadyThere (handler->getSubDirectory (FileHandlerBase::Samples));
    return pool->loadMonolithData (sampleMap, ref.getAllFiles());
}

void XYZSampleMapProvider::loadSampleMap (const juce::ValueTree& sampleMap, juce::Array<MultiChannelAudioBuffer::XYZItem>& items)
{
    if (saturatingInt (sampleMap.getProperty (SampleMapKeys::SaveMode, 0)) == SampleMap::monolithMode)
        currentDataProvider = new MonolithDataProvider (findMonolith (sampleMap), sampleMap);
    else
        currentDataProvider = new FileBasedDataProvider (host);

    // Goes through the virtual getter and not currentDataProvider: XYZSFZProvider overrides it to
    // return its own loader, which must be set before this method is called.
    auto dataProvider = getDataProvider();

    for (const auto& s : sampleMap)
    {
        MultiChannelAudioBuffer::XYZItem item;
        const auto loKey = asInt8 (s[SK::LoKey]), loVel = asInt8 (s[SK::LoVel]);
        // The stored high key is inclusive and the range end is exclusive: keys 60 to 64 give
        // 60..65. A high key below the low one gives an empty range at the low key. Velocity works
        // the same way.
        item.keyRange = { loKey, juce::jmax (asInt8 (s[SK::HiKey]) + 1, loKey) };
        item.veloRange = { loVel, juce::jmax (asInt8 (s[SK::HiVel]) + 1, loVel) };
        item.root = (double) asInt8 (s[SK::Root]);
        item.rrGroup = saturatingInt (s[SK::RRGroup]);

        auto name = s[SK::FileName].toString();

        // A sample with several microphone positions keeps its names on the children. The first
        // one is used, which is also the name MonolithDataProvider compares with.
        if (name.isEmpty() && s.getNumChildren() > 0)
            name = s.getChild (0)[SK::FileName].toString();

        SampleReference::Ptr data;
        bool cached = false;

        // A monolith's samples have no reference text: an empty name matches none of the cache.
        if (auto c = xyzPool != nullptr && name.isNotEmpty() ? xyzPool->loadReference (name) : SampleReference::Ptr(); c != nullptr && c->r.wasOk())
        {
            data = c;
            cached = true;
        }
        else
        {
            data = dataProvider != nullptr ? dataProvider->loadReference (name) : nullptr;

            // Either throw ends the whole load; items added for earlier samples stay in the list.
            if (data == nullptr)
                throw juce::String (name + " not found");

            if (data->r.failed())
                throw data->r.getErrorMessage();
        }

        const auto length = data->buffer.getNumSamples();
        const auto numChannels = data->buffer.getNumChannels();
        const auto gains = getChannelGains (s);

        // Every position is held to the audio, so nothing reads past it.
        const auto start = juce::jlimit (0, length, saturatingInt (s[SK::SampleStart]));
        const auto end = s.hasProperty (SK::SampleEnd) ? juce::jlimit (0, length, saturatingInt (s[SK::SampleEnd])) : length;
        // Keeps start <= e, even when the stored end lies before the start. The loop is then
        // fitted between them: with start 100, end 800 and a stored loop of 50..900, ls becomes
        // 100 and le 800. A loop wholly outside the range collapses to ls == le, which switches it
        // off below.
        const auto e = juce::jmax (start, end);
        auto ls = juce::jlimit (0, length, saturatingInt (s[SK::LoopStart]));
        auto le = juce::jlimit (0, length, saturatingInt (s[SK::LoopEnd]));
        le = juce::jmax (le, ls);
        ls = juce::jmax (ls, start);
        le = juce::jmax (juce::jmin (le, e), ls);

        // An end at or before the start trims nothing, so the sample keeps its full length; the
        // loop has collapsed in that case too.
        const auto trim = start < end && (start != 0 || e != length);
        const auto loop = (bool) s[SK::LoopEnabled] && ls != le;
        const auto needsGain = gains[0] != 1.0f || gains[1] != 1.0f;

        if (needsGain || trim || loop)
        {
            // data may be the cached reference that other items play, so the edits below need a
            // buffer of their own. Setting cached keeps the edited result out of the shared pool.
            data = copyOf (*data);
            cached = true;
            auto& b = data->buffer;

            // Gain has to come before the trim, since it covers length frames and the trimmed
            // buffer may hold fewer. Channels after the second use the second gain.
            if (needsGain)
            {
                // A single channel takes the mean of both, so that pan leaves its level alone.
                if (numChannels == 1)
                    b.applyGain (0.5f * (gains[0] + gains[1]));
                else
                    for (int c = 0; c < numChannels; ++c)
                        b.applyGain (c, 0, length, gains[(size_t) juce::jmin (c, 1)]);
            }

            if (trim)
            {
                juce::AudioSampleBuffer trimmed (numChannels, end - start);

                for (int c = 0; c < numChannels; ++c)
                    trimmed.copyFrom (c, 0, b, c, start, end - start);

                b = std::move (trimmed);
                // Loop points now count from the new first frame: 100..800 with start 100 becomes
                // 0..700. The crossfade below depends on this shift.
                ls -= start;
                le -= start;
            }

            if (loop)
            {
                data->loopRange = { ls, le };

                // The fade-in comes from before the loop start: never more than is there.
                const auto x = juce::jmin (saturatingInt (s[SK::LoopXFade]), ls, le - ls);

                // With ls 200, le 1000 and a stored fade of 500, x is 200: frames 800..999 are
                // blended with frames 0..199. A zero or negative fade skips the loop.
                for (int c = 0; c < numChannels && x > 0; ++c)
                {
                    auto* d = b.getWritePointer (c);

                    for (int i = 0; i < x; ++i)
                    {
                        const auto fade = (float) i / (float) x;
                        // The weight of the lead-in rises from 0 to (x - 1) / x, so the loop's
                        // last frame is close to the one just before ls and the jump back to ls
                        // continues smoothly. As x is at most le - ls, the frames read lie before
                        // all frames written, and blending in place reads no changed value.
                        d[le - x + i] = d[le - x + i] * (1.0f - fade) + d[ls - x + i] * fade;
                    }
                }
            }
        }

        // A shared reference joins the cache; an edited one belongs to this sample alone.
        if (! cached && xyzPool != nullptr && data->reference.isNotEmpty())
            xyzPool->addToPool (data);

        // Within the cents a sample is tuned by, as the sampler holds them: a hand-written tuning
        // of millions of cents would play at an infinite speed or not at all.
        if (const auto cents = (double) s.getProperty (SK::Pitch, 0.0); std::isfinite (cents) && cents != 0.0)
        {
            constexpr auto most = (double) ModulatorSamplerSound::maxPitchCents;
            // Tuning moves the root and leaves the audio alone: 50 cents turn root 60 into 59.5,
            // so every key lies half a semitone higher above it.
            item.root -= juce::jlimit (-most, most, cents) / 100.0;
        }

        item.data = data;
        items.add (item);
    }
}

//==============================================================================
XYZSampleMapProvider::MonolithDataProvider::MonolithDataProvider (VexaMonolithInfo::Ptr m, const juce::ValueTree& map)
    : monolith (std::move (m)), sampleMap (map)
{
}

// Searches the index in order and takes the first sample whose first name matches, so of several
// equal names the earliest is read. Only channel 0 is read, the first microphone position. Failure
// is returned inside the reference, and loadSampleMap turns it into a thrown String.
SampleReference::Ptr XYZSampleMapProvider::MonolithDataProvider::loadReference (const juce::String& sampleName)
{
    const auto numSamples = monolith != nullptr ? monolith->getNumSamples() : 0;

    for (int i = 0; i < numSamples; ++i)
    {
        auto* info = monolith->getSampleInfo (i);

        if (info == nullptr || info->fileNames[0] != sampleName)
            continue;

        SampleReference::Ptr r = new SampleReference (true, {});
        r->sampleRate = info->sampleRate;
        auto reader = monolith->createReaderForSample (i, 0);

        if (reader == nullptr)
            return r;

        // Read whole into one buffer, as a file is: a claim past its length is no sample.
        if (reader->lengthInSamples > std::numeric_limits<int>::max())
        {
            SampleReference::Ptr failed = new SampleReference (false, sampleName);
            failed->r = juce::Result::fail (sampleName + ": its header claims more than a buffer holds");
            return failed;
        }

        const auto sample = sampleMap.getChild (i);
        auto s = saturatingInt (sample[SK::SampleStart]);
        const auto e = saturatingInt (sample[SK::SampleEnd]);
        // The cast loses nothing, since longer readers were turned away above.
        const auto readerLength = (int) juce::jmax ((juce::int64) 0, reader->lengthInSamples);
        int length = e - s;

        // An end at or before the start, which includes both being absent, selects the whole
        // sample.
        if (e <= s)
        {
            s = 0;
            length = readerLength;
        }

        s = juce::jlimit (0, readerLength, s);
        // Cuts the length to what remains after the start: 1000 frames with start 200 and end 1500
        // ask for 1300 and get 800.
        length = juce::jlimit (0, readerLength - s, length);
        r->buffer.setSize ((int) reader->numChannels, length);
        r->buffer.clear();
        reader->read (&r->buffer, 0, length, s, true, true);
        return r;
    }

    SampleReference::Ptr failed = new SampleReference (false, sampleName);
    failed->r = juce::Result::fail (sampleName + " not found");
    return failed;
}

//==============================================================================
XYZSampleMapProvider::FileBasedDataProvider::FileBasedDataProvider (ResourceHost& h) : host (h)
{
    formats.registerBasicFormats();
}

juce::File XYZSampleMapProvider::FileBasedDataProvider::resolveFile (const juce::String& referenceString)
{
    return PoolHelpers::Reference (host, referenceString, FileHandlerBase::Samples).file;
}

SampleReference::Ptr XYZSampleMapProvider::FileBasedDataProvider::loadReference (const juce::String& referenceString)
{
    return loadAbsoluteFile (formats, resolveFile (referenceString), referenceString);
}

//==============================================================================
juce::Identifier XYZSFZProvider::getId() const
{
    return XYZProviderIds::SFZ;
}

bool XYZSFZProvider::parse (const juce::String& referenceString, juce::Array<MultiChannelAudioBuffer::XYZItem>& items)
{
    const auto path = referenceString.fromFirstOccurrenceOf (getWildcard(), false, false);

    // juce::File expects an absolute path, so other text is turned away before one is built. An
    // absent wildcard gives an empty path and ends here as well.
    if (! path.startsWithChar ('~') && ! path.startsWithChar ('/'))
        return false;

    const juce::File sfzFile (path);
    // Set before loadSampleMap runs, which fetches this loader through getDataProvider. It is
    // replaced on each parse, because it is bound to the folder of one SFZ file.
    sfzLoader = new SFZFileLoader (sfzFile);

    try
    {
        loadSampleMap (SfzImporter (sfzFile).importSfzFile(), items);
    }
    catch (const SfzImporter::SfzParsingError& e)
    {
        // The buffer reports String errors: the line goes with the message.
        throw e.toString();
    }

    return true;
}

XYZSFZProvider::SFZFileLoader::SFZFileLoader (const juce::File& f) : sfzFile (f)
{
    formats.registerBasicFormats();
}

juce::File XYZSFZProvider::SFZFileLoader::resolveFile (const juce::String& referenceString)
{
    // Answers for absolute text only and gives an empty File for the rest; loadReference does its
    // own lookup for relative paths.
    return referenceString.startsWithChar ('~') || referenceString.startsWithChar ('/') ? juce::File (referenceString) : juce::File();
}

SampleReference::Ptr XYZSFZProvider::SFZFileLoader::loadReference (const juce::String& referenceString)
{
    // Relative paths belong to the SFZ file's folder; only audio formats open them.
    return loadAbsoluteFile (formats, sfzFile.getParentDirectory().getChildFile (referenceString), referenceString);
}
} // namespace norvo
