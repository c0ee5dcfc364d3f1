// The on-screen keyboard (all 128 keys shown, shaded keys) painted at 1,000 x 72 pixels,
// against JUCE's plain MidiKeyboardComponent on the same keys and size; one paint per iteration.
#include "engine/modules/tests/SynthTestSupport.h"
#include "panels/frontend/keyboard/CustomKeyboard.h"

#include <benchmark/benchmark.h>

namespace
{
constexpr int width = 1000;
constexpr int height = 72;

// 75 white keys over the width.
constexpr float keyWidth = (float) width / 75.0f;

// Both benches share this loop, so building the keyboard and the image stays outside the timing.
// The image is not cleared between paints; each one draws over the last.
void paintRepeatedly (benchmark::State& state, juce::Component& c)
{
    juce::Image target (juce::Image::ARGB, width, height, true);
    juce::Graphics g (target);

    for (auto _ : state)
    {
        // Painting goes straight into the image, so no window is needed and no dirty region can
        // shorten the work. The true flag ignores the component's own alpha.
        c.paintEntireComponent (g, true);
        benchmark::DoNotOptimize (target.getPixelAt (width / 2, height / 2));
    }
}

void BM_OnScreenKeyboardPaint (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    norvo::test::SynthTestController mc;
    norvo::CustomKeyboard keyboard (&mc);
    keyboard.setRange (0, 127);
    keyboard.setKeyWidth (keyWidth);
    keyboard.setLowestVisibleKey (0);
    keyboard.setDisplayOctaveNumber (true);
    keyboard.setBounds (0, 0, width, height);
    // One key is held through the controller's keyboard state; the baseline holds the same note on
    // the same channel in its own state.
    mc.getKeyboardState().noteOn (1, 60, 1.0f);
    paintRepeatedly (state, keyboard);
}
BENCHMARK (BM_OnScreenKeyboardPaint)->Unit (benchmark::kMicrosecond);

void BM_JuceMidiKeyboardPaint (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    // The component keeps a reference to this state and listens to it, so the state is declared
    // first and destroyed last.
    juce::MidiKeyboardState keyState;
    juce::MidiKeyboardComponent keyboard (keyState, juce::MidiKeyboardComponent::horizontalKeyboard);
    keyboard.setAvailableRange (0, 127);
    keyboard.setKeyWidth (keyWidth);
    keyboard.setLowestVisibleKey (0);
    keyboard.setScrollButtonsVisible (false);
    keyboard.setBounds (0, 0, width, height);
    keyState.noteOn (1, 60, 1.0f);
    paintRepeatedly (state, keyboard);
}
BENCHMARK (BM_JuceMidiKeyboardPaint)->Unit (benchmark::kMicrosecond);
} // namespace
