#include "engine/data/MultiChannelAudioBuffer.h"

#include "base/AudioFileOpening.h"
#include "base/AudioFileTruncation.h"
#include "engine/core/controller/SharedUndoHistory.h"
#include "engine/data/DataIdentifiers.h"
#include "engine/data/EditorRegistry.h"

#include <limits>

namespace norvo
{
namespace
{
using EventType = ComplexDataUIUpdaterBase::EventType;

const juce::String xyzPrefix { "{XYZ::" };

// Limits a range to (0, numSamples) the way ranges and loops are limited everywhere here.
juce::Range<int> limitedRange (juce::Range<int> r, int lowest, int highest)
{
    int start = juce::jmax (lowest, r.getStart());
    int end = juce::jmax (r.getEnd(), start);
    end = juce::jmin (end, highest);
    start = juce::jmin (start, end);
    return { start, end };
}

juce::AudioSampleBuffer copyOfRange (const juce::AudioSampleBuffer& source, juce::Range<int> r)
{
    if (r.isEmpty())
        return {};

    juce::AudioSampleBuffer b (source.getNumChannels(), r.getLength());

    for (int c = 0; c < source.getNumChannels(); ++c)
        b.copyFrom (c, 0, source, c, r.getStart(), r.getLength());

    return b;
}
} // namespace

MultiChannelAudioBuffer::SampleReference::SampleReference (bool ok, const juce::String& referenceString)
    : r (ok ? juce::Result::ok() : juce::Result::fail (referenceString + " not found")), reference (referenceString)
{
}

MultiChannelAudioBuffer::DataProvider::~DataProvider()
{
    masterReference.clear();
}

juce::File MultiChannelAudioBuffer::DataProvider::getRootDirectory()
{
    const juce::SpinLock::ScopedLockType sl (rootLock);
    return rootDirectory;
}

void MultiChannelAudioBuffer::DataProvider::setRootDirectory (const juce::File& newRoot)
{
    const juce::SpinLock::ScopedLockType sl (rootLock);
    rootDirectory = newRoot;
}

MultiChannelAudioBuffer::SampleReference::Ptr MultiChannelAudioBuffer::DataProvider::loadAbsoluteFile (
    juce::AudioFormatManager& formats, const juce::File& f, const juce::String& referenceString)
{
    auto opened = AudioFileOpening::open (formats, f);
    auto& reader = opened.reader;

    // A header that claims more than a buffer can hold is as unreadable as garbage.
    if (reader != nullptr && (reader->numChannels == 0 || reader->lengthInSamples > std::numeric_limits<int>::max() || reader->numChannels > 64))
        opened.problem = "its header claims more than a buffer holds";

    // The buffer is made as long as the header claims; a header that claims more than the file
    // holds would be read as silence past the data.
    if (opened.problem.isEmpty())
        opened.problem = AudioFileTruncation::find ([f] { return f.createInputStream(); }, *reader);

    if (opened.problem.isEmpty())
    {
        SampleReference::Ptr s = new SampleReference (true, referenceString);
        s->buffer.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);
        reader->read (&s->buffer, 0, (int) reader->lengthInSamples, 0, true, true);
        s->sampleRate = reader->sampleRate;
        return s;
    }

    SampleReference::Ptr failed = new SampleReference (false, f.getFileName() + " can't be loaded");
    failed->r = juce::Result::fail (failed->reference + ": " + opened.problem);
    return failed;
}

MultiChannelAudioBuffer::SampleReference::Ptr MultiChannelAudioBuffer::XYZPool::loadReference (const juce::String& ref)
{
    const juce::ScopedLock sl (poolLock);

    for (auto* s : pool)
        if (s->reference == ref)
            return s;

    return new SampleReference (false, ref);
}

juce::File MultiChannelAudioBuffer::XYZPool::resolveFile (const juce::String& ref)
{
    if (ref.startsWithChar ('~') || ref.startsWithChar ('/'))
        return juce::File (ref);

    return {};
}

void MultiChannelAudioBuffer::XYZPool::addToPool (SampleReference::Ptr s)
{
    const juce::ScopedLock sl (poolLock);
    pool.addIfNotAlreadyThere (s.get());
}

std::unique_ptr<ComplexDataUIBase::EditorBase> MultiChannelAudioBuffer::XYZProviderBase::createEditor (MultiChannelAudioBuffer* b) const
{
    return EditorRegistry::createXYZEditor (getId(), b);
}

juce::String MultiChannelAudioBuffer::XYZProviderBase::getWildcard() const
{
    return xyzPrefix + getId().toString() + "}";
}

