#pragma once

#include "engine/core/updates/PooledUIUpdater.h"
#include "engine/modules/synths/WavetableSynth.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace norvo
{
/** The tables of a wavetable sound as a stack of outlines, each a little higher and further
    right than the one before, the playing one highlighted. At most 64 tables are drawn; the
    outlines are rebuilt on resize and when the sound changes, while each tick of the pooled
    timer only follows the playing table. Message thread. */
class WaterfallComponent : public juce::Component, private PooledUIUpdater::SimpleTimer
{
public:
    static constexpr int maxOutlines = 64;

    /** What the component shows on a tick: the sound and the normalised table position. */
    struct DisplayData
    {
        float position = 0.0f;
        WavetableSound::Ptr sound;
    };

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

    WaterfallComponent (PooledUIUpdater* uiUpdater = nullptr, WavetableSound::Ptr initialSound = nullptr);

    // Called on every tick; the panel sets it. Without one the sound stays as it is.
    std::function<DisplayData()> displayDataProvider;

    void setDisplacement (juce::Point<float> d);
    juce::Point<float> getDisplacement() const noexcept { return displacement; }

    const juce::Array<juce::Path>& getOutlines() const noexcept { return outlines; }
    // The table each outline shows.
    const juce::Array<int>& getDrawnTables() const noexcept { return drawnTables; }
    int getCurrentTableIndex() const noexcept { return currentTableIndex; }
    WavetableSound* getSound() const noexcept { return sound.get(); }

    void rebuildPaths();
    void timerCallback() override;

    void paint (juce::Graphics& g) override;
    void resized() override { rebuildPaths(); }

private:
    LookAndFeelMethods defaultDrawing;
    juce::Point<float> displacement { 0.25f, 1.0f };
    WavetableSound::Ptr sound;
    int currentTableIndex = -1;
    bool stereo = false;
    juce::Array<juce::Path> outlines;
    juce::Array<int> drawnTables;
    juce::HeapBlock<float> work;
};
} // namespace norvo
