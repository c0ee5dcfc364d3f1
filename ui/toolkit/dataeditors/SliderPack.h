#pragma once

#include "engine/data/SliderPackData.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace norvo
{
/** The on-screen editor of a slider pack: a row of bar sliders, one per value, set by clicking
    and dragging across them, by drawing a line over them with the right button, or toggled in
    step-sequencer mode. It flashes the slider that playback reports and shows the edited value as
    text. Changes go to the pack with undo, one undo step per gesture. Everything but the sliders
    is drawn through SliderPack::LookAndFeelMethods. Message thread. */
class SliderPack : public juce::Component,
                   public juce::Slider::Listener,
                   public SliderPackData::Listener,
                   public juce::Timer,
                   public juce::SettableTooltipClient,
                   public ComplexDataUIBase::EditorBase
{
public:
    /** The drawing around the sliders. Any look-and-feel may implement it; without it the editor
        draws only its sliders. */
    class LookAndFeelMethods
    {
    public:
        virtual ~LookAndFeelMethods() = default;

        virtual void drawSliderPackBackground (juce::Graphics& g, SliderPack& s);
        virtual void drawSliderPackFlashOverlay (juce::Graphics& g, SliderPack& s, int sliderIndex, juce::Rectangle<int> area,
                                                 float intensity);
        virtual void drawSliderPackRightClickLine (juce::Graphics& g, SliderPack& s, juce::Line<float> lineToDraw);
        virtual void drawSliderPackTextPopup (juce::Graphics& g, SliderPack& s, const juce::String& textToDraw);
    };

    /** The look every editor makes for itself: bars that grow from the bottom, or from the middle
        of a range around 0, and the default drawing around them. */
    class SliderLookAndFeel : public juce::LookAndFeel_V3, public LookAndFeelMethods
    {
    public:
        juce::Font getLabelFont (juce::Label& l) override;
        void drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos, float minSliderPos,
                               float maxSliderPos, juce::Slider::SliderStyle style, juce::Slider& s) override;
        void drawLinearSliderBackground (juce::Graphics&, int, int, int, int, float, float, float, juce::Slider::SliderStyle,
                                         juce::Slider&) override
        {
        }
    };

    /** Without a pack the editor edits one of 128 sliders of its own. */
    explicit SliderPack (SliderPackData* data = nullptr);
    ~SliderPack() override;

    void setSliderPack (SliderPackData* newPack);
    // Null for a pack nobody but this editor holds any longer.
    SliderPackData* getData() const { return isHeldOnlyHere() ? nullptr : data.get(); }

    /** Only a slider pack is taken; another kind of object or null changes nothing. */
    void setEditedObject (ComplexDataUIBase* object) override;

    /** Installs the look and rebuilds the sliders, so that they draw with it. */
    void setEditorLookAndFeel (juce::LookAndFeel* l, bool takeOwnership) override;

    /** Clicks toggle a slider between its ends and its middle instead of following the pointer. */
    void setStepSequencerMode (bool shouldUseStepSequencerMode) noexcept { stepSequencerMode = shouldUseStepSequencerMode; }

    /** The pack receives the values only when the mouse is released, as one undoable change. */
    void setCallbackOnMouseUp (bool shouldFireOnMouseUp) noexcept { callbackOnMouseUp = shouldFireOnMouseUp; }

    /** The slider boundaries, from 0 to 1, one more than there are sliders; an array of another
        length leaves the sliders evenly spread. */
    void setSliderWidths (const juce::Array<juce::var>& newWidths);

    void updateSliderColours();
    void rebuildSliders();

    /** The slider under the event's x; the last one for a position past the right edge. */
    int getSliderIndexForMouseEvent (const juce::MouseEvent& e) const;

    int getNumSliders() const noexcept { return sliders.size(); }
    juce::Slider* getSlider (int index) const { return sliders[index]; }
    bool isDragging() const noexcept { return dragging; }
    int getCurrentIndex() const noexcept { return currentIndex; }
    double getCurrentValue() const noexcept { return currentValue; }
    int getHoverIndex() const noexcept { return hoverIndex; }
    float getFlashIntensity (int index) const { return flashIntensities[index]; }

    /** Where the value text shows while a slider is dragged, repainted as it changes: the top
        right corner until a look-and-feel that draws the text elsewhere places it; a resize puts
        it back. */
    void setValuePopupArea (juce::Rectangle<int> area) noexcept { valueTextArea = area; }
    juce::Rectangle<int> getValuePopupArea() const noexcept { return valueTextArea; }

    void mouseMove (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void mouseDoubleClick (const juce::MouseEvent& e) override;

    void paint (juce::Graphics& g) override;
    void paintOverChildren (juce::Graphics& g) override;
    void resized() override;

    void sliderAmountChanged (SliderPackData* pack) override;
    void sliderPackChanged (SliderPackData* pack, int index) override;
    void displayedIndexChanged (SliderPackData* pack, int newIndex) override;

    void timerCallback() override;
    void sliderValueChanged (juce::Slider* s) override;

private:
    bool isHeldOnlyHere() const { return data != nullptr && data != fallbackData && data->getReferenceCount() == 1; }
    bool hasWidthArray() const noexcept { return sliderWidths.size() == sliders.size() + 1; }
    double boundaryAt (int i) const;
    double getValueForHeight (juce::Slider& s, float y) const;
    juce::NotificationType getEditNotification() const noexcept;
    void setSliderFromMouse (int index, double value);
    void fillGap (int index);
    void repaintSlider (int index);
    void refreshSliderValues();
    void sendAllValuesToData();
    LookAndFeelMethods* getPackLookAndFeel();

    bool stepSequencerMode = false;
    juce::Rectangle<int> valueTextArea;
    int lastDragIndex = -1;
    float lastDragValue = -1.0f;
    bool rebuildPending = false;
    double toggleValue = 0.0;
    int lastDisplayedIndex = -1;
    SliderPackData::Ptr fallbackData;
    juce::Array<float> flashIntensities;
    juce::Array<juce::var> sliderWidths;
    juce::Line<float> rightClickLine;
    bool drawingLine = false;
    bool dragging = false;
    bool shiftDown = false;
    bool callbackOnMouseUp = false;
    int currentIndex = -1;
    int hoverIndex = -1;
    double currentValue = 0.0;
    // Held while shown: a script's builder or a data slot may let go of it on another thread
    // while this reads it. A pack only the editor still holds is let go at the next paint.
    SliderPackData::Ptr data;
    juce::OwnedArray<juce::Slider> sliders;

    JUCE_DECLARE_WEAK_REFERENCEABLE (SliderPack)
};
} // namespace norvo
