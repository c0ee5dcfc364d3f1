/*
 * Shows an audio buffer's waveform with its playback range, loop markers, file name and hint, and
 * turns clicks and drops into undoable loads of that buffer. A load event leads to showBuffer and
 * a modification to updateRanges; both read the buffer under its data lock and pass the result to
 * the thumbnail and the single sample area. A range changed in that area goes the other way,
 * through rangeChanged into the buffer. The second editor places a row of provider buttons above
 * either this display or the editor the active provider creates, and swaps that content when a
 * button is clicked.
 */
#include "ui/toolkit/views/MultiChannelAudioBufferDisplay.h"

#include "codec/vexa/NorvoLosslessAudioFormat.h"
#include "engine/core/controller/SharedUndoHistory.h"
#include "engine/data/DataIdentifiers.h"
#include "engine/data/VariantBuffer.h"
#include "ui/toolkit/lookandfeel/ToolkitFonts.h"
#include "ui/toolkit/widgets/SafeAsyncCall.h"

namespace norvo
{
namespace
{
const juce::String hintText { "Drop audio file or Right click to open browser" };
// JUCE applies a radio group among the children of one parent, so several editors can use this
// same id without switching each other's buttons.
constexpr int xyzButtonRadioGroup = 912451;

juce::Font overlayFont()
{
    return ToolkitFonts::latoBold (14.0f);
}

// Two arrows chasing each other round a rounded rectangle.
juce::Path createLoopIcon()
{
    juce::Path track;
    track.addRoundedRectangle (2.0f, 2.0f, 16.0f, 8.0f, 4.0f);

    // The track is stroked into an outline first, so that one fillPath call can draw the track and
    // both arrow heads.
    juce::Path icon;
    juce::PathStrokeType (1.5f).createStrokedPath (icon, track);
    // The heads sit on the track's long edges: the upper one has its tip at (12, 2) and points
    // right, the lower one at (8, 10) and points left.
    icon.addTriangle (8.0f, -0.5f, 12.0f, 2.0f, 8.0f, 4.5f);
    icon.addTriangle (12.0f, 7.5f, 8.0f, 10.0f, 12.0f, 12.5f);
    return icon;
}

// Call with the data lock held and a channel that exists. The returned var shares ownership of the
// new buffer, which therefore outlives the local pointer.
juce::var copyOfChannel (const juce::AudioSampleBuffer& b, int channel)
{
    VariantBuffer::Ptr copy = new VariantBuffer (b.getNumSamples());
    juce::FloatVectorOperations::copy (copy->getWritePointer(), b.getReadPointer (channel), b.getNumSamples());
    return juce::var (copy.get());
}

// The loop markers show exactly when the loop, limited to the playback range, is not all of it.
bool loopIsShown (juce::Range<int> loop, juce::Range<int> range)
{
    if (loop.isEmpty() || loop.getStart() >= range.getEnd())
        return false;

    // For a range of 100 to 1000, a loop of 50 to 2000 is limited to the whole range and not
    // shown, while one of 200 to 1000 is shown because it starts later.
    const int limitedEnd = juce::jmax (juce::jmin (loop.getEnd(), range.getEnd()), range.getStart());
    return loop.getStart() > range.getStart() || limitedEnd != range.getEnd();
}
} // namespace

MultiChannelAudioBufferDisplay::MultiChannelAudioBufferDisplay() : self (this)
{
    setColour (0, juce::Colour (0xff555555));
    setEditorLookAndFeel (new BufferLookAndFeel(), true);
    setOpaque (true);
    // The rest of the class uses areas[0] without a check, so this area has to exist before a
    // buffer is set.
    addSampleArea (SampleArea::Playback);
    addAreaListener (this);
    loopIcon = createLoopIcon();
}

MultiChannelAudioBufferDisplay::~MultiChannelAudioBufferDisplay()
{
    if (auto* b = buffer.get())
        b->removeEventListener (this);

    // With the pointer cleared first, showBuffer takes its empty branch and the thumbnail drops
    // its samples. The look and feel is then detached from both components before the base class
    // that may own it is torn down.
    buffer = nullptr;
    showBuffer();
    thumbnail->setLookAndFeel (nullptr);
    setLookAndFeel (nullptr);
}

void MultiChannelAudioBufferDisplay::setEditedObject (ComplexDataUIBase* object)
{
    if (auto* b = dynamic_cast<MultiChannelAudioBuffer*> (object))
        setAudioFile (b);
}

void MultiChannelAudioBufferDisplay::setEditorLookAndFeel (juce::LookAndFeel* l, bool takeOwnership)
{
    EditorBase::setEditorLookAndFeel (l, takeOwnership);
    thumbnail->setLookAndFeel (l);
}

void MultiChannelAudioBufferDisplay::setAudioFile (MultiChannelAudioBuffer* b)
{
    if (b == buffer.get())
        return;

    // The listener comes off before the assignment below, which may release the last reference to
    // the previous buffer.
    if (auto* previous = buffer.get())
        previous->removeEventListener (this);

    // showBuffer reads this member when it runs, so a call still queued for an earlier buffer
    // shows the current one.
    buffer = b;
    bufferWasLoaded();

    if (b != nullptr)
        b->addEventListener (this);
}

void MultiChannelAudioBufferDisplay::setShowLoop (bool shouldShowLoop)
{
    if (shouldShowLoop == showLoop)
        return;

    showLoop = shouldShowLoop;
    SafeAsyncCall::repaint<juce::Component> (this);
}

void MultiChannelAudioBufferDisplay::bufferWasLoaded()
{
    SafeAsyncCall::call<juce::Component> (this, [] (juce::Component& c) {
        static_cast<MultiChannelAudioBufferDisplay&> (c).showBuffer();
    });
}

void MultiChannelAudioBufferDisplay::showBuffer()
{
    // Samples, rate and loop state are read within one lock scope, so they describe the same load.
    // Without channels both vars stay void, which the thumbnail gets for a missing buffer too;
    // mono material leaves only the right one void.
    bool shouldShowLoop = false;

    if (auto* b = buffer.get())
    {
        juce::var left, right;
        double rate;

        {
            const SpinReadWriteLock::ReadScope sl (b->getDataLock());
            const auto& data = b->getDataBuffer();
            rate = b->getSampleRate();

            // The thumbnail builds from its own copy: the buffer may replace its data at any time.
            if (data.getNumChannels() > 0)
            {
                left = copyOfChannel (data, 0);
                right = data.getNumChannels() >= 2 ? copyOfChannel (data, 1) : juce::var();
            }

            shouldShowLoop = loopIsShown (b->getLoopRange(), b->getCurrentRange());
        }

        shownSampleRate = rate;

        // Without a usable rate the thumbnail keeps the one it had.
        if (rate > 0.0)
            thumbnail->setSampleRate (rate);

        // Handed over after the lock is released, so the lock is held just for the copying.
        thumbnail->setBuffer (left, right);
    }
    else
    {
        shownSampleRate = 0.0;
        thumbnail->setBuffer (juce::var(), juce::var());
    }

    setShowLoop (shouldShowLoop);
    updateRanges (nullptr);
}

void MultiChannelAudioBufferDisplay::bufferWasModified()
{
    updateRanges (nullptr);
}

void MultiChannelAudioBufferDisplay::sampleIndexChanged (int sampleIndex)
{
    auto* b = buffer.get();

    if (b == nullptr)
        return;

    juce::Range<int> range;
    {
        const SpinReadWriteLock::ReadScope sl (b->getDataLock());
        range = b->getCurrentRange();
    }

    if (range.isEmpty())
        return;

    // The range's start is not subtracted, so the index counts from the start of the range: 22050
    // in a range of 88200 samples gives 0.25. The check above rules out a division by zero.
    const double position = (double) sampleIndex / (double) range.getLength();

    if (position != getPlaybackPosition())
    {
        setPlaybackPosition (position);
        SafeAsyncCall::repaint<juce::Component> (this);
    }
}

void MultiChannelAudioBufferDisplay::updateRanges (SampleArea* areaToSkip)
{
    juce::Range<int> range;

    if (auto* b = buffer.get())
    {
        const SpinReadWriteLock::ReadScope sl (b->getDataLock());
        range = b->getCurrentRange();
    }

    // Without a buffer the range is empty, and the area is reset to that.
    areas[0]->setSampleRange (range);
    areas[0]->repaint();
    refreshSampleAreaBounds (areaToSkip);
}

double MultiChannelAudioBufferDisplay::getSampleRate() const
{
    return shownSampleRate;
}

void MultiChannelAudioBufferDisplay::rangeChanged (AudioDisplayComponent*, int)
{
    // There is a single area, so the index of the changed one is not needed.
    if (auto* b = buffer.get())
        b->setRange (areas[0]->getSampleRange());
}

void MultiChannelAudioBufferDisplay::loadUndoably (const juce::String& reference)
{
    auto* b = buffer.get();

    if (b == nullptr)
        return;

    // Each load the user starts is one undo step.
    if (const ScopedUndo history (b->getUndoManager()); history.get() != nullptr)
        history->beginNewTransaction();

    // The load must follow beginNewTransaction, or its undo action would join the previous load's
    // step. Browser, drops and double click all come through here; an empty reference clears the
    // buffer.
    b->loadWith (reference, { nullptr, MultiChannelAudioBuffer::LoadChoices::Undo::always });
}

juce::File MultiChannelAudioBufferDisplay::getBrowserStartFolder() const
{
    auto* b = buffer.get();

    if (b == nullptr || b->getProvider() == nullptr)
        return {};

    auto provider = b->getProvider();
    auto folder = provider->getRootDirectory();
    const auto current = provider->resolveFile (b->exportContentAsString());

    if (current.existsAsFile())
        folder = current.getParentDirectory();

    return folder;
}

void MultiChannelAudioBufferDisplay::mouseDown (const juce::MouseEvent& e)
{
    auto* b = buffer.get();

    if (b == nullptr || b->getProvider() == nullptr)
        return;

    const bool menuClick = e.mods.isPopupMenu();
    const bool leftClick = loadWithLeftClick && e.mods.isLeftButtonDown();

    if (! menuClick && ! leftClick)
        return;

    // Kept as a member because launchAsync returns at once and the chooser has to live until the
    // dialog is done.
    chooser = std::make_unique<juce::FileChooser> ("Load File", getBrowserStartFolder(),
                                                   "*.wav;*.aif;*.aiff;*.WAV;*.AIFF;*.vexa;*.flac;*.VEXA;*.FLAC");

    // The component may be deleted while the dialog is open; a cancelled dialog yields an empty
    // File, which is ignored too.
    juce::Component::SafePointer<MultiChannelAudioBufferDisplay> safeThis (this);
    chooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                          [safeThis] (const juce::FileChooser& fc) {
                              const auto picked = fc.getResult();

                              if (safeThis != nullptr && picked != juce::File())
                                  safeThis->loadUndoably (picked.getFullPathName());
                          });
}

