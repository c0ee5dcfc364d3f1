#pragma once

#include "ui/toolkit/widgets/MacroControlledComponent.h"
#include "ui/toolkit/widgets/PressOutside.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <limits>
#include <memory>
#include <optional>

namespace norvo
{
/** The inline text box of a slider and the table that says which click does what: type a
    value, fine-tune, reset to the default, or the context menu. Message thread. */
class SliderWithShiftTextBox : public juce::TextEditor::Listener
{
public:
    enum ModifierAction
    {
        None = 0,
        TextInput,
        FineTune,
        ResetToDefault,
        ContextMenu,
        numModifierActions
    };

    /** The flags a click is matched with: the modifier keys and buttons, doubleClickFlag for a
        double click and noKeyModifierFlag when no key modifier is down. */
    static constexpr juce::int64 doubleClickFlag = 0x200;
    static constexpr juce::int64 noKeyModifierFlag = 0x400;
    static juce::int64 getClickFlags (const juce::ModifierKeys& mods, bool isDoubleClick);

    explicit SliderWithShiftTextBox (juce::Slider& slider);
    ~SliderWithShiftTextBox() override;

    /** Whether the action matches: the flags meet the first mask and each mask that is set. */
    bool matches (ModifierAction a, juce::int64 flags) const;
    void setModifiers (ModifierAction a, juce::int64 first, juce::int64 second = 0, juce::int64 third = 0);

    /** Handles a click through the table; returns whether the click was taken. */
    bool onShiftClick (const juce::ModifierKeys& mods, bool isDoubleClick);

    /** Applies the typed value when commit is set, pushed into the slider's range; a text that
        names no value changes nothing. Closes the box either way. */
    void closeTextBox (bool commit);

    /** The look of every value editor of a slider: the value's font and colour on the widget,
        no box of its own. */
    static void styleValueEditor (juce::TextEditor& editor, const juce::Font& font, juce::Colour text);

    juce::TextEditor* getTextBox() const noexcept { return textBox.get(); }

    /** The value a typed text names, or nothing when it names none: by default what the
        slider's own text function reads, else a number with an optional sign and unit. */
    virtual std::optional<double> readTypedText (const juce::String& text) const;

    /** The typed value: base sets the slider (asynchronously announced). */
    virtual void onTextValueChange (double newValue);

    /** The double click's reset: base sets the slider (synchronously announced). */
    virtual void onResetToDefault (double defaultValue);

    /** The context-menu action; nothing by default. */
    virtual void onContextMenu() {}

    bool textInputEnabled = true;

private:
    void textEditorReturnKeyPressed (juce::TextEditor&) override { closeTextBox (true); }
    void textEditorEscapeKeyPressed (juce::TextEditor&) override { closeTextBox (false); }
    void textEditorFocusLost (juce::TextEditor&) override;

    void openTextBox();

