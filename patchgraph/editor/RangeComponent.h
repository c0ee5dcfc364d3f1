#pragma once

#include "patchgraph/core/ParameterRange.h"
#include "patchgraph/core/RangePresets.h"
#include "patchgraph/editor/ParameterSlider.h"
#include "ui/toolkit/widgets/PressOutside.h"

#include <optional>

namespace patchgraph
{
/** The overlay over one knob that edits its parameter's range with the mouse: the edges of the
    bar move the ends, a vertical drag inside it the skew, a click or drag below it the value;
    Shift types a number, the right button offers commands and range presets. Every change is
    written into the parameter tree with the network's undo manager. A temporary editor (Alt
    over a knob) fades out by itself; a sticky one stays. Message thread. */
class ParameterSlider::RangeComponent : public juce::Component,
                                        public juce::Timer,
                                        public juce::TextEditor::Listener
{
public:
    enum class MousePosition
    {
        Value = 0,
        Skew,
        Min,
        Max,
        Nothing
    };

    /** The menu's commands; presets follow from presetOffset. */
    enum MenuIds
    {
        MakeSticky = 1,
        SaveRangePreset = 3,
        ResetRange = 4,
        InvertRange = 5,
        ResetSkew = 6,
        CopyRangeToSource = 7,
        SetAsDefaultValue = 8,
        presetOffset = 9000
    };

    RangeComponent (ParameterSlider& slider, bool temporary);
    ~RangeComponent() override;

    void mouseMove (const juce::MouseEvent& e) override;
    void mouseEnter (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void mouseDoubleClick (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;
    void resized() override;

    void timerCallback() override;
    void textEditorReturnKeyPressed (juce::TextEditor& editor) override;
    void textEditorEscapeKeyPressed (juce::TextEditor& editor) override;
    void textEditorFocusLost (juce::TextEditor& editor) override;

    /** A non-zero delay fades the editor out; zero removes it. */
    void close (int delayMs);
    void createLabel (MousePosition zone);

    /** The menu as it would show now, and what a chosen id does. */
    juce::PopupMenu createMenu();
    void handleMenuResult (int result);

    /** Writes the range into the tree; a final one becomes the start of the next drag. */
    void applyRange (ParameterRange range, bool isFinal);

    /** The slider's range with the tree's inversion, or, while the editor's last range write
        waits for the script lock, that range. */
    ParameterRange getSliderRange() const;

    MousePosition getZone (juce::Point<float> p) const;
    juce::Rectangle<float> getBarArea() const;
    juce::Rectangle<float> getRangeArea (bool clampToBar) const;
    juce::Rectangle<float> getLabelArea() const;
    double getMiddleValue() const;

    bool isTemporary() const noexcept { return temporary; }
    bool isFadingOut() const noexcept { return fadingOut; }
    float getAlpha() const noexcept { return alpha; }
    const ParameterRange& getView() const noexcept { return view; }
    RangePresets& getPresets() noexcept { return presets; }
    juce::TextEditor* getLabel() const noexcept { return label.get(); }

    static void collectRangeComponents (juce::Component& c, juce::Array<RangeComponent*>& list);

private:
    void setValueFromMouse (const juce::MouseEvent& e);
    bool isRangeWriteKept() const;
    void updateRangeFromView (bool isFinal);
    void copyRangeToSource();
    void applyLabel (const juce::TextEditor& editor);
    void endLabel();
    void removeLabelLater();
    float getScreenScale() const;
    ParameterSlider& getSlider() const noexcept { return parent; }

    ParameterSlider& parent;
    RangePresets presets;
    juce::ValueTree sourceConnection;
    bool fadingOut = false, fadingIn = true;
    float alpha = 0.0f;
    bool temporary;
    juce::uint32 closeCountdown = 0;
    double currentSkew = 1.0;
    MousePosition zone = MousePosition::Nothing;
    ParameterRange dragView, view, dragStartRange, openingRange;
    MousePosition labelZone = MousePosition::Nothing;
    std::unique_ptr<juce::TextEditor> label;
    std::optional<ParameterRange> keptRange;

    // A click elsewhere takes the keyboard from no one where nothing under it takes keys, so
    // the label hears presses anywhere while it is open; one outside the editor applies it.
    norvo::PressOutside pressElsewhere { *this, [this] {
                                            if (label != nullptr)
                                            {
                                                applyLabel (*label);
                                                endLabel();
                                            }
                                        } };

    JUCE_DECLARE_WEAK_REFERENCEABLE (RangeComponent)
};
} // namespace patchgraph