void MultiChannelAudioBufferDisplay::mouseDoubleClick (const juce::MouseEvent&)
{
    loadUndoably ({});
}

bool MultiChannelAudioBufferDisplay::isAudioFile (const juce::String& text)
{
    // Drag descriptions can be any text, and juce::File expects an absolute path, so other text is
    // turned away before a File is made.
    if (! text.startsWithChar ('~') && ! text.startsWithChar ('/'))
        return false;

    const juce::File f (text);

    if (! f.existsAsFile())
        return false;

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    // The manager takes ownership of the format and deletes it when this function returns.
    formats.registerFormat (new vexa::NorvoLosslessAudioFormat(), false);

    for (auto* format : formats)
        if (format->canHandleFile (f))
            return true;

    return false;
}

bool MultiChannelAudioBufferDisplay::isInterestedInFileDrag (const juce::StringArray& files)
{
    return files.size() == 1 && isAudioFile (files[0]);
}

void MultiChannelAudioBufferDisplay::filesDropped (const juce::StringArray& files, int, int)
{
    if (! files.isEmpty())
        loadUndoably (files[0]);
}

bool MultiChannelAudioBufferDisplay::isInterestedInDragSource (const SourceDetails& details)
{
    return isAudioFile (details.description.toString());
}

void MultiChannelAudioBufferDisplay::itemDragEnter (const SourceDetails& details)
{
    draggedOver = isInterestedInDragSource (details);
    repaint();
}

