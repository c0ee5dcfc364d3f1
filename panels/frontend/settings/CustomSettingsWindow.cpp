/*
 * Builds a settings panel of selector rows followed by button rows and passes the user's choices
 * on to the controller. A row number ties the parts together: it indexes the row table and the
 * shown flags and, less numSelectors, the buttons. Values are read from and written to the
 * controller's GlobalSettingManager side, and selectors are filled without notification so that
 * filling never counts as a user's choice. Painting and layout walk the rows separately with the
 * same steps, so a change of spacing or row order has to be made in both.
 */
#include "panels/frontend/settings/CustomSettingsWindow.h"

#include "engine/core/CompiledTypefaces.h"
#include "engine/core/controller/MainController.h"
#include "engine/core/debug/DebugLogger.h"
#include "engine/modules/control/MidiControllerAutomationHandler.h"
#include "engine/resources/FrontendHandler.h"
#include "engine/resources/GlobalSettingManager.h"
#include "engine/resources/PresetHandler.h"
#include "engine/resources/ResourceHost.h"
#include "scripting/content/laf/ScriptedLaf.h"
#include "ui/toolkit/lookandfeel/WidgetColourIds.h"

namespace norvo
{
namespace
{
// The key names a row to callers of getRowKey and the label is painted by the window. The control
// name becomes the component's name, which for a text button is also the text it shows.
struct RowInfo
{
    juce::Identifier key;
    const char* label;
    const char* controlName;
};

// Entries must stand in the order of the row constants, selectors first, because lookups go by
// index. The table is built on first use.
const std::array<RowInfo, CustomSettingsWindow::numRows>& rowInfos()
{
    static const std::array<RowInfo, CustomSettingsWindow::numRows> rows { {
        { "Driver", "Driver", "Driver" },
        { "Device", "Audio Device", "Device" },
        { "Output", "Output", "Output" },
        { "BufferSize", "Buffer Size", "Buffer Sizes" },
        { "SampleRate", "Sample Rate", "Sample Rate" },
        { "GlobalBPM", "Global BPM", "Global BPM" },
        { "ScaleFactor", "UI Zoom Factor", "Scale Factor" },
        { "UseOpenGL", "Use OpenGL", "Open GL" },
        { "StreamingMode", "Streaming Mode", "Hard Disk" },
        { "VoiceAmountMultiplier", "Max Voices", "Voice Amount" },
        { "ClearMidiCC", "", "Clear MIDI CC" },
        { "SampleLocation", "Sample Location:", "Change sample folder location" },
        { "DebugMode", "", "Toggle Debug Mode" },
    } };
    return rows;
}

// An id the box lacks leaves it without selection rather than with an empty text of that id.
void selectIdIfPresent (juce::ComboBox& box, int id)
{
    // With voice ids 1, 2, 4 and 8, a stored 3 selects nothing, as 0 is JUCE's id for no
    // selection.
    box.setSelectedId (box.indexOfItemId (id) >= 0 ? id : 0, juce::dontSendNotification);
}

// Null when the controller has no global settings; callers then leave the selectors unselected or
// ignore the change.
GlobalSettingManager* settingsOf (MainController& mc)
{
    return dynamic_cast<GlobalSettingManager*> (&mc);
}
} // namespace

CustomSettingsWindow::CustomSettingsWindow (MainController& m, bool fillSelectorsNow)
    : font (juce::Font (CompiledTypefaces::getLatoBold()).withHeight (14.0f)), mc (m)
{
    setColour (textColourId, juce::Colours::white);

    rowShown.fill (true);
    rowShown[UseOpenGL] = false;

    for (auto f : { 0.5, 0.75, 1.0, 1.25, 1.5, 2.0 })
        scaleFactors.add (f);

    // The instance's own script look, not that of whichever instance was made last.
    if (mc.getScriptLookAndFeel() != nullptr)
        scriptedLookAndFeel = std::make_unique<ScriptingObjects::Laf> (&mc);

    // Components keep a plain pointer to this object, so it has to be a member that lives as long
    // as they do, not a local.
    juce::LookAndFeel& look = scriptedLookAndFeel != nullptr ? *scriptedLookAndFeel : static_cast<juce::LookAndFeel&> (defaultLookAndFeel);

    const auto setUp = [this, &look] (juce::Component& c) {
        addAndMakeVisible (c);
        c.setColour (buttonBackgroundColourId, juce::Colour (0x00000000));
        c.setColour (widgetGradientTopColourId, juce::Colour (0x66333333));
        c.setColour (widgetGradientBottomColourId, juce::Colour (0xFB111111));
        c.setColour (widgetOutlineColourId, juce::Colour (0x4CFFFFFF));
        c.setColour (widgetTextColourId, juce::Colours::white);
        c.setLookAndFeel (&look);
    };

    for (int i = 0; i < numSelectors; ++i)
    {
        selectors[(size_t) i] = std::make_unique<juce::ComboBox> (rowInfos()[(size_t) i].controlName);
        setUp (*selectors[(size_t) i]);
        selectors[(size_t) i]->addListener (this);
    }

    for (int i = numSelectors; i < numRows; ++i)
    {
        auto& b = buttons[(size_t) (i - numSelectors)];
        b = std::make_unique<juce::TextButton> (rowInfos()[(size_t) i].controlName);
        setUp (*b);
        b->setColour (juce::TextButton::textColourOffId, juce::Colours::white);
        b->setColour (juce::TextButton::textColourOnId, juce::Colours::white);
        b->addListener (this);
    }

    // Without this the selectors stay empty until refillSelectors is called.
    if (fillSelectorsNow)
        refillSelectors();

    // Comes last because setting the size calls resized, which reaches for every selector and
    // button.
    setSize (defaultWidth, defaultHeight);
}

// Detaches the look before any member is destroyed, so no control is left pointing at a look that
// is already gone, whatever the order of the members.
CustomSettingsWindow::~CustomSettingsWindow()
{
    for (auto& s : selectors)
    {
        s->removeListener (this);
        s->setLookAndFeel (nullptr);
    }

    for (auto& b : buttons)
    {
        b->removeListener (this);
        b->setLookAndFeel (nullptr);
    }
}

// The row is not checked and must lie between 0 and numRows - 1.
const juce::Identifier& CustomSettingsWindow::getRowKey (int row)
{
    return rowInfos()[(size_t) row].key;
}

const juce::Identifier& CustomSettingsWindow::getScaleFactorListKey()
{
    static const juce::Identifier key ("ScaleFactorList");
    return key;
}

int CustomSettingsWindow::getNumRowsShown() const
{
    return (int) std::count (rowShown.begin(), rowShown.end(), true);
}

void CustomSettingsWindow::setScaleFactors (const juce::Array<juce::var>& factors)
{
    // Copied before the clear, so the values survive even if the argument refers to the window's
    // own list.
    const auto given = factors;
    scaleFactors.clear();

    // Strings, bools, zero, negative numbers and anything above the maximum are dropped silently;
    // { "2", 0, -1 } leaves an empty list. The selector shows the new factors only after its next
    // refill.
    for (const auto& f : given)
        if ((f.isDouble() || f.isInt() || f.isInt64()) && (double) f > 0.0 && (double) f <= maxScaleFactor)
            scaleFactors.add ((double) f);
}

void CustomSettingsWindow::refillSelectors()
{
    refillScaleFactorSelector();

    // The item order carries meaning: the item's index is the disk mode, so "Fast - SSD" is mode 0
    // and "Slow - HDD" is mode 1.
    auto& streaming = getSelector (StreamingMode);
    streaming.clear (juce::dontSendNotification);
    streaming.addItem ("Fast - SSD", 1);
    streaming.addItem ("Slow - HDD", 2);

    // Here the id is the stored multiplier and divides 256 voices: id 4 stands for 256 / 4 = 64.
    auto& voices = getSelector (VoiceAmountMultiplier);
    voices.clear (juce::dontSendNotification);
    voices.addItem ("256 voices", 1);
    voices.addItem ("128 voices", 2);
    voices.addItem ("64 voices", 4);
    voices.addItem ("32 voices", 8);

    auto& openGL = getSelector (UseOpenGL);
    openGL.clear (juce::dontSendNotification);
    openGL.addItem ("Yes", 1);
    openGL.addItem ("No", 2);

    if (auto* settings = settingsOf (mc))
    {
        selectIdIfPresent (voices, settings->getVoiceAmountMultiplier());
        openGL.setSelectedItemIndex (settings->useOpenGL.load() ? 0 : 1, juce::dontSendNotification);
        streaming.setSelectedItemIndex (settings->getDiskMode(), juce::dontSendNotification);
    }
}

void CustomSettingsWindow::refillScaleFactorSelector()
{
    auto& zoom = getSelector (ScaleFactor);
    zoom.clear (juce::dontSendNotification);

    // Ids are the index plus one because 0 means no selection. In the default list 1.25 is at
    // index 3 and becomes "125%" with id 4.
    for (int i = 0; i < scaleFactors.size(); ++i)
        zoom.addItem (juce::String ((int) ((double) scaleFactors[i] * 100.0)) + "%", i + 1);

    auto* settings = settingsOf (mc);

    if (settings == nullptr)
        return;

    // The editor keeps its factor in single precision.
    const auto current = (double) (float) settings->getGlobalScaleFactor();

    for (int i = 0; i < scaleFactors.size(); ++i)
    {
        // An exact match is needed, so a current factor that is not in the list leaves the
        // selector without a selection.
        if ((double) scaleFactors[i] == current)
        {
            zoom.setSelectedId (i + 1, juce::dontSendNotification);
            return;
        }
    }
}

void CustomSettingsWindow::paint (juce::Graphics& g)
{
    g.setColour (findColour (textColourId));
    g.setFont (font);

    int y = 10;

    for (int i = 0; i < numSelectors; ++i)
    {
        // A hidden row takes no height, so the rows below move up, just as in resized.
        if (! rowShown[(size_t) i])
            continue;

        // The label ends 10 pixels before its selector: at a width of 400 it stops at 170 and the
        // box starts at 180.
        g.drawText (rowInfos()[(size_t) i].label, 0, y, getWidth() / 2 - 30, controlHeight, juce::Justification::centredRight, true);
        y += rowHeight;
    }

    if (! rowShown[SampleLocation])
        return;

    if (rowShown[ClearMidiCC])
        y += rowHeight;

    // Steps past the sample folder button into the gap that resized keeps free below it.
    y += rowHeight;

    auto* host = dynamic_cast<ResourceHost*> (&mc);
    auto* handler = host != nullptr ? host->getProjectFileHandler() : nullptr;
    // Without a project file handler the path is empty and just the label is drawn.
    const auto path = handler != nullptr ? handler->getSubDirectory (FileHandlerBase::Samples).getFullPathName() : juce::String();

    // Label and path share one strip of control height, the label at its top and the path at its
    // bottom.
    g.drawText (rowInfos()[SampleLocation].label, 15, y, getWidth() - 30, controlHeight, juce::Justification::centredTop, true);
    g.drawText (path, 10, y, getWidth() - 20, controlHeight, juce::Justification::centredBottom, true);
}

void CustomSettingsWindow::resized()
{
    int y = 10;

    for (int i = 0; i < numSelectors; ++i)
    {
        auto& s = getSelector (i);
        s.setVisible (rowShown[(size_t) i]);

        if (rowShown[(size_t) i])
        {
            s.setBounds (getWidth() / 2 - 20, y, getWidth() / 2, controlHeight);
            y += rowHeight;
        }
    }

    // Starting at ClearMidiCC relies on it being the first button row. With that row hidden, the
    // sample folder button takes its place, the path text follows one row down and the debug
    // button two rows down.
    for (int i = ClearMidiCC; i < numRows; ++i)
    {
        auto& b = getButton (i);
        b.setVisible (rowShown[(size_t) i]);

        if (! rowShown[(size_t) i])
            continue;

        // Room for the sample folder's path below its button.
        if (i == DebugMode && rowShown[SampleLocation])
            y += rowHeight;

        b.setBounds (10, y, getWidth() - 20, controlHeight);
        y += rowHeight;
    }
}

void CustomSettingsWindow::comboBoxChanged (juce::ComboBox* box)
{
    auto* settings = settingsOf (mc);

    if (settings == nullptr)
        return;

    // This is -1 when nothing is selected, which the zoom and streaming branches reject. Selectors
    // without a branch below change nothing here.
    const auto index = box->getSelectedItemIndex();

    if (box == &getSelector (ScaleFactor))
    {
        if (juce::isPositiveAndBelow (index, scaleFactors.size()))
            settings->setGlobalScaleFactor ((double) scaleFactors[index], juce::sendNotificationSync);
    }
    else if (box == &getSelector (UseOpenGL))
    {
        // The flag is only stored; the message tells the user that it takes effect when the window
        // is reopened.
        settings->useOpenGL.store (index == 0);

        if (auto* host = dynamic_cast<ResourceHost*> (&mc))
            host->showMessageWindow ("Open GL Setting changed", "Close this window and reopen it in order to apply the changes", 0);
    }
    else if (box == &getSelector (StreamingMode))
    {
        if (index >= 0)
            settings->setDiskMode (index);
    }
    else if (box == &getSelector (VoiceAmountMultiplier))
    {
        // The generators take their voice limits again with the new multiplier.
        if (const auto id = box->getSelectedId(); id > 0)
            settings->setVoiceAmountMultiplier (id);
    }
}

void CustomSettingsWindow::buttonClicked (juce::Button* b)
{
    if (b == &getButton (ClearMidiCC))
    {
        // The handler swaps in its empty table under the audio lock itself.
        if (auto* learn = dynamic_cast<MidiControllerAutomationHandler*> (mc.getMidiAutomationHandler()))
            learn->clear();
    }
    else if (b == &getButton (SampleLocation))
    {
        chooseSampleFolder();
    }
    else if (b == &getButton (DebugMode))
    {
        toggleDebugMode();
    }
}

void CustomSettingsWindow::chooseSampleFolder()
{
    auto* host = dynamic_cast<ResourceHost*> (&mc);

    if (host == nullptr)
        return;

    // The answer can come after this window has closed, hence the weak reference. The host is held
    // as a plain pointer and must still exist by then.
    host->chooseDirectory ("Select new Sample folder", [safeThis = juce::WeakReference<CustomSettingsWindow> (this), host] (const juce::File& chosen) {
        // Looked up when the answer arrives, not when the dialog opens. A handler that is not a
        // FrontendHandler ends the change here.
        auto* frontend = dynamic_cast<FrontendHandler*> (host->getProjectFileHandler());

        if (chosen.getFullPathName().isEmpty() || ! chosen.isDirectory() || frontend == nullptr)
            return;

        // A refused folder ends without a message and skips the steps below.
        if (frontend->setSampleLocation (chosen).failed())
            return;

        // Runs once the new location is set, so the references are checked against the new folder
        // before the samples are reported as found.
        PresetHandler::checkSampleMapReferences (*frontend);

        if (frontend->areSamplesFound())
            host->showMessageWindow ("Sample Folder relocated", "You need to close and reopen the plugin to complete this step", 0);

        // The path is painted text, not a component, so it needs a repaint to show the new folder.
        if (auto* w = safeThis.get())
            w->repaint();
    });
}

// The window keeps no state of its own: it asks the controller's logger at each click, so a log
// started elsewhere is stopped by the first click.
void CustomSettingsWindow::toggleDebugMode()
{
    // A log that is full is still on: the button stops it rather than opening another.
    auto& logger = mc.getDebugLogger();

    if (logger.isSwitchedOn())
        logger.stopLogging();
    else
        logger.startLogging();
}
} // namespace norvo
