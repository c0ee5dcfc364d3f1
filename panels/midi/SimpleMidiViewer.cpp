/*
 * Paints a piano roll from stored note rectangles and lets the mouse move the playback position.
 * rebuildRectangles() refreshes the layout when the sequence or the size changes, while the timer
 * only repaints for the moving line. A mouse gesture shares two fields: dragPosition, which is -1
 * outside a drag, and wasPlaying, which decides on release whether the player is moved.
 */
#include "panels/midi/SimpleMidiViewer.h"

#include "ui/toolkit/panels/PanelColourIds.h"

namespace norvo
{
namespace
{
double fractionOf (double position)
{
    // NaN and infinity have no usable fraction, so they count as the start.
    if (! std::isfinite (position))
        return 0.0;

    return position - std::floor (position);
}
} // namespace

SimpleMidiViewer::SimpleMidiViewer (MidiPlayer* p) : MidiPlayerBaseType (p)
{
    setColour (PanelColourIds::bgColour, juce::Colour (0x1A000000));
    setColour (PanelColourIds::itemColour1, juce::Colour (0x99000000));
    setColour (PanelColourIds::itemColour2, juce::Colour (0xFFFFFFFF));
    setColour (PanelColourIds::itemColour3, juce::Colour (0x80000000));
    rebuildRectangles();
    startTimer (repaintIntervalMs);
}

void SimpleMidiViewer::rebuildRectangles()
{
    auto* p = getPlayer();
    auto s = p != nullptr ? p->getCurrentSequence() : nullptr;

    if (s != nullptr)
        noteRectangles = s->getNoteRectangles (getLocalBounds().toFloat());
    else
        noteRectangles.clear();

    repaint();
}

double SimpleMidiViewer::getDisplayedPosition() const
{
    // The exact comparison works because -1.0 is assigned as a marker and setDragPosition() keeps
    // real positions within 0 to 1.
    if (dragPosition != -1.0)
        return dragPosition;

    auto* p = getPlayer();
    return p != nullptr ? fractionOf (p->getPlaybackPosition()) : 0.0;
}

void SimpleMidiViewer::paint (juce::Graphics& g)
{
    g.fillAll (findColour (PanelColourIds::bgColour));

    const auto fill = findColour (PanelColourIds::itemColour1);
    const auto outline = findColour (PanelColourIds::itemColour3);

    for (const auto& r : noteRectangles)
    {
        g.setColour (fill);
        g.fillRect (r);
        g.setColour (outline);
        g.drawRect (r, 1.0f);
    }

    if (getHeight() >= 1)
    {
        g.setColour (findColour (PanelColourIds::itemColour2));
        g.fillRect (juce::roundToInt (getDisplayedPosition() * getWidth()), 0, 1, getHeight());
    }
}

void SimpleMidiViewer::setDragPosition (const juce::MouseEvent& e)
{
    // A drag can leave the component, so the position is limited to its edges. Without a width
    // there is nothing to divide by and the start is used.
    dragPosition = getWidth() > 0 ? juce::jlimit (0.0, 1.0, (double) e.getPosition().x / (double) getWidth()) : 0.0;
    repaint();
}

void SimpleMidiViewer::mouseDown (const juce::MouseEvent& e)
{
    if (auto* p = getPlayer())
    {
        // Has to be read before stop() below, which would end the state it asks for.
        wasPlaying = p->getPlayState() == MidiPlayer::Play;

        if (p->isSyncedToMasterClock())
            p->setRecordOnNextStart (false);
        else
            p->stop (0);
    }

    setDragPosition (e);
}

void SimpleMidiViewer::mouseDrag (const juce::MouseEvent& e)
{
    setDragPosition (e);
}

void SimpleMidiViewer::mouseUp (const juce::MouseEvent& e)
{
    setDragPosition (e);

    if (auto* p = getPlayer(); p != nullptr && wasPlaying)
    {
        if (! p->isSyncedToMasterClock() || p->getPlayState() == MidiPlayer::Record)
            p->play (0);

        // Set after play(), so that the place of the click is the last position the player is
        // given.
        p->setInternalAttribute (MidiPlayer::CurrentPosition, (float) dragPosition);
        p->sendAttributeChangeMessage (MidiPlayer::CurrentPosition, dispatch::DispatchType::sendNotificationAsync);
    }

    // Hands the line back to the player's own position.
    dragPosition = -1.0;
}
} // namespace norvo
