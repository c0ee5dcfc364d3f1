/*
 * Backs a script's handle on one sampler sound, from single properties to rewriting its audio
 * files. The constructor registers each script function as a lambda that converts its arguments
 * and forwards to a method. Property calls turn an index into an identifier through one fixed list
 * and then go straight to the sound, while work that needs the sample map or the sound pool first
 * takes hold of the sampler through the shared link. The methods here never reassign the sound or
 * the link, and either may be null, so methods check what they use. The debugger's reads go
 * through last-value caches and the script lock, because they can come from another thread.
 */
#include "scripting/api/sampler/ScriptingSamplerSound.h"

#include "base/SaturatingCast.h"
#include "scripting/api/WholeWalk.h"
#include "engine/core/identifiers/SharedIdentifiers.h"
#include "engine/data/VariantBuffer.h"
#include "engine/sampler/ModulatorSampler.h"
#include "engine/sampler/StreamingSamplerSound.h"
#include "engine/sampler/VexaMonolithInfo.h"
#include "engine/core/controller/KillStateHandler.h"
#include "engine/core/controller/SharedUndoHistory.h"
#include "norvoscript/DebugInformation.h"
#include "scripting/api/ModuleHandler.h"
#include "scripting/api/sampler/ScriptingApiSampler.h"

#include <vector>

