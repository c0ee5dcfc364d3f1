/*
 * Loads MIDI files into a player by drop or file chooser and drags the player's current track out
 * again as a temporary file. A system drop, an item drop and a file picked after a right click are
 * each read into a juce::MidiFile and, if that succeeds, handed to the player; finishLoad then
 * keeps the outcome for the text. The loads do not set currentSequence themselves: it follows the
 * player's callbacks, which also set the cursor. A press without the right button goes the other
 * way, through writeDragFile into the system's drag.
 */
#include "ui/toolkit/panels/MidiFileDragAndDropper.h"

#include "engine/resources/PoolHelpers.h"
#include "ui/toolkit/lookandfeel/ToolkitFonts.h"
#include "ui/toolkit/panels/PanelColourIds.h"

namespace norvo
{
MidiFileDragAndDropper::MidiFileDragAndDropper (MidiPlayer* p) : MidiPlayerBaseType (p)
{
    setColour (PanelColourIds::bgColour, juce::Colour (0x11000000));
    setColour (PanelColourIds::itemColour3, juce::Colours::white);
    setColour (PanelColourIds::textColour, juce::Colours::white);

    // Takes up a sequence the player already holds, so that the text and cursor fit it before any
    // change is told.
    if (p != nullptr)
        onSequenceLoaded (p->getCurrentSequence());
}

MidiFileDragAndDropper::~MidiFileDragAndDropper()
{
    deleteDragFile();
}

void MidiFileDragAndDropper::LookAndFeelMethods::drawMidiDropper (juce::Graphics& g, juce::Rectangle<float> area,
                                                                  const juce::String& text, MidiFileDragAndDropper& dropper)
{
    g.fillAll (dropper.findColour (PanelColourIds::bgColour));

    if (dropper.isHovered())
    {
        g.setColour (dropper.findColour (PanelColourIds::itemColour3));
        g.drawRect (area, 3.0f);
    }

    g.setFont (dropper.getFont());
    g.setColour (dropper.findColour (PanelColourIds::textColour));
    g.drawText (text, area, juce::Justification::centred, true);
}

void MidiFileDragAndDropper::setDrawing (std::unique_ptr<juce::LookAndFeel> look)
{
    drawing = std::move (look);
    repaint();
}

juce::String MidiFileDragAndDropper::getText() const
{
    // A failure hides the usual text until finishLoad stores a success; a sequence that arrives
    // through the player's callbacks does not clear it.
    if (lastLoad.failed())
        return lastLoad.getErrorMessage();

    return currentSequence != nullptr ? "Drop MIDI file or Drag to external target" : "Drop MIDI file here";
}

void MidiFileDragAndDropper::paint (juce::Graphics& g)
{
    static LookAndFeelMethods defaultDrawing;
    // The cast gives null both for no installed look and for a look without these methods, so
    // either case draws with the default.
    auto* methods = dynamic_cast<LookAndFeelMethods*> (drawing.get());

    if (methods == nullptr)
        methods = &defaultDrawing;

    methods->drawMidiDropper (g, getLocalBounds().toFloat(), getText(), *this);
}

void MidiFileDragAndDropper::onSequenceLoaded (NorvoMidiSequence::Ptr newSequence)
{
    currentSequence = newSequence;
    setMouseCursor (currentSequence != nullptr ? juce::MouseCursor::DraggingHandCursor : juce::MouseCursor());
    repaint();
}

void MidiFileDragAndDropper::onSequencesCleared()
{
    onSequenceLoaded (nullptr);
}

void MidiFileDragAndDropper::setHover (bool shouldHover)
{
    hover = shouldHover;
    repaint();
}

bool MidiFileDragAndDropper::isMidiFile (const juce::String& path)
{
    // Judges the name alone, so the path need not exist, and text that is no absolute path raises
    // no assertion.
    return juce::File::createFileWithoutCheckingPath (path).getFileExtension().contains ("mid");
}

juce::Result MidiFileDragAndDropper::readMidiFile (const juce::File& f, juce::MidiFile& result)
{
    const auto fail = [&f] (const juce::String& why) { return juce::Result::fail (f.getFileName() + " cannot be loaded: " + why); };

    if (! isMidiFile (f.getFullPathName()))
        return fail ("it is no MIDI file");

    juce::FileInputStream in (f);

    if (! f.existsAsFile() || ! in.openedOk())
        return fail ("the file cannot be read");

    // The pool's reader reads only as much as a MIDI file may hold: the name says nothing of the
    // size, and a device reports none.
    if (const auto why = PoolHelpers::readMidiFile (in, result); why.isNotEmpty())
        return fail (why);

    return juce::Result::ok();
}

void MidiFileDragAndDropper::finishLoad (juce::Result r)
{
    lastLoad = r;
    setHover (false);
}

bool MidiFileDragAndDropper::isInterestedInFileDrag (const juce::StringArray& files)
{
    return files.size() == 1 && isMidiFile (files[0]);
}

void MidiFileDragAndDropper::filesDropped (const juce::StringArray& files, int, int)
{
    auto* p = getPlayer();
    const juce::File f (files.isEmpty() ? juce::String() : files[0]);
    juce::MidiFile midi;
    // Counts the files again because a drop can come without isInterestedInFileDrag being asked,
    // as from the file chooser's callback.
    auto r = files.size() == 1 ? readMidiFile (f, midi) : juce::Result::fail ("Drop one MIDI file");

    if (r.wasOk() && p != nullptr)
        r = p->loadMidiFile (midi, f.getFullPathName());

    finishLoad (r);
}

bool MidiFileDragAndDropper::isInterestedInDragSource (const SourceDetails& details)
{
    return itemSource != nullptr && itemSource->isMidiItem (details.description);
}

void MidiFileDragAndDropper::itemDropped (const SourceDetails& details)
{
    auto* p = getPlayer();
    juce::MidiFile midi;
    juce::String reference;
    auto r = itemSource != nullptr ? itemSource->loadItem (details.description, midi, reference)
                                   : juce::Result::fail ("Nothing can be dropped here");

    if (r.wasOk() && p != nullptr)
        r = p->loadMidiFile (midi, reference);

    finishLoad (r);
}

void MidiFileDragAndDropper::deleteDragFile()
{
    if (dragFile != juce::File())
        dragFile.deleteFile();

    dragFile = juce::File();
}

juce::Result MidiFileDragAndDropper::writeDragFile (juce::File& written, const juce::File& folder)
{
    auto* p = getPlayer();

    if (currentSequence == nullptr || p == nullptr)
        return juce::Result::fail ("There is no MIDI sequence to drag");

    // The round trip through a value tree gives a separate sequence, so cutting it down to one
    // track leaves the player's own intact.
    NorvoMidiSequence::Ptr copy = new NorvoMidiSequence();

    if (const auto r = copy->restoreFromValueTreeChecked (currentSequence->exportAsValueTree()); r.failed())
        return r;

    // The attribute counts tracks from 1: 2 becomes index 1, and 0 becomes -1, which the range
    // check below turns into a failure.
    const int track = juce::roundToInt (p->getAttribute (MidiPlayer::CurrentTrack)) - 1;

    if (! juce::isPositiveAndBelow (track, copy->getNumTracks()))
        return juce::Result::fail ("The sequence has no track " + juce::String (track + 1));

    copy->setCurrentTrackIndex (track);

    if (! copy->keepOnlyCurrentTrack())
        return juce::Result::fail ("The sequence has no track " + juce::String (track + 1));

    // Waits until the copy is ready, so an earlier failure keeps the previous file. If the write
    // then fails, that file is already gone and dragFile is empty.
    deleteDragFile();

    if (const auto r = copy->writeToTempFile (written, folder); r.failed())
        return r;

    dragFile = written;
    return juce::Result::ok();
}

void MidiFileDragAndDropper::mouseDown (const juce::MouseEvent& e)
{
    if (e.mods.isRightButtonDown())
    {
        const auto folder = itemSource != nullptr ? itemSource->getMidiFolder() : juce::File();
        // Kept in a member because launchAsync returns at once and the chooser must live until its
        // callback.
        chooser = std::make_unique<juce::FileChooser> ("Open MIDI File", folder, "*.mid");
        juce::Component::SafePointer<MidiFileDragAndDropper> self (this);

        chooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                              [self] (const juce::FileChooser& c) {
                                  // A cancelled chooser gives an empty file and changes nothing; a
                                  // chosen file takes the same path as a dropped one, error text
                                  // included.
                                  if (self != nullptr && c.getResult() != juce::File())
                                      self->filesDropped ({ c.getResult().getFullPathName() }, 0, 0);
                              });
        return;
    }

    if (currentSequence == nullptr)
        return;

    juce::File f;

    if (const auto r = writeDragFile (f); r.failed())
    {
        lastLoad = r;
        repaint();
        return;
    }

    // Set before the drag starts, so the callback that clears it cannot come first.
    externalDrag = true;
    repaint();

    juce::Component::SafePointer<MidiFileDragAndDropper> self (this);
    // The false forbids the target to move the file: it stays the dropper's to delete.
    performExternalDragDropOfFiles ({ f.getFullPathName() }, false, this, [self] {
        if (self != nullptr)
        {
            self->externalDrag = false;
            self->repaint();
        }
    });
}
} // namespace norvo
