#pragma once

#include "engine/core/updates/ComplexDataUIBase.h"
#include "engine/core/updates/SafeChangeBroadcaster.h"
#include "engine/data/FilterDataObject.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <complex>

namespace norvo
{
/** Draws the combined frequency response of its bands over a logarithmic axis. It follows a
    FilterDataObject, or its owner feeds the bands directly. */
class FilterGraph : public juce::Component,
                    public juce::SettableTooltipClient,
                    public SafeChangeListener,
                    public ComplexDataUIUpdaterBase::EventListener,
                    public ComplexDataUIBase::EditorBase
{
public:
    enum ColourIds
    {
        bgColour = 1024,
        lineColour = 1025,
        fillColour = 1026,
        gridColour = 1027,
        textColour = 1028
    };

    enum class DisplayType
    {
        Gain = 0,
        Phase
    };

    enum class DrawType
    {
        Area = 0,
        Line,
        Icon
    };

    /** One band: its coefficients and how they enter the curve. */
    struct FilterInfo
    {
        FilterInfo();

        void setCoefficients (const FilterDataObject::CoefficientData& data);

        // f in Hz, at the band's own sample rate.
        double getMagnitude (double frequency) const;
        double getPhase (double frequency) const;

        std::array<float, 5> coefficients {};
        FilterDataObject::CoefficientData responseData;
        double sampleRate = 44100.0;
        std::array<double, 3> numerator { 1.0, 0.0, 0.0 };
        std::array<double, 3> denominator { 1.0, 0.0, 0.0 };
        double gainFactor = 1.0;
        bool enabled = true;

    private:
        std::complex<double> evaluate (double frequency) const;
        double callCustom (bool magnitude, double frequency) const;
    };

    /** The graph's drawing. It draws through the editor look-and-feel when that implements
        these, else with the drawing here; the interface layer gives the graphs it creates a
        look that does. */
    struct LookAndFeelMethods
    {
        virtual ~LookAndFeelMethods() = default;
        virtual void drawFilterBackground (juce::Graphics& g, FilterGraph& graph);
        virtual void drawFilterPath (juce::Graphics& g, FilterGraph& graph, const juce::Path& p);
        virtual void drawFilterGridLines (juce::Graphics& g, FilterGraph& graph, const juce::Path& grid);
    };

    // The floating-tile panel of a module's filter response; the interface layer defines it.
    class Panel;

    explicit FilterGraph (int numBands = 0);
    ~FilterGraph() override;

    void addBand();
    void clearBands();
    void setCoefficients (int bandIndex, double bandSampleRate, const FilterDataObject::CoefficientData& data);
    void enableBand (int bandIndex, bool shouldBeEnabled);
    void setBypassed (bool shouldBeBypassed);

    int getNumBands() const noexcept { return numBands; }
    const FilterInfo* getBand (int index) const { return bands[index]; }
    bool isBypassed() const noexcept { return bypassed; }

    // Owners that set the range from a user value also set the line count (range / 3 + 1).
    void setGainRange (float newRange) { gainRange = newRange; }
    float getGainRange() const noexcept { return gainRange; }
    void setNumLines (int newNumLines) { numLines = newNumLines; }
    int getNumLines() const noexcept { return numLines; }
    bool isShowingLines() const noexcept { return showLines; }
    void setShowLines (bool shouldShow) { showLines = shouldShow; }
    void setUseFlatDesign (bool shouldUse) { flatDesign = shouldUse; }
    bool isUsingFlatDesign() const noexcept { return flatDesign; }
    void setDisplayType (DisplayType t) { displayType = t; }
    void setDrawType (DrawType t) { drawType = t; }
    void setFrequencyRange (float lowest, float highest);
    double getSampleRate() const noexcept { return sampleRate; }

    float freqToX (float frequency) const;
    float xToFreq (float x) const;

    // The curve of the enabled bands for the current size, as paint draws it.
    const juce::Path& rebuildResponsePath();
    const juce::Path& rebuildGridPath();

    // What the tooltip shows at a mouse x; empty in icon mode and without bands.
    juce::String getTooltipTextAt (float x) const;

    void setEditedObject (ComplexDataUIBase* newObject) override;
    void onComplexDataEvent (ComplexDataUIUpdaterBase::EventType t, juce::var data) override;
    void changeListenerCallback (SafeChangeBroadcaster*) override {}

    void paint (juce::Graphics& g) override;
    void mouseMove (const juce::MouseEvent& e) override;
    void resized() override {}

private:
    double getCombinedMagnitude (double frequency, bool enabledOnly) const;
    float getPixelsPerDecibel() const;
    void buildFlatShape (juce::Path& p) const;

    float gainRange = 18.0f;
    DisplayType displayType = DisplayType::Gain;
    int numLines = 7;
    float lowestFrequency = 20.0f;
    float highestFrequency = 20000.0f;
    double sampleRate = 44100.0;
    DrawType drawType = DrawType::Line;
    FilterDataObject::Ptr filterData;
    juce::OwnedArray<FilterInfo> bands;
    juce::Path gridPath;
    juce::Path responsePath;
    int numBands = 0;
    bool bypassed = false;
    bool showLines = true;
    bool flatDesign = false;
};
} // namespace norvo
