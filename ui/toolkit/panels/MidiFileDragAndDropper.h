#pragma once

#include "engine/modules/midi/NorvoMidiSequence.h"
#include "ui/toolkit/panels/MidiPlayerBaseType.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace norvo
{
/** The drop target for MIDI files of a MIDI player, and the source that drags the player's
    current track out as a MIDI file. Files dropped from the system are read directly; entries
    dragged from inside the interface are loaded through the source the owner installs. A load
    that fails leaves the player as it was and shows why. The file of a drag out stays until the
    next drag out or the dropper's end. Message thread. */
class MidiFileDragAndDropper : public juce::Component,
                               public MidiPlayerBaseType,
                               public juce::FileDragAndDropTarget,
                               public juce::DragAndDropContainer,
                               public juce::DragAndDropTarget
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

    /** Where entries dragged from inside the interface come from (the MIDI-file pools). */
    class ItemSource
    {
    public:
        virtual ~ItemSource() = default;

        // Whether the drag description names a MIDI file that can be loaded.
        virtual bool isMidiItem (const juce::var& description) = 0;

        // The file the description names, or the reason it cannot be had.
        virtual juce::Result loadItem (const juce::var& description, juce::MidiFile& result, juce::String& reference) = 0;

        // Where the file chooser opens.
        virtual juce::File getMidiFolder() = 0;
    };

    static constexpr int preferredHeight = 40;

    explicit MidiFileDragAndDropper (MidiPlayer* player = nullptr);
    ~MidiFileDragAndDropper() override;

    int getPreferredHeight() const override { return preferredHeight; }

    void setItemSource (std::unique_ptr<ItemSource> s) { itemSource = std::move (s); }

    /** The drawing used in place of the default one; the dropper keeps it. */
    void setDrawing (std::unique_ptr<juce::LookAndFeel> look);

    // A file or an item is dragged over the dropper.
    bool isHovered() const noexcept { return hover; }

    // The dropper drags its sequence to a target outside the interface.
    bool isDraggingExternally() const noexcept { return externalDrag; }

    NorvoMidiSequence::Ptr getCurrentSequence() const { return currentSequence; }

    /** The text the dropper shows: the last failure, else what it can do. */
    juce::String getText() const;

    /** The outcome of the last drop. */
    juce::Result getLastLoadResult() const { return lastLoad; }

    /** A .mid or .midi file (the extension compared case-sensitively). */
    static bool isMidiFile (const juce::String& path);

    /** Reads a standard MIDI file from disk; a cut or foreign file gives the reason. */
    static juce::Result readMidiFile (const juce::File& f, juce::MidiFile& result);

    /** Writes the player's current track as the only track of a new temporary file in the
        folder, replacing the file of the previous drag out. Fails without a current sequence or
        when the player's track is missing. */
    juce::Result writeDragFile (juce::File& written,
                                const juce::File& folder = juce::File::getSpecialLocation (juce::File::tempDirectory));

    juce::File getDragFile() const { return dragFile; }

    void onSequenceLoaded (NorvoMidiSequence::Ptr newSequence) override;
    void onSequencesCleared() override;

    void paint (juce::Graphics& g) override;
    void mouseDown (const juce::MouseEvent& e) override;

    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void fileDragEnter (const juce::StringArray&, int, int) override { setHover (true); }
    void fileDragExit (const juce::StringArray&) override { setHover (false); }
    void filesDropped (const juce::StringArray& files, int x, int y) override;

    bool isInterestedInDragSource (const SourceDetails& details) override;
    void itemDragEnter (const SourceDetails&) override { setHover (true); }
    void itemDragExit (const SourceDetails&) override { setHover (false); }
    void itemDropped (const SourceDetails& details) override;

    bool shouldDropFilesWhenDraggedExternally (const juce::DragAndDropTarget::SourceDetails&, juce::StringArray&, bool&) override
    {
        return false;
    }

protected:
    bool hover = false;
    bool externalDrag = false;
    NorvoMidiSequence::Ptr currentSequence;

private:
    void setHover (bool shouldHover);
    void finishLoad (juce::Result r);
    void deleteDragFile();

    std::unique_ptr<ItemSource> itemSource;
    std::unique_ptr<juce::LookAndFeel> drawing;
    juce::Result lastLoad = juce::Result::ok();
    juce::File dragFile;
    std::unique_ptr<juce::FileChooser> chooser;
};
} // namespace norvo