void MultiChannelAudioBuffer::Listener::onComplexDataEvent (ComplexDataUIUpdaterBase::EventType t, juce::var data)
{
    switch (t)
    {
        case EventType::ContentReplaced: bufferWasLoaded(); break;
        case EventType::ContentEdited: bufferWasModified(); break;
        case EventType::DisplayPosition: sampleIndexChanged (eventIndex (data, 0)); break;
        case EventType::NoEvent: break;
    }
}

MultiChannelAudioBuffer::MultiChannelAudioBuffer()
{
    publishPlayedContent();
}

void MultiChannelAudioBuffer::publishPlayedContent()
{
    PlayedContent next;
    next.buffer = currentBuffer;
    next.range = bufferRange;
    next.loop = loopRange;
    next.sampleRate = sampleRate;
    next.xyz = xyzProvider != nullptr;

    if (next.xyz)
        next.items = std::make_shared<const juce::Array<XYZItem>> (xyzItems);

    played.change ([&next] (PlayedContent& c) { c = std::move (next); });
}

MultiChannelAudioBuffer::~MultiChannelAudioBuffer()
{
    masterReference.clear();
    xyzProvider = nullptr;
    xyzItems.clear();
    provider = nullptr;
}

juce::String MultiChannelAudioBuffer::exportContentAsString() const
{
    SpinReadWriteLock::ReadScope sl (getDataLock());
    return referenceString;
}

juce::Result MultiChannelAudioBuffer::getLastLoadResult() const
{
    const juce::SpinLock::ScopedLockType sl (resultLock);
    return lastLoadResult;
}

bool MultiChannelAudioBuffer::restoreContentFromString (const juce::String& ref)
{
    return loadWith (ref, {});
}

bool MultiChannelAudioBuffer::loadWith (const juce::String& ref, const LoadChoices& choices)
{
    using Undo = LoadChoices::Undo;
    const bool undoable = choices.undo == Undo::asTheBufferSays ? useUndoableLoad.load() : choices.undo == Undo::always;

    if (const ScopedUndo history (undoable ? getUndoManager() : nullptr); history.get() != nullptr)
        return history->perform (new UndoableBufferLoad (this, ref, choices.provider));

    return load (ref, choices.provider);
}

bool MultiChannelAudioBuffer::clearContent (juce::Result result)
{
    {
        const juce::SpinLock::ScopedLockType sl (resultLock);
        lastLoadResult = result;
    }

    // The audio goes after the lock, and listeners hear of it after it too: the audio thread skips
    // what it reads under the lock while a writer holds it.
    juce::AudioSampleBuffer oldOriginal;
    std::shared_ptr<const juce::AudioSampleBuffer> oldCurrent = std::make_shared<juce::AudioSampleBuffer>();

    {
        SpinReadWriteLock::WriteScope sl (getDataLock());
        std::swap (originalBuffer, oldOriginal);
        ++dataGeneration;
        bufferRange = {};
        std::swap (currentBuffer, oldCurrent);
        publishPlayedContent();
    }

    sendComplexDataEvent (EventType::ContentReplaced, {}, juce::sendNotificationSync);
    return result.wasOk();
}

