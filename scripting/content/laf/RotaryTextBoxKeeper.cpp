/*
 * Swaps a slider's text box for none and back, keeping one saved style per hidden slider between
 * hide() and restore(). The saved entry is also what isHidden() looks for.
 */
#include "scripting/content/laf/RotaryTextBoxKeeper.h"

#include <algorithm>

namespace norvo
{
namespace
{
// Compares all four values that hide() sets. A slider with NoTextBox but a width of 80 still
// counts as having a box, so its style is saved too.
bool hasNoTextBox (const juce::Slider& s)
{
    return s.getTextBoxPosition() == juce::Slider::NoTextBox && s.isTextBoxEditable() && s.getTextBoxWidth() == -1
           && s.getTextBoxHeight() == -1;
}
} // namespace

bool RotaryTextBoxKeeper::needsHiding (const juce::Slider& s)
{
    return ! hasNoTextBox (s);
}

void RotaryTextBoxKeeper::hide (juce::Slider& s)
{
    saved.erase (std::remove_if (saved.begin(), saved.end(), [] (const Saved& e) { return e.slider == nullptr; }), saved.end());

    if (hasNoTextBox (s))
        return;

    // A style given while hidden is the one to give back.
    saved.erase (std::remove_if (saved.begin(), saved.end(), [&s] (const Saved& e) { return e.slider.getComponent() == &s; }),
                 saved.end());
    // The slider reports whether the box is editable, while setTextBoxStyle takes a read-only
    // flag, hence the negation.
    saved.push_back ({ &s, s.getTextBoxPosition(), ! s.isTextBoxEditable(), s.getTextBoxWidth(), s.getTextBoxHeight() });
    s.setTextBoxStyle (juce::Slider::NoTextBox, false, -1, -1);
}

void RotaryTextBoxKeeper::restore (juce::Slider& s)
{
    const auto it = std::find_if (saved.begin(), saved.end(), [&s] (const Saved& e) { return e.slider.getComponent() == &s; });

    if (it == saved.end())
        return;

    // Copied first, since erasing invalidates the iterator.
    const auto e = *it;
    saved.erase (it);
    s.setTextBoxStyle (e.position, e.readOnly, e.width, e.height);
}

bool RotaryTextBoxKeeper::isHidden (const juce::Slider& s) const
{
    return std::any_of (saved.begin(), saved.end(), [&s] (const Saved& e) { return e.slider.getComponent() == &s; });
}
} // namespace norvo
