#pragma once

#include "ui/toolkit/panels/MidiPlayerBaseType.h"

namespace norvo
{
/** The "Midi Viewer" overlay: the notes of the player's current sequence as a piano roll with
    the playback position; clicking or dragging moves the position (and restarts a playing player
    there when the button goes up). The notes are laid out once per sequence or size; painting
    walks the stored rectangles. Message thread. */
class SimpleMidiViewer : public juce::Component,
                         public MidiPlayerBaseType,
                         private juce::Timer
{
public:
    static constexpr int preferredHeight = 80;
    static constexpr int repaintIntervalMs = 50;

    explicit SimpleMidiViewer (MidiPlayer* player);

    static MidiPlayerBaseType* create (MidiPlayer* player) { return new SimpleMidiViewer (player); }

    int getPreferredHeight() const override { return preferredHeight; }

    const juce::RectangleList<float>& getNoteRectangles() const noexcept { return noteRectangles; }

    // The normalised position the line is drawn at: the drag position, else the player's.
    double getDisplayedPosition() const;

    void onSequenceLoaded (NorvoMidiSequence::Ptr) override { rebuildRectangles(); }
    void onSequencesCleared() override { rebuildRectangles(); }

    void resized() override { rebuildRectangles(); }
    void paint (juce::Graphics& g) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;

private:
    void timerCallback() override { repaint(); }
    void rebuildRectangles();
    void setDragPosition (const juce::MouseEvent& e);

    double dragPosition = -1.0;
    bool wasPlaying = false;
    juce::RectangleList<float> noteRectangles;
};
} // namespace norvo
