#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace norvo
{
/** The tables of a wavetable sound as a stack of outlines, the playing one highlighted. So far
    the component carries the colours its drawing interface reads; building the outlines from
    a sound and following the playing table join it with the waterfall panel. Message thread. */
class WaterfallComponent : public juce::Component
{
public:
    /** The waterfall's drawing, inside its paint: the background, then each table's outline. */
    class LookAndFeelMethods
    {
    public:
        virtual ~LookAndFeelMethods() = default;

        /** Fills in the background colour with a 1-pixel frame; an empty waterfall says so. */
        virtual void drawWavetableBackground (juce::Graphics& g, WaterfallComponent& waterfall, bool isEmpty);

        /** The playing table bright and thick, every second other one fading with its distance
            from it; a stereo sound's playing table is labelled and split down its middle. */
        virtual void drawWavetablePath (juce::Graphics& g, WaterfallComponent& waterfall, const juce::Path& path,
                                        int tableIndex, bool isStereo, int currentTableIndex, int numTables);
    };

    WaterfallComponent();
};
} // namespace norvo
