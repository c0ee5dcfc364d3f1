#pragma once

#include "patchgraph/core/TreeRelay.h"
#include "ui/toolkit/lookandfeel/NvPropertyPanelLookAndFeel.h"

#include <juce_gui_extra/juce_gui_extra.h>

namespace patchgraph
{
/** A toggle row for an on/off property: "Enabled" or "Disabled", following the property. */
class ToggleButtonPropertyComponent : public juce::PropertyComponent,
                                      public juce::Value::Listener,
                                      public juce::Button::Listener
{
public:
    // With the network's relay, the value is read through it (see TreeRelay).
    ToggleButtonPropertyComponent (const juce::Identifier& id, juce::ValueTree data, juce::UndoManager* um, std::shared_ptr<TreeRelay> relay = nullptr);
    ~ToggleButtonPropertyComponent() override;

    void refresh() override {}
    void update (const juce::var& newValue);
    void buttonClicked (juce::Button* b) override;
    void valueChanged (juce::Value& v) override;

    juce::TextButton& getButton() noexcept { return button; }

private:
    norvo::NvPropertyPanelLookAndFeel laf;
    juce::TextButton button;
    juce::Value value;
};

/** A bar slider row for a range limit: a typed value outside the range widens it instead of
    being clamped, and the step follows the typed precision. */
class SliderWithLimit : public juce::PropertyComponent
{
public:
    class SliderWithLimitSetter : public juce::Slider
    {
    public:
        struct Laf : public juce::LookAndFeel_V3
        {
            juce::Label* createSliderTextBox (juce::Slider& s) override;
            void drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos, float minSliderPos,
                                   float maxSliderPos, juce::Slider::SliderStyle style, juce::Slider& s) override;
        };

        SliderWithLimitSetter();
        ~SliderWithLimitSetter() override;

        /** Text that holds no number is refused: the slider keeps its value and range. */
        double getValueFromText (const juce::String& text) override;
        juce::String getTextFromValue (double value) override;

    private:
        Laf laf;
    };

    // With the network's relay, the value is read through it (see TreeRelay).
    SliderWithLimit (const juce::Identifier& id, juce::ValueTree data, juce::UndoManager* um, std::shared_ptr<TreeRelay> relay = nullptr);

    void refresh() override {}

    SliderWithLimitSetter& getSlider() noexcept { return slider; }

private:
    SliderWithLimitSetter slider;
};

/** A colour row: the colour as "#AARRGGBB" text to type into and a swatch that opens a
    colour picker. It reads integers, "0x" hex and decimal text, and follows the property. */
class ColourSelectorPropertyComponent : public juce::PropertyComponent,
                                        private juce::Value::Listener
{
public:
    class ColourComp : public juce::Component,
                       public juce::Label::Listener,
                       public juce::ChangeListener
    {
    public:
        class Popup : public juce::Component
        {
        public:
            explicit Popup (ColourComp& owner);
            ~Popup() override;

            void resized() override;

            juce::ColourSelector selector;

        private:
            juce::LookAndFeel_V3 laf;
        };

        explicit ColourComp (ColourSelectorPropertyComponent& owner);
        ~ColourComp() override;

        void mouseDown (const juce::MouseEvent& e) override;
        void paint (juce::Graphics& g) override;
        void resized() override;
        void labelTextChanged (juce::Label* l) override;
        void changeListenerCallback (juce::ChangeBroadcaster* source) override;

        /** Shows the colour and its text. */
        void setColour (juce::uint32 argb);

        juce::Label label;
        juce::uint32 colour = 0;

    private:
        ColourSelectorPropertyComponent& parent;

        // The open picker, in a call-out box of its own that may outlive this row.
        juce::Component::SafePointer<Popup> openPopup;
    };

    // With the network's relay, the value is read through it (see TreeRelay).
    ColourSelectorPropertyComponent (const juce::Identifier& id, juce::ValueTree data, juce::UndoManager* um, std::shared_ptr<TreeRelay> relay = nullptr);
    ~ColourSelectorPropertyComponent() override;

    /** Reads the property again. */
    void refresh() override;

    ColourComp& getColourComp() noexcept { return comp; }
    juce::Value& getValue() noexcept { return value; }

private:
    void valueChanged (juce::Value&) override { refresh(); }

    juce::Value value;
    ColourComp comp;
};
} // namespace patchgraph
