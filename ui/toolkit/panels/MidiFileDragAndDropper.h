#pragma once

#include "engine/modules/midi/NorvoMidiSequence.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace norvo
{
/** The drop target for MIDI files of a MIDI player, and the source that drags the player's
    sequence out. So far the component carries what its drawing interface reads (the drag
    state, the sequence, the font and the colours); the drag-and-drop handling that sets them
    joins it with the MIDI overlay panel. Message thread. */
class MidiFileDragAndDropper : public juce::Component
{
public:
    /** The dropper's drawing, inside its paint. */
    class LookAndFeelMethods
    {
    public:
        virtual ~LookAndFeelMethods() = default;

        /** Fills everything in the dropper's background colour, frames the area 3 pixels thick
            in its item colour while something is dragged over it, and centres the text in its
            font and text colour. */
        virtual void drawMidiDropper (juce::Graphics& g, juce::Rectangle<float> area, const juce::String& text,
                                      MidiFileDragAndDropper& dropper);
    };

    MidiFileDragAndDropper();

    // A file or an item is dragged over the dropper.
    bool isHovered() const noexcept { return hover; }

    // The dropper drags its sequence to a target outside the interface.
    bool isDraggingExternally() const noexcept { return externalDrag; }

    NorvoMidiSequence::Ptr getCurrentSequence() const { return currentSequence; }

    void setFont (const juce::Font& f) { font = f; }
    const juce::Font& getFont() const noexcept { return font; }

protected:
    bool hover = false;
    bool externalDrag = false;
    NorvoMidiSequence::Ptr currentSequence;

private:
    juce::Font font;
};
} // namespace norvo