    juce::Slider& slider;
    std::array<std::array<juce::int64, numModifierActions>, 3> masks {};
    std::unique_ptr<juce::TextEditor> textBox;
    // Ends the open box at a press anywhere outside its slider (the box lies over it, so a press
    // on the slider is the one that opened it), as a value box ends.
    PressOutside pressElsewhere { slider, [this] {
                                     if (textBox != nullptr)
                                         closeTextBox (true);
                                 } };
};

/** The module-bound slider: shows its attribute in a display mode (frequency, decibels, time,
    tempo, pan, percentage...), writes changes back, makes a drag one undo step, drives the slot
    of a macro that controls it and joins the learning slot. Message thread. */
class NvSlider : public juce::Slider,
                 public SliderWithShiftTextBox,
                 public MacroControlledComponent,
                 private juce::Slider::Listener
{
public:
    enum Mode
    {
        Frequency = 0,
        Decibel,
        Time,
        TempoSync,
        Linear,
        Discrete,
        Pan,
        NormalizedPercentage,
        numModes
    };

    /** The largest double: a range value that is not given. */
    static constexpr double notGiven = std::numeric_limits<double>::max();

    explicit NvSlider (const juce::String& name);
    ~NvSlider() override;

    static RangeMapping::Range getRangeForMode (Mode m);
    static juce::String getSuffixForMode (Mode m, double panValue);

    /** The position of the value in the range, 0 to 1: skewed, and 0 for a range that spans nothing. */
    static double normalise (const RangeMapping::Range& r, double value);

    void setMode (Mode m);
    void setMode (Mode m, double min, double max, double mid = notGiven, double step = notGiven);
    Mode getMode() const noexcept { return mode; }
    void setRangeWithMidPoint (double min, double max, double mid, double step);

    void setup (Processor* p, int attributeIndex, const juce::String& name) override;
    void updateValue (juce::NotificationType n) override;
    RangeMapping::Range getRange() const override { return normRange; }
    ValueToTextConverter getValueToTextConverter() const override;
    void onTextValueChange (double newValue) override;
    void onResetToDefault (double defaultValue) override;

    juce::String getTextFromValue (double value) override;
    double getValueFromText (const juce::String& text) override;
    std::optional<double> readTypedText (const juce::String& text) const override;

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDoubleClick (const juce::MouseEvent& e) override;

    /** A notch moves the value by a quarter of the dependency's step, with Shift by a twentieth;
        never by less than the slider's interval. */
    void mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;
    static constexpr float wheelScale = 0.25f;
    static constexpr float fineWheelScale = 0.05f;

    void resized() override;
    void childrenChanged() override;

    enum LearnMenuItem
    {
        learnItem = 1,
        forgetItem,
        editModulationItem,
        firstModulationSourceItem = 1000
    };

    /** The right-click menu of MIDI learn: learn a controller for the slider's attribute, or
        forget the one that drives it. Empty when learning is off or the instance has no table. */
    juce::PopupMenu createLearnMenu() const;
    void performLearnMenuItem (int item);

    /** The learn menu and, for a modulation-matrix target, its sources (ticked while connected,
        chosen to connect or disconnect) and the matrix's edit item when it has one. */
    juce::PopupMenu createContextMenu() const;
    void performContextMenuItem (int item);
    void onContextMenu() override;

    /** While its controller is awaited the slider shows it, and Escape stops the learning. */
    bool isWaitingForController() const;
    void paintOverChildren (juce::Graphics& g) override;

    /** Off: a drag changes only the slider, the module gets the value when the drag ends. */
    bool sendValueOnDrag = true;

    /** The slider draws with this look-and-feel and owns it; the one it owned before goes. */
    void setOwnedLookAndFeel (std::unique_ptr<juce::LookAndFeel> newLookAndFeel);
    juce::LookAndFeel* getOwnedLookAndFeel() const noexcept { return ownedLookAndFeel.get(); }

private:
    void sliderValueChanged (juce::Slider*) override;
    void sliderDragStarted (juce::Slider*) override;
    void sliderDragEnded (juce::Slider*) override;

    void copyRangeToSlider();
    void setSuffixFor (Mode m);

    // The value's label: its editor hands the keys back as it closes, and a right-click on the
    // value opens the knob's menu.
    struct ValueLabelWatcher : public juce::Label::Listener,
                               public juce::MouseListener
    {
        explicit ValueLabelWatcher (NvSlider& s) : owner (s) {}
        ~ValueLabelWatcher() override;

        void watch (juce::Label* label);
        void labelTextChanged (juce::Label*) override {}
        void editorHidden (juce::Label*, juce::TextEditor& editor) override;
        void mouseDown (const juce::MouseEvent& e) override;
        // The knob is drawn lit while the pointer is over its value box too, which it hears of
        // only here.
        void mouseEnter (const juce::MouseEvent&) override { owner.repaint(); }
        void mouseExit (const juce::MouseEvent&) override { owner.repaint(); }

        NvSlider& owner;
        juce::Component::SafePointer<juce::Label> watched;
    };

    ValueLabelWatcher valueLabelWatcher { *this };

    // Runs only while the slider waits for its controller: it ends the drawn state when one came,
    // another target took the learning over, or Escape was pressed anywhere in the window.
    struct LearnWatch : public juce::Timer,
                        public juce::KeyListener
    {
        explicit LearnWatch (NvSlider& s) : owner (s) {}
        ~LearnWatch() override { stop(); }

        void start();
        void stop();
        void timerCallback() override;
        bool keyPressed (const juce::KeyPress& key, juce::Component*) override;

        NvSlider& owner;
        juce::Component::SafePointer<juce::Component> window;
    };

    LearnWatch learnWatch { *this };
    Mode mode = numModes;
    // The value last shown in each mode, the last entry while no mode is set.
    std::array<double, numModes + 1> modeValues {};
    double dragStartValue = 0.0;
    // While the slider turns a wheel notch into a drag: the notch event's time.
    std::optional<juce::Time> wheelNotchTime;
    RangeMapping::Range normRange = RangeMapping::makeRange (0.0, 1.0);
    std::unique_ptr<juce::LookAndFeel> ownedLookAndFeel;
};
} // namespace norvo
