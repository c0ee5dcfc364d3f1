#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace norvo
{
/** The small level meter of the node editors: one bar for a value between 0 and 1, or two lanes
    of segments in decibels whose peak falls by 3 dB per update. Its owner feeds it from a UI
    timer. Message thread. */
class VuMeter : public juce::Component, public juce::SettableTooltipClient
{
public:
    enum Type
    {
        MonoHorizontal = 0,
        MonoVertical,
        StereoHorizontal,
        StereoVertical
    };

    /** How look-and-feels draw the meter; the meter itself uses the defaults. */
    class LookAndFeelMethods
    {
    public:
        virtual ~LookAndFeelMethods() = default;

        virtual void drawMonoVuMeter (juce::Graphics& g, VuMeter& meter, int type, float value);

        // Left and right as fractions of the lane, at most 1.
        virtual void drawStereoVuMeter (juce::Graphics& g, VuMeter& meter, int type, float left, float right);
    };

    static constexpr float floorDb = -100.0f;

    explicit VuMeter (int type);

    // Gains; the right one only counts for the stereo types. Repaints when something changed.
    void setPeak (float left, float right = 0.0f);

    // Mono types: 0 to 1; stereo types: decibels.
    float getLeftValue() const noexcept { return leftValue; }
    float getRightValue() const noexcept { return rightValue; }
    int getType() const noexcept { return type; }

    void setOutlineColour (juce::Colour c) { outlineColour = c; }
    void setLedColour (juce::Colour c) { ledColour = c; }
    void setBackgroundColour (juce::Colour c) { backgroundColour = c; }
    void setLinearScale (bool shouldBeLinear) noexcept { linearScale = shouldBeLinear; }
    void setReversed (bool shouldBeReversed) noexcept { reversed = shouldBeReversed; }

    juce::Colour getOutlineColour() const noexcept { return outlineColour; }
    juce::Colour getLedColour() const noexcept { return ledColour; }
    juce::Colour getBackgroundColour() const noexcept { return backgroundColour; }
    bool isReversed() const noexcept { return reversed; }

    void paint (juce::Graphics& g) override;

private:
    float toDecibels (float gain) const;

    LookAndFeelMethods defaultMethods;
    bool linearScale = false;
    bool reversed = false;
    juce::Colour outlineColour { 0x00000000 };
    juce::Colour ledColour { 0x0090bbb8 };
    juce::Colour backgroundColour { 0xff000000 };
    float leftValue = 0.0f;
    float rightValue = 0.0f;
    int type;
};
} // namespace norvo