void MultiChannelAudioBufferDisplay::itemDragExit (const SourceDetails&)
{
    draggedOver = false;
    repaint();
}

void MultiChannelAudioBufferDisplay::itemDropped (const SourceDetails& details)
{
    loadUndoably (details.description.toString());
}

void MultiChannelAudioBufferDisplay::paint (juce::Graphics& g)
{
    // The component is declared opaque, so this fill has to cover its whole area.
    bgColour = findColour (0);
    g.fillAll (bgColour);

    if (draggedOver)
    {
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x33));
        g.drawRect (getLocalBounds(), 2);
    }
}

juce::String MultiChannelAudioBufferDisplay::getHintText() const
{
    const auto tw = overlayFont().getStringWidth (hintText);

    // paintOverChildren makes the box 20 wider than the text, so this limit leaves at least 5
    // pixels free on either side.
    if (getWidth() <= tw + 30)
        return {};

    if (auto* b = buffer.get())
    {
        const SpinReadWriteLock::ReadScope sl (b->getDataLock());

        if (b->getBuffer().getNumSamples() > 0)
            return {};
    }

    return hintText;
}

juce::String MultiChannelAudioBufferDisplay::getShownFileName() const
{
    auto* b = buffer.get();

    if (! showFileName || b == nullptr)
        return {};

    auto text = b->exportContentAsString();

    if (text == "-1")
        return {};

    // Backslashes go first, so that one search for a slash covers both kinds of path. A reference
    // like "{X}drums/kick.wav" loses everything up to the brace and then the folder, which leaves
    // "kick.wav".
    text = text.replaceCharacter ('\\', '/');

    if (text.containsChar ('}'))
        text = text.fromLastOccurrenceOf ("}", false, false);

    if (text.containsChar ('/'))
        text = text.fromLastOccurrenceOf ("/", false, false);

    return text;
}

