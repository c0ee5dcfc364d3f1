#include "scripting/api/ScriptedMidiPlayer.h"

#include "scripting/api/ScriptFile.h"

#include "engine/core/controller/MainController.h"
#include "engine/core/util/FileReplacing.h"
#include "engine/resources/PoolCollection.h"
#include "engine/resources/PoolHelpers.h"
#include "engine/resources/ResourceHost.h"
#include "engine/resources/SharedPoolBase.h"

namespace norvo::ScriptingObjects
{
namespace
{
// A reference string, a file object's full path, or nothing for any other value.
juce::String nameOf (const juce::var& file)
{
    if (auto* f = ScriptFile::fromVar (file))
        return f->getFile().getFullPathName();

    return file.isString() ? file.toString() : juce::String();
}

// The pool of the expansion the reference points into, else the project's; null without one.
MidiFilePool* poolFor (ResourceHost& host, const PoolHelpers::Reference& ref)
{
    auto* handler = getFileHandlerForReference (host, ref.reference);
    auto* pools = handler != nullptr ? handler->getPoolCollection() : nullptr;
    return pools != nullptr ? &pools->getMidiFilePool() : nullptr;
}

// The pooled file, or null when the pool has none or it holds no track (no MIDI file).
const juce::MidiFile* pooledFile (const MidiFilePool::ManagedEntryPtr& entry)
{
    auto* data = entry ? entry.getData() : nullptr;
    return data != nullptr && data->getData().getNumTracks() > 0 ? &data->getData() : nullptr;
}

juce::MidiMessageSequence fillerTrack (const NorvoMidiSequence::TimeSignature& signature, double lengthInTicks)
{
    juce::MidiMessageSequence t;
    t.addEvent (juce::MidiMessage::pitchWheel (1, 8192), 0.0);
    t.addEvent (juce::MidiMessage::timeSignatureMetaEvent ((int) signature.nominator, (int) signature.denominator), 0.0);
    t.addEvent (juce::MidiMessage::endOfTrack(), lengthInTicks);
    return t;
}

} // namespace

ResourceHost* ScriptedMidiPlayer::getResourceHost() const
{
    const auto p = holdPlayer();
    return p != nullptr ? dynamic_cast<ResourceHost*> (p->getMainController()) : nullptr;
}

bool ScriptedMidiPlayer::loadPooledMidiFile (const juce::String& reference, juce::MidiFile& result) const
{
    auto* host = getResourceHost();

    if (host == nullptr || reference.isEmpty())
        return false;

    const PoolHelpers::Reference ref (*host, reference, FileHandlerBase::MidiFiles);
    auto* pool = poolFor (*host, ref);
    const auto entry = pool != nullptr ? pool->loadFromReference (ref, PoolHelpers::FindOrLoadWeak) : MidiFilePool::ManagedEntryPtr();

    if (auto* file = pooledFile (entry))
    {
        result = *file;
        return true;
    }

    return false;
}

bool ScriptedMidiPlayer::setFile (const juce::var& file, bool clearExisting, bool selectNew)
{
    const auto p = holdPlayer();

    if (p == nullptr)
        return false;

    if (clearExisting)
        p->clearSequences (false);

    const auto name = nameOf (file);

    if (name.isEmpty())
    {
        if (selectNew)
            p->sendSequenceUpdateMessage();

        return true;
    }

    auto* host = getResourceHost();

    if (host == nullptr)
        return false;

    // A file that does not load adds no sequence; the answer only says whether the name can point
    // at a file, so a script can tell a typo in a path from a file it has yet to put there.
    const PoolHelpers::Reference ref (*host, name, FileHandlerBase::MidiFiles);
    juce::MidiFile midi;

    if (loadPooledMidiFile (name, midi))
        p->loadMidiFile (midi, ref.reference);

    if (selectNew)
    {
        p->setInternalAttribute (MidiPlayer::CurrentSequence, (float) p->getNumSequences());
        p->sendAttributeChangeMessage (MidiPlayer::CurrentSequence, dispatch::DispatchType::sendNotificationAsync);
    }

    return ref.isValid();
}

bool ScriptedMidiPlayer::saveAsMidiFile (const juce::var& file, int trackIndex)
{
    const auto p = holdPlayer();
    auto* host = getResourceHost();
    const auto name = nameOf (file);
    auto s = p != nullptr ? p->getCurrentSequence() : nullptr;

    // A file's track count is read as a signed 16-bit number: past it the file reads back empty.
    constexpr int maxTracksInAFile = 32767;

    if (host == nullptr || name.isEmpty() || s == nullptr || ! juce::isPositiveAndBelow (trackIndex, maxTracksInAFile))
        return false;

    const auto signature = s->getTimeSignature();
    const double length = s->getLengthInTicks();

    // The signature comes first, ahead of the notes at time 0, as readers expect it.
    juce::MidiMessageSequence exportTrack;
    exportTrack.addEvent (juce::MidiMessage::timeSignatureMetaEvent ((int) signature.nominator, (int) signature.denominator), 0.0);

    {
        const SpinReadWriteLock::ReadScope sl (s->getLock());
        auto* track = s->getCurrentTrackUnlocked();

        if (track == nullptr)
            return false;

        exportTrack.addSequence (*track, 0.0);
    }

    exportTrack.addEvent (juce::MidiMessage::endOfTrack(), length);
    exportTrack.sort();

    const PoolHelpers::Reference ref (*host, name, FileHandlerBase::MidiFiles);
    auto* pool = poolFor (*host, ref);

    if (pool == nullptr)
        return false;

    juce::MidiFile out;
    out.setTicksPerQuarterNote (NorvoMidiSequence::TicksPerQuarter);
    bool replacesTrack = false;

    if (ref.file.existsAsFile())
    {
        const auto entry = pool->loadFromReference (ref, PoolHelpers::ReloadStrong);
        const auto* existing = pooledFile (entry);

        if (existing == nullptr)
            return false;

        if (existing->getNumTracks() > trackIndex)
        {
            replacesTrack = true;

            for (int i = 0; i < existing->getNumTracks(); ++i)
                out.addTrack (i == trackIndex ? exportTrack : *existing->getTrack (i));
        }
        else
        {
            // A copy, so the pooled file changes only through the reload of the written one.
            out = *existing;

            while (out.getNumTracks() < trackIndex)
                out.addTrack (fillerTrack (signature, length));

            out.addTrack (exportTrack);
        }
    }
    else
    {
        // Filler tracks state the sequence's tempo, so a reader plays the file at its speed.
        for (int i = 0; i < trackIndex; ++i)
        {
            juce::MidiMessageSequence filler;
            filler.addEvent (juce::MidiMessage::tempoMetaEvent ((int) std::round (60000000.0 / signature.tempo)), 0.0);
            out.addTrack (filler);
        }

        out.addTrack (exportTrack);
    }

    if (! FileReplacing::replaceWithStream (ref.file, [&out] (juce::OutputStream& stream) { return out.writeTo (stream, 1); }))
        return false;

    // After a track is replaced the pool is read again from its folder, so it lists all the
    // folder holds now.
    if (replacesTrack)
        pool->loadAllFilesFromDirectory();

    pool->loadFromReference (ref, PoolHelpers::ReloadStrong);
    return true;
}

juce::var ScriptedMidiPlayer::getMidiFileList() const
{
    juce::Array<juce::var> list;
    auto* host = getResourceHost();
    auto* handler = host != nullptr ? host->getProjectFileHandler() : nullptr;
    auto* pools = handler != nullptr ? handler->getPoolCollection() : nullptr;

    if (pools != nullptr)
    {
        auto& pool = pools->getMidiFilePool();

        for (int i = 0; i < pool.getNumLoadedFiles(); ++i)
            list.add (pool.getReference (i).reference);
    }

    return list;
}
} // namespace norvo::ScriptingObjects
