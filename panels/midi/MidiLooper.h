#pragma once

#include "ui/toolkit/lookandfeel/GlobalNorvoLookAndFeel.h"
#include "ui/toolkit/lookandfeel/SmallLookAndFeels.h"
#include "ui/toolkit/panels/MidiPlayerBaseType.h"

namespace norvo
{
/** The "Looper" overlay: a bar that sets the loop length of the current sequence, adds a new
    empty loop, clears the current one and undoes the last edit, above the notes of the loop and
    the playback position. It keeps no sequence of its own. Message thread. */
class MidiLooper : public juce::Component,
                   public MidiPlayerBaseType,
                   private juce::Timer,
                   private juce::ComboBox::Listener,
                   private juce::Button::Listener
{
public:
    static constexpr int preferredHeight = 92;
    static constexpr int repaintIntervalMs = 30;
    static constexpr int barHeight = 32;

    explicit MidiLooper (MidiPlayer* player);
    ~MidiLooper() override;

    static MidiPlayerBaseType* create (MidiPlayer* player) { return new MidiLooper (player); }

    int getPreferredHeight() const override { return preferredHeight; }

    /** Sets the sequence's length to the bars of the box's id (bars of four quarters). */
    static void setLoopLength (NorvoMidiSequence& s, int bars);

    /** The notes the player recorded in this pass, laid out over the loop's length in the area. */
    static juce::RectangleList<float> getRecordedNoteRectangles (const MidiPlayer& p, const NorvoMidiSequence& s,
                                                                 juce::Rectangle<float> area);

    juce::ComboBox& getLengthBox() noexcept { return loopLength; }
    juce::TextButton& getAddButton() noexcept { return addButton; }
    juce::TextButton& getClearButton() noexcept { return clearButton; }
    juce::TextButton& getUndoButton() noexcept { return undoButton; }

    void onSequenceLoaded (NorvoMidiSequence::Ptr) override { repaint(); }
    void onSequencesCleared() override { repaint(); }

    void resized() override;
    void paint (juce::Graphics& g) override;

private:
    void timerCallback() override;
    void comboBoxChanged (juce::ComboBox* box) override;
    void buttonClicked (juce::Button* b) override;

    BlackTextButtonLookAndFeel buttonLook;
    GlobalNorvoLookAndFeel boxLook;
    int loopCounter = 1;
    juce::ComboBox loopLength { "Loop Length" };
    juce::TextButton clearButton { "Clear" }, addButton { "Add" }, undoButton { "Undo" };
};
} // namespace norvo