bool MultiChannelAudioBuffer::load (const juce::String& ref, DataProvider::Ptr ownProvider)
{
    if (ref == exportContentAsString())
        return false;

    {
        const juce::SpinLock::ScopedLockType sl (resultLock);
        lastLoadResult = juce::Result::ok();
    }

    if (ref.isEmpty() && getXYZProvider() != nullptr)
    {
        // The items, and the samples only they held, go after the lock.
        juce::Array<XYZItem> oldItems;

        {
            SpinReadWriteLock::WriteScope sl (getDataLock());
            referenceString = ref;
            xyzItems.swapWith (oldItems);
            publishPlayedContent();
        }

        sendComplexDataEvent (EventType::ContentReplaced, {}, juce::sendNotificationSync);
        return true;
    }

    if (ref.startsWith (xyzPrefix))
    {
        const auto idText = ref.upToFirstOccurrenceOf ("}", false, false).fromLastOccurrenceOf (":", false, false);

        if (idText.isNotEmpty())
        {
            {
                SpinReadWriteLock::WriteScope sl (getDataLock());
                referenceString = ref;
            }

            return loadXYZ (ref, juce::Identifier (idText));
        }
    }

    // No name means no file: the content goes, which is no failure.
    if (ref.isEmpty())
    {
        // Taken out under the data lock, which the audio thread reads it under, and let go
        // outside it.
        XYZProviderBase::Ptr dropped;

        {
            SpinReadWriteLock::WriteScope sl (getDataLock());
            dropped = std::move (xyzProvider);
            referenceString = ref;
        }

        return clearContent (juce::Result::ok());
    }

    const auto loader = ownProvider != nullptr ? ownProvider : getProvider();

    if (loader == nullptr)
        return false;

    auto s = loader->loadReference (ref);

    // A failed load keeps the audio the slot held, and the reference it was asked for, so that a
    // stored state still names the file; the failure is kept for the caller to report.
    if (s == nullptr || s->r.failed())
    {
        {
            SpinReadWriteLock::WriteScope sl (getDataLock());
            referenceString = ref;
        }

        const juce::SpinLock::ScopedLockType sl (resultLock);
        lastLoadResult = s == nullptr ? juce::Result::fail (ref + " not found") : s->r;
        return false;
    }

    // Built before the lock, which is held only to swap them in; the old audio and the provider go
    // after it, and listeners hear of the new audio once it is let go of, so the audio thread plays
    // the old or the new audio whatever they do.
    const int n = juce::jmax (0, s->buffer.getNumSamples());
    auto full = s->buffer;
    std::shared_ptr<const juce::AudioSampleBuffer> ranged = std::make_shared<juce::AudioSampleBuffer> (copyOfRange (s->buffer, { 0, n }));
    XYZProviderBase::Ptr dropped;

    {
        SpinReadWriteLock::WriteScope sl (getDataLock());
        std::swap (dropped, xyzProvider);
        std::swap (originalBuffer, full);
        ++dataGeneration;
        referenceString = s->reference;
        bufferRange = { 0, n };
        sampleRate = s->sampleRate;

        const auto newLoop = limitedRange (s->loopRange, 0, n);

        if (newLoop != loopRange)
            loopRange = newLoop;

        std::swap (currentBuffer, ranged);
        publishPlayedContent();
    }

    sendComplexDataEvent (EventType::ContentReplaced, {}, juce::sendNotificationSync);
    return true;
}

bool MultiChannelAudioBuffer::loadXYZ (const juce::String& ref, const juce::Identifier& id)
{
    auto current = getXYZProvider();
    auto next = current != nullptr && current->getId() == id ? current : createXYZProvider (id);

    if (next == nullptr)
    {
        SpinReadWriteLock::WriteScope sl (getDataLock());
        std::swap (next, xyzProvider);
        publishPlayedContent();
        return false;
    }

    // Parsing reads files: it runs outside the data lock, so the DSP keeps playing the current
    // items until the new ones are complete. A failure leaves items and provider as they were.
    juce::Array<XYZItem> newItems;

    try
    {
        if (! next->parse (ref, newItems))
            return false;
    }
    catch (const juce::String& error)
    {
        const juce::SpinLock::ScopedLockType rl (resultLock);
        lastLoadResult = juce::Result::fail (error);
        return false;
    }

    // The replaced items and provider go after the lock, and listeners hear of it after it too.
    {
        SpinReadWriteLock::WriteScope sl (getDataLock());
        xyzItems.swapWith (newItems);
        std::swap (xyzProvider, next);
        publishPlayedContent();
    }

    sendComplexDataEvent (EventType::ContentReplaced, {}, juce::sendNotificationSync);
    return true;
}

void MultiChannelAudioBuffer::setRange (juce::Range<int> requested)
{
    for (;;)
    {
        juce::Range<int> newRange;
        std::shared_ptr<const juce::AudioSampleBuffer> newBuffer;
        juce::uint32 generation;

        {
            SpinReadWriteLock::ReadScope sl (getDataLock());
            generation = dataGeneration;
            newRange = limitedRange (requested, 0, originalBuffer.getNumSamples());

            if (newRange == bufferRange)
                return;

            newBuffer = std::make_shared<juce::AudioSampleBuffer> (copyOfRange (originalBuffer, newRange));
        }

        {
            SpinReadWriteLock::WriteScope sl (getDataLock());

            // A load on another thread put other audio in meanwhile: the range is worked out
            // again from that.
            if (dataGeneration != generation)
                continue;

            bufferRange = newRange;
            std::swap (currentBuffer, newBuffer);
            publishPlayedContent();
        }

        sendComplexDataEvent (EventType::ContentReplaced, {}, juce::sendNotificationSync);
        return;
    }
}

// Limited under the write lock, so that the range it is limited to is the one it is set in.
void MultiChannelAudioBuffer::setLoopRange (juce::Range<int> requested)
{
    SpinReadWriteLock::WriteScope sl (getDataLock());
    const auto newLoop = limitedRange (requested, bufferRange.getStart(), bufferRange.getEnd());

    if (newLoop != loopRange)
    {
        loopRange = newLoop;
        publishPlayedContent();
    }
}

// Swapped in, so that the replaced provider goes outside the lock.
void MultiChannelAudioBuffer::setProvider (DataProvider::Ptr p)
{
    const juce::SpinLock::ScopedLockType sl (settingsLock);
    std::swap (provider, p);
}

