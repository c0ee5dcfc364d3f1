/*
 * Keeps two things for the samplers: a list of sounds with open files, trimmed from the least
 * recently used end, and a table of shared sounds plus monolith infos. A sound reports use and
 * closing to the first part, which holds raw pointers under its own lock. Samplers look a sound up
 * by hash and add an entry if none fits. An entry keeps its sound alive until a clean-up finds
 * that nobody else holds it. Entries and infos are guarded by the pool lock.
 */
#include "engine/sampler/ModulatorSamplerSoundPool.h"

#include "engine/resources/PoolCollection.h"
#include "engine/resources/ResourceHost.h"

#include <algorithm>

namespace norvo
{
StreamingSamplerSoundPool::StreamingSamplerSoundPool()
{
    formatManager.registerBasicFormats();
    // False leaves the default format chosen by the basic registration in place.
    formatManager.registerFormat (new vexa::NorvoLosslessAudioFormat(), false);
}

StreamingSamplerSoundPool::~StreamingSamplerSoundPool() = default;

void StreamingSamplerSoundPool::fileHandleOpened() noexcept
{
    numOpenFileHandles.fetch_add (1);
    numFileOpenings.fetch_add (1);
}

void StreamingSamplerSoundPool::fileHandleClosed() noexcept
{
    // A failed exchange reloads n, so the count cannot fall below 0: if two threads close at a
    // count of 1, one stores 0 and the other reads 0 and leaves the loop.
    auto n = numOpenFileHandles.load();

    while (n > 0 && ! numOpenFileHandles.compare_exchange_weak (n, n - 1))
    {
    }
}

void StreamingSamplerSoundPool::setMaxIdleOpenSounds (int newMaximum)
{
    // Stored before the trim, which reads it. A negative limit becomes 0, which closes the files
    // of all idle sounds.
    maxIdleOpenSounds.store (juce::jmax (0, newMaximum));
    limitIdleOpenSounds();
}

void StreamingSamplerSoundPool::limitIdleOpenSounds()
{
    const std::lock_guard<std::mutex> sl (openSoundsLock);
    closeIdleSoundsPastTheLimit (nullptr);
    numOpenSounds.store ((int) openSounds.size());
}

void StreamingSamplerSoundPool::soundUsed (StreamingSamplerSound& s)
{
    const std::lock_guard<std::mutex> sl (openSoundsLock);

    // The order of the list is the age of use: with A, B, C listed, using A gives B, C, A. The
    // trim relies on the oldest being at the front.
    if (auto it = std::find (openSounds.begin(), openSounds.end(), &s); it != openSounds.end())
        std::rotate (it, it + 1, openSounds.end());
    else
        openSounds.push_back (&s);

    // The sound just used is exempt, as its usage count may still be 0 and a limit of 0 would
    // close it again at once.
    closeIdleSoundsPastTheLimit (&s);
    numOpenSounds.store ((int) openSounds.size());
}

void StreamingSamplerSoundPool::soundClosed (StreamingSamplerSound& s)
{
    const std::lock_guard<std::mutex> sl (openSoundsLock);
    openSounds.erase (std::remove (openSounds.begin(), openSounds.end(), &s), openSounds.end());
    numOpenSounds.store ((int) openSounds.size());
}

// The caller holds openSoundsLock. That mutex is not recursive, so nothing called from here may
// lead back into soundUsed or soundClosed on this thread; the loop erases the list item itself.
void StreamingSamplerSoundPool::closeIdleSoundsPastTheLimit (const StreamingSamplerSound* keep)
{
    auto isIdle = [keep] (const StreamingSamplerSound* s) { return s != keep && s->getUsageCount() == 0; };
    // With six sounds open, two of them playing, one kept and a limit of 2, three are idle and the
    // excess is 1. Below the limit it is negative and the loop does not run.
    auto excess = (int) std::count_if (openSounds.begin(), openSounds.end(), isIdle) - maxIdleOpenSounds.load();

    // Oldest first. A voice that starts one of them meanwhile has its first refill open it again.
    for (auto it = openSounds.begin(); excess > 0 && it != openSounds.end();)
    {
        if (isIdle (*it))
        {
            (*it)->closeReaders (true);
            it = openSounds.erase (it);
            --excess;
        }
        else
        {
            ++it;
        }
    }
}

//==============================================================================
namespace
{
std::unique_ptr<PoolBase> createSoundPool (ResourceHost& host, FileHandlerBase* parent)
{
    return std::make_unique<ModulatorSamplerSoundPool> (host, parent);
}

// Every pool collection gets its sampler sound pool once this layer is part of the program.
const bool soundPoolCreatorRegistered = [] {
    // Runs during static initialisation, so the creator is set without an explicit call.
    PoolCollection::setSamplePoolCreator (&createSoundPool);
    return true;
}();
} // namespace

ModulatorSamplerSoundPool::ModulatorSamplerSoundPool (ResourceHost& resourceHost, FileHandlerBase* parent)
    : SafeChangeBroadcaster ("Sample Pool"), PoolBase (resourceHost, parent, FileHandlerBase::Samples)
{
    juce::ignoreUnused (soundPoolCreatorRegistered);
}

ModulatorSamplerSoundPool::~ModulatorSamplerSoundPool()
{
    // A listener's call reads the entries, which go before the base.
    stopDeliveries();
    stopEventDeliveries();
    detachAnchor();

    const std::lock_guard<std::recursive_mutex> sl (getPoolLock());
    entries.clear();
    loadedMonoliths.clear();
}

void ModulatorSamplerSoundPool::fileHandleOpened() noexcept
{
    // Counted first, so that a listener told of the change reads the new number.
    StreamingSamplerSoundPool::fileHandleOpened();
    sendAsynchronousChangeMessage();
}

void ModulatorSamplerSoundPool::fileHandleClosed() noexcept
{
    StreamingSamplerSoundPool::fileHandleClosed();
    sendAsynchronousChangeMessage();
}

int ModulatorSamplerSoundPool::getNumLoadedFiles() const
{
    const std::lock_guard<std::recursive_mutex> sl (getPoolLock());
    // Dead entries count too until a clean-up removes them.
    return (int) entries.size();
}

PoolHelpers::Reference ModulatorSamplerSoundPool::getReference (int index) const
{
    const std::lock_guard<std::recursive_mutex> sl (getPoolLock());
    // Entries may go between a caller's count and this call, so an index out of range, negative
    // ones included, gives an empty reference.
    return juce::isPositiveAndBelow (index, (int) entries.size()) ? entries[(size_t) index].reference : PoolHelpers::Reference();
}

void ModulatorSamplerSoundPool::clearData()
{
    const std::lock_guard<std::recursive_mutex> sl (getPoolLock());
    // Sounds that samplers hold play on, but can no longer be found for sharing. Monolith infos
    // stay.
    entries.clear();
}

juce::StringArray ModulatorSamplerSoundPool::getTextDataForId (int index) const
{
    const std::lock_guard<std::recursive_mutex> sl (getPoolLock());

    if (! juce::isPositiveAndBelow (index, (int) entries.size()))
        return {};

    return { entries[(size_t) index].reference.reference };
}

StreamingSamplerSound::Ptr ModulatorSamplerSoundPool::findReusableSound (const PoolHelpers::Reference& ref, bool monolithic)
{
    // Names that resolve to nothing all share the empty reference's hash: they name no one file.
    if (! allowDuplicateSamples.load() || ref.mode == PoolHelpers::Reference::Invalid)
        return nullptr;

    const std::lock_guard<std::recursive_mutex> sl (getPoolLock());

    for (auto it = entries.begin(); it != entries.end(); ++it)
    {
        if (it->reference.hashCode != ref.hashCode)
            continue;

        // Only the first match counts; a dead one is not passed over for a later one. Under the
        // pool lock nothing but the entry can take up a sound only the entry holds.
        if (it->isDead())
            return nullptr;

        StreamingSamplerSound::Ptr found (it->sound);

        if (found->isMonolithic() == monolithic)
            return found;

        // This ends the iterator's validity, hence the return straight after. The local pointer
        // still holds the sound and is released before the lock.
        entries.erase (it);
        return nullptr;
    }

    return nullptr;
}

void ModulatorSamplerSoundPool::addEntry (const PoolHelpers::Reference& ref, StreamingSamplerSound* sound)
{
    const std::lock_guard<std::recursive_mutex> sl (getPoolLock());
    // The caller must keep a reference of its own: with the entry's alone the count is 1 and the
    // sound is taken for dead.
    entries.push_back ({ ref, sound });
}

void ModulatorSamplerSoundPool::removeDeadEntries()
{
    {
        const std::lock_guard<std::recursive_mutex> sl (getPoolLock());
        std::vector<Entry> live;

        for (auto& e : entries)
            if (! e.isDead())
                live.push_back (e);

        // The dead sounds go here, under the lock, so that no look-up meets one on its way out.
        entries.swap (live);
        // After the swap this holds the old list. A sound with one sampler goes from 3 references
        // back to 2, a dead one from 1 to 0.
        live.clear();
    }

    sendAsynchronousChangeMessage();
}

// Stopped before the flag is taken, so that a mark made meanwhile starts it again.
void ModulatorSamplerSoundPool::AsyncCleaner::timerCallback()
{
    stopTimer();

    // If the flag were taken before the timer stopped, a mark in between would start the timer
    // only to have it stopped, and with the flag left set no later mark would start it again.
    if (cleanupPending.exchange (false))
        pool.removeDeadEntries();
}

juce::int64 ModulatorSamplerSoundPool::getMemoryUsageForAllSamples() const
{
    const std::lock_guard<std::recursive_mutex> sl (getPoolLock());
    juce::int64 bytes = 0;

    for (auto& e : entries)
    {
        auto* s = e.sound.get();

        if (e.isDead() || s->isMissing() || s->isPurged())
            continue;

        bytes += s->getMemoryUsage();
    }

    return bytes;
}

//==============================================================================
VexaMonolithInfo::Ptr ModulatorSamplerSoundPool::loadMonolithData (const juce::ValueTree& sampleMap,
                                                                   const juce::Array<juce::File>& monolithFiles)
{
    VexaMonolithInfo::Ptr info = new VexaMonolithInfo();

    try
    {
        // Done before the pool lock is taken, so that look-ups do not wait for it.
        info->fillMetadataInfo (sampleMap, monolithFiles);
    }
    catch (const StreamingSamplerSound::LoadingError& e)
    {
        // A broken info must not be found by the next look-up, so it is never registered.
        const auto text = "Error at loading sample " + e.fileName + ": " + e.errorDescription;
        getHost().logMessage (text);
        setAsyncStatusMessage (getHost(), 12, text);
        return nullptr;
    }

    {
        const std::lock_guard<std::recursive_mutex> sl (getPoolLock());
        loadedMonoliths.add (info);
    }

    sendAsynchronousChangeMessage();
    return info;
}

VexaMonolithInfo::Ptr ModulatorSamplerSoundPool::getMonolithInfo (const juce::Identifier& sampleMapId) const
{
    const std::lock_guard<std::recursive_mutex> sl (getPoolLock());

    // The first match wins if an id was registered twice. The returned pointer takes its reference
    // while the lock is still held, so clearUnreferencedMonoliths cannot drop the info in between.
    for (auto* info : loadedMonoliths)
        if (info->matchesId (sampleMapId))
            return info;

    return nullptr;
}

void ModulatorSamplerSoundPool::clearUnreferencedMonoliths()
{
    {
        const std::lock_guard<std::recursive_mutex> sl (getPoolLock());

        // Runs backwards because a removal shifts the later items down. The unchecked getter gives
        // a raw pointer; a counted one would raise the count to 2 and no info would be dropped.
        for (int i = loadedMonoliths.size(); --i >= 0;)
            if (loadedMonoliths.getObjectPointerUnchecked (i)->getReferenceCount() == 1)
                loadedMonoliths.remove (i);
    }

    sendAsynchronousChangeMessage();
}

int ModulatorSamplerSoundPool::getNumLoadedMonoliths() const
{
    const std::lock_guard<std::recursive_mutex> sl (getPoolLock());
    return loadedMonoliths.size();
}
} // namespace norvo
