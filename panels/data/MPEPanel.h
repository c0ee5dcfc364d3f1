#pragma once

#include "engine/core/processors/ModuleJobGate.h"
#include "engine/core/processors/Processor.h"
#include "engine/modules/control/MPEData.h"
#include "panels/FloatingTileContent.h"
#include "ui/toolkit/dataeditors/TableEditor.h"
#include "ui/toolkit/displays/Plotter.h"
#include "ui/toolkit/lookandfeel/PathFactory.h"
#include "ui/toolkit/lookandfeel/PopupLookAndFeel.h"
#include "ui/toolkit/widgets/NvComboBox.h"
#include "ui/toolkit/widgets/NvSlider.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace norvo
{
class MPEModulator;

/** Switches the instance's MPE mode and edits the connected MPE modulators: one row each, an add
    row while one is unconnected, and the curve and output of the picked one. Changes of the MPE
    data run as sample-loading-thread jobs; the panel hears their outcome only through the MPE
    data's listener calls, which mark a flag that a 50 ms timer picks up. Message thread, but for
    the listener calls, which only write two flags. */
class MPEPanel : public FloatingTileContent,
                 public juce::Component,
                 public MPEListenerList::Listener,
                 public juce::Button::Listener
{
public:
    /** One font and four colours, bar sliders with their value inside and gesture icons. */
    class LookAndFeel : public PopupLookAndFeel
    {
    public:
        LookAndFeel();

        void drawButtonBackground (juce::Graphics& g, juce::Button& b, const juce::Colour&, bool over, bool down) override;
        void drawButtonText (juce::Graphics& g, juce::TextButton& b, bool over, bool down) override;
        void drawComboBox (juce::Graphics& g, int width, int height, bool down, int, int, int, int, juce::ComboBox& box) override;
        juce::Font getComboBoxFont (juce::ComboBox&) override { return font; }
        void positionComboBoxText (juce::ComboBox& box, juce::Label& label) override;
        void drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height, float pos, float minPos, float maxPos,
                               juce::Slider::SliderStyle style, juce::Slider& s) override;

        juce::Font font;
        juce::Colour backgroundColour { 0x00000000 }, textColour { 0xFFFFFFFF }, fillColour { 0x80FFFFFF }, outlineColour { 0x1AFFFFFF };
    };

    /** The bypass, delete and gesture icons, looked up by their slug. */
    class Factory : public PathFactory
    {
    public:
        juce::String getId() const override { return "MPE Icon"; }
        juce::Path createPath (const juce::String& name) override;
    };

    /** Where the row menu reads and writes text; the system clipboard unless replaced. */
    struct Clipboard
    {
        std::function<juce::String()> read;
        std::function<void (const juce::String&)> write;
    };

    enum RowMenuItem
    {
        ResetItem = 1,
        CopyCurveItem,
        PasteCurveItem,
        CopyValuesItem,
        PasteValuesItem
    };

    class Model;

    explicit MPEPanel (FloatingTile* parent);
    ~MPEPanel() override;

    void fromDynamicObject (const juce::var& object) override;
    juce::Identifier getPanelTypeId() const override;

    bool keyPressed (const juce::KeyPress& k) override;
    void resized() override;
    void paint (juce::Graphics& g) override;

    void mpeModeChanged (bool isEnabled) override;
    void mpeModulatorAssigned (MPEModulator*, bool) override;
    void mpeDataReloaded() override;
    void mpeModulatorAmountChanged() override;

    void buttonClicked (juce::Button* b) override;

    /** Shows the curve and output of the modulator (none for null). */
    void setCurrentModulator (MPEModulator* m);
    MPEModulator* getCurrentModulator() const;

    /** Drops the curve view: no current modulator, no plotter, no row selected. */
    void closeCurveView();

    /** The row menu for the modulator, with its items enabled and ticked by the clipboard. */
    juce::PopupMenu createRowMenu() const;
    void performRowMenuItem (MPEModulator& m, int item);

    void setClipboard (Clipboard c) { clipboard = std::move (c); }

    /** Applies a pending MPE-data notification now, as the next timer tick would. */
    void refreshIfDirty();

    MPEData* getMpeData() const noexcept { return mpeData; }
    LookAndFeel& getPanelLookAndFeel() noexcept { return laf; }
    juce::ListBox& getList() noexcept { return listbox; }
    juce::TextButton& getEnableButton() noexcept { return enableButton; }
    TableEditor& getCurveEditor() noexcept { return curveEditor; }
    Plotter* getPlotter() const noexcept { return plotter.get(); }

    /** The modulator's curve, counted: a script's linkTo swaps it on its thread. */
    static Table::Ptr holdCurveOf (MPEModulator& m);

    /** The colour with its alpha multiplied, rounded and kept within 0 to 255. */
    static juce::Colour withAlphaScaled (juce::Colour c, float factor);

    /** The column widths of the header and the rows, left to right; the last takes the rest. */
    static constexpr int columnWidths[] = { 100, 80, 100, 50, 100, 100, 100, 80 };

private:
    struct Notifier : public juce::Timer
    {
        explicit Notifier (MPEPanel& p) : panel (p) { startTimer (50); }
        void timerCallback() override;

        MPEPanel& panel;
        std::atomic<bool> pendingMode { false }, dirty { false };
    };

    void computeAreas();
    void applyLookToChildren();
    void releasePlotter();

    LookAndFeel laf;
    juce::WeakReference<Processor> currentModulator;
    MPEData* mpeData = nullptr;
    Notifier notifier { *this };
    std::unique_ptr<Model> model;
    juce::ListBox listbox;
    juce::TextButton enableButton { "Enable MPE Mode", "Enable MPE Mode" };
    TableEditor curveEditor;
    std::unique_ptr<Plotter> plotter;
    Clipboard clipboard;

    juce::Rectangle<int> spacerArea, headerArea, listArea, bottomHeaderArea, bottomArea;

    JUCE_DECLARE_NON_COPYABLE (MPEPanel)
};