namespace norvo::ScriptingObjects
{
namespace
{
namespace SK = SampleKeys;

// The cast is unchecked. It holds because the lambdas that use it are registered in this class's
// own constructor, so the object they receive is of this type.
ScriptingSamplerSound& self (ApiClass& c) { return static_cast<ScriptingSamplerSound&> (c); }

// A null link gives an empty holder, so callers test the result as they would a pointer. They keep
// the holder in a local for as long as they use the sampler.
HeldModuleOf<ModulatorSampler> holdSampler (const SharedLinkedModule& sampler, Processor* owner)
{
    return sampler != nullptr ? HeldModuleOf<ModulatorSampler> (*sampler, isAudioThreadOf (owner)) : HeldModuleOf<ModulatorSampler>();
}

using A = const juce::var*;

// Turns a script index into its identifier. 0 to 22 name a property; -1 or 23 give a null
// identifier, which get and set treat as no property.
juce::Identifier idAt (int index)
{
    const auto& ids = ScriptingSamplerSound::getPropertyIds();
    return juce::isPositiveAndBelow (index, (int) ids.size()) ? ids[(size_t) index] : juce::Identifier();
}

// A reader of the whole sample of one position: its file, or its section of the monolith.
std::unique_ptr<juce::AudioFormatReader> createReader (const StreamingSamplerSound& stream, ModulatorSamplerSoundPool* pool)
{
    // A monolithic sample is located by its index and channel in the monolith, so this branch
    // works without a pool.
    if (auto* monolith = stream.getMonolithInfo())
        return monolith->createReaderForSample (stream.getMonolithIndex(), stream.getMonolithChannel());

    if (pool == nullptr)
        return {};

    // createReaderFor returns a raw pointer that the caller owns, or null when no format can open
    // the file. Callers take a null reader as an unreadable position.
    return std::unique_ptr<juce::AudioFormatReader> (pool->getFormatManager().createReaderFor (juce::File (stream.getFileName (true))));
}
} // namespace

const std::array<juce::Identifier, ScriptingSamplerSound::numPropertyIds>& ScriptingSamplerSound::getPropertyIds()
{
    // The sampler object's list without the two properties a sound handle does not address.
    static const auto ids = [] {
        // The loop below writes one entry per identifier that passes the filter, with no bound
        // check, so numPropertyIds has to change together with the sampler's list.
        std::array<juce::Identifier, numPropertyIds> result;
        auto next = result.begin();

        // The order is kept and the gaps close: an identifier behind one skipped entry has an
        // index one lower here than in the sampler's list, and behind both it is two lower.
        for (const auto& id : ScriptingApi::Sampler::getSamplePropertyIds())
            if (id != SK::ReleaseStart && id != SK::NumQuarters)
                *next++ = id;

        return result;
    }();

    return ids;
}

ScriptingSamplerSound::ScriptingSamplerSound (Processor* owner, SharedLinkedModule sampler, ModulatorSamplerSound::Ptr s)
    : ConstScriptingObject (owner, 27), ownerSampler (std::move (sampler)), sound (std::move (s))
{
    // The number after each name is how many arguments its lambda reads from the array, so the two
    // have to change together.
    addFunction ("setFromJSON", 1, [] (ApiClass& c, A a) -> juce::var { self (c).setFromJSON (a[0]); return {}; });
    // The -1 handed to saturatingInt lies outside the list, so idAt turns it into no property.
    addFunction ("get", 1, [] (ApiClass& c, A a) -> juce::var { return self (c).get (saturatingInt (a[0], -1)); });
    addFunction ("set", 2, [] (ApiClass& c, A a) -> juce::var { self (c).set (saturatingInt (a[0], -1), a[1]); return {}; });
    addFunction ("getRange", 1, [] (ApiClass& c, A a) -> juce::var { return self (c).getRange (saturatingInt (a[0], -1)); });
    addFunction ("deleteSample", 0, [] (ApiClass& c, A) -> juce::var { self (c).deleteSample(); return {}; });
    addFunction ("duplicateSample", 0, [] (ApiClass& c, A) -> juce::var { return self (c).duplicateSample(); });
    addFunction ("loadIntoBufferArray", 0, [] (ApiClass& c, A) -> juce::var { return self (c).loadIntoBufferArray(); });
    addFunction ("replaceAudioFile", 1, [] (ApiClass& c, A a) -> juce::var { return self (c).replaceAudioFile (a[0]); });
    addFunction ("refersToSameSample", 1, [] (ApiClass& c, A a) -> juce::var { return self (c).refersToSameSample (a[0]); });
    addFunction ("getSampleRate", 0, [] (ApiClass& c, A) -> juce::var { return self (c).getSampleRate(); });
    addFunction ("getCustomProperties", 0, [] (ApiClass& c, A) -> juce::var { return self (c).getCustomProperties(); });

    // The constants run from 1 to 22. Index 0 gets none, but it can still be used as a number or
    // looked up by its name.
    for (int i = 1; i < numPropertyIds; ++i)
        addConstant (getPropertyIds()[(size_t) i].toString(), i);
}

ScriptingSamplerSound::~ScriptingSamplerSound() = default;

const MainController* ScriptingSamplerSound::getScriptController() const
{
    auto* owner = getOwningProcessor();
    return owner != nullptr ? owner->getMainController() : nullptr;
}

juce::String ScriptingSamplerSound::getDebugValue() const
{
    return sound != nullptr ? debugValue.read (getScriptController(), [this] { return sound->getPropertyAsText (SK::FileName); }) : juce::String();
}

// Resolves what stands in the brackets for assign and getAssignedValue. "Root" is found two places
// after the start and gives 2; an unknown name gives -1. A number is not range-checked here, since
// get and set do that through idAt.
int ScriptingSamplerSound::getCachedIndex (const juce::var& indexExpression) const
{
    if (! indexExpression.isString())
        return saturatingInt (indexExpression, -1);

    // Identifiers pool their text, so the search compares pointers, not characters.
    const juce::Identifier name (indexExpression.toString());
    const auto& ids = getPropertyIds();
    const auto found = std::find (ids.begin(), ids.end(), name);
    return found != ids.end() ? (int) std::distance (ids.begin(), found) : -1;
}

juce::var ScriptingSamplerSound::get (int index) const
{
    const auto id = idAt (index);

    if (sound == nullptr || id.isNull())
        return {};

    const auto value = sound->getSampleProperty (id);
    // A property may be stored as text: "64" becomes 64, and text that does not start with a
    // number becomes 0. The file name alone skips the conversion.
    return id == SK::FileName ? value : juce::var (value.isString() ? value.toString().getIntValue() : saturatingInt (value));
}

void ScriptingSamplerSound::set (int index, const juce::var& newValue)
{
    // An index outside the list names no property: nothing may land in the sound's tree.
    if (const auto id = idAt (index); sound != nullptr && ! id.isNull())
        sound->setSampleProperty (id, newValue, true);
}

void ScriptingSamplerSound::setFromJSON (const juce::var& given)
{
    // the dialog's values, which another thread writes, are read in a copy taken in their order
    const auto object = forWholeWalk (given);
    auto* o = object.getDynamicObject();

    // A value that is not an object, such as a number or an array, leaves o null and changes
    // nothing.
    if (sound == nullptr || o == nullptr)
        return;

    for (const auto& p : o->getProperties())
        sound->setSampleProperty (p.name, p.value, true);
}

juce::var ScriptingSamplerSound::getRange (int index) const
{
    if (sound == nullptr)
        return {};

    const auto range = sound->getPropertyRange (idAt (index));
    return juce::Array<juce::var> { range.getStart(), range.getEnd() };
}

juce::var ScriptingSamplerSound::loadIntoBufferArray() const
{
    if (sound == nullptr)
        return juce::Array<juce::var>();

    // The holder may be empty: readBuffers then has no pool, so monolith positions are still read
    // and file positions are skipped.
    const auto sampler = holdSampler (ownerSampler, getOwningProcessor());
    return readBuffers (sampler, *sound);
}

// Positions that cannot be read are left out without a placeholder. With two stereo positions of
// which the second fails, the result has two buffers, not four.
juce::var ScriptingSamplerSound::readBuffers (ModulatorSampler* sampler, const ModulatorSamplerSound& s)
{
    juce::Array<juce::var> buffers;
    auto* pool = sampler != nullptr ? sampler->getSamplerSoundPool() : nullptr;

    for (int m = 0; m < s.getNumMultiMicSamples(); ++m)
    {
        auto* stream = s.getSound (m);
        const auto reader = stream != nullptr ? createReader (*stream, pool) : nullptr;

        // Buffers are sized with an int, so the upper bound keeps the cast below from losing
        // length.
        if (reader == nullptr || reader->lengthInSamples < 1 || reader->lengthInSamples > std::numeric_limits<int>::max())
            continue;

        const auto length = (int) reader->lengthInSamples;
        // Two buffers are made for exactly two channels. A file with any other count gives one
        // buffer, filled from its first channel.
        const auto numChannels = reader->numChannels == 2 ? 2 : 1;
        juce::Array<juce::var> channels;
        float* targets[2] = {};

        for (int c = 0; c < numChannels; ++c)
        {
            auto* b = new VariantBuffer (length);
            // The array holds the reference that keeps the buffer alive while targets points into
            // it.
            channels.add (juce::var (b));
            targets[c] = b->getWritePointer();
        }

        // Both channels are added together after the read, so a failed stereo position never
        // leaves half a pair.
        if (reader->read (targets, numChannels, 0, length))
            buffers.addArray (channels);
    }

    return buffers;
}

juce::var ScriptingSamplerSound::duplicateSample()
{
    // It waits for the audio to suspend, which an audio thread would wait for itself.
    ApiHelpers::refuseOnAudioThread (*this, "duplicateSample");

    const auto sampler = holdSampler (ownerSampler, getOwningProcessor());
    auto* mc = sampler != nullptr ? sampler->getMainController() : nullptr;

    if (mc == nullptr || sound == nullptr)
        return {};

    auto& map = sampler->getSampleMap();
    const auto wasSync = map.isSyncEditMode();
    // The lookup of the copy at the end relies on the map having made its sound by then. A return
    // added before the mode is put back would leave the map changed.
    map.setSyncEditMode (true);

    {
        // Declared first in the block, so it is destroyed last: the sample lock and the history
        // are let go before the ticket.
        const SuspendHelpers::ScopedTicket ticket (mc);
        auto& kill = mc->getKillStateHandler();

        // The wait is bounded: an audio callback that stopped coming must not hang the script.
        // The sound list's own locks keep the audio thread safe should it not suspend in time.
        if (kill.isAudioRunning())
        {
            // Passed by address, so the time-out is extended by whatever value the wait leaves
            // here, not by a fixed amount.
            int waited = 1000;
            kill.waitForSuspension (&waited);
            ScriptingApi::Sampler::extendTimeOut (getOwningProcessor(), waited);
        }

        // The history's lock comes before the sample lock.
        const ScopedUndo history (mc->getUndoManager());
        const juce::ScopedLock sl (mc->getSampleLock());
        // A ValueTree node has one parent, so a copy is appended and the original stays in place.
        // The change is given the undo history, unlike the removal in deleteSample.
        map.getValueTree().appendChild (sound->getData().createCopy(), history.get());
        sampler->refreshPreloadSizes();
    }

    map.setSyncEditMode (wasSync);

    // The copy's node went to the end of the map, so its sound is taken to be the last one. If
    // there is none, the new handle has a null sound and answers with defaults.
    const auto numSounds = sampler->getNumSounds();
    const auto copy = numSounds > 0 ? sampler->getSound (numSounds - 1) : nullptr;
    return juce::var (new ScriptingSamplerSound (getOwningProcessor(), ownerSampler, dynamic_cast<ModulatorSamplerSound*> (copy.get())));
}

bool ScriptingSamplerSound::replaceAudioFile (const juce::var& buffers)
{
    const auto sampler = holdSampler (ownerSampler, getOwningProcessor());
    auto* pool = sampler != nullptr ? sampler->getSamplerSoundPool() : nullptr;
    auto* list = buffers.getArray();

    if (sound == nullptr || pool == nullptr || list == nullptr || list->isEmpty())
        return false;

    // Every position and every buffer is checked before anything is written.
    juce::Array<StreamingSamplerSound*> streams;
    int numChannels = 0;

    for (int m = 0; m < sound->getNumMultiMicSamples(); ++m)
    {
        auto* stream = sound->getSound (m);

        if (stream == nullptr || stream->isMonolithic())
            return false;

        streams.add (stream);
        numChannels += stream->isStereo() ? 2 : 1;
    }

    // One stereo and one mono position need three buffers: left, right, mono. A sound without
    // positions is refused here too, as the count stays 0 and the list is not empty.
    if (numChannels != list->size())
        return false;

    // The first buffer sets the length for all. If the first entry is no buffer, the length stays
    // 0 and the loop below refuses the list.
    const auto* first = VariantBuffer::getBuffer (list->getFirst());
    const auto length = first != nullptr ? first->getSize() : 0;

    for (const auto& b : *list)
        if (auto* buffer = VariantBuffer::getBuffer (b); buffer == nullptr || buffer->getSize() != length || length < 1)
            return false;

    // Each position is written aside in its file's format, rate, depth and metadata.
    std::vector<std::unique_ptr<juce::TemporaryFile>> written;
    // Runs on across the positions: a stereo one takes buffers 0 and 1, and the mono one after it
    // takes 2.
    int nextBuffer = 0;

    for (auto* stream : streams)
    {
        const juce::File target (stream->getFileName (true));
        // Opened on the old file for its rate, depth and metadata. It is closed at the end of each
        // round, before the files are replaced, since an open handle can block that on some
        // platforms.
        const std::unique_ptr<juce::AudioFormatReader> reader (pool->getFormatManager().createReaderFor (target));
        auto* format = pool->getFormatManager().findFormatForFileExtension (target.getFileExtension());

        if (reader == nullptr || format == nullptr)
            return false;

        const auto channels = stream->isStereo() ? 2 : 1;
        const float* data[2] = {};
        std::vector<float> copies[2];

        for (int c = 0; c < channels; ++c)
        {
            const auto* b = VariantBuffer::getBuffer (list->getReference (nextBuffer++));
            data[c] = b->getReadPointer();

            // A display's or a pack's samples change on another thread as they are written out.
            if (b->isWrittenElsewhere())
            {
                copies[c].resize ((size_t) length);
                b->copySamplesTo (copies[c].data(), 0, length);
                data[c] = copies[c].data();
            }
        }

        // The temporary file sits beside its target and is deleted with this object, so an early
        // return cleans up this one and those already written. It is declared before the stream
        // and the writer, so that they close the file first.
        auto temp = std::make_unique<juce::TemporaryFile> (target);
        auto out = std::make_unique<juce::FileOutputStream> (temp->getFile(), 16384);

        if (out->failedToOpen())
            return false;

        std::unique_ptr<juce::AudioFormatWriter> writer (
            format->createWriterFor (out.get(), reader->sampleRate, (unsigned int) channels, (int) reader->bitsPerSample, reader->metadataValues, 9));

        // The writer takes over the stream only on success. Until then out still owns it and
        // closes it on return.
        if (writer == nullptr)
            return false;

        out.release();

        if (! writer->writeFromFloatArrays (data, channels, length))
            return false;

        // Not every writer can flush: the header is finished when the writer goes.
        writer.reset();
        // Keeps the finished file on disk until the other positions are written too.
        written.push_back (std::move (temp));
    }

    bool replaced = true;

    // The overwrite stands before the && so that it runs for each file, even after one has failed.
    // The other way round, the first failure would skip the rest.
    for (auto& temp : written)
        replaced = temp->overwriteTargetFileWithTemporary() && replaced;

    // The streams' open readers and preloads still hold the old audio.
    juce::ReferenceCountedArray<StreamingSamplerSound> toReload;

    // Counted references keep the streams alive for the callback, even if the sound is let go of
    // before it runs.
    for (auto* stream : streams)
        toReload.add (stream);

    juce::WeakReference<Processor> weak (sampler);

    sampler->killAllVoicesAndCall (
        [weak, toReload] {
            auto* s = dynamic_cast<ModulatorSampler*> (weak.get());

            for (auto* stream : toReload)
            {
                // The old handles are closed first so that the preload is read from the new file.
                // The size passed is the current one: the call is made for the fresh read, not to
                // change the size.
                stream->closeFileHandles();

                try
                {
                    stream->setPreloadSize (stream->getPreloadSize(), true);
                }
                catch (const StreamingSamplerSound::LoadingError& e)
                {
                    // Caught inside the loop, so one stream that fails to load does not keep the
                    // others from reloading. The weak reference is null if the sampler has gone,
                    // and then nothing is reported.
                    if (s != nullptr)
                        s->reportPreloadError (*stream, e);
                }
            }
        },
        true);

    // Tells whether the files were replaced. A stream that fails to reload is reported through the
    // sampler and does not change this result.
    return replaced;
}

juce::var ScriptingSamplerSound::getSampleRate() const
{
    auto* stream = sound != nullptr ? sound->getSound (0) : nullptr;

    if (sound == nullptr)
        return {};

    if (stream == nullptr)
        return -1.0;

    // A rate above 0 is already known to the stream, which saves opening the file. Otherwise a
    // reader is made just to ask for it.
    if (const auto rate = stream->getSampleRate(); rate > 0.0)
        return rate;

    const auto sampler = holdSampler (ownerSampler, getOwningProcessor());
    const auto reader = createReader (*stream, sampler != nullptr ? sampler->getSamplerSoundPool() : nullptr);
    return reader != nullptr ? reader->sampleRate : -1.0;
}

int ScriptingSamplerSound::getNumChildElements() const
{
    // 23, or 24 once getCustomProperties has made its object. That extra entry has index 23, which
    // getChildElement answers after its property branch.
    return numPropertyIds + (debugHasCustomObject.read (getScriptController(), [this] { return customObject.isObject(); }) ? 1 : 0);
}

juce::ReferenceCountedObjectPtr<DebugInformationBase> ScriptingSamplerSound::getChildElement (int index)
{
    auto* mc = getScriptController();

    if (juce::isPositiveAndBelow (index, numPropertyIds))
    {
        const auto id = getPropertyIds()[(size_t) index];
        // Shared, because the entry holds the lambda and may outlive this call; its copies then
        // use one remembered value.
        auto last = std::make_shared<LastScriptRead<juce::var>>();

        // read as it is made, so that a first read while a script holds the lock shows it
        if (sound != nullptr)
            last->read (mc, [&] { return sound->getSampleProperty (id); });

        // Captures the sound's counted pointer and not this, so the entry stays readable after the
        // handle is gone.
        auto value = [s = sound, id, mc, last] { return s != nullptr ? last->read (mc, [&] { return s->getSampleProperty (id); }) : juce::var(); };
        return new LambdaValueInformation (value, "%PARENT%." + id.toString(), {}, getTypeNumber(), getLocation(), {});
    }

    // The entry shows a copy of the object, which the script changes on its thread.
    juce::var custom;
    // This takes a reference to the object, not its contents. The contents are copied at each
    // read, so the entry follows later changes by the script.
    readUnderScriptLock (mc, [&] { custom = customObject; });
    auto last = std::make_shared<LastScriptRead<juce::var>>();
    last->read (mc, [&] { return createDisplayCopy (custom); });
    auto value = [custom, mc, last] { return last->read (mc, [&] { return createDisplayCopy (custom); }); };
    return new LambdaValueInformation (value, "%PARENT%.CustomProperties", {}, getTypeNumber(), getLocation(), {});
}

void ScriptingSamplerSound::deleteSample()
{
    const auto sampler = holdSampler (ownerSampler, getOwningProcessor());

    if (sound == nullptr || sampler == nullptr)
        return;

    auto tree = sound->getData();

    // The handle can outlive its place in the map. After a removal the tree has another parent or
    // none, so a second call does nothing.
    if (auto map = sampler->getSampleMap().getValueTree(); tree.getParent() == map)
        map.removeChild (tree, nullptr);
}

bool ScriptingSamplerSound::refersToSameSample (const juce::var& other) const
{
    auto* o = dynamic_cast<ScriptingSamplerSound*> (other.getObject());
    // Compares the sound objects, not their properties: two handles of one sound match, while a
    // sample and its duplicate do not.
    return o != nullptr && o->sound == sound;
}

juce::var ScriptingSamplerSound::getCustomProperties()
{
    // Later calls return the same object, so values a script stores in it are found again through
    // this handle.
    if (! customObject.isObject())
        customObject = juce::var (new juce::DynamicObject());

    return customObject;
}
} // namespace norvo::ScriptingObjects
