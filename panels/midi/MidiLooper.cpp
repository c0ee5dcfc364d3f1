/*
 * Draws one MIDI loop and edits it through the player it is attached to. The loop's notes and the
 * playback position are read afresh in each paint(), so nothing of the sequence is cached here.
 * The buttons and the length box act on the player or on its current sequence, and a timer keeps
 * asking for repaints while the player is not stopped. setLoopLength() and
 * getRecordedNoteRectangles() are static and use only what they are handed.
 */
#include "panels/midi/MidiLooper.h"

#include "engine/core/controller/SharedUndoHistory.h"
#include "ui/toolkit/panels/PanelColourIds.h"

namespace norvo
{
MidiLooper::MidiLooper (MidiPlayer* p) : MidiPlayerBaseType (p)
{
    // These defaults count when the looper is used by itself.
    // MidiOverlayPanel::createContentComponent() writes its own colours over them.
    setColour (PanelColourIds::bgColour, juce::Colour (0x4C000000));
    setColour (PanelColourIds::textColour, juce::Colour (0xFFFFFFFF));
    setColour (PanelColourIds::itemColour1, juce::Colour (0xFFFFFFFF));
    setColour (PanelColourIds::itemColour2, juce::Colour (0xFFFF0000));

    // The item ids double as the bar counts, because getSelectedId() goes straight into
    // setLoopLength(). A new "8 Bars" item would need the id 8.
    loopLength.addItem ("1 Bar", 1);
    loopLength.addItem ("2 Bars", 2);
    loopLength.addItem ("4 Bars", 4);
    // Selected before the listener is added and without a notification, so that building the panel
    // leaves the length of the current sequence alone.
    loopLength.setSelectedId (1, juce::dontSendNotification);
    loopLength.setLookAndFeel (&boxLook);
    loopLength.setColour (PanelColourIds::bgColour, juce::Colour (0x00000000));
    loopLength.setColour (PanelColourIds::itemColour1, juce::Colour (0x66333333));
    loopLength.setColour (PanelColourIds::itemColour2, juce::Colour (0xFB111111));
    loopLength.setColour (PanelColourIds::itemColour3, juce::Colour (0x4CFFFFFF));
    loopLength.setColour (PanelColourIds::textColour, juce::Colour (0xFFFFFFFF));
    loopLength.addListener (this);
    addAndMakeVisible (loopLength);

    for (auto* b : { &addButton, &clearButton, &undoButton })
    {
        b->setLookAndFeel (&buttonLook);
        b->addListener (this);
        addAndMakeVisible (b);
    }

    startTimer (repaintIntervalMs);
}

MidiLooper::~MidiLooper()
{
    // Detaches the looks, which are members of this class, before any member is destroyed.
    loopLength.setLookAndFeel (nullptr);

    for (auto* b : { &addButton, &clearButton, &undoButton })
        b->setLookAndFeel (nullptr);
}

void MidiLooper::setLoopLength (NorvoMidiSequence& s, int bars)
{
    // Setting the signature fixes the explicit length to its bars.
    auto sig = s.getTimeSignature();
    // Two bars in 3/4 give 2 * 4 * 4 / (4 * 3) = 2.67 bars of three quarters, which is eight
    // quarters.
    sig.numBars = bars * 4.0 * sig.denominator / (4.0 * sig.nominator);
    s.setTimeSignature (sig);
}

void MidiLooper::timerCallback()
{
    if (auto* p = getPlayer(); p != nullptr && p->getPlayState() != MidiPlayer::Stop && p->getCurrentSequence() != nullptr)
        repaint();
}

void MidiLooper::comboBoxChanged (juce::ComboBox*)
{
    if (auto* p = getPlayer())
        if (auto s = p->getCurrentSequence())
            setLoopLength (*s, loopLength.getSelectedId());
}

void MidiLooper::buttonClicked (juce::Button* b)
{
    auto* p = getPlayer();

    if (p == nullptr)
        return;

    if (b == &clearButton)
    {
        // Clearing takes both calls: the player keeps the recorded events apart from the sequence,
        // and paint() draws from both.
        p->clearRecordedEvents();
        p->applyEditAction ({}, NorvoMidiSequence::SequenceDefault, -1);
    }
    else if (b == &addButton)
    {
        NorvoMidiSequence::Ptr s = new NorvoMidiSequence();
        // The counter belongs to this overlay, so a new looper begins again at "Loop 1".
        s->setId ("Loop " + juce::String (loopCounter++));
        s->createEmptyTrack();
        // Track and length are set before the player receives the sequence, so it arrives
        // complete.
        setLoopLength (*s, loopLength.getSelectedId());
        p->addSequence (s, true);
    }
    else if (b == &undoButton)
    {
        if (const ScopedUndo history (p->getUndoManager()); history.get() != nullptr)
            history->undo();
    }

    repaint();
}

void MidiLooper::resized()
{
    // Each control is cut from what the ones before it left. At a width of 250 the box takes 128,
    // Add 70, Clear the remaining 52 and Undo nothing.
    auto bar = getLocalBounds().removeFromTop (juce::jmin (getHeight(), barHeight));
    loopLength.setBounds (bar.removeFromLeft (juce::jmin (bar.getWidth(), 128)));

    for (auto* button : { &addButton, &clearButton, &undoButton })
        button->setBounds (bar.removeFromLeft (juce::jmin (bar.getWidth(), 70)));
}

juce::RectangleList<float> MidiLooper::getRecordedNoteRectangles (const MidiPlayer& p, const NorvoMidiSequence& s,
                                                                  juce::Rectangle<float> area)
{
    // Spares each repaint the temporary sequence when nothing has been recorded.
    if (p.getRecordedEvents().isEmpty())
        return {};

    // The recorded notes laid out over the same length as the loop, so both sets line up.
    NorvoMidiSequence recorded;
    recorded.setTimeSignature (s.getTimeSignature());
    recorded.createEmptyTrack();
    auto events = p.getRecordedEvents();
    recorded.writeEventsToCurrentTrack (events, NorvoMidiSequence::Ticks, 120.0, 44100.0);
    return recorded.getNoteRectangles (area);
}

void MidiLooper::paint (juce::Graphics& g)
{
    g.fillAll (findColour (PanelColourIds::bgColour));

    const int barH = juce::jmin (getHeight(), barHeight);
    auto* p = getPlayer();
    const auto s = p != nullptr ? p->getCurrentSequence() : nullptr;

    if (s != nullptr)
    {
        // Both sets of notes are laid out from y = 0 and moved below the bar only when drawn, so
        // the containment test below compares like with like.
        const juce::Rectangle<float> area { (float) getWidth(), (float) (getHeight() - barH) };
        const auto notes = s->getNoteRectangles (area);
        g.setColour (findColour (PanelColourIds::itemColour1));

        for (auto r : notes)
            g.fillRect (r.translated (0.0f, (float) barH));

        g.setColour (findColour (PanelColourIds::itemColour2));

        // A recorded note is highlighted only where the loop's notes cover it completely; one that
        // is not in the sequence is not drawn.
        for (auto r : getRecordedNoteRectangles (*p, *s, area))
            if (notes.containsRectangle (r))
                g.fillRect (r.translated (0.0f, (float) barH));
    }

    double position = p != nullptr ? p->getPlaybackPosition() : 0.0;
    // Keeps the part within the current pass, so 2.25 becomes 0.25. NaN and infinity fall back to
    // the start.
    position = std::isfinite (position) ? position - std::floor (position) : 0.0;
    const auto x = (float) (getWidth() * position);
    g.setColour (findColour (PanelColourIds::itemColour1));
    g.drawLine (x, (float) barH, x, (float) getHeight(), 2.0f);
}
} // namespace norvo
