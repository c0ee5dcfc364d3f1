#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace norvo
{
/** The number badge a widget shows in its corner while a macro slot controls it. It draws
    through the look-and-feel it finds, when that implements `LookAndFeelMethods`; its own
    default look draws a small framed number. Number 0 draws nothing. Message thread. */
class NumberTag : public juce::Component
{
public:
    /** The badge's drawing, replaceable by a look-and-feel. */
    struct LookAndFeelMethods
    {
        virtual ~LookAndFeelMethods() = default;
        virtual void drawNumberTag (juce::Graphics& g, juce::Component& tag, juce::Colour c, juce::Rectangle<int> area,
                                    int offset, int size, int number);
    };

    /** The default badge look. */
    struct DefaultLookAndFeel : public juce::LookAndFeel_V3, public LookAndFeelMethods
    {
    };

    NumberTag();
    ~NumberTag() override;

    void paint (juce::Graphics& g) override;

    void setNumber (int n);
    int getNumber() const noexcept { return number; }

    float offset = 3.0f;
    float size = 14.0f;
    juce::Colour colour { 0xFF90FFB1 };

private:
    DefaultLookAndFeel defaultLookAndFeel;
    int number = 0;
};
} // namespace norvo
