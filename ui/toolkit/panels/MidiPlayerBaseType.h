#pragma once

#include "engine/modules/midi/MidiPlayer.h"
#include "ui/toolkit/lookandfeel/PathFactory.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace norvo
{
/** What follows the current sequence of a MIDI player: a sequence listener of the player from
    its construction to its destruction, with the font it draws in and the height it would like.
    The player is held weakly; without it every operation does nothing. Message thread. */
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
    juce::WeakReference<Processor> player;
};
} // namespace norvo
