/*
 * Draws the samples of an audio buffer as a map of rectangles and builds two editors around it,
 * one that picks a sample map from a pool and one that loads an SFZ file. Both editors load by
 * handing the buffer a text reference, made of a provider prefix followed by a map name or a file
 * path. The map and the combo box then refresh from the buffer's events, not from the load call
 * itself. These events can arrive off the message thread, so the handlers post their component
 * changes through SafeAsyncCall. The map and the sample-map editor register with the buffer
 * separately.
 */
#include "ui/toolkit/displays/SampleMapDisplay.h"

#include "engine/data/DataIdentifiers.h"
#include "engine/resources/FileHandlerBase.h"
#include "engine/resources/PoolCollection.h"
#include "engine/sampler/XYZSampleMapProvider.h"
#include "ui/toolkit/lookandfeel/ToolkitFonts.h"
#include "ui/toolkit/widgets/SafeAsyncCall.h"

namespace norvo
{
namespace
{
// An id of Abc gives {XYZ::Abc}. The editors append the map name or file path directly to this
// prefix and updateComboBoxItem() cuts it off again, so both directions depend on the same
// spelling.
juce::String wildcardOf (const juce::Identifier& providerId)
{
    return "{XYZ::" + providerId.toString() + "}";
}

// The display's place in the editors: the area above the bottom control, less its gap.
juce::Rectangle<int> displayAreaAbove (int w, int h)
{
    // Each step takes no more than is left, so small heights end in an empty area instead of a
    // negative one. A height of 200 gives c = 28, r = 172, rest = 162 and t = 10, so the map
    // starts at 10 and is 152 high. A height of 30 leaves r = 2 and rest = 0, so the map has no
    // height.
    const auto c = juce::jmin (h, 28);
    const auto r = h - c;
    const auto rest = r - juce::jmin (r, 10);
    const auto t = juce::jmin (rest, 10);
    return { 0, t, w, rest - t };
}
} // namespace

SimpleSampleMapDisplay::SimpleSampleMapDisplay() = default;

SimpleSampleMapDisplay::~SimpleSampleMapDisplay()
{
    // The buffer can outlive this component, so the listener must be gone before the component is.
    if (auto* b = buffer.get())
        b->removeEventListener (this);
}

void SimpleSampleMapDisplay::setEditedObject (ComplexDataUIBase* object)
{
    // The old buffer has to be left before the pointer is overwritten, as nothing else here leads
    // back to it.
    if (auto* b = buffer.get())
        b->removeEventListener (this);

    // The cast yields null for null and for other kinds of data, which leaves the display without
    // a buffer.
    buffer = dynamic_cast<MultiChannelAudioBuffer*> (object);

    if (auto* b = buffer.get())
        b->addEventListener (this);
}

void SimpleSampleMapDisplay::onComplexDataEvent (ComplexDataUIUpdaterBase::EventType t, juce::var)
{
    // A moving play position changes neither key nor velocity ranges, so it is not worth a
    // rebuild.
    if (t == ComplexDataUIUpdaterBase::EventType::DisplayPosition)
        return;

    // Loads send their event on the loading thread: the map is read on the message thread.
    SafeAsyncCall::call<juce::Component> (this, [] (juce::Component& c) { static_cast<SimpleSampleMapDisplay&> (c).rebuildMap(); });
}

void SimpleSampleMapDisplay::rebuildMap()
{
    auto* b = buffer.get();

    if (b == nullptr)
        return;

    juce::Array<MultiChannelAudioBuffer::XYZItem> items;

    {
        // Only the copy is made under the read lock. The path is built from the copy afterwards,
        // so the lock is not held during the geometry work.
        SpinReadWriteLock::ReadScope sl (b->getDataLock());
        items = b->getXYZItems();
    }

    samplePath.clear();
    // Pixels per note and per velocity step: an area 256 wide gives 2 pixels per note.
    const auto sx = area.getWidth() / 128.0f, sy = area.getHeight() / 128.0f;

    for (const auto& item : items)
    {
        const auto keys = item.keyRange, velocities = item.veloRange;
        // Each rectangle is inset by one pixel per side so that neighbours stay apart. With the
        // area at x = 3 and 2 pixels per note, keys from 60 with length 4 start at 124 and are 6
        // wide. The y position is measured up from the bottom edge, so the end of the velocity
        // range gives the top. The lower limit of 0 covers ranges narrower than the two inset
        // pixels.
        samplePath.addRectangle ((float) keys.getStart() * sx + area.getX() + 1.0f,
                                 area.getY() + area.getHeight() - (float) velocities.getEnd() * sy + 1.0f,
                                 juce::jmax ((float) keys.getLength() * sx - 2.0f, 0.0f),
                                 juce::jmax ((float) velocities.getLength() * sy - 2.0f, 0.0f));
    }

    SafeAsyncCall::repaint<juce::Component> (this);
}

void SimpleSampleMapDisplay::paint (juce::Graphics& g)
{
    // Undoes the 3 pixel inset from resized(), so the background reaches the component's edges.
    // Frame and fill are both half transparent, and the outermost pixel, covered twice, comes out
    // darker.
    const auto all = area.expanded (3.0f);
    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x80));
    g.drawRect (all, 1.0f);
    g.fillRect (all);

    if (! g.getClipBounds().isEmpty() && ! samplePath.isEmpty())
    {
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x80));
        g.fillPath (samplePath);
    }
}

