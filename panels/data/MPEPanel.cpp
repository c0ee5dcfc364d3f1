/*
 * Lists the connected MPE modulators below a mode switch, with a curve editor and a plotter for
 * the picked one. Switching the mode and disconnecting go out as jobs; the listener calls that
 * come back only set atomic flags, which the notifier's timer turns into one refresh on the
 * message thread. That refresh closes the curve view, so a modulator has to be picked again
 * afterwards. Modulators can be deleted on another thread, so they are kept as weak references and
 * used while a job holds them. The plotter must be detached from its modulator before either
 * pointer is dropped.
 */
#include "panels/data/MPEPanel.h"

#include "engine/core/controller/KillStateHandler.h"
#include "engine/core/controller/MainController.h"
#include "engine/core/processors/ModuleJobGate.h"
#include "engine/core/processors/ProcessorHelpers.h"
#include "engine/core/processors/ProcessorKeys.h"
#include "base/TextValidation.h"
#include "engine/data/DataObjectsRead.h"
#include "engine/modules/modulators/MPEModulator.h"
#include "engine/resources/ResourceHost.h"
#include "panels/FloatingTile.h"
#include "panels/PanelIds.h"

#include <limits>

namespace norvo
{
namespace
{
// Null without a controller, or when its automation handler is of another type; the panel then
// works as an empty list.
MPEData* findMpeData (MainController* mc)
{
    auto* handler = mc != nullptr ? dynamic_cast<MidiControllerAutomationHandler*> (mc->getMidiAutomationHandler()) : nullptr;
    return handler != nullptr ? &handler->getMPEDataObject() : nullptr;
}

void drawFaintCentredText (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> area, juce::Colour c)
{
    g.setColour (MPEPanel::withAlphaScaled (c, 0.4f));
    g.drawText (text, area, juce::Justification::centred, true);
}

// The row menu reads the clipboard on every right click. A modulator's settings or curve take a
// few kilobytes: a text far longer is neither and is not looked at.
constexpr int maxClipboardBytes = 1024 * 1024;

juce::String readClipboard (const MPEPanel::Clipboard& clipboard)
{
    // An unset reader counts as an empty clipboard. The size is in UTF-8 bytes: exactly 1048576
    // still pass, one more gives an empty text, which neither check below accepts.
    auto text = clipboard.read != nullptr ? clipboard.read() : juce::String();
    return text.getNumBytesAsUTF8() <= (size_t) maxClipboardBytes ? text : juce::String();
}

// A table's text form: its byte count, a dot and the encoded bytes.
bool holdsCurveData (const juce::String& text)
{
    const auto isDigit = [] (juce::juce_wchar c) { return c >= '0' && c <= '9'; };
    auto p = text.getCharPointer();

    // "12.abc" is accepted, ".abc" fails for want of a digit, and "12" fails because the scan ends
    // on the terminator. An empty text fails right here, as its first character is the terminator.
    if (! isDigit (*p))
        return false;

    while (isDigit (*p))
        ++p;

    return *p == '.';
}

// Only the outer element is read: the menu asks whether the text is XML, and the whole of it is
// parsed, within depth limits, only when it is pasted. A text the paste's check refuses for what
// it declares (entities, which the reader expands by calling itself) is never read; its depth is
// left to the paste.
bool holdsXml (const juce::String& text)
{
    // Only depth and attribute count are lifted for this check; the other limits keep their
    // defaults.
    XmlLimits anyDepth;
    anyDepth.maxDepth = std::numeric_limits<int>::max();
    anyDepth.maxAttributesPerElement = std::numeric_limits<int>::max();

    return text.isNotEmpty() && checkXmlText (text.toRawUTF8(), text.getNumBytesAsUTF8(), anyDepth).wasOk()
           && juce::XmlDocument (text).getDocumentElement (true) != nullptr;
}
} // namespace

juce::Colour MPEPanel::withAlphaScaled (juce::Colour c, float factor)
{
    // Clamped before the narrowing cast: alpha 128 at 1.05 gives 134, but 255 at 1.05 gives 268,
    // which would wrap round to 12 and turn an opaque colour almost invisible.
    return c.withAlpha ((juce::uint8) juce::jlimit (0, 255, juce::roundToInt ((float) c.getAlpha() * factor)));
}

MPEPanel::MPEPanel (FloatingTile* parent)
    : FloatingTileContent (parent),
      mpeData (findMpeData (getMainController())),
      curveEditor (nullptr)
{
    curveEditor.useControlHistoryOf (getMainController());
    setDefaultPanelColour (ColourHolder::bgColour, juce::Colour (0x00000000));
    setDefaultPanelColour (ColourHolder::textColour, juce::Colour (0xFFFFFFFF));
    setDefaultPanelColour (ColourHolder::itemColour1, juce::Colour (0x80FFFFFF));
    setDefaultPanelColour (ColourHolder::itemColour2, juce::Colour (0x1AFFFFFF));

    clipboard.read = [] { return juce::SystemClipboard::getTextFromClipboard(); };
    clipboard.write = [] (const juce::String& t) { juce::SystemClipboard::copyTextToClipboard (t); };

    model = std::make_unique<Model> (*this, mpeData);
    listbox.setModel (model.get());
    listbox.setRowHeight (36);
    listbox.getViewport()->setSingleStepSizes (20, 36);
    listbox.setColour (juce::ListBox::backgroundColourId, juce::Colours::transparentBlack);
    listbox.setWantsKeyboardFocus (true);

    enableButton.setClickingTogglesState (true);
    enableButton.addListener (this);
    addAndMakeVisible (enableButton);

    // Added hidden: resized() decides from the enable button and the picked modulator when the
    // editor and the list show.
    addChildComponent (curveEditor);
    addChildComponent (listbox);
    applyLookToChildren();

    // Comes last, when the panel's parts are set up, as listener calls may arrive from here on.
    if (mpeData != nullptr)
        mpeData->addListener (this);
}

MPEPanel::~MPEPanel()
{
    // Unregistered before the teardown, so the MPE data keeps no pointer to a destroyed panel.
    if (mpeData != nullptr)
        mpeData->removeListener (this);

    releasePlotter();
    listbox.setModel (nullptr);
    // The look and feel is a member and dies before the Component base, which must not go on
    // pointing to it.
    setLookAndFeel (nullptr);
}

// Copies colours out of laf into the children, so it has to run again whenever laf changes, as
// fromDynamicObject() does. A new colour in laf alone would not reach the scroll bar or the curve
// editor.
void MPEPanel::applyLookToChildren()
{
    setLookAndFeel (&laf);
    listbox.getVerticalScrollBar().setColour (juce::ScrollBar::thumbColourId, laf.fillColour);
    curveEditor.setUseFlatDesign (true);
    curveEditor.setColour (TableEditor::bgColour, laf.fillColour.withAlpha ((juce::uint8) 0x0D));
    curveEditor.setColour (TableEditor::fillColour, laf.fillColour);
    curveEditor.setColour (TableEditor::lineColour, laf.outlineColour);
}

void MPEPanel::fromDynamicObject (const juce::var& object)
{
    FloatingTileContent::fromDynamicObject (object);

    laf.backgroundColour = getStyleColour (ColourHolder::bgColour);
    laf.textColour = getStyleColour (ColourHolder::textColour);
    laf.fillColour = getStyleColour (ColourHolder::itemColour2);
    laf.outlineColour = getStyleColour (ColourHolder::itemColour1);
    laf.font = getFont();

    // A font height of 14 gives 30.8, rounded to 31. The floor of 1 keeps a tiny font from making
    // rows without height.
    const auto rowHeight = juce::jmax (1, juce::roundToInt (laf.font.getHeight() * 2.2f));
    listbox.setRowHeight (rowHeight);
    listbox.getViewport()->setSingleStepSizes (20, rowHeight);
    listbox.updateContent();
    applyLookToChildren();
    repaint();
}

juce::Identifier MPEPanel::getPanelTypeId() const
{
    return PanelIds::MPEPanel;
}

bool MPEPanel::keyPressed (const juce::KeyPress& k)
{
    // Only a bare Escape is consumed; with a modifier it is passed on like other keys.
    if (k.getKeyCode() == juce::KeyPress::escapeKey && ! k.getModifiers().isAnyModifierKeyDown())
    {
        closeCurveView();
        return true;
    }

    return false;
}

// Needs currentModulator still set, so callers clear or replace that reference only afterwards.
// The job keeps the modulator whole between the comparison and the detaching; if it is already
// gone, only the plotter is deleted.
void MPEPanel::releasePlotter()
{
    // A plotter panel may have taken the modulation over meanwhile: it keeps showing it.
    const ModuleJobGate::ScopedJob job (currentModulator);

    if (auto* m = dynamic_cast<Modulation*> (job.getModule()); m != nullptr && plotter != nullptr && m->getPlotter() == plotter.get())
        m->setPlotter (nullptr);

    // Deleted after the detaching, so the modulator is not left with a pointer to a dead plotter.
    plotter = nullptr;
}

void MPEPanel::closeCurveView()
{
    releasePlotter();
    currentModulator = nullptr;
    repaint();
    // With no current modulator this hides the curve editor, whose table is not cleared here.
    resized();
    listbox.deselectAllRows();
}

// Halves what is left below the 32 pixel button strip and takes 30 pixel strips off the top of
// each half. At a height of 400, 368 remain: the upper 184 hold spacer 30, header 30 and list 124,
// the lower 184 hold header 30 and 154 for curve and plot. The jmin calls let a small panel shrink
// to empty areas instead of negative ones.
void MPEPanel::computeAreas()
{
    auto area = getLocalBounds();
    area.removeFromTop (juce::jmin (area.getHeight(), 32));

    const auto rest = area.getHeight();
    auto upper = area.removeFromTop (rest / 2);
    auto lower = area;

    spacerArea = upper.removeFromTop (juce::jmin (upper.getHeight(), 30));
    headerArea = upper.removeFromTop (juce::jmin (upper.getHeight(), 30));
    listArea = upper;
    bottomHeaderArea = lower.removeFromTop (juce::jmin (lower.getHeight(), 30));
    bottomArea = lower;
}

void MPEPanel::resized()
{
    const auto w = getWidth();
    const auto h = getHeight();
    enableButton.setBounds (juce::Rectangle<int> (0, 0, w, juce::jmin (h, 32)).reduced (2).withSizeKeepingCentre (juce::jmax (0, w - 4), juce::jmax (0, juce::jmin (h, 32) - 4)));

    const bool on = enableButton.getToggleState();
    listbox.setVisible (on);
    curveEditor.setVisible (on && getCurrentModulator() != nullptr);

    if (plotter != nullptr)
        plotter->setVisible (on);

    // The bounds of the hidden children stay as they were; the next call with the button on sets
    // them.
    if (! on)
        return;

    computeAreas();
    listbox.setBounds (listArea.reduced (2));

    const auto x = bottomArea.getX();
    const auto y = bottomArea.getY();
    const auto editorHeight = juce::jmax (0, bottomArea.getHeight() - 4);
    curveEditor.setBounds (x + 2, y + 2, juce::jmax (0, w / 2 - 4), editorHeight);

    // The plotter takes the odd pixel: at a width of 501 the editor is 246 wide, and the plotter
    // starts at x 252 and is 247 wide.
    if (plotter != nullptr)
        plotter->setBounds (x + 2 + w / 2, y + 2, juce::jmax (0, w - w / 2 - 4), editorHeight);
}

void MPEPanel::paint (juce::Graphics& g)
{
    // Computed here as well, because resized() returns before doing so while the button is off,
    // and the disabled message needs headerArea.
    computeAreas();
    g.setFont (laf.font);

    const auto numConnections = mpeData != nullptr ? mpeData->getNumConnections() : 0;

    if (! enableButton.getToggleState())
        drawFaintCentredText (g, "MPE is disabled", headerArea, laf.textColour);
    else if (numConnections == 0)
        drawFaintCentredText (g, "No Active Modulations", headerArea, laf.textColour);
    else
    {
        static const char* const names[] = { "Target", "Gesture", "Mode", "Curve", "Intensity", "Smoothing", "Default", "Meter", "" };
        auto header = headerArea;

        // Runs one step past the eight widths: the ninth name is empty, and its cell fills
        // whatever is left beyond 710 pixels.
        for (int i = 0; i <= (int) std::size (columnWidths); ++i)
        {
            auto column = i < (int) std::size (columnWidths) ? header.removeFromLeft (juce::jmin (header.getWidth(), columnWidths[i]))
                                                             : header;
            g.setColour (laf.fillColour.withAlpha ((juce::uint8) 0x1A));
            g.fillRect (column.reduced (1));
            g.setColour (laf.textColour);
            g.drawText (names[i], column, juce::Justification::centred);
        }
    }

    if (enableButton.getToggleState() && getCurrentModulator() != nullptr)
    {
        const auto halfWidth = juce::jmin (bottomHeaderArea.getWidth() / 2, getWidth() / 2);
        auto bottomHeader = bottomHeaderArea;
        g.setColour (laf.textColour);
        g.drawText ("Curve", bottomHeader.removeFromLeft (halfWidth), juce::Justification::centred);
        g.drawText ("Plot", bottomHeader.removeFromLeft (halfWidth), juce::Justification::centred);
    }
}

void MPEPanel::mpeModeChanged (bool isEnabled)
{
    // The mode is written before the flag, so a tick that sees the flag also reads this mode. The
    // call may come from another thread, so no component is touched.
    notifier.pendingMode = isEnabled;
    notifier.dirty = true;
}

void MPEPanel::mpeModulatorAssigned (MPEModulator*, bool)
{
    notifier.dirty = true;
}

void MPEPanel::mpeDataReloaded()
{
    notifier.dirty = true;
}

void MPEPanel::mpeModulatorAmountChanged()
{
    notifier.dirty = true;
}

void MPEPanel::buttonClicked (juce::Button* b)
{
    auto* mc = getMainController();

    if (b != &enableButton || mc == nullptr || mpeData == nullptr)
        return;

    // The click has already flipped the toggle, so this is the requested state and not the old
    // one.
    const bool shouldBeOn = enableButton.getToggleState();
    auto* data = mpeData;

    // The job captures the MPE data and not the panel, which may be closed before the job runs.
    mc->getKillStateHandler().deferToThread (
        mc->getMainSynthChain(),
        [data, shouldBeOn] (Processor*) {
            data->setMpeMode (shouldBeOn);
            return SafeFunctionCall::Status::OK;
        },
        MainController::KillStateHandler::TargetThread::SampleLoadingThread);
}

void MPEPanel::refreshIfDirty()
{
    notifier.timerCallback();
}

void MPEPanel::Notifier::timerCallback()
{
    // Cleared before the refresh: a change reported while it runs sets the flag again and is
    // picked up by the next tick. Several changes between two ticks cost one refresh.
    if (! dirty.exchange (false))
        return;

    // Set without a notification, or buttonClicked() would send the reported mode back as a new
    // job.
    panel.enableButton.setToggleState (pendingMode.load(), juce::dontSendNotification);
    panel.closeCurveView();
    panel.listbox.updateContent();
    panel.repaint();
    panel.resized();
}

// The caller has to hold m for the whole call, as listBoxItemClicked() does, because its plotter
// and its curve are reached through it. Picking the current modulator again returns early and
// keeps the plotter in place.
void MPEPanel::setCurrentModulator (MPEModulator* m)
{
    bool same = false;
    ModuleJobGate::whileNoJobLooksUp ([&] { same = m == currentModulator.get(); });

    if (same)
        return;

    releasePlotter();
    currentModulator = m;

    if (m != nullptr)
    {
        auto* mc = getMainController();
        plotter = std::make_unique<Plotter> (mc != nullptr ? mc->getGlobalUIUpdater() : nullptr);
        addAndMakeVisible (*plotter);
        m->setPlotter (plotter.get());
        plotter->setFont (laf.font);
        plotter->setColour (Plotter::textColour, laf.textColour);
        plotter->setColour (Plotter::pathColour, withAlphaScaled (laf.fillColour, 1.05f));
        plotter->setColour (Plotter::pathColour2, laf.fillColour);
        plotter->setColour (Plotter::backgroundColour, laf.fillColour.withAlpha ((juce::uint8) 0x0D));
        curveEditor.setColour (TableEditor::bgColour, laf.fillColour.withAlpha ((juce::uint8) 0x0D));
        // The counted pointer lives until this statement ends, so the table cannot vanish while
        // the editor is being given it.
        curveEditor.setEditedTable (holdCurveOf (*m).get());
    }

    repaint();
    resized();
}

Table::Ptr MPEPanel::holdCurveOf (MPEModulator& m)
{
    // The returned pointer adds its own count before the temporary holder drops the other one. The
    // result is null if slot 0 holds no table.
    return dynamic_cast<Table*> (DataObjectsRead (m).holdObject (ComplexDataType::Table, 0).get());
}

MPEModulator* MPEPanel::getCurrentModulator() const
{
    // A script's builder may delete the modulator on its thread: one being deleted reads as gone.
    return dynamic_cast<MPEModulator*> (ModuleJobGate::peek (currentModulator));
}

juce::PopupMenu MPEPanel::createRowMenu() const
{
    // Read once, so both tests and the states of the items rest on the same text.
    const auto text = readClipboard (clipboard);
    const bool curveData = holdsCurveData (text);
    const bool xmlData = holdsXml (text);

    juce::PopupMenu menu;
    menu.setLookAndFeel (const_cast<LookAndFeel*> (&laf));
    menu.addItem (ResetItem, "Reset");
    menu.addSeparator();
    // Copying stays enabled; its tick shows that the clipboard already holds text of that kind,
    // and the same test enables the matching paste item.
    menu.addItem (CopyCurveItem, "Copy Curve Data", true, curveData);
    menu.addItem (PasteCurveItem, "Paste Curve Data", curveData, false);
    menu.addSeparator();
    menu.addItem (CopyValuesItem, "Copy MPE values", true, xmlData);
    menu.addItem (PasteValuesItem, "Paste values from clipboard", xmlData, false);
    return menu;
}

// The caller holds the modulator while this runs. An item of 0, which a menu dismissed without a
// choice returns, matches no case and changes nothing.
void MPEPanel::performRowMenuItem (MPEModulator& m, int item)
{
    const auto table = holdCurveOf (m);
    const auto notifyRows = [&m] { m.sendOtherChangeMessage (Processor::ContentChanged, dispatch::DispatchType::sendNotificationAsync); };

    switch (item)
    {
        case ResetItem: m.resetToDefaults(); break;
        case CopyCurveItem:
            if (table != nullptr && clipboard.write != nullptr)
                clipboard.write (table->exportAsBase64());
            break;
        case PasteCurveItem:
            // An empty text would reset the curve.
            if (const auto text = readClipboard (clipboard); table != nullptr && holdsCurveData (text))
            {
                table->restoreFromBase64 (text);
                notifyRows();
            }
            break;
        case CopyValuesItem:
            if (clipboard.write != nullptr)
            {
                juce::XmlElement::TextFormat format;
                format.lineWrapLength = 60;
                format.newLineChars = "\n";
                clipboard.write (m.exportAsValueTree().createXml()->toString (format));
            }
            break;
        case PasteValuesItem:
        {
            // Read anew, since the clipboard may have changed while the menu was open; what the
            // menu found out is not relied on.
            const auto text = readClipboard (clipboard);
            juce::String error;
            XmlLimits limits;
            limits.maxBytes = (size_t) maxClipboardBytes;
            auto xml = parseCheckedXml (text.toRawUTF8(), text.getNumBytesAsUTF8(), error, limits);
            auto tree = xml != nullptr ? juce::ValueTree::fromXml (*xml) : juce::ValueTree();

            // Only the state of an MPE modulator fits: another module's tree would leave this one
            // half restored.
            if (xml != nullptr && xml->hasTagName (ProcessorKeys::Processor.toString()) && xml->hasAttribute (ProcessorKeys::ID.toString())
                && tree.getProperty (ProcessorKeys::Type).toString() == m.getType().toString())
            {
                // The tree carries the ID of the module it was copied from. With this module's own
                // ID put in its place, a paste from one modulator to another brings the values but
                // not the name.
                tree.setProperty (ProcessorKeys::ID, m.getId(), nullptr);
                m.restoreFromValueTree (tree);
                notifyRows();
            }
            else if (auto* host = dynamic_cast<ResourceHost*> (getMainController()))
            {
                host->showMessageWindow ("No Valid Data", "The clipboard contains no valid MPE data.", 1);
            }
            break;
        }
        default: break;
    }
}

//==============================================================================
int MPEPanel::Model::getNumRows()
{
    if (mpeData == nullptr)
        return 0;

    // Three connections and at least one unconnected modulator give 4 rows, index 3 being the add
    // row; with none unconnected there are 3.
    return mpeData->getNumConnections() + (mpeData->getListOfUnconnectedModulators (false).isEmpty() ? 0 : 1);
}

void MPEPanel::Model::paintListBoxItem (int, juce::Graphics& g, int, int, bool selected)
{
    if (selected)
        g.fillAll (panel.laf.fillColour.withAlpha ((juce::uint8) 0x0D));
}

ModuleJobGate::ScopedJob MPEPanel::Model::holdModulator (int row) const
{
    // An empty job instead of a special result, so callers need just the one null test on
    // modulatorOf().
    if (mpeData == nullptr || row < 0)
        return ModuleJobGate::ScopedJob ({});

    return mpeData->holdConnection (row);
}

MPEModulator* MPEPanel::Model::modulatorOf (const ModuleJobGate::ScopedJob& job)
{
    return dynamic_cast<MPEModulator*> (job.getModule());
}

// The list hands over the old component and takes ownership of the returned one, so the old one
// has to be deleted here.
juce::Component* MPEPanel::Model::refreshComponentForRow (int row, bool, juce::Component* existing)
{
    // Rows are made afresh, so each one binds to the modulator it stands for now.
    delete existing;

    // The index right behind the connections stands for the add row: with 3 connections, rows 0 to
    // 2 are modulators and 3 is this one.
    if (mpeData != nullptr && row == mpeData->getNumConnections())
        return new LastRow (panel);

    // The job lasts only while the row is built; the row itself keeps a weak reference.
    if (const auto job = holdModulator (row); auto* m = modulatorOf (job))
        return new Row (*m, panel);

    return nullptr;
}

void MPEPanel::Model::listBoxItemClicked (int row, const juce::MouseEvent& e)
{
    const auto job = holdModulator (row);
    auto* m = modulatorOf (job);

    // Clicks on the add row, or on a modulator that is being deleted, end here.
    if (m == nullptr)
        return;

    if (! e.mods.isRightButtonDown())
    {
        panel.setCurrentModulator (m);
        return;
    }

    auto menu = panel.createRowMenu();
    // The job above ends with this function, before a choice is made, so the callback gets weak
    // pointers to both the modulator and the panel.
    juce::WeakReference<Processor> target (m);
    juce::Component::SafePointer<MPEPanel> safePanel (&panel);

    showPopupMenuAtComponent (menu, &panel, false, [target, safePanel] (int result) {
        // The menu stays open for long: the modulator is looked up again, and held while it is used.
        const ModuleJobGate::ScopedJob chosen (target);

        if (auto* mod = modulatorOf (chosen); mod != nullptr && safePanel != nullptr)
            safePanel->performRowMenuItem (*mod, result);
    });
}

// Works without a panel: the job finds the MPE data again through the modulator, so it can still
// run after the panel has closed. The change message follows the removal, so that listeners find
// the modulator already disconnected.
void MPEPanel::Model::disconnect (MPEModulator& m)
{
    m.getMainController()->getKillStateHandler().deferToThread (
        &m,
        [] (Processor* p) {
            if (auto* mod = dynamic_cast<MPEModulator*> (p))
            {
                if (auto* data = findMpeData (mod->getMainController()))
                    data->removeConnection (mod);

                mod->sendOtherChangeMessage (Processor::ContentChanged, dispatch::DispatchType::sendNotificationAsync);
            }

            return SafeFunctionCall::Status::OK;
        },
        MainController::KillStateHandler::TargetThread::SampleLoadingThread);
}

// The removal is only queued here, so the list does not change until a later refresh. The curve
// view closes at once, whichever modulator it shows, and also when the row has none.
void MPEPanel::Model::deleteKeyPressed (int row)
{
    if (const auto job = holdModulator (row); auto* m = modulatorOf (job))
        disconnect (*m);

    panel.closeCurveView();
}
} // namespace norvo
