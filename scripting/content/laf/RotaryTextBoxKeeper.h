#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace norvo
{
/** Takes a rotary slider's text box away while a script function draws the slider (the script
    shows the value itself) and gives it back, as it was, once the slider draws by default again:
    no function registered any more, or a draw call that failed. Sliders are held weakly; one
    that is deleted is forgotten. A slider that was never hidden is left alone. Message thread. */
class RotaryTextBoxKeeper
{
public:
    /** Switches the text box off, remembering its style, unless it is off already. */
    void hide (juce::Slider& s);

    /** Gives back the style the slider had before hide(). */
    void restore (juce::Slider& s);

    bool isHidden (const juce::Slider& s) const;

    /** Whether hide() would change the slider: it shows a text box. */
    static bool needsHiding (const juce::Slider& s);

private:
    struct Saved
    {
        juce::Component::SafePointer<juce::Slider> slider;
        juce::Slider::TextEntryBoxPosition position;
        bool readOnly;
        int width;
        int height;
    };

    std::vector<Saved> saved;
};
} // namespace norvo