/** The list of connections and the add row. */
class MPEPanel::Model : public juce::ListBoxModel
{
public:
    class Row;
    class LastRow;

    Model (MPEPanel& p, MPEData* data) : panel (p), mpeData (data) {}

    int getNumRows() override;
    void paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected) override;
    juce::Component* refreshComponentForRow (int row, bool selected, juce::Component* existing) override;
    void listBoxItemClicked (int row, const juce::MouseEvent& e) override;
    void deleteKeyPressed (int row) override;

    /** The modulator of a connection row looked up as a job on it: while the job lives, the
        modulator stays whole though a script's builder deletes it on its thread. Null for the add
        row, past the end, or for a modulator gone or being deleted. */
    ModuleJobGate::ScopedJob holdModulator (int row) const;

    static MPEModulator* modulatorOf (const ModuleJobGate::ScopedJob& job);

    /** Disconnects the modulator on the sample-loading thread. */
    static void disconnect (MPEModulator& m);

private:
    MPEPanel& panel;
    MPEData* mpeData;
};

/** One connected modulator: gesture, voice mode, intensity, smoothing, default value, its curve, a
    meter of its output and a delete button. */
class MPEPanel::Model::Row : public juce::Component,
                             public juce::Button::Listener,
                             public Processor::OtherListener,
                             public juce::ComboBox::Listener,
                             public juce::Timer
{
public:
    Row (MPEModulator& m, MPEPanel& panel);
    ~Row() override;

    void paint (juce::Graphics& g) override;
    bool keyPressed (const juce::KeyPress& k) override;
    void resized() override;

    void timerCallback() override;
    void otherChange (Processor*) override;
    void buttonClicked (juce::Button*) override;
    void comboBoxChanged (juce::ComboBox*) override;

    void deleteThisRow();

    TableEditor curvePreview;
    NvComboBox gestureBox { "Gesture" };
    juce::ShapeButton deleteButton { "Delete", juce::Colours::white, juce::Colours::white, juce::Colours::white };
    juce::ComboBox modeBox;
    NvSlider smoothingSlider { "Smoothing" };
    NvSlider defaultSlider { "Default" };
    NvSlider intensitySlider { "Intensity" };
    juce::Slider meter;

private:
    void refreshModeBox();

    juce::WeakReference<Processor> modulator;
    LookAndFeel& panelLaf;
};

/** Offers the unconnected modulators and connects the chosen one. */
class MPEPanel::Model::LastRow : public juce::Component, public juce::Button::Listener
{
public:
    explicit LastRow (MPEPanel& p);

    void resized() override { addButton.setBounds (getLocalBounds()); }
    void buttonClicked (juce::Button*) override;

    /** Connects the modulator of menu entry r (1 for the first unconnected one). */
    void addChosenModulator (int r);

    juce::TextButton addButton { "Add MPE Modulation", "Add MPE Modulation" };

private:
    MPEPanel& panel;
};
} // namespace norvo
