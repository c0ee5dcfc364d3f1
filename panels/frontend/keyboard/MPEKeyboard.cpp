/*
 * Turns fingers and mouse presses into MPE notes with bend, slide and pressure, and draws them
 * together with notes reported by the keyboard state. Both paths share the notes array, whose
 * first numNotes entries are in use. The mouse handlers lead to press, drag and release, which
 * edit the array and send straight to the keyboard state. Reports instead arrive in the listener
 * callbacks, wait in the incoming queue, and reach the array when handleAsyncUpdate passes them to
 * takeIn. paint then draws whatever the array holds.
 */
#include "panels/frontend/keyboard/MPEKeyboard.h"

#include "engine/core/controller/CustomKeyboardState.h"
#include "engine/core/controller/MainController.h"

namespace norvo
{
namespace
{
// The cap matters for factors above 1: an opaque colour times 1.1 gives about 280, which would
// wrap to a small alpha in the 8-bit cast.
juce::Colour scaledAlpha (juce::Colour c, float factor)
{
    return c.withAlpha ((juce::uint8) juce::jmin (255, juce::roundToInt (c.getAlpha() * factor)));
}

// System messages, with status bytes from 0xF0, have no channel. They get 0, which lies below the
// lowest possible zoneStart, so takeIn's range test drops them.
int channelOf (const juce::MidiMessage& m)
{
    return m.getRawData()[0] < 0xF0 ? m.getChannel() : 0;
}
} // namespace

MPEKeyboard::MPEKeyboard (MainController* mc) : LockfreeAsyncUpdater (mc)
{
    setColour (bgColour, juce::Colour (0xFF000000));
    setColour (keyColour, juce::Colour (0x80FFFFFF));
    setColour (noteColour, juce::Colour (0xFFFFFFFF));
    setColour (gestureColour, juce::Colour (0xFF90FFB1));

    // Without a controller keyboardState stays null: presses are still listed and drawn, but
    // nothing is sent.
    if (mc != nullptr)
    {
        keyboardState = &mc->getKeyboardState();
        keyboardState->addListener (this);
        keyboardState->addMessageListener (this);
    }
}

MPEKeyboard::~MPEKeyboard()
{
    // Updates stop first, then the listeners go, so the note-offs below are not reported back to a
    // keyboard that is being destroyed.
    cancelAndWait();

    if (keyboardState != nullptr)
    {
        keyboardState->removeMessageListener (this);
        keyboardState->removeListener (this);

        // A finger still down has no release coming once the keyboard is gone.
        for (int i = 0; i < numNotes; ++i)
            if (const auto& n = notes[(size_t) i]; n.fromMouse)
                keyboardState->noteOff (n.channel, n.noteNumber, (float) n.pressureValue / 127.0f);
    }

    // A report that came in between cancelAndWait and the removal of the listeners may have
    // triggered another update.
    cancelPendingUpdate();
}

bool MPEKeyboard::isBlackNote (int noteNumber) noexcept
{
    // The second modulo keeps negative numbers in 0 to 11: -1 becomes 11, a white key, where a
    // plain % would leave -1.
    switch (((noteNumber % 12) + 12) % 12)
    {
        case 1:
        case 3:
        case 6:
        case 8:
        case 10: return true;
        default: return false;
    }
}

// The end is limited after the start, so a reversed zone shrinks to one channel: 5 to 3 becomes 5
// to 5. Notes already held keep their channel.
void MPEKeyboard::setZone (int startChannel, int endChannel)
{
    zoneStart = juce::jlimit (1, 16, startChannel);
    zoneEnd = juce::jlimit (zoneStart, 16, endChannel);
    nextChannel = zoneStart;
}

// With a width of 480 a key is 20 pixels wide, so x = 50 gives 2.5 and thus key 2. The index is
// not limited to the keys; press clamps the note number made from it.
int MPEKeyboard::keyIndexAt (float x) const noexcept
{
    const auto kw = getKeyWidthInPixels();
    return kw > 0.0f ? (int) ((float) juce::roundToInt (x) / kw) : 0;
}

juce::Point<int> MPEKeyboard::keyCentre (int keyIndex, int y) const noexcept
{
    const auto kw = getKeyWidthInPixels();

    if (! juce::isPositiveAndNotGreaterThan (keyIndex, numKeys))
        return { 0, y };

    return { (int) ((float) keyIndex * kw + kw / 2.0f), y };
}

int MPEKeyboard::findNote (int noteNumber, int channel) const noexcept
{
    for (int i = 0; i < numNotes; ++i)
        if (notes[(size_t) i].noteNumber == noteNumber && notes[(size_t) i].channel == channel)
            return i;

    return -1;
}

bool MPEKeyboard::addNote (const Note& n) noexcept
{
    if (numNotes >= maxNotes)
        return false;

    notes[(size_t) numNotes++] = n;
    return true;
}

// The last note moves into the gap, so removal does not keep the order, and an index held across
// this call may mean another note.
void MPEKeyboard::removeNoteAt (int index) noexcept
{
    if (! juce::isPositiveAndBelow (index, numNotes))
        return;

    notes[(size_t) index] = notes[(size_t) (numNotes - 1)];
    notes[(size_t) (numNotes - 1)] = {};
    --numNotes;
}

void MPEKeyboard::send (const juce::MidiMessage& m)
{
    if (keyboardState != nullptr)
        keyboardState->addMessageFromInterface (m, juce::Time::getMillisecondCounter());
}

void MPEKeyboard::press (int finger, juce::Point<float> position, float pressure)
{
    const int c = nextChannel;
    const int k = keyIndexAt (position.x);
    const int noteNumber = juce::jlimit (0, 127, lowKey + k);
    const int existing = findNote (noteNumber, c);

    // An entry held by another finger is left alone and this press gets its own, so that each
    // finger's release finds its note.
    if (existing == -1 || (notes[(size_t) existing].fingerIndex != -1 && notes[(size_t) existing].fingerIndex != finger))
    {
        Note n;
        n.fromMouse = true;
        n.fingerIndex = finger;
        n.channel = c;
        n.noteNumber = noteNumber;
        n.pressureValue = pressure > 0.0f && pressure < 1.0f ? (int) (pressure * 127.0f) : 0;
        n.startPoint = keyCentre (k, juce::roundToInt (position.y));
        n.currentPoint = n.startPoint;
        n.pressPosition = position;

        // A full list refuses the note: a release must only ever free its own.
        if (! addNote (n))
        {
            refusedFingers.add (finger);
            return;
        }
    }

    // The note is listed before the note-on goes out, so when the state reports it back, takeIn
    // finds it and adds no second entry.
    if (keyboardState != nullptr)
        keyboardState->noteOn (c, noteNumber, 1.0f);

    // Channels rotate through the zone, giving successive presses separate bend and pressure. In
    // zone 2 to 16 the press after channel 16 is back on 2. A refused press returns earlier and
    // uses up no channel.
    nextChannel = c >= zoneEnd ? zoneStart : c + 1;
    repaint();
}

// Movement is measured from the press position, not from the previous event, so rounding does not
// add up over a long drag.
void MPEKeyboard::drag (int finger, juce::Point<float> position, float pressure)
{
    const auto kw = getKeyWidthInPixels();
    const auto h = (float) juce::jmax (1, getHeight());

    for (int i = 0; i < numNotes; ++i)
    {
        auto& n = notes[(size_t) i];

        if (n.fingerIndex != finger)
            continue;

        n.currentPoint = position.roundToInt();

        // The full width of 24 keys equals 4096 bend steps. With 20-pixel keys, 20 pixels to the
        // right give 170, sent as 8362; 8192 is the centre.
        const int dx = juce::roundToInt (position.x - n.pressPosition.x);
        const int g = kw > 0.0f ? (int) ((float) dx / kw / (float) numKeys * 4096.0f) : 0;
        n.glideValue = juce::jlimit (-8192, 8191, g) + 8192;

        // Upwards is positive, and half the height is worth about 32 steps: a drag up by that much
        // sends 96. A full height up rounds to 64, is limited to 63 and sends 127.
        const int dy = juce::roundToInt (position.y - n.pressPosition.y);
        const int s = (int) std::nearbyint ((float) dy * -0.5f / h * 127.0f);
        n.slideValue = juce::jlimit (-64, 63, s) + 64;

        const int ch = juce::jlimit (1, 16, n.channel);

        if (pressure > 0.0f && pressure < 1.0f)
        {
            n.pressureValue = juce::jlimit (0, 127, (int) (pressure * 127.0f));
            send (juce::MidiMessage::channelPressureChange (ch, n.pressureValue));
        }

        send (juce::MidiMessage::pitchWheel (ch, n.glideValue));
        send (juce::MidiMessage::controllerEvent (ch, 74, n.slideValue));
    }

    repaint();
}

// There are three cases: a finger with a note ends that note, a refused finger ends nothing, and
// an unknown finger clears the list. The last pressure serves as release velocity.
void MPEKeyboard::release (int finger)
{
    const auto noteOff = [this] (const Note& n) {
        if (keyboardState != nullptr)
            keyboardState->noteOff (n.channel, n.noteNumber, (float) n.pressureValue / 127.0f);
    };

    for (int i = 0; i < numNotes; ++i)
    {
        if (notes[(size_t) i].fingerIndex == finger)
        {
            noteOff (notes[(size_t) i]);
            removeNoteAt (i);
            repaint();
            return;
        }
    }

    if (refusedFingers.contains (finger))
    {
        refusedFingers.removeValue (finger);
        return;
    }

    // A finger without a note: whatever is still shown is let go.
    for (int i = 0; i < numNotes; ++i)
        noteOff (notes[(size_t) i]);

    notes.fill ({});
    numNotes = 0;
    repaint();
}

// Ordinary messages reserve a place before the push, so they hold at most 1024 of the 2048 places
// and the rest stays free for note-offs. A refused message still triggers an update, which drains
// the queue.
bool MPEKeyboard::queueMessage (const juce::MidiMessage& m) noexcept
{
    const bool ordinary = ! m.isNoteOff (true);

    if (ordinary && queuedOrdinary.fetch_add (1) >= queueRoom)
    {
        queuedOrdinary.fetch_sub (1);
        triggerAsyncUpdate();
        return false;
    }

    const bool queued = incoming.push ({ m, juce::Time::getMillisecondCounter(), ordinary });

    // The push failed, so no pop will give this reservation back.
    if (! queued && ordinary)
        queuedOrdinary.fetch_sub (1);

    triggerAsyncUpdate();
    return queued;
}

void MPEKeyboard::handleNoteOn (juce::MidiKeyboardState*, int channel, int note, float velocity)
{
    const auto v = (juce::uint8) juce::jlimit (0, 127, juce::roundToInt (velocity * 127.0f));
    queueMessage (juce::MidiMessage::noteOn (juce::jlimit (1, 16, channel), note & 0x7F, v));
}

void MPEKeyboard::handleNoteOff (juce::MidiKeyboardState*, int channel, int note, float velocity)
{
    const auto v = (juce::uint8) juce::jlimit (0, 127, juce::roundToInt (velocity * 127.0f));
    queueMessage (juce::MidiMessage::noteOff (juce::jlimit (1, 16, channel), note & 0x7F, v));
}

void MPEKeyboard::handleIncomingMessage (const juce::MidiMessage& m)
{
    queueMessage (m);
}

void MPEKeyboard::handleAsyncUpdate()
{
    const auto now = juce::Time::getMillisecondCounter();
    Queued q;
    bool any = false;

    while (incoming.pop (q))
    {
        // The place is returned on popping, whether or not the message is still young enough to be
        // taken in.
        if (q.ordinary)
            queuedOrdinary.fetch_sub (1);

        any = true;

        if (now - q.timeMs <= maxMessageAgeMs)
            takeIn (q.message);
    }

    if (any)
        repaint();
}

void MPEKeyboard::takeIn (const juce::MidiMessage& m)
{
    const int channel = channelOf (m);

    if (channel < zoneStart || channel > zoneEnd)
        return;

    const auto kw = getKeyWidthInPixels();

    if (m.isNoteOn())
    {
        // This is where the report of a press made here ends, as press has listed the note
        // already.
        if (findNote (m.getNoteNumber(), channel) != -1)
            return;

        const int k = m.getNoteNumber() - lowKey;
        Note n;
        n.channel = channel;
        n.noteNumber = m.getNoteNumber();
        n.strokeValue = m.getVelocity();
        n.liftValue = 0;

        // A note off the visible keys keeps its points at the origin and is still listed; paint
        // skips it.
        if (juce::isPositiveAndNotGreaterThan (k, numKeys))
        {
            const auto keyHeight = isBlackKey (k) ? getHeight() / 2 : getHeight();
            n.startPoint = keyCentre (k, keyHeight / 2);
        }

        n.currentPoint = n.startPoint;
        // With a full list the note is just not shown, and its note-off will find nothing to
        // remove.
        addNote (n);
        return;
    }

    // The argument makes a note-on with velocity 0 count as a note-off too.
    if (m.isNoteOff (true))
    {
        // Counting down suits removeNoteAt: the note it moves into the gap comes from the end and
        // has been checked already.
        for (int i = numNotes; --i >= 0;)
            if (notes[(size_t) i].noteNumber == m.getNoteNumber() && notes[(size_t) i].channel == channel)
                removeNoteAt (i);

        return;
    }

    // In MPE these messages address a channel, not a key, so they apply to the notes listed on it,
    // a finger's included.
    for (int i = 0; i < numNotes; ++i)
    {
        auto& n = notes[(size_t) i];

        if (n.channel != channel)
            continue;

        if (m.isControllerOfType (74))
        {
            n.slideValue = m.getControllerValue();
            // Value 64 leaves the point at its start, 96 puts it at the top edge and 32 at twice
            // the start's y, the key's lower end for a reported note.
            n.currentPoint.y = (int) ((float) n.startPoint.y * (1.0f - (float) (n.slideValue - 64) / 32.0f));
        }
        else if (m.isChannelPressure())
        {
            n.pressureValue = m.getChannelPressureValue();
        }
        else if (m.isPitchWheel())
        {
            n.glideValue = m.getPitchWheelValue();
            // This inverts the scale used in drag: 8362 is 170 steps, which with 20-pixel keys
            // moves the point about 20 pixels right.
            n.currentPoint.x = (int) ((float) n.startPoint.x + kw * (float) (n.glideValue - 8192) / 4096.0f * (float) numKeys);
        }
    }
}

void MPEKeyboard::mouseDown (const juce::MouseEvent& e)
{
    press (e.source.getIndex(), e.position, e.pressure);
}

void MPEKeyboard::mouseDrag (const juce::MouseEvent& e)
{
    drag (e.source.getIndex(), e.position, e.pressure);
}

void MPEKeyboard::mouseUp (const juce::MouseEvent& e)
{
    release (e.source.getIndex());
}

void MPEKeyboard::paint (juce::Graphics& g)
{
    // The look-and-feel is asked on each paint, so a changed one takes effect with the next
    // repaint.
    auto* methods = dynamic_cast<LookAndFeelMethods*> (&getLookAndFeel());

    if (methods == nullptr)
        methods = &defaultDrawing;

    methods->drawKeyboard (*this, g);

    const auto kw = getKeyWidthInPixels();

    for (int i = 0; i < numNotes; ++i)
    {
        const auto& n = notes[(size_t) i];
        const int k = n.noteNumber - lowKey;

        if (! juce::isPositiveAndNotGreaterThan (k, numKeys))
            continue;

        const auto keyHeight = (float) (isBlackKey (k) ? getHeight() / 2 : getHeight());
        const juce::Rectangle<float> area ((float) k * kw, 0.0f, kw, keyHeight);

        if (! area.isEmpty())
            methods->drawNote (*this, n, g, area);
    }
}

void MPEKeyboard::LookAndFeelMethods::drawKeyboard (MPEKeyboard& keyboard, juce::Graphics& g)
{
    const auto bg = keyboard.findColour (bgColour);
    const auto h = (float) keyboard.getHeight();
    const auto kw = keyboard.getKeyWidthInPixels();

    g.setGradientFill (juce::ColourGradient (scaledAlpha (bg, 1.1f), 0.0f, 0.0f, scaledAlpha (bg, 0.9f), 0.0f, h, false));
    g.fillAll();

    const auto keys = keyboard.findColour (keyColour);

    // A black key is a 4-pixel line in the upper half, a white one a faint rounded panel. The jmax
    // calls keep sizes from going negative when keys are narrower than 8 pixels.
    for (int i = 0; i < numKeys; ++i)
    {
        const auto x = (float) i * kw;

        if (keyboard.isBlackKey (i))
        {
            g.setColour (keys);
            g.drawLine (x + kw / 2.0f, 0.2f * kw, x + kw / 2.0f, h / 2.0f - 0.4f * kw, 4.0f);
        }
        else
        {
            g.setColour (scaledAlpha (keys, 0.1f));
            g.fillRoundedRectangle (x + 4.0f, 3.0f, juce::jmax (0.0f, kw - 8.0f), juce::jmax (0.0f, h - 6.0f), 0.2f * kw);
        }
    }
}

void MPEKeyboard::LookAndFeelMethods::drawNote (MPEKeyboard& keyboard, const Note& n, juce::Graphics& g, juce::Rectangle<float> a)
{
    const auto kw = keyboard.getKeyWidthInPixels();
    const auto fill = keyboard.findColour (noteColour);

    // Opacity runs from 0.1 without pressure to 1.0 at 127, so a held note stays visible even when
    // no pressure is reported.
    g.setColour (fill.withAlpha (0.1f + 0.9f * (float) n.pressureValue / 127.0f));
    g.fillRoundedRectangle (a.getX() + 4.0f, a.getY() + 3.0f, juce::jmax (0.0f, a.getWidth() - 8.0f), juce::jmax (0.0f, a.getHeight() - 6.0f),
                            0.2f * kw);

    g.setColour (keyboard.findColour (gestureColour));
    g.drawLine (n.startPoint.toFloat().x, n.startPoint.toFloat().y, n.currentPoint.toFloat().x, n.currentPoint.toFloat().y, 2.0f);

    g.setColour (juce::Colours::white.withAlpha ((float) n.strokeValue / 127.0f));
    g.drawEllipse (juce::Rectangle<float> (10.0f, 10.0f).withCentre (n.currentPoint.toFloat()), 2.0f);
}
} // namespace norvo