MultiChannelAudioBuffer::DataProvider::Ptr MultiChannelAudioBuffer::getProvider() const
{
    const juce::SpinLock::ScopedLockType sl (settingsLock);
    return provider;
}

void MultiChannelAudioBuffer::setXYZProviderRegistry (XYZProviderRegistry::Ptr r)
{
    const juce::SpinLock::ScopedLockType sl (settingsLock);
    std::swap (registry, r);
}

MultiChannelAudioBuffer::XYZProviderRegistry::Ptr MultiChannelAudioBuffer::getXYZProviderRegistry() const
{
    const juce::SpinLock::ScopedLockType sl (settingsLock);
    return registry;
}

MultiChannelAudioBuffer::XYZProviderBase::Ptr MultiChannelAudioBuffer::getXYZProvider() const
{
    SpinReadWriteLock::ReadScope sl (getDataLock());
    return xyzProvider;
}

void MultiChannelAudioBuffer::setXYZProvider (const juce::Identifier& id)
{
    if (const auto current = getXYZProvider(); current != nullptr && current->getId() == id)
        return;

    auto next = createXYZProvider (id);
    SpinReadWriteLock::WriteScope sl (getDataLock());
    std::swap (xyzProvider, next);
    publishPlayedContent();
}

MultiChannelAudioBuffer::XYZProviderBase::Ptr MultiChannelAudioBuffer::createXYZProvider (const juce::Identifier& id) const
{
    if (id.isNull() || id == XYZProviderIds::SingleSample || getDisabledXYZProviders().contains (id))
        return nullptr;

    const auto r = getXYZProviderRegistry();
    return r != nullptr ? r->createProvider (id) : nullptr;
}

void MultiChannelAudioBuffer::setDisabledXYZProviders (const juce::Array<juce::Identifier>& ids)
{
    auto next = ids;
    const juce::SpinLock::ScopedLockType sl (settingsLock);
    disabledProviders.swapWith (next);
}

juce::Array<juce::Identifier> MultiChannelAudioBuffer::getDisabledXYZProviders() const
{
    const juce::SpinLock::ScopedLockType sl (settingsLock);
    return disabledProviders;
}

juce::Array<juce::Identifier> MultiChannelAudioBuffer::getAvailableXYZProviders() const
{
    const auto r = getXYZProviderRegistry();
    auto ids = r != nullptr ? r->getRegisteredIds() : juce::Array<juce::Identifier>();
    const auto disabled = getDisabledXYZProviders();
    ids.removeIf ([&disabled] (const juce::Identifier& id) { return disabled.contains (id); });
    return ids;
}

void MultiChannelAudioBuffer::XYZProviderRegistry::registerProvider (const juce::Identifier& id, XYZProviderFactory f)
{
    const juce::ScopedLock sl (lock);

    for (const auto& e : entries)
        if (e.id == id)
            return;

    entries.add ({ id, std::move (f) });
}

MultiChannelAudioBuffer::XYZProviderBase::Ptr MultiChannelAudioBuffer::XYZProviderRegistry::createProvider (const juce::Identifier& id) const
{
    XYZProviderFactory factory;

    {
        const juce::ScopedLock sl (lock);

        for (const auto& e : entries)
        {
            if (e.id == id)
            {
                factory = e.factory;
                break;
            }
        }
    }

    // Outside the lock: a provider may load resources while it is made.
    return factory ? factory() : nullptr;
}

juce::Array<juce::Identifier> MultiChannelAudioBuffer::XYZProviderRegistry::getRegisteredIds() const
{
    juce::Array<juce::Identifier> ids;
    const juce::ScopedLock sl (lock);

    for (const auto& e : entries)
        ids.add (e.id);

    return ids;
}

void MultiChannelAudioBuffer::XYZProviderRegistry::clear()
{
    // The factories go outside the lock: they may hold the last reference to what they make.
    juce::Array<Entry> gone;

    {
        const juce::ScopedLock sl (lock);
        gone.swapWith (entries);
    }
}

UndoableBufferLoad::UndoableBufferLoad (MultiChannelAudioBuffer* b, const juce::String& newRef,
                                        MultiChannelAudioBuffer::DataProvider::Ptr loadsThrough)
    : buffer (b), provider (std::move (loadsThrough)), newReference (newRef), oldReference (b->exportContentAsString())
{
}

bool UndoableBufferLoad::loadWithoutUndo (const juce::String& reference)
{
    if (buffer != nullptr)
        buffer->loadWith (reference, { provider, MultiChannelAudioBuffer::LoadChoices::Undo::never });

    return buffer != nullptr;
}
} // namespace norvo