void MultiChannelAudioBufferDisplay::updateLoopPositions()
{
    auto* b = buffer.get();

    if (b == nullptr)
        return;

    const SpinReadWriteLock::ReadScope sl (b->getDataLock());
    const auto& data = b->getDataBuffer();
    const int n = data.getNumSamples();

    if (data.getNumChannels() == 0 || n == 0)
        return;

    const auto loop = b->getLoopRange();
    const auto range = b->getCurrentRange();
    auto shown = range;

    // Without a loop that starts before the range's end, the markers take the range's own ends.
    // Otherwise the loop is cut to the range: with 1000 samples, a width of 500, a range of 100 to
    // 900 and a loop of 200 to 2000, the markers land at x 100 and 450.
    if (! loop.isEmpty() && loop.getStart() < range.getEnd())
    {
        const int start = juce::jmax (loop.getStart(), range.getStart());
        shown = { start, juce::jmax (start, juce::jmin (loop.getEnd(), range.getEnd())) };
    }

    // Relative to the whole file, as the thumbnail shows all of it.
    const float s = (float) getWidth() / (float) n;
    loopStartX = (float) shown.getStart() * s;
    loopEndX = (float) shown.getEnd() * s;
}

void MultiChannelAudioBufferDisplay::paintOverChildren (juce::Graphics& g)
{
    auto* m = getThumbnailMethods();

    if (m != nullptr)
    {
        if (const auto hint = getHintText(); hint.isNotEmpty())
        {
            const int tw = overlayFont().getStringWidth (hint);
            const int x = (getWidth() - (tw + 20)) / 2;
            const int y = (getHeight() - 20) / 2;
            m->drawThumbnailText (g, *thumbnail, hint, juce::Rectangle<int> (x, y, tw + 20, 20).toFloat());
        }
    }

    // The base class draws between the two texts, so the file name lies above its overlays and the
    // hint below them.
    AudioDisplayComponent::paintOverChildren (g);

    if (m != nullptr)
    {
        if (const auto name = getShownFileName(); name.isNotEmpty())
        {
            const int tw = overlayFont().getStringWidth (name);
            m->drawThumbnailText (g, *thumbnail, name, juce::Rectangle<int> (getWidth() - tw - 25, 5, tw + 20, 20).toFloat());
        }
    }

    if (! showLoop)
        return;

    // Worked out at each paint, so the markers follow the current width and range without a
    // separate update.
    updateLoopPositions();
    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x99));

    if (getHeight() > 0)
    {
        g.drawVerticalLine ((int) loopStartX, 0.0f, (float) getHeight());
        g.drawVerticalLine ((int) loopEndX, 0.0f, (float) getHeight());
    }

    const float a = loopStartX;
    const float b = loopEndX;
    juce::Path markers;
    markers.addTriangle (a + 1.0f, 0.0f, a + 11.0f, 0.0f, a + 1.0f, 10.0f);
    markers.addTriangle (b, 0.0f, b - 10.0f, 0.0f, b, 10.0f);
    g.fillPath (markers);

    // The member is copied because the transform changes the path. With the loop start at x 100
    // the icon is fitted, in proportion, into x 106 to 126 and y 4 to 14.
    auto icon = loopIcon;
    icon.applyTransform (icon.getTransformToScaleToFit ({ a + 6.0f, 4.0f, 20.0f, 10.0f }, true));
    g.fillPath (icon);
}

