#pragma once

#include "engine/core/controller/CustomKeyboardState.h"
#include "engine/resources/SharedPoolBase.h"
#include "panels/frontend/keyboard/KeyboardBase.h"
#include "ui/toolkit/panels/CustomKeyboardLookAndFeel.h"

#include <juce_audio_utils/juce_audio_utils.h>

#include <array>
#include <memory>

namespace norvo
{
class MainController;

/** The on-screen piano keyboard on the instance's keyboard state. Presses play through the
    state's interface queue into the next block and show at once; keys show every note the
    state holds, whoever played it. Adds a toggle mode, keys from the project's images, a
    replaceable drawing (CustomKeyboardLookAndFeelBase), octave labels on C keys and the key
    colours of the state. Message thread. */
class CustomKeyboard : public juce::MidiKeyboardComponent,
                       public KeyboardBase,
                       private juce::ChangeListener,
                       public juce::Button::Listener
{
public:
    /** Draws with a scripted look when the controller has a script look-and-feel, else with
        CustomKeyboardLookAndFeel. */
    explicit CustomKeyboard (MainController* mc);
    ~CustomKeyboard() override;

    bool isMPEKeyboard() const override { return false; }
    void setLowestVisibleKey (int noteNumber) override;
    float getKeyWidth() const override { return juce::MidiKeyboardComponent::getKeyWidth(); }
    bool isDisplayingOctaveNumber() const override { return displayOctaveNumber; }
    int getLowKey() const override { return lowKey; }
    int getHiKey() const override { return hiKey; }
    bool isUsingCustomGraphics() const override { return useCustomGraphics; }
    float getBlackNoteLengthProportion() const override { return juce::MidiKeyboardComponent::getBlackNoteLengthProportion(); }
    bool isToggleMode() const override { return toggleMode; }
    int getMidiChannel() const override { return juce::MidiKeyboardComponent::getMidiChannel(); }

    /** Loads keyboard/up_N.png and keyboard/down_N.png (N = pitch class) from the project; a
        missing one turns custom graphics off again. */
    void setUseCustomGraphics (bool shouldUseCustomGraphics) override;

    /** Low key clamped to 0..100, high key to 10..128; the keys shown end at 127. */
    void setRange (int lowKey, int hiKey) override;
    void setKeyWidth (float widthInPixels) override;
    void setDisplayOctaveNumber (bool shouldDisplay) override { displayOctaveNumber = shouldDisplay; }
    void setBlackNoteLengthProportion (float ratio) override;
    void setToggleMode (bool shouldToggle) override { toggleMode = shouldToggle; }

    /** Releases what this keyboard holds, then takes the channel clamped to 1..16. */
    void setMidiChannel (int midiChannel) override;

    /** Keys are always vector drawn; the flat style clears the background fill. */
    void setUseVectorGraphics (bool useVectorGraphics, bool useFlatStyle) override;
    bool isUsingVectorGraphics() const override { return true; }
    bool isUsingFlatStyle() const override;

    /** "OctaveUp" moves the shown keys an octave up, any other button down. */
    void buttonClicked (juce::Button* b) override;

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    bool keyStateChanged (bool isKeyDown) override;
    void focusLost (FocusChangeType cause) override;

    void paint (juce::Graphics& g) override;
    void drawWhiteNote (int midiNoteNumber, juce::Graphics& g, juce::Rectangle<float> area, bool isDown, bool isOver,
                        juce::Colour lineColour, juce::Colour textColour) override;
    void drawBlackNote (int midiNoteNumber, juce::Graphics& g, juce::Rectangle<float> area, bool isDown, bool isOver,
                        juce::Colour noteFillColour) override;

    juce::LookAndFeel& getOwnLookAndFeel() const noexcept { return *ownLookAndFeel; }

    static constexpr int defaultAvailableLow = 9;
    static constexpr int defaultAvailableHigh = 127;

private:
    using ImageArray = std::array<ImagePool::ManagedEntryPtr, 12>;

    // The widget already follows the state as a listener of its own, so the notes it plays
    // are picked up by a second one.
    struct NoteForwarder : public juce::MidiKeyboardState::Listener
    {
        explicit NoteForwarder (CustomKeyboard& k) : owner (k) {}

        // Any thread: the audio thread plays queued notes into the state and is let through.
        void handleNoteOn (juce::MidiKeyboardState*, int midiChannel, int midiNoteNumber, float velocity) override;
        void handleNoteOff (juce::MidiKeyboardState*, int midiChannel, int midiNoteNumber, float velocity) override;

        CustomKeyboard& owner;
    };

    void changeListenerCallback (juce::ChangeBroadcaster*) override { repaint(); }

    // Runs one of the widget's own handlers; the notes it plays on the state go on into the
    // interface queue.
    template <typename Fn>
    auto forwardingNotes (Fn&& f)
    {
        const juce::ScopedValueSetter<bool> svs (forwarding, true);
        return f();
    }

    void queueForEngine (const juce::MidiMessage& m);
    void showRange (int low, int high);
    void drawImage (int midiNoteNumber, juce::Graphics& g, juce::Rectangle<int> area, bool isDown);
    CustomKeyboardLookAndFeelBase* getKeyboardLook();
    static bool loadImages (MainController& mc, const juce::String& baseName, ImageArray& target);

    ImageArray upImages, downImages;
    MainController* mainController;
    std::unique_ptr<juce::LookAndFeel> ownLookAndFeel;
    CustomKeyboardState& keyboardState;
    NoteForwarder noteForwarder { *this };

    bool useCustomGraphics = false;
    int lowKey = 12;
    int hiKey = 127;
    bool displayOctaveNumber = false;
    bool toggleMode = false;

    // Set while this keyboard's own handlers run on the message thread; read only there.
    bool forwarding = false;

    JUCE_DECLARE_NON_COPYABLE (CustomKeyboard)
};
} // namespace norvo
