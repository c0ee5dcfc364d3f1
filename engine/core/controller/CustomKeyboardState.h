#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_events/juce_events.h>
#include <juce_graphics/juce_graphics.h>

#include <array>
#include <atomic>

namespace norvo
{
// The instance's keyboard state with a colour for each of the 128 keys.
class CustomKeyboardState : public juce::MidiKeyboardState, public juce::ChangeBroadcaster
{
public:
    static constexpr int numKeys = 128;

    CustomKeyboardState() { keyColours.fill(juce::Colours::transparentBlack); }

    // Message thread; out-of-range notes are ignored.
    void setColourForSingleKey(int noteNumber, juce::Colour c)
    {
        if (juce::isPositiveAndBelow(noteNumber, numKeys))
        {
            keyColours[(size_t)noteNumber] = c;
            sendChangeMessage();
        }
    }

    juce::Colour getColourForSingleKey(int noteNumber) const
    {
        return juce::isPositiveAndBelow(noteNumber, numKeys) ? keyColours[(size_t)noteNumber] : juce::Colours::transparentBlack;
    }

    // The lowest key that on-screen keyboards are to show; scripts set it unchecked.
    void setLowestKeyToDisplay(int noteNumber) noexcept { lowestKey.store(noteNumber); }
    int getLowestKeyToDisplay() const noexcept { return lowestKey.load(); }

private:
    std::array<juce::Colour, numKeys> keyColours;
    std::atomic<int> lowestKey { 0 };
};
} // namespace norvo