XYZMultiChannelAudioBufferEditor::~XYZMultiChannelAudioBufferEditor()
{
    // The content goes while the buffer is still held; left to member order, the buffer reference
    // would be dropped first.
    content.reset();
    buttons.clear();
}

void XYZMultiChannelAudioBufferEditor::setEditedObject (ComplexDataUIBase* object)
{
    auto* b = dynamic_cast<MultiChannelAudioBuffer*> (object);

    if (b == nullptr)
        return;

    buffer = b;
    buttons.clear();

    const auto provider = b->getXYZProvider();
    const auto active = provider != nullptr ? provider->getId() : juce::Identifier();

    addButton (XYZProviderIds::SingleSample.toString(), active);

    for (const auto& id : b->getAvailableXYZProviders())
        addButton (id.toString(), active);

    rebuildEditor();
}

void XYZMultiChannelAudioBufferEditor::addButton (const juce::String& text, const juce::Identifier& activeProvider)
{
    auto* b = buttons.add (new juce::TextButton (text));
    b->setClickingTogglesState (true);
    b->setRadioGroupId (xyzButtonRadioGroup);

    const bool isActive = activeProvider.isNull() ? text == XYZProviderIds::SingleSample.toString()
                                                  : text == activeProvider.toString();
    // The state is set silently and before the listener is added, so building the row never
    // reaches buttonClicked.
    b->setToggleState (isActive, juce::dontSendNotification);
    b->addListener (this);
    addAndMakeVisible (b);
}

void XYZMultiChannelAudioBufferEditor::buttonClicked (juce::Button* b)
{
    if (auto* mb = buffer.get())
    {
        // The button's text is the provider's id, so changing the label would change the mode it
        // selects. The buttons are not rebuilt here, as the clicked one is still in its callback.
        mb->setXYZProvider (juce::Identifier (b->getButtonText()));
        rebuildEditor();
    }
}

void XYZMultiChannelAudioBufferEditor::rebuildEditor()
{
    auto* b = buffer.get();

    if (b == nullptr)
        return;

    std::unique_ptr<juce::Component> next;

    if (auto provider = b->getXYZProvider())
    {
        auto editor = provider->createEditor (b);

        // Ownership moves to next only if the editor is also a component; otherwise the editor is
        // deleted at the end of this block and the content stays empty.
        if (auto* c = dynamic_cast<juce::Component*> (editor.get()))
        {
            editor.release();
            next.reset (c);
        }
    }
    else
    {
        auto display = std::make_unique<MultiChannelAudioBufferDisplay>();
        display->setAudioFile (b);
        next = std::move (display);
    }

    content = std::move (next);

    if (content != nullptr)
        addAndMakeVisible (*content);

    // This component's own size has not changed, so the new content has to be laid out explicitly.
    resized();
}

void XYZMultiChannelAudioBufferEditor::resized()
{
    // In a component lower than 24 pixels the row takes the full height and the content gets zero,
    // never a negative height.
    const int rowHeight = juce::jmin (getHeight(), 24);

    if (! buttons.isEmpty())
    {
        const int buttonWidth = getWidth() / buttons.size();

        for (int i = 0; i < buttons.size(); ++i)
            buttons[i]->setBounds (i * buttonWidth, 0, buttonWidth, rowHeight);
    }

    if (content != nullptr)
        content->setBounds (0, rowHeight, getWidth(), getHeight() - rowHeight);
}
} // namespace norvo
