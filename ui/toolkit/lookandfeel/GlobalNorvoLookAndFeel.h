#pragma once

#include "ui/toolkit/lookandfeel/AlertWindowLookAndFeel.h"

namespace norvo
{
/** The default look of the plug-in's interface: the dialog look with the framework's toggle
    button, linear sliders, the vector knob and the slider text box. The scripted, style-sheet
    and filmstrip looks derive from it. Message thread. */
class GlobalNorvoLookAndFeel : public AlertWindowLookAndFeel
{
public:
    GlobalNorvoLookAndFeel();

    /** Draws the knob into the area for a proportion 0..1: the double drives the faint arc and
        the pointer, the float the bright arc. Scales copies of the two shared paths, so knobs of
        any size may share one look-and-feel. */
    void drawVectorKnob (juce::Graphics& g, bool bipolar, bool hover, bool down, bool enabled, juce::Rectangle<float> area,
                         double value, float brightValue);

    void drawToggleButton (juce::Graphics& g, juce::ToggleButton& b, bool isMouseOver, bool isButtonDown) override;
    void drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos, float minSliderPos,
                           float maxSliderPos, juce::Slider::SliderStyle style, juce::Slider& s) override;
    void drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos, float startAngle,
                           float endAngle, juce::Slider& s) override;
    int getSliderThumbRadius (juce::Slider& s) override;
    juce::Label* createSliderTextBox (juce::Slider& s) override;
    juce::Slider::SliderLayout getSliderLayout (juce::Slider& s) override;

    /** Gives a rotary slider the text box this look draws its knob with: the value's box right of
        the dial. A new text box style replaces the slider's value label, so this runs whenever the
        slider asks for its effect (each time its look, style, colours or text box change) and never
        from a paint: whoever holds the label (its open editor, a screen reader) still holds it after
        the knob has drawn. Looks that draw the knob otherwise give it the box they draw it with. */
    virtual void fitRotaryTextBox (juce::Slider& s);

    juce::ImageEffectFilter* getSliderEffect (juce::Slider& s) override;

    /** The pointer ring in its own units and the 270-degree track in a unit square. */
    const juce::Path& getRingPath() const noexcept { return ringPath; }
    const juce::Path& getArcPath() const noexcept { return arcPath; }

protected:
    /** Whether the slider has the box fitRotaryTextBox() gives a knob of this look. */
    static bool hasKnobTextBox (const juce::Slider& s);

    /** For a paint that finds a knob's text box other than its look would fit it: the look the
        slider has then fits it on the message loop, after the paint. */
    static void fitRotaryTextBoxLater (juce::Slider& s);

private:
    juce::Path ringPath;
    juce::Path arcPath;
};
} // namespace norvo