void SimpleSampleMapDisplay::resized()
{
    // The path holds pixel positions, not notes, so a new area makes it stale and the map must be
    // rebuilt.
    area = { 3.0f, 3.0f, (float) juce::jmax (getWidth() - 6, 0), (float) juce::jmax (getHeight() - 6, 0) };

    if (buffer != nullptr)
        rebuildMap();
}

void SimpleSampleMapDisplay::mouseDoubleClick (const juce::MouseEvent&)
{
    if (auto* b = buffer.get())
        b->restoreContentFromString ({});
}

//==============================================================================
SampleMapProviderEditor::SampleMapProviderEditor (XYZSampleMapProvider* p) : provider (p)
{
    if (provider != nullptr)
    {
        auto& host = provider->getResourceHost();
        auto* handler = host.getCurrentExpansion();

        // The pool of the current expansion comes first; the project's own pool is used when no
        // expansion is active.
        if (handler == nullptr)
            handler = host.getProjectFileHandler();

        if (handler != nullptr && handler->getPoolCollection() != nullptr)
        {
            auto& pool = handler->getPoolCollection()->getSampleMapPool();

            // Item ids start at 1 because a combo box reserves 0 for no selection. The list is a
            // snapshot of the pool at construction.
            for (int i = 0; i < pool.getNumLoadedFiles(); ++i)
                sampleMapSelector.addItem (pool.getReference (i).reference, i + 1);
        }
    }

    addAndMakeVisible (display);
    addAndMakeVisible (sampleMapSelector);
    sampleMapSelector.addListener (this);
    sampleMapSelector.setColour (juce::ComboBox::textColourId, juce::Colour (0xffaaaaaa));
}

SampleMapProviderEditor::~SampleMapProviderEditor()
{
    if (auto* b = buffer.get())
        b->removeEventListener (this);
}

void SampleMapProviderEditor::setEditedObject (ComplexDataUIBase* object)
{
    display.setEditedObject (object);

    if (auto* b = buffer.get())
        b->removeEventListener (this);

    buffer = dynamic_cast<MultiChannelAudioBuffer*> (object);

    if (auto* b = buffer.get())
        b->addEventListener (this);

    // The box is brought up to date here without waiting for an event from the new buffer.
    updateComboBoxItem();
}

void SampleMapProviderEditor::onComplexDataEvent (ComplexDataUIUpdaterBase::EventType t, juce::var)
{
    if (t != ComplexDataUIUpdaterBase::EventType::DisplayPosition)
        updateComboBoxItem();
}

void SampleMapProviderEditor::updateComboBoxItem()
{
    auto* b = buffer.get();

    if (b == nullptr || provider == nullptr)
        return;

    const auto wildcard = wildcardOf (XYZProviderIds::SampleMap);
    const auto reference = b->exportContentAsString();
    // A reference without this prefix, such as one to an SFZ file, gives an empty name, and the
    // box then keeps its text.
    const auto name = reference.contains (wildcard) ? reference.fromFirstOccurrenceOf (wildcard, false, false) : juce::String();

    if (name.isEmpty())
        return;

    // The name is captured by value because the lambda may run after this method has returned.
    SafeAsyncCall::call<juce::Component> (&sampleMapSelector, [name] (juce::Component& c) {
        // A notification would call comboBoxChanged(), which would ask the buffer to load the map
        // it has just reported.
        static_cast<juce::ComboBox&> (c).setText (name, juce::dontSendNotification);
    });
}

void SampleMapProviderEditor::comboBoxChanged (juce::ComboBox*)
{
    if (provider == nullptr)
        return;

    // The reference is built from the item's text, not its id, so the texts must stay the exact
    // pool references.
    if (auto* b = buffer.get())
        b->restoreContentFromString (wildcardOf (XYZProviderIds::SampleMap) + sampleMapSelector.getText());
}

void SampleMapProviderEditor::resized()
{
    const auto w = getWidth(), h = getHeight();
    const auto c = juce::jmin (h, 28);
    // Leaves up to 10 pixels free at the right: a width of 300 gives a 290 wide box, and a width
    // below 10 gives 0.
    sampleMapSelector.setBounds (0, h - c, w - juce::jmin (w, 10), c);
    display.setBounds (displayAreaAbove (w, h));
}

//==============================================================================
SfzProviderEditor::SfzProviderEditor()
{
    addAndMakeVisible (display);
    addAndMakeVisible (dropTarget);
}

