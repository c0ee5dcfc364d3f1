/*
 * Implements a piano keyboard that plays into the engine through the shared keyboard state. Mouse,
 * key and focus handlers run the JUCE widget's code inside forwardingNotes; the state then calls
 * the note listener synchronously, and that listener queues the note for the engine. Notes that
 * reach the state by any other route are shown but not queued again. Drawing goes either to twelve
 * pairs of key images or to the look-and-feel, and a look of another type than the keyboard's own
 * interface is tolerated.
 */
#include "panels/frontend/keyboard/CustomKeyboard.h"

#include "engine/core/controller/MainController.h"
#include "scripting/api/ScriptImagePool.h"
#include "scripting/content/laf/ScriptedLaf.h"
#include "ui/toolkit/lookandfeel/ToolkitFonts.h"

namespace norvo
{
namespace
{
// The keyboard's own controller decides its look, not whichever instance was made last.
std::unique_ptr<juce::LookAndFeel> createKeyboardLook (MainController& mc)
{
    // The scripted look is chosen once, at construction; a script look set later does not change a
    // keyboard that already exists.
    if (mc.getScriptLookAndFeel() != nullptr)
        return std::make_unique<ScriptingObjects::Laf> (&mc);

    return std::make_unique<CustomKeyboardLookAndFeel>();
}

// One bit for each of the 16 MIDI channels.
constexpr int allChannels = 0xffff;
} // namespace

// The controller must not be null, since the initialiser list dereferences it. The keyboard state
// is held by reference and has to outlive this component.
CustomKeyboard::CustomKeyboard (MainController* mc)
    : juce::MidiKeyboardComponent (mc->getKeyboardState(), horizontalKeyboard),
      mainController (mc),
      ownLookAndFeel (createKeyboardLook (*mc)),
      keyboardState (mc->getKeyboardState())
{
    keyboardState.addChangeListener (this);
    // The second listener is what carries notes to the engine; without it keys would light up but
    // the interface queue would get nothing.
    keyboardState.addListener (&noteForwarder);
    setLookAndFeel (ownLookAndFeel.get());

    setKeyPressBaseOctave (5);
    setColour (whiteNoteColourId, juce::Colours::black);
    setOpaque (true);
    juce::MidiKeyboardComponent::setKeyWidth (14.0f);
    setScrollButtonsVisible (false);
    setAvailableRange (defaultAvailableLow, defaultAvailableHigh);
}

CustomKeyboard::~CustomKeyboard()
{
    // A key the mouse still holds has no release coming once the keyboard is gone; a note
    // latched in toggle mode stays, as it would with the keyboard still there.
    forwardingNotes ([this] { juce::MidiKeyboardComponent::focusLost (focusChangedDirectly); });
    // The look is a member and dies before the Component base does, so the component has to let go
    // of it first. The listeners come off only after the release above, which still needs the
    // forwarder to reach the engine.
    setLookAndFeel (nullptr);
    keyboardState.removeChangeListener (this);
    keyboardState.removeListener (&noteForwarder);
}

//==============================================================================
void CustomKeyboard::NoteForwarder::handleNoteOn (juce::MidiKeyboardState*, int midiChannel, int midiNoteNumber, float velocity)
{
    // The thread test comes first so that the flag is read on the message thread alone. The flag
    // then separates notes this keyboard plays from others arriving on that thread; queueing those
    // as well would play them twice.
    if (juce::MessageManager::existsAndIsCurrentThread() && owner.forwarding)
        owner.queueForEngine (juce::MidiMessage::noteOn (midiChannel, midiNoteNumber, velocity));
}

void CustomKeyboard::NoteForwarder::handleNoteOff (juce::MidiKeyboardState*, int midiChannel, int midiNoteNumber, float velocity)
{
    if (juce::MessageManager::existsAndIsCurrentThread() && owner.forwarding)
        owner.queueForEngine (juce::MidiMessage::noteOff (midiChannel, midiNoteNumber, velocity));
}

void CustomKeyboard::queueForEngine (const juce::MidiMessage& m)
{
    keyboardState.addMessageFromInterface (m, juce::Time::getMillisecondCounter());
}

//==============================================================================
void CustomKeyboard::setLowestVisibleKey (int noteNumber)
{
    juce::MidiKeyboardComponent::setLowestVisibleKey (noteNumber);
}

void CustomKeyboard::setKeyWidth (float widthInPixels)
{
    juce::MidiKeyboardComponent::setKeyWidth (widthInPixels);
}

void CustomKeyboard::setBlackNoteLengthProportion (float ratio)
{
    juce::MidiKeyboardComponent::setBlackNoteLengthProportion (ratio);
}

void CustomKeyboard::setMidiChannel (int channelNumber)
{
    // Out-of-range channels move to the nearest valid one: 0 becomes 1 and 20 becomes 16. The
    // change runs inside forwardingNotes because the widget releases its held keys on the old
    // channel first, and the engine has to hear those note-offs.
    const int channel = juce::jlimit (1, 16, channelNumber);

    if (channel != getMidiChannel())
        forwardingNotes ([this, channel] { juce::MidiKeyboardComponent::setMidiChannel (channel); });
}

void CustomKeyboard::showRange (int low, int high)
{
    const int start = juce::jlimit (0, 127, low);

    // A high key below the low one shows that one key rather than a range running backwards.
    setAvailableRange (start, juce::jlimit (start, 127, high));
}

void CustomKeyboard::setRange (int newLowKey, int newHiKey)
{
    // The two limits are applied separately, so the keys can still cross: setRange (110, 5) stores
    // 100 and 10, and showRange then shows key 100 alone.
    lowKey = juce::jlimit (0, 100, newLowKey);
    hiKey = juce::jlimit (10, 128, newHiKey);

    // A high key of 128 is accepted and stored, but MIDI notes end at 127, so the shown range is
    // cut there.
    if (getRangeStart() != lowKey || getRangeEnd() != hiKey)
        showRange (lowKey, juce::jmin (hiKey, 127));
}

void CustomKeyboard::buttonClicked (juce::Button* b)
{
    lowKey += b->getName() == "OctaveUp" ? 12 : -12;

    const int start = juce::jlimit (0, 127, lowKey);
    // Shows twenty keys from the low key on: from 12, "OctaveUp" gives 24 to 43. Both ends are
    // held within 0 to 127, so a low key of 120 shows only 120 to 127.
    const int end = juce::jlimit (0, 127, lowKey + 19);

    if (getRangeStart() != start || getRangeEnd() != end)
        showRange (start, end);
}

//==============================================================================
bool CustomKeyboard::loadImages (MainController& mc, const juce::String& baseName, ImageArray& target)
{
    // The product's expansions are never full instruments, so the keys come from the project.
    for (int j = 0; j < 12; ++j)
    {
        // Builds one name per pitch class, for example "{PROJECT_FOLDER}keyboard/up_0.png" for
        // every C.
        const auto ref = ScriptImagePool::makeReference (&mc, "{PROJECT_FOLDER}" + baseName + juce::String (j) + ".png");
        target[(size_t) j] = ScriptImagePool::load (&mc, ref, PoolHelpers::FindOrLoadStrong);

        // Stops at the first missing image and may leave the array partly filled; the caller then
        // turns custom graphics off, so the array is not drawn from.
        if (! target[(size_t) j])
            return false;
    }

    return true;
}

void CustomKeyboard::setUseCustomGraphics (bool shouldUseCustomGraphics)
{
    useCustomGraphics = shouldUseCustomGraphics;

    if (! useCustomGraphics)
        return;

    // Both sets are needed, since a key switches between them when pressed. If the "up" set fails,
    // the "down" set is not tried.
    if (! loadImages (*mainController, "keyboard/up_", upImages) || ! loadImages (*mainController, "keyboard/down_", downImages))
        useCustomGraphics = false;

    repaint();
}

void CustomKeyboard::setUseVectorGraphics (bool, bool useFlatStyle)
{
    // The style flag lives in the look, not in the keyboard, and a look without the keyboard
    // interface simply does not take it.
    if (auto* look = getKeyboardLook())
        look->useFlatStyle = useFlatStyle;

    // JUCE fills the keyboard's background with the white note colour, so a transparent one lets
    // the parent show through.
    if (useFlatStyle)
        setColour (whiteNoteColourId, juce::Colours::transparentBlack);

    // An opaque component promises to cover its whole area, which the flat style does not, so the
    // parent has to be painted behind it.
    setOpaque (! useFlatStyle);
}

bool CustomKeyboard::isUsingFlatStyle() const
{
    auto* look = dynamic_cast<const CustomKeyboardLookAndFeelBase*> (&getLookAndFeel());
    return look != nullptr && look->useFlatStyle;
}

CustomKeyboardLookAndFeelBase* CustomKeyboard::getKeyboardLook()
{
    return dynamic_cast<CustomKeyboardLookAndFeelBase*> (&getLookAndFeel());
}

//==============================================================================
void CustomKeyboard::mouseDown (const juce::MouseEvent& e)
{
    // Normal mode leaves press, drag and release to the widget. Toggle mode handles only the
    // press: a click latches a note and a later click ends it.
    if (! toggleMode)
    {
        forwardingNotes ([this, &e] { juce::MidiKeyboardComponent::mouseDown (e); });
        return;
    }

    const auto position = e.getMouseDownPosition();

    if (! contains (position))
        return;

    const int note = getNoteAndVelocityAtPosition (position.toFloat()).note;

    // A position that hits no key gives note -1, which must not reach the state.
    if (! juce::isPositiveAndBelow (note, 128))
        return;

    forwardingNotes ([this, note] {
        // Asks about all channels, so a key that is sounding from another source also counts as
        // on.
        if (keyboardState.isNoteOnForChannels (allChannels, note))
            keyboardState.noteOff (getMidiChannel(), note, 1.0f);
        else
            keyboardState.noteOn (getMidiChannel(), note, 1.0f);
    });
}

void CustomKeyboard::mouseDrag (const juce::MouseEvent& e)
{
    if (! toggleMode)
        forwardingNotes ([this, &e] { juce::MidiKeyboardComponent::mouseDrag (e); });
}

void CustomKeyboard::mouseUp (const juce::MouseEvent& e)
{
    // Ignored in toggle mode, as are drags, so letting go of the mouse does not end a latched
    // note.
    if (! toggleMode)
        forwardingNotes ([this, &e] { juce::MidiKeyboardComponent::mouseUp (e); });
}

bool CustomKeyboard::keyStateChanged (bool isKeyDown)
{
    // The widget maps computer keys to notes, so this path needs forwarding just as the mouse
    // does. The result tells JUCE whether the key was used.
    return forwardingNotes ([this, isKeyDown] { return juce::MidiKeyboardComponent::keyStateChanged (isKeyDown); });
}

void CustomKeyboard::focusLost (FocusChangeType cause)
{
    // On losing focus the widget releases the keys it holds; those note-offs must be forwarded or
    // the notes would hang in the engine.
    forwardingNotes ([this, cause] { juce::MidiKeyboardComponent::focusLost (cause); });
}

//==============================================================================
void CustomKeyboard::paint (juce::Graphics& g)
{
    // The look's background goes down before the base class paints, so the keys land on top of it.
    if (! useCustomGraphics)
        if (auto* look = getKeyboardLook())
            look->drawKeyboardBackground (g, *this, getWidth(), getHeight());

    juce::MidiKeyboardComponent::paint (g);
}

void CustomKeyboard::drawImage (int midiNoteNumber, juce::Graphics& g, juce::Rectangle<int> area, bool isDown)
{
    // The same twelve images repeat in each octave: note 61 gives 61 % 12 = 1 and uses the second
    // one.
    const auto& entry = (isDown ? downImages : upImages)[(size_t) (midiNoteNumber % 12)];

    if (auto* image = entry.getData())
    {
        // Images are drawn with the opacity of the current colour or brush, so an earlier
        // translucent colour would fade the key.
        g.setOpacity (1.0f);
        g.drawImage (*image, area.getX(), area.getY(), area.getWidth(), area.getHeight(), 0, 0, image->getWidth(), image->getHeight());
    }
}

void CustomKeyboard::drawWhiteNote (int midiNoteNumber, juce::Graphics& g, juce::Rectangle<float> area, bool isDown, bool isOver,
                                    juce::Colour, juce::Colour)
{
    const auto r = area.toNearestInt();

    if (useCustomGraphics)
        drawImage (midiNoteNumber, g, r, isDown);
    else if (auto* look = getKeyboardLook())
        look->drawWhiteNote (&keyboardState, *this, midiNoteNumber, g, r.getX(), r.getY(), r.getWidth(), r.getHeight(), isDown, isOver);

    // Multiples of 12 are the C keys. The last argument sets the octave number of middle C, so
    // note 60 reads "C3".
    if (midiNoteNumber % 12 == 0 && displayOctaveNumber)
    {
        const int w = r.getWidth();
        const int h = r.getHeight();
        // The font height follows the key width: a key 15 pixels wide gets a height of 10.
        g.setFont (ToolkitFonts::latoBold ((float) w / 1.5f));
        g.setColour (juce::Colour (0xff555555));
        g.drawText (juce::MidiMessage::getMidiNoteName (midiNoteNumber, true, true, 3), r.getX(), 3 * h / 4, w, h / 4,
                    juce::Justification::centredBottom, true);
    }
}

void CustomKeyboard::drawBlackNote (int midiNoteNumber, juce::Graphics& g, juce::Rectangle<float> area, bool isDown, bool isOver,
                                    juce::Colour)
{
    const auto r = area.toNearestInt();

    // The image or the look decides everything about the key here; the fill colour the widget
    // passes in is not used.
    if (useCustomGraphics)
        drawImage (midiNoteNumber, g, r, isDown);
    else if (auto* look = getKeyboardLook())
        look->drawBlackNote (&keyboardState, *this, midiNoteNumber, g, r.getX(), r.getY(), r.getWidth(), r.getHeight(), isDown, isOver);
}
} // namespace norvo
