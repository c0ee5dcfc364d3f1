#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace norvo
{
/** The round handles over an equaliser's response curve, one per band. So far the component
    carries what its drawing interface reads, the handle colour and the font; the handles, the
    curve and the mouse editing join it with the equaliser panel. Message thread. */
class FilterDragOverlay : public juce::Component
{
public:
    // The handle outline and the band number.
    static constexpr int handleColourId = 0x1e8e9;

    /** What a handle shows of its band. */
    struct HandleState
    {
        bool selected = false;
        bool enabled = false;
        bool dragging = false;
        bool hover = false;
        float frequency = 0.0f;
        float q = 0.0f;
        // In decibels.
        float gain = 0.0f;
        // The band's filter type name.
        juce::String type;
    };

    /** The handles' drawing, inside the overlay's paint. */
    class LookAndFeelMethods
    {
    public:
        virtual ~LookAndFeelMethods() = default;

        /** A translucent rounded box inside the handle with the band number, outlined in the
            overlay's handle colour: faint for a disabled band, thicker when selected. */
        virtual void drawFilterDragHandle (juce::Graphics& g, FilterDragOverlay& overlay, int index,
                                           juce::Rectangle<float> handleBounds, const HandleState& state);
    };

    FilterDragOverlay();

    void setFont (const juce::Font& f) { font = f; }
    const juce::Font& getFont() const noexcept { return font; }

private:
    juce::Font font;
};
} // namespace norvo
