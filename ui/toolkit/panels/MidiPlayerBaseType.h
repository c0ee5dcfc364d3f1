#pragma once

#include "engine/core/updates/ClosableAsyncUpdate.h"
#include "engine/modules/midi/MidiPlayer.h"
#include "ui/toolkit/lookandfeel/PathFactory.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace norvo
{
/** What follows the current sequence of a MIDI player: it hears the player's sequence changes
    from its construction to its destruction, always on the message thread, and has the font it
    draws in and the height it would like. The player is held weakly; without it every operation
    does nothing. Message thread. */
class MidiPlayerBaseType : public MidiPlayer::SequenceListener
{
public:
    /** The start, stop and record icons of transport displays, in the unit square. */
    class TransportPaths : public PathFactory
    {
    public:
        juce::String getId() const override { return "MIDI Transport"; }
        juce::Path createPath (const juce::String& name) override;
    };

    explicit MidiPlayerBaseType (MidiPlayer* player);
    ~MidiPlayerBaseType() override;

    virtual int getPreferredHeight() const { return 0; }

    void setFont (const juce::Font& f) { font = f; }
    const juce::Font& getFont() const noexcept { return font; }

    MidiPlayer* getPlayer() const;

protected:
    juce::Font font;

private:
    /** The player's listener: a change told on the message thread goes on at once; one told on
        another thread (a script clearing the sequences on its own) is taken up later on the
        message thread, as the player then is, so that no view is rebuilt where it is not painted. */
    struct Follower : public MidiPlayer::SequenceListener
    {
        explicit Follower (MidiPlayerBaseType& o) : owner (o) {}
        void onSequenceLoaded (NorvoMidiSequence::Ptr newSequence) override;
        void onSequencesCleared() override;

        MidiPlayerBaseType& owner;
    };

    void followPlayerNow();

    juce::WeakReference<Processor> player;
    Follower follower { *this };
    ClosableAsyncUpdate followLater { [this] { followPlayerNow(); } };
};
} // namespace norvo
