/*
 * Builds the rows of the MPE list: one per connected modulator, with widgets bound to its
 * attributes, and a last one with a button that connects another modulator. A row keeps only a
 * weak hold on its modulator, so its callbacks look it up through ModuleJobGate and do nothing
 * once it is gone. Changes to the modulator arrive in otherChange, which refreshes the widgets
 * silently, while edits in the mode box are written back by comboBoxChanged. Adding goes from the
 * popup menu to the sample loading thread, where the connection is made, and then through a
 * delayed call that refreshes the panel and selects the new row.
 */
#include "engine/core/controller/KillStateHandler.h"
#include "engine/core/controller/MainController.h"
#include "engine/core/processors/ModuleJobGate.h"
#include "engine/core/processors/ProcessorHelpers.h"
#include "engine/core/updates/DelayedFunctionCaller.h"
#include "engine/modules/modulators/MPEModulator.h"
#include "engine/core/processors/HeldModules.h"
#include "panels/data/MPEPanel.h"

namespace norvo
{
namespace
{
// The delete button stays usable in a narrow row instead of shrinking to nothing.
constexpr int minimumDeleteButtonSide = 12;

// No text box is needed, because the panel's drawLinearSlider writes the value over the bar
// itself.
void setBarStyle (juce::Slider& s)
{
    s.setSliderStyle (juce::Slider::LinearBar);
    s.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    s.setColour (juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack);
}

// Fits the range and the text to what the modulation changes. Pitch runs from -12 to 12, so its
// bar is drawn from the middle. A mode not listed leaves the slider as it was.
void setDisplayForMode (NvSlider& s, Modulation::Mode mode)
{
    switch (mode)
    {
        case Modulation::GainMode:
        case Modulation::GainLikeMode: s.setMode (NvSlider::NormalizedPercentage); break;
        case Modulation::PitchMode:
            s.setMode (NvSlider::Linear, -12.0, 12.0, 0.0, 0.01);
            s.setTextValueSuffix (" st.");
            break;
        case Modulation::OffsetMode: s.setMode (NvSlider::Pan); break;
        default: break;
    }
}
} // namespace

// Binds the widgets to the modulator, which must stay alive until the constructor is done, since
// it is used here without the gate. Its mode is read once: the items of the mode box and the
// slider ranges are not revisited by otherChange.
MPEPanel::Model::Row::Row (MPEModulator& m, MPEPanel& panel)
    : Processor::OtherListener (&m, Processor::ContentChanged), modulator (&m), panelLaf (panel.getPanelLookAndFeel())
{
    // Clicks on the row's background go on to the list, which selects the row and opens its menu.
    setInterceptsMouseClicks (false, true);

    // With the line and the background transparent, only the filled area under the curve shows.
    curvePreview.setEnabled (false);
    curvePreview.setUseFlatDesign (true);
    curvePreview.setColour (TableEditor::bgColour, juce::Colours::transparentBlack);
    curvePreview.setColour (TableEditor::lineColour, juce::Colours::transparentBlack);
    curvePreview.setColour (TableEditor::fillColour, panelLaf.fillColour);

    // The texts double as icon names: drawComboBox passes the selected one to Factory::createPath,
    // so a reworded item loses its icon unless a shape is added under the new name. The ids are
    // the modulator's own gesture values.
    gestureBox.addItem ("Press", MPEModulator::Press);
    gestureBox.addItem ("Slide", MPEModulator::Slide);
    gestureBox.addItem ("Glide", MPEModulator::Glide);
    gestureBox.addItem ("Stroke", MPEModulator::Stroke);
    gestureBox.addItem ("Lift", MPEModulator::Lift);
    gestureBox.setup (&m, MPEModulator::GestureCC, "Gesture");

    Factory icons;
    // The button is not sized to the shape, as resized() gives it its bounds; the shape keeps its
    // proportions inside them.
    deleteButton.setShape (icons.createPath ("Delete"), false, true, false);
    deleteButton.addListener (this);

    // The ids carry meaning: 1 to 3 are the voice modes, and the same mode in bipolar form is 3
    // higher. refreshModeBox and comboBoxChanged both calculate with this, so the order and the
    // step must stay.
    modeBox.addItem ("Polyphonic", 1);
    modeBox.addItem ("Legato", 2);
    modeBox.addItem ("Retrigger", 3);

    // refreshModeBox adds its 3 under the same condition on the mode, so it does not select an id
    // that is missing here.
    if (m.getMode() == Modulation::OffsetMode)
    {
        modeBox.addItem ("Polyphonic Bipolar", 4);
        modeBox.addItem ("Legato Bipolar", 5);
        modeBox.addItem ("Retrigger Bipolar", 6);
    }

    smoothingSlider.setup (&m, MPEModulator::SmoothingTime, "Smoothing");
    smoothingSlider.setMode (NvSlider::Time, 0.0, 2000.0, 200.0, 0.1);
    defaultSlider.setup (&m, MPEModulator::DefaultValue, "Default");
    setDisplayForMode (defaultSlider, m.getMode());
    intensitySlider.setup (&m, MPEModulator::SmoothedIntensity, "Intensity");
    setDisplayForMode (intensitySlider, m.getMode());

    for (auto* s : { static_cast<juce::Slider*> (&smoothingSlider), static_cast<juce::Slider*> (&defaultSlider),
                     static_cast<juce::Slider*> (&intensitySlider), &meter })
        setBarStyle (*s);

    // With the wheel off, turning it over a slider scrolls the list instead of changing a value.
    for (auto* s : { &smoothingSlider, &defaultSlider, &intensitySlider })
        s->setScrollWheelEnabled (false);

    // Being disabled also makes drawLinearSlider leave out the number, so the meter is a bare bar.
    meter.setEnabled (false);
    meter.setRange (0.0, 1.0, 0.01);

    // The curve and the meter only show: a click on them is a click on the row.
    for (auto* c : std::initializer_list<juce::Component*> { &curvePreview, &meter })
        c->setInterceptsMouseClicks (false, false);

    for (auto* c : std::initializer_list<juce::Component*> { &gestureBox, &deleteButton, &smoothingSlider, &curvePreview, &meter,
                                                             &intensitySlider, &defaultSlider, &modeBox })
    {
        addAndMakeVisible (c);
        c->setLookAndFeel (&panelLaf);
    }

    modeBox.addListener (this);
    curvePreview.setEditedTable (holdCurveOf (m).get());
    startTimer (50);
    // Comes last because it fills in the widgets, which must have their items, ranges and bindings
    // by then.
    otherChange (&m);
}

// The timer stops first, as its callback writes to the meter. The widgets then let go of the look
// and feel, which the row only borrows from the panel.
MPEPanel::Model::Row::~Row()
{
    stopTimer();

    for (auto* c : getChildren())
        c->setLookAndFeel (nullptr);
}

// Paints only the modulator's name, in the first 100 pixels that resized() keeps free of widgets.
// A bypassed modulator has its name dimmed, and one that is gone leaves the space blank.
void MPEPanel::Model::Row::paint (juce::Graphics& g)
{
    const ModuleJobGate::ScopedJob job (modulator);
    auto* m = job.getModule();

    if (m == nullptr)
        return;

    auto c = panelLaf.textColour;

    if (m->isBypassed())
        c = withAlphaScaled (c, 0.4f);

    g.setFont (panelLaf.font);
    g.setColour (c);
    g.drawText (MPEData::getPrettyName (m->getId()), 0, 0, juce::jmin (getWidth(), 100), getHeight(), juce::Justification::centred);
}

// Plain up and down arrows go straight to the list, so the selection can move while a widget in
// the row has the focus. With a modifier held, or outside a list, false lets JUCE offer the key
// further up.
bool MPEPanel::Model::Row::keyPressed (const juce::KeyPress& k)
{
    const bool arrow = k.getKeyCode() == juce::KeyPress::upKey || k.getKeyCode() == juce::KeyPress::downKey;

    if (arrow && ! k.getModifiers().isAnyModifierKeyDown())
        if (auto* list = findParentComponentOfClass<juce::ListBox>())
            return list->keyPressed (k);

    return false;
}

// Hands out the width from left to right, each column taking at most what is left, so in a narrow
// row the rightmost columns shrink to nothing first. The name takes a fixed 100, matching paint().
void MPEPanel::Model::Row::resized()
{
    const auto w = getWidth();
    const auto h = getHeight();
    auto rest = getLocalBounds().withTrimmedLeft (juce::jmin (w, 100));

    gestureBox.setBounds (rest.removeFromLeft (juce::jmin (rest.getWidth(), columnWidths[1])).withHeight (h));

    juce::Component* columns[] = { &modeBox, &curvePreview, &intensitySlider, &smoothingSlider, &defaultSlider, &meter };

    // The array gives the order on screen and starts at columnWidths[2], so six widgets need
    // entries up to index 7. A column 90 wide gives its widget 86, with 2 free on either side.
    for (size_t i = 0; i < std::size (columns); ++i)
    {
        const auto column = rest.removeFromLeft (juce::jmin (rest.getWidth(), columnWidths[i + 2]));
        columns[i]->setBounds (column.getX() + 2, 2, juce::jmax (0, column.getWidth() - 4), juce::jmax (0, h - 4));
    }

    // In a square of the rest at the right end; in a narrow row it overlaps the meter's column
    // rather than vanish.
    const auto c = juce::jmin (rest.getWidth(), h);
    // With a height of 40 and 60 left over, the button is 24 by 24. With nothing left over, c - 16
    // is -16 and the minimum makes it 12 wide and 24 high.
    const auto height = juce::jmax (0, h - 16);
    const auto width = juce::jmax (c - 16, juce::jmin (minimumDeleteButtonSide, height));
    deleteButton.setBounds (w - 8 - width, 8, width, height);
}

// Feeds the meter every 50 milliseconds. When the modulator is gone, the meter keeps its last
// value.
void MPEPanel::Model::Row::timerCallback()
{
    if (const ModuleJobGate::ScopedJob job (modulator); auto* m = dynamic_cast<Modulation*> (job.getModule()))
        meter.setValue (m->getDisplayValue(), juce::sendNotificationAsync);
}

void MPEPanel::Model::Row::otherChange (Processor*)
{
    // The widgets read the modulator they are bound to: held, it stays whole while they do, and
    // one being deleted leaves them as they are.
    const ModuleJobGate::ScopedJob job (modulator);

    if (job.getModule() == nullptr)
        return;

    // Silent updates, so that showing a value is not taken for an edit by the user.
    smoothingSlider.updateValue (juce::dontSendNotification);
    defaultSlider.updateValue (juce::dontSendNotification);
    intensitySlider.updateValue (juce::dontSendNotification);
    gestureBox.updateValue (juce::dontSendNotification);
    refreshModeBox();
}

void MPEPanel::Model::Row::refreshModeBox()
{
    // A script's builder may delete the modulator on its thread: looked up through the gate,
    // one being deleted reads as gone and one found stays whole while the row uses it.
    const ModuleJobGate::ScopedJob job (modulator);
    auto* m = dynamic_cast<MPEModulator*> (job.getModule());

    if (m == nullptr)
        return;

    int id = 1;

    // Retrigger only counts while Monophonic is on. The attributes are floats used as switches,
    // hence the comparison with 0.5.
    if (m->getAttribute (EnvelopeModulator::Monophonic) > 0.5f)
        id = m->getAttribute (EnvelopeModulator::Retrigger) > 0.5f ? 3 : 2;

    // Monophonic with retrigger gives 3, and the bipolar form of it in offset mode gives 6.
    if (m->isBipolar() && m->getMode() == Modulation::OffsetMode)
        id += 3;

    // A notification here would call comboBoxChanged and write the values just read back to the
    // modulator.
    modeBox.setSelectedId (id, juce::dontSendNotification);

    // Bypassing locks these three and takes the numbers off the two sliders, while the mode box,
    // the default value and the delete button stay usable. The repaint dims or restores the name.
    const bool active = ! m->isBypassed();
    intensitySlider.setEnabled (active);
    smoothingSlider.setEnabled (active);
    gestureBox.setEnabled (active);
    repaint();
}

// The reverse of refreshModeBox: splits the chosen id into the bipolar flag and the voice mode. An
// id of 0 means nothing is selected and changes nothing.
void MPEPanel::Model::Row::comboBoxChanged (juce::ComboBox*)
{
    const ModuleJobGate::ScopedJob job (modulator);
    auto* m = dynamic_cast<MPEModulator*> (job.getModule());
    const auto id = modeBox.getSelectedId();

    if (m == nullptr || id <= 0)
        return;

    if (m->getMode() != Modulation::GainMode)
        m->setIsBipolar (id >= 4);

    // Id 5, "Legato Bipolar", gives remainder 1: Monophonic goes on and Retrigger off. Id 6 gives
    // 2 and turns both on.
    const auto remainder = (id - 1) % 3;

    if (remainder == 0)
        m->setInternalAttribute (EnvelopeModulator::Monophonic, 0.0f);
    else
    {
        m->setInternalAttribute (EnvelopeModulator::Monophonic, 1.0f);
        m->setInternalAttribute (EnvelopeModulator::Retrigger, remainder == 2 ? 1.0f : 0.0f);
    }

    // Sent after the writes, and synchronously, so listeners called from here read the new values.
    m->sendAttributeChangeMessage (remainder == 0 ? EnvelopeModulator::Monophonic : EnvelopeModulator::Retrigger,
                                   dispatch::DispatchType::sendNotificationSync);
}

void MPEPanel::Model::Row::buttonClicked (juce::Button* b)
{
    if (b == &deleteButton)
        deleteThisRow();
}

void MPEPanel::Model::Row::deleteThisRow()
{
    const ModuleJobGate::ScopedJob job (modulator);
    auto* m = dynamic_cast<MPEModulator*> (job.getModule());

    if (m == nullptr)
        return;

    // Closed before the disconnection, so the curve view does not stay open on a modulator that is
    // leaving the list.
    if (auto* panel = findParentComponentOfClass<MPEPanel>())
        panel->closeCurveView();

    Model::disconnect (*m);
}

//==============================================================================
MPEPanel::Model::LastRow::LastRow (MPEPanel& p) : panel (p)
{
    addAndMakeVisible (addButton);
    addButton.setLookAndFeel (&panel.getPanelLookAndFeel());
    addButton.addListener (this);
}

void MPEPanel::Model::LastRow::buttonClicked (juce::Button*)
{
    auto* data = panel.getMpeData();

    if (data == nullptr)
        return;

    juce::PopupMenu menu;
    menu.setLookAndFeel (&panel.getPanelLookAndFeel());
    // The texts shown come from this list, while addChosenModulator takes the id from the one
    // requested with false; both must have the same order.
    const auto names = data->getListOfUnconnectedModulators (true);

    // Item ids start at 1 because a JUCE menu reports 0 when it is dismissed.
    for (int i = 0; i < names.size(); ++i)
        menu.addItem (i + 1, names[i]);

    // The menu answers later, when this row may already be gone.
    juce::Component::SafePointer<LastRow> self (this);
    showPopupMenuAtComponent (menu, &addButton, true, [self] (int r) {
        if (self != nullptr)
            self->addChosenModulator (r);
    });
}

// Turns the menu's answer into a modulator and connects it: r of 3 is the entry at index 2, and 0
// or less means no choice was made.
void MPEPanel::Model::LastRow::addChosenModulator (int r)
{
    auto* data = panel.getMpeData();
    auto* mc = panel.getMainController();

    if (r <= 0 || data == nullptr || mc == nullptr)
        return;

    const auto id = data->getListOfUnconnectedModulators (false)[r - 1];
    // Held while the job on it is handed over: a script's builder may delete it on its thread.
    const auto job = holdModuleWithId (mc->getMainSynthChain(), id);
    auto* m = dynamic_cast<MPEModulator*> (job.getModule());

    if (m == nullptr)
        return;

    // Both are weak because the work below runs later and on another thread: by then the list may
    // be closed or the modulator deleted. The row itself is not captured.
    juce::Component::SafePointer<juce::ListBox> list (findParentComponentOfClass<juce::ListBox>());
    juce::WeakReference<Processor> added (m);

    mc->getKillStateHandler().deferToThread (
        m,
        [list, added] (Processor* p) {
            auto* mod = dynamic_cast<MPEModulator*> (p);

            if (mod == nullptr)
                return SafeFunctionCall::Status::OK;

            if (auto* handler = dynamic_cast<MidiControllerAutomationHandler*> (mod->getMainController()->getMidiAutomationHandler()))
                handler->getMPEDataObject().addConnection (mod, juce::sendNotification);

            // The connection's notification reaches the panel first, so the new row exists.
            new DelayedFunctionCaller (
                [list, added] {
                    // Without a list there is no panel either, so the return below also protects
                    // each later use of the list. The modulator may be gone by now, and then null
                    // is passed on as the current one.
                    auto* panelOfList = list != nullptr ? list->findParentComponentOfClass<MPEPanel>() : nullptr;
                    const ModuleJobGate::ScopedJob addedJob (added);
                    auto* newModulator = dynamic_cast<MPEModulator*> (addedJob.getModule());

                    if (panelOfList == nullptr)
                        return;

                    // The refresh must come before the selection, which needs the row of the new
                    // connection. With 4 connections that is row 3.
                    panelOfList->refreshIfDirty();
                    panelOfList->setCurrentModulator (newModulator);

                    if (auto* listData = panelOfList->getMpeData(); listData != nullptr && listData->getNumConnections() > 0)
                        list->selectRow (listData->getNumConnections() - 1, true, false);

                    auto* viewport = list->getViewport();
                    // Content 500 high in a view of 300 scrolls to 200; content that fits stays at
                    // 0.
                    const auto bottom = juce::jmax (0, viewport->getViewedComponent()->getHeight() - viewport->getViewHeight());
                    viewport->setViewPosition (viewport->getViewPositionX(), bottom);
                },
                51);

            return SafeFunctionCall::Status::OK;
        },
        MainController::KillStateHandler::TargetThread::SampleLoadingThread);
}
} // namespace norvo