void SfzProviderEditor::setEditedObject (ComplexDataUIBase* object)
{
    // The editor keeps no buffer pointer of its own; loadFile() asks the display for it.
    display.setEditedObject (object);
}

void SfzProviderEditor::resized()
{
    const auto w = getWidth(), h = getHeight();
    // The same 28 as in displayAreaAbove(); the two must change together or the target and the map
    // overlap or drift apart.
    const auto c = juce::jmin (h, 28);
    dropTarget.setBounds (0, h - c, w, c);
    display.setBounds (displayAreaAbove (w, h));
}

juce::Result SfzProviderEditor::loadFile (const juce::File& sfzFile)
{
    auto* b = display.getBuffer();

    if (b == nullptr)
        return juce::Result::fail ("No audio-file slot to load into");

    auto result = juce::Result::ok();

    // The slot reports the errors it knows; whatever else a provider throws is reported here
    // too, and the slot keeps the samples it had.
    try
    {
        const auto reference = wildcardOf (XYZProviderIds::SFZ) + sfzFile.getFullPathName();

        // A file that is already loaded counts as success and is not loaded again.
        if (reference != b->exportContentAsString() && ! b->restoreContentFromString (reference))
        {
            // The buffer's own message is preferred; the file name stands in when the load was
            // refused but the last result holds no failure.
            const auto why = b->getLastLoadResult();
            result = juce::Result::fail (why.failed() ? why.getErrorMessage() : sfzFile.getFileName() + " could not be loaded");
        }
    }
    catch (const std::exception& e)
    {
        result = juce::Result::fail (sfzFile.getFileName() + ": " + e.what());
    }

    // A successful result has an empty message, so this also clears an earlier error and brings
    // the prompt back.
    errorMessage = result.getErrorMessage();
    dropTarget.repaint();
    return result;
}

void SfzProviderEditor::DropTarget::paint (juce::Graphics& g)
{
    const auto b = getLocalBounds().toFloat();
    const auto corner = b.getHeight() * 0.5f;

    g.setColour (juce::Colour (0xff262626));
    g.fillRoundedRectangle (b, corner);
    g.setColour (juce::Colour (0xff060609));
    // Half a pixel of inset keeps the one pixel outline inside the bounds.
    g.drawRoundedRectangle (0.5f, 0.5f, b.getWidth() - 1.0f, b.getHeight() - 1.0f, corner, 1.0f);

    // A file held over the target gives 0.8 instead of 0.6, and the mouse adds 0.1, so the text
    // reaches 0.9 at most.
    auto alpha = hover ? 0.8f : 0.6f;

    if (isMouseOver())
        alpha += 0.1f;

    // The error is fetched from the editor at each paint, so a change to it shows only after a
    // repaint of the target.
    auto* editor = findParentComponentOfClass<SfzProviderEditor>();
    const auto error = editor != nullptr ? editor->getErrorMessage() : juce::String();

    g.setFont (ToolkitFonts::latoBold (14.0f));
    g.setColour (error.isEmpty() ? juce::Colours::white.withAlpha (juce::jlimit (0.0f, 1.0f, alpha)) : juce::Colour (0xffff6b6b));
    g.drawText (error.isEmpty() ? juce::String ("Drop SFZ file or right click to open browser") : error, getLocalBounds(),
                juce::Justification::centred, true);
}

bool SfzProviderEditor::DropTarget::isInterestedInFileDrag (const juce::StringArray& files)
{
    // Several files at once are refused, and the extension is compared without regard to case.
    return files.size() == 1 && juce::File (files[0]).hasFileExtension ("sfz");
}

void SfzProviderEditor::DropTarget::fileDragEnter (const juce::StringArray&, int, int)
{
    hover = true;
    repaint();
}

void SfzProviderEditor::DropTarget::fileDragExit (const juce::StringArray&)
{
    hover = false;
    repaint();
}

void SfzProviderEditor::DropTarget::filesDropped (const juce::StringArray& files, int, int)
{
    // JUCE may not send fileDragExit() after a drop, so the highlight has to be reset here too.
    hover = false;

    if (auto* editor = findParentComponentOfClass<SfzProviderEditor>(); editor != nullptr && ! files.isEmpty())
        editor->loadFile (juce::File (files[0]));

    repaint();
}

void SfzProviderEditor::DropTarget::mouseDown (const juce::MouseEvent&)
{
    // The chooser is a member because launchAsync() returns at once and the object must live until
    // the dialog closes.
    chooser = std::make_unique<juce::FileChooser> ("Load SFZ file", juce::File(), "*.sfz");
    chooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                          [safe = juce::Component::SafePointer<DropTarget> (this)] (const juce::FileChooser& fc) {
                              // The target can be deleted while the dialog is open, hence the safe
                              // pointer. A cancelled dialog returns an empty file.
                              if (safe == nullptr || fc.getResult() == juce::File())
                                  return;

                              if (auto* editor = safe->findParentComponentOfClass<SfzProviderEditor>())
                                  editor->loadFile (fc.getResult());
                          });
}
} // namespace norvo
