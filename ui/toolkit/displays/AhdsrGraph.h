#pragma once

#include "ui/toolkit/displays/RingBufferComponentBase.h"

#include <atomic>
#include <optional>

namespace norvo
{
/** The shape of an attack-hold-decay-sustain-release envelope with a ball that runs along the
    section that is playing. It reads the nine values that the envelope's display buffer holds;
    position events only move the highlight and the ball. Message thread: events that arrive on
    another thread are handed over to it. */
class AhdsrGraph : public RingBufferComponentBase, public juce::Component
{
public:
    enum ColourIds
    {
        bgColour = 0,
        fillColour = 1,
        lineColour = 2,
        outlineColour = 3
    };

    // The values of the read buffer, in its order; the last two are the envelope's own.
    enum Parameter
    {
        AttackTime,
        AttackLevel,
        HoldTime,
        DecayTime,
        SustainLevel,
        ReleaseTime,
        AttackCurve,
        numGraphParameters,
        numDisplayValues = 9
    };

    /** How look-and-feels draw the graph. */
    class LookAndFeelMethods
    {
    public:
        virtual ~LookAndFeelMethods() = default;

        virtual void drawAhdsrBackground (juce::Graphics& g, AhdsrGraph& graph);
        virtual void drawAhdsrPath (juce::Graphics& g, AhdsrGraph& graph, const juce::Path& p, bool isActive);
        virtual void drawAhdsrBall (juce::Graphics& g, AhdsrGraph& graph, juce::Point<float> position);
    };

    class DefaultLookAndFeel : public RingBufferComponentBase::LookAndFeelMethods,
                               public LookAndFeelMethods,
                               public juce::LookAndFeel_V3
    {
    };

    AhdsrGraph();
    ~AhdsrGraph() override;

    void onComplexDataEvent (ComplexDataUIUpdaterBase::EventType t, juce::var data) override;
    void refresh() override;

    // Rebuilds the envelope and the four section areas from the stored values and the size.
    void rebuildGraph();

    void paint (juce::Graphics& g) override;
    void resized() override { rebuildGraph(); }

    void setFlatDesign (bool shouldBeFlat) { flatDesign = shouldBeFlat; }
    bool isFlatDesign() const noexcept { return flatDesign; }

    // Section number plus the progress in it; -1 until the envelope first reports.
    float getCurrentState() const noexcept { return currentState.load(); }

    const juce::Path& getEnvelopePath() const noexcept { return envelopePath; }
    const juce::Path& getSectionPath (int section) const;

    // Where the ball is drawn, if it is.
    std::optional<juce::Point<float>> getBallPosition() const;

private:
    LookAndFeelMethods& getGraphMethods();

    juce::Path envelopePath;
    std::atomic<float> currentState { -1.0f };
    bool flatDesign = false;
    float parameters[numGraphParameters] = {};
    juce::Path attackPath, holdPath, decayPath, releasePath;
    LookAndFeelMethods fallbackGraphMethods;
};
} // namespace norvo
