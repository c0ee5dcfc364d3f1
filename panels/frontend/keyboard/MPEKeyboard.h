#pragma once

#include "engine/core/controller/CustomKeyboardState.h"
#include "engine/core/threading/BoundedQueue.h"
#include "engine/core/updates/LockfreeAsyncUpdater.h"
#include "panels/frontend/keyboard/KeyboardBase.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>

namespace norvo
{
class MainController;
class CustomKeyboardState;

/** The on-screen keyboard for MPE play: 24 keys across the width, each press on its own channel
    of the zone, the finger's horizontal movement sent as pitch bend, its vertical movement as
    controller 74 and its pressure as channel pressure. It shows what the keyboard state reports
    back too: those reports may come on any thread, the audio thread among them, and only enter a
    queue of fixed room; the message thread takes them in on the updater's timer. Note-offs have
    room of their own, so a flood of other messages never keeps a note shown. */
class MPEKeyboard : public juce::Component,
                    public juce::MidiKeyboardState::Listener,
                    public CustomKeyboardState::MessageListener,
                    public LockfreeAsyncUpdater,
                    public KeyboardBase
{
public:
    static constexpr int numKeys = 24;
    static constexpr int maxNotes = 255;
    static constexpr int queueRoom = 1024;
    static constexpr juce::uint32 maxMessageAgeMs = 500;

    enum ColourIds
    {
        bgColour = 0,
        keyColour = 1,
        noteColour = 2,
        gestureColour = 3
    };

    struct Note
    {
        bool fromMouse = false;
        int fingerIndex = -1;
        int channel = 1;
        int noteNumber = 0;
        int slideValue = 64;
        int glideValue = 8192;
        int strokeValue = 127;
        int liftValue = 127;
        int pressureValue = 0;
        juce::Point<int> startPoint, currentPoint;
        juce::Point<float> pressPosition;
    };

    /** The drawing of the keys and the notes; the keyboard uses its own unless its look-and-feel
        implements this. */
    class LookAndFeelMethods
    {
    public:
        virtual ~LookAndFeelMethods() = default;
        virtual void drawKeyboard (MPEKeyboard& keyboard, juce::Graphics& g);
        virtual void drawNote (MPEKeyboard& keyboard, const Note& n, juce::Graphics& g, juce::Rectangle<float> area);
    };

    explicit MPEKeyboard (MainController* mc);
    ~MPEKeyboard() override;

    /** A key of the MIDI note is black: the keys follow the pitch classes of lowKey upwards. */
    static bool isBlackNote (int noteNumber) noexcept;
    bool isBlackKey (int keyIndex) const noexcept { return isBlackNote (lowKey + keyIndex); }
    float getKeyWidthInPixels() const noexcept { return (float) getWidth() / (float) numKeys; }

    void setZone (int startChannel, int endChannel);
    int getNextChannel() const noexcept { return nextChannel; }

    /** A finger (or the mouse) goes down, moves and goes up; pressure 0 or 1 is no pressure. */
    void press (int finger, juce::Point<float> position, float pressure);
    void drag (int finger, juce::Point<float> position, float pressure);
    void release (int finger);

    int getNumNotes() const noexcept { return numNotes; }
    const Note& getNote (int index) const noexcept { return notes[(size_t) index]; }

    // Any thread, the audio thread included: they only queue the note or message.
    void handleNoteOn (juce::MidiKeyboardState*, int channel, int note, float velocity) override;
    void handleNoteOff (juce::MidiKeyboardState*, int channel, int note, float velocity) override;
    void handleIncomingMessage (const juce::MidiMessage& m) override;

    /** Queues a reported message; false when it found no room. Any thread, no allocation. */
    bool queueMessage (const juce::MidiMessage& m) noexcept;

    // Message thread: takes in what was queued.
    void handleAsyncUpdate() override;

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;

    bool isMPEKeyboard() const override { return true; }
    void setLowestVisibleKey (int noteNumber) override { lowKey = juce::jlimit (0, 127 - numKeys, noteNumber); }
    float getKeyWidth() const override { return getKeyWidthInPixels(); }
    bool isDisplayingOctaveNumber() const override { return false; }
    int getLowKey() const override { return lowKey; }
    int getHiKey() const override { return lowKey + numKeys; }
    bool isUsingCustomGraphics() const override { return false; }
    float getBlackNoteLengthProportion() const override { return 0.5f; }
    bool isToggleMode() const override { return false; }
    int getMidiChannel() const override { return -1; }
    void setUseCustomGraphics (bool) override {}
    void setRange (int low, int) override { setLowestVisibleKey (low); }
    void setKeyWidth (float) override {}
    void setDisplayOctaveNumber (bool shouldDisplay) override { showOctaveNumbers = shouldDisplay; }
    void setBlackNoteLengthProportion (float) override {}
    void setToggleMode (bool) override {}
    void setMidiChannel (int) override {}
    void setUseVectorGraphics (bool, bool) override {}
    bool isUsingVectorGraphics() const override { return true; }
    bool isUsingFlatStyle() const override { return false; }

private:
    struct Queued
    {
        juce::MidiMessage message;
        juce::uint32 timeMs = 0;
        bool ordinary = true;
    };

    int keyIndexAt (float x) const noexcept;
    juce::Point<int> keyCentre (int keyIndex, int y) const noexcept;
    int findNote (int noteNumber, int channel) const noexcept;
    void removeNoteAt (int index) noexcept;
    bool addNote (const Note& n) noexcept;
    void send (const juce::MidiMessage& m);
    void takeIn (const juce::MidiMessage& m);

    LookAndFeelMethods defaultDrawing;
    CustomKeyboardState* keyboardState = nullptr;

    // Ordinary messages may take queueRoom places; note-offs the rest.
    BoundedQueue<Queued> incoming { (size_t) (2 * queueRoom) };
    std::atomic<int> queuedOrdinary { 0 };

    int zoneStart = 2, zoneEnd = 16, nextChannel = 2;
    bool showOctaveNumbers = false;
    std::array<Note, maxNotes> notes {};
    int numNotes = 0;
    int lowKey = 36;

    // Fingers whose press found the list full: their release frees nothing.
    juce::SortedSet<int> refusedFingers;
};
} // namespace norvo
