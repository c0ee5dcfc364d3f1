/*
 * Passes a player's sequence changes on to the views derived from it and builds the transport
 * icons. The follower hears the player: on the message thread it calls the view's callbacks
 * directly, on another thread it triggers followLater, which runs followPlayerNow.
 */
#include "ui/toolkit/panels/MidiPlayerBaseType.h"

#include "ui/toolkit/UrlSlug.h"
#include "ui/toolkit/lookandfeel/ToolkitFonts.h"

namespace norvo
{
MidiPlayerBaseType::MidiPlayerBaseType (MidiPlayer* p) : font (ToolkitFonts::latoBold (14.0f)), player (p)
{
    if (p != nullptr)
        p->addSequenceListener (&follower);
}

MidiPlayerBaseType::~MidiPlayerBaseType()
{
    // The removal waits for a change being told; what it left for later is dropped.
    if (auto* p = getPlayer())
        p->removeSequenceListener (&follower);

    followLater.close();
}

void MidiPlayerBaseType::Follower::onSequenceLoaded (NorvoMidiSequence::Ptr newSequence)
{
    // A sequence told on another thread is not carried over; followPlayerNow asks the player for
    // the one it then has.
    if (juce::MessageManager::existsAndIsCurrentThread())
        owner.onSequenceLoaded (newSequence);
    else
        owner.followLater.trigger();
}

void MidiPlayerBaseType::Follower::onSequencesCleared()
{
    if (juce::MessageManager::existsAndIsCurrentThread())
        owner.onSequencesCleared();
    else
        owner.followLater.trigger();
}

void MidiPlayerBaseType::followPlayerNow()
{
    auto* p = getPlayer();

    if (auto s = p != nullptr ? p->getCurrentSequence() : nullptr)
        onSequenceLoaded (s);
    else
        onSequencesCleared();
}

MidiPlayer* MidiPlayerBaseType::getPlayer() const
{
    // The weak reference is to a Processor, hence the cast; the result is null once the player is
    // gone.
    return dynamic_cast<MidiPlayer*> (player.get());
}

juce::Path MidiPlayerBaseType::TransportPaths::createPath (const juce::String& name)
{
    const auto id = sanitizeName (name);
    registeredIds.addIfNotAlreadyThere (id);
    juce::Path p;

    if (id == "start")
    {
        p.startNewSubPath (0.0f, 0.0f);
        p.lineTo (0.0f, 1.0f);
        p.lineTo (1.0f, 0.5f);
        p.closeSubPath();
    }
    else if (id == "stop")
    {
        p.addRectangle (0.0f, 0.0f, 1.0f, 1.0f);
    }
    else if (id == "record")
    {
        p.startNewSubPath (0.5f, 0.0f);
        // Four curves approximate a circle of radius 0.5: the control points lie 0.275 from the
        // quarter points, close to the usual 0.5523 * 0.5.
        p.cubicTo (0.775f, 0.0f, 1.0f, 0.225f, 1.0f, 0.5f);
        p.cubicTo (1.0f, 0.775f, 0.775f, 1.0f, 0.5f, 1.0f);
        p.cubicTo (0.225f, 1.0f, 0.0f, 0.775f, 0.0f, 0.5f);
        p.cubicTo (0.0f, 0.225f, 0.225f, 0.0f, 0.5f, 0.0f);
        p.closeSubPath();
    }

    return p;
}
} // namespace norvo
