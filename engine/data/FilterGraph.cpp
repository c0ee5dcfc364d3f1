/*
 * Draws the combined response of a list of bands and tells the gain or phase under the mouse.
 * Bands are filled by direct calls such as addBand and setCoefficients, or from a
 * FilterDataObject, whose display events copy its coefficients into them. Painting rebuilds the
 * grid and response paths from the current bands, range and size, so no path has to be invalidated
 * when one of these changes. Curve, grid and tooltip share freqToX, its inverse xToFreq and the
 * decibel scale, which keeps them in line with each other.
 */
#include "engine/data/FilterGraph.h"

#include "engine/data/DefaultPathStyle.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <complex>

namespace norvo
{
namespace
{
using EventType = ComplexDataUIUpdaterBase::EventType;

// A band without any response (all-zero coefficients) gives a gain of 0: show the floor
// instead of an infinite value.
constexpr double decibelFloor = -100.0;

double toDecibels (double gain)
{
    // The negated comparison also catches NaN. A gain of 0.5 gives about -6.02 dB, while 1e-6
    // would be -120 dB and is raised to the floor.
    if (! (gain > 0.0) || ! std::isfinite (gain))
        return decibelFloor;

    return juce::jmax (decibelFloor, 20.0 * std::log10 (gain));
}
} // namespace

FilterGraph::FilterInfo::FilterInfo()
{
    // A flat peak filter; the owner's first setCoefficients replaces it.
    const auto peak = juce::IIRCoefficients::makePeakFilter (sampleRate, 100.0, 1.0, 1.0f);
    FilterDataObject::CoefficientData d;
    // JUCE keeps these as b0, b1, b2, a1, a2 divided by a0, the same order as CoefficientData, so
    // they copy straight across.
    std::copy (std::begin (peak.coefficients), std::end (peak.coefficients), d.coefficients.begin());
    d.numSections = 1;
    setCoefficients (d);
}

// Keeps the raw array for the comparison in FilterGraph::setCoefficients and splits it into the
// two polynomials that evaluate uses. gainFactor goes back to 1, so a factor set earlier doesn't
// survive new data.
void FilterGraph::FilterInfo::setCoefficients (const FilterDataObject::CoefficientData& data)
{
    coefficients = data.coefficients;
    responseData = data;
    numerator = { data.coefficients[0], data.coefficients[1], data.coefficients[2] };
    // The leading 1 stands for a0, by which the other values are already divided.
    denominator = { 1.0, data.coefficients[3], data.coefficients[4] };
    gainFactor = 1.0;
}

double FilterGraph::FilterInfo::callCustom (bool magnitude, double frequency) const
{
    // Without a customObject the function receives this band's own copy of the data, which lives
    // no longer than the band.
    void* object = responseData.customObject != nullptr ? responseData.customObject
                                                        : const_cast<FilterDataObject::CoefficientData*> (&responseData);
    // The frequency is passed as a fraction of the sample rate: 11025 Hz at 44100 Hz becomes 0.25.
    return responseData.customFunction (object, magnitude, frequency / sampleRate);
}

// The transfer function on the unit circle, with zInv = e^(-jw). At a quarter of the sample rate w
// is pi/2, so zInv is -j and zInv2 is -1.
std::complex<double> FilterGraph::FilterInfo::evaluate (double frequency) const
{
    const double w = juce::MathConstants<double>::twoPi * frequency / sampleRate;
    const auto zInv = std::polar (1.0, -w);
    const auto zInv2 = zInv * zInv;
    const auto num = numerator[0] + numerator[1] * zInv + numerator[2] * zInv2;
    const auto den = denominator[0] + denominator[1] * zInv + denominator[2] * zInv2;
    return num / den;
}

double FilterGraph::FilterInfo::getMagnitude (double frequency) const
{
    double m;

    if (responseData.customFunction != nullptr)
        m = callCustom (true, frequency);
    else
        m = (double) (float) std::pow (std::abs (evaluate (frequency)), (double) responseData.numSections);

    return m * gainFactor;
}

double FilterGraph::FilterInfo::getPhase (double frequency) const
{
    if (responseData.customFunction != nullptr)
        return callCustom (false, frequency);

    return std::arg (evaluate (frequency));
}

// No band is created here, even for a positive count. That is why the loops below run to the
// smaller of numBands and bands.size().
FilterGraph::FilterGraph (int initialNumBands) : numBands (initialNumBands)
{
    // JUCE paints nothing behind an opaque component, so the background, also one drawn by a
    // custom look-and-feel, has to cover the whole area.
    setOpaque (true);

    setColour (bgColour, juce::Colour (0xff333333));
    setColour (lineColour, juce::Colours::white);
    setColour (fillColour, juce::Colours::white.withAlpha ((juce::uint8) 0x80));
    setColour (gridColour, juce::Colours::white.withAlpha ((juce::uint8) 0x33));
    setColour (textColour, juce::Colours::white);

    setSize (500, 300);
}

FilterGraph::~FilterGraph()
{
    if (filterData != nullptr)
        filterData->removeEventListener (this);

    // The component lets go of the owned look-and-feel before the editor base deletes it.
    setLookAndFeel (nullptr);
}

void FilterGraph::addBand()
{
    bands.add (new FilterInfo());
    numBands = bands.size();
}

void FilterGraph::clearBands()
{
    bands.clear();
    numBands = 0;
}

void FilterGraph::setCoefficients (int bandIndex, double bandSampleRate, const FilterDataObject::CoefficientData& data)
{
    auto* band = bands[bandIndex];

    // An index outside the list gives null and is ignored; unchanged coefficients cause no
    // repaint.
    if (band == nullptr || band->coefficients == data.coefficients)
        return;

    band->sampleRate = bandSampleRate;
    band->setCoefficients (data);
    sampleRate = bandSampleRate;
    repaint();
}

void FilterGraph::enableBand (int bandIndex, bool shouldBeEnabled)
{
    if (auto* band = bands[bandIndex])
        band->enabled = shouldBeEnabled;
}

void FilterGraph::setBypassed (bool shouldBeBypassed)
{
    if (bypassed != shouldBeBypassed)
    {
        bypassed = shouldBeBypassed;
        repaint();
    }
}

// Both limits must be positive and different: the mappings take the logarithm of their ratio and
// divide by it.
void FilterGraph::setFrequencyRange (float lowest, float highest)
{
    lowestFrequency = lowest;
    highestFrequency = highest;
}

// Logarithmic, with a margin of 2.5 pixels on both sides. At a width of 500 and a range of 20 to
// 20000 Hz, 20 Hz lands at 2.5, 632 Hz at about 250 and 20000 Hz at 497.5.
float FilterGraph::freqToX (float frequency) const
{
    const auto w = (float) getWidth();
    return std::log (frequency / lowestFrequency) / std::log (highestFrequency / lowestFrequency) * (w - 5.0f) + 2.5f;
}

// Exact inverse of freqToX, so the two must be changed together. Positions inside the margin give
// frequencies slightly outside the range: x = 0 in the example above is about 19.3 Hz.
float FilterGraph::xToFreq (float x) const
{
    const auto w = (float) getWidth();
    return lowestFrequency * std::pow (highestFrequency / lowestFrequency, (x - 2.5f) / (w - 5.0f));
}

double FilterGraph::getCombinedMagnitude (double frequency, bool enabledOnly) const
{
    // Bands act in series, so linear gains multiply: 2 and 0.5 cancel to 1. Starting from 1 makes
    // an empty list read as 0 dB.
    double product = 1.0;
    const int num = juce::jmin (numBands, bands.size());

    for (int i = 0; i < num; ++i)
        if (! enabledOnly || bands.getUnchecked (i)->enabled)
            product *= bands.getUnchecked (i)->getMagnitude (frequency);

    return product;
}

// Scaled so that the outermost horizontal grid lines lie at plus and minus gainRange. With a
// height of 300, 3 lines and a range of 24 dB, the top line is at 76.25, which is 73.75 above the
// middle, or about 3.07 pixels per dB.
float FilterGraph::getPixelsPerDecibel() const
{
    const auto h = (float) getHeight();
    return (h / 2.0f - (h - 5.0f) / (float) (numLines + 1) - 2.5f) / gainRange;
}

// The 0 dB shape at half height. Line and Area run past the component's edges so that a stroke
// doesn't show their ends or sides.
void FilterGraph::buildFlatShape (juce::Path& p) const
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();

    switch (drawType)
    {
        case DrawType::Icon:
            p.startNewSubPath (0.0f, h);
            p.lineTo (0.0f, h / 2.0f);
            p.lineTo (w, h / 2.0f);
            p.lineTo (w, h);
            p.closeSubPath();
            break;
        case DrawType::Line:
            p.startNewSubPath (-3.0f, h / 2.0f);
            p.lineTo (w + 3.0f, h / 2.0f);
            break;
        case DrawType::Area:
            p.startNewSubPath (-1.0f, h + 1.0f);
            p.lineTo (-1.0f, h / 2.0f);
            p.lineTo (w + 1.0f, h / 2.0f);
            p.lineTo (w + 1.0f, h + 1.0f);
            p.closeSubPath();
            break;
    }
}

// Returns the member path, so the reference holds the new curve only until the next call.
const juce::Path& FilterGraph::rebuildResponsePath()
{
    auto& p = responsePath;
    p.clear();

    const int num = juce::jmin (numBands, bands.size());
    bool anyEnabled = false;

    for (int i = 0; i < num; ++i)
        anyEnabled = anyEnabled || bands.getUnchecked (i)->enabled;

    if (num == 0 || bypassed || ! anyEnabled)
    {
        buildFlatShape (p);
        return p;
    }

    const auto w = (float) getWidth();
    const auto h = (float) getHeight();
    const float d = getPixelsPerDecibel();

    const double first = getCombinedMagnitude (lowestFrequency, true);

    // A combined gain of exactly 0 at the lowest frequency leaves the path empty and no curve is
    // drawn.
    if (first == 0.0)
        return p;

    // Values beyond the visible range stick to the edge: at 3.07 pixels per dB and a height of
    // 300, -100 dB would be at 457 and becomes 300.
    auto yFor = [&] (double db) { return juce::jlimit (0.0f, h, h / 2.0f - (float) db * d); };
    double db = toDecibels (first);

    // These two points draw nothing, but they stretch the path's bounds past the component's
    // edges, however flat the curve is.
    p.startNewSubPath (-3.0f, -3.0f);
    p.startNewSubPath (w + 6.0f, h + 6.0f);

    switch (drawType)
    {
        case DrawType::Icon: p.startNewSubPath (0.0f, h); break;
        case DrawType::Line: p.startNewSubPath (-3.0f, h / 2.0f); break;
        case DrawType::Area:
            p.startNewSubPath (-1.0f, h + 1.0f);
            p.lineTo (-1.0f, h / 2.0f - (float) db * d);
            break;
    }

    for (int x = 0; x < getWidth(); ++x)
    {
        // Reuses the outer db, because the Area case below needs the last column's value for its
        // right edge.
        db = toDecibels (getCombinedMagnitude (xToFreq ((float) x), true));
        p.lineTo ((float) x, yFor (db));
    }

    switch (drawType)
    {
        case DrawType::Line: p.lineTo (w + 3.0f, h / 2.0f); break;
        case DrawType::Icon:
            p.lineTo (w, h);
            p.closeSubPath();
            break;
        case DrawType::Area:
            p.lineTo (w + 1.0f, h / 2.0f - (float) db * d);
            p.lineTo (w + 1.0f, h + 1.0f);
            p.closeSubPath();
            break;
    }

    return p;
}

const juce::Path& FilterGraph::rebuildGridPath()
{
    gridPath.clear();

    const auto w = (float) getWidth();
    const auto h = (float) getHeight();

    for (int i = 1; i <= numLines; ++i)
    {
        // Same spacing as in getPixelsPerDecibel; changing one alone would put the curve off the
        // grid.
        const float y = (float) i * (h - 5.0f) / (float) (numLines + 1) + 2.5f;
        gridPath.startNewSubPath (0.0f, y);
        gridPath.lineTo (w, y);
    }

    // Vertical lines stand at whole multiples of each decade. From 20 Hz the decade is 10 and the
    // first line is (2 + 1) * 10 = 30 Hz, then 40 and so on to 100, where the step becomes 100.
    const double decade = std::pow (10.0, std::floor (std::log10 ((double) lowestFrequency)));
    double f = (std::floor (lowestFrequency / decade) + 1.0) * decade;

    while (f < highestFrequency)
    {
        const float x = freqToX ((float) f);
        gridPath.startNewSubPath (x, 2.5f);
        gridPath.lineTo (x, h - 2.5f);
        // The small offset keeps a power of ten that comes out a hair too low from being given the
        // previous decade's step.
        f += std::pow (10.0, std::floor (std::log10 (f) + 1e-9));
    }

    return gridPath;
}

juce::String FilterGraph::getTooltipTextAt (float x) const
{
    const int num = juce::jmin (numBands, bands.size());

    if (drawType == DrawType::Icon || num == 0)
        return {};

    const double f = xToFreq (x);
    const juce::String frequencyText = juce::String (f, 1) + " Hz, ";

    // Disabled bands count here, unlike in the drawn curve.
    if (displayType == DisplayType::Gain)
        return frequencyText + juce::String (toDecibels (getCombinedMagnitude (f, false)), 1) + " dB";

    double phase = 0.0;

    // Phases of filters in series add up. The sum isn't wrapped, so the text can go beyond 1 or -1
    // times pi.
    for (int i = 0; i < num; ++i)
        phase += bands.getUnchecked (i)->getPhase (f);

    return frequencyText + juce::String (phase / juce::MathConstants<double>::pi, 2)
           + juce::String (juce::CharPointer_UTF8 ("\xcf\x80")) + " rad";
}

void FilterGraph::mouseMove (const juce::MouseEvent& e)
{
    const auto text = getTooltipTextAt (e.position.x);

    // An empty text leaves the previous tooltip in place.
    if (text.isNotEmpty())
        setTooltip (text);
}

void FilterGraph::paint (juce::Graphics& g)
{
    if (drawType == DrawType::Icon)
    {
        g.fillAll (juce::Colour (0xff111111));
        const auto& p = rebuildResponsePath();
        const juce::ColourGradient gradient (juce::Colour (0xaaffffff), 0.0f, 0.0f, juce::Colour (0x55ffffff), 0.0f,
                                             (float) getHeight(), false);
        g.setGradientFill (gradient);

        if (! p.isEmpty())
            g.fillPath (p);

        g.drawRect (getLocalBounds(), 1);
        return;
    }

    // Supplies the default drawing when the editor's look-and-feel is missing or doesn't implement
    // these methods. It lives on the stack, so laf must not be kept after this call.
    LookAndFeelMethods fallback;
    auto* laf = dynamic_cast<LookAndFeelMethods*> (getEditorLookAndFeel());

    if (laf == nullptr)
        laf = &fallback;

    laf->drawFilterBackground (g, *this);

    if (showLines)
        laf->drawFilterGridLines (g, *this, rebuildGridPath());

    laf->drawFilterPath (g, *this, rebuildResponsePath());
}

void FilterGraph::setEditedObject (ComplexDataUIBase* newObject)
{
    if (filterData != nullptr)
        filterData->removeEventListener (this);

    clearBands();
    repaint();

    // Null for any other kind of object, which leaves the graph empty and following nothing.
    filterData = dynamic_cast<FilterDataObject*> (newObject);

    if (filterData == nullptr)
        return;

    const int num = filterData->getNumCoefficients();

    for (int i = 0; i < num; ++i)
    {
        addBand();
        bands.getLast()->setCoefficients (filterData->getCoefficients (i));
    }

    filterData->addEventListener (this);
    repaint();
}

void FilterGraph::onComplexDataEvent (ComplexDataUIUpdaterBase::EventType t, juce::var)
{
    if (t != EventType::DisplayPosition || filterData == nullptr)
        return;

    // A different count rebuilds all bands instead of matching old ones to new entries.
    if (filterData->getNumCoefficients() != numBands)
    {
        clearBands();
        repaint();

        while (bands.size() < filterData->getNumCoefficients())
            bands.add (new FilterInfo());

        numBands = bands.size();
    }

    // A data object without a rate yet keeps the bands at the rate they have.
    const double dataRate = filterData->getSampleRate();

    // Other threads can change the count between these calls, so it is read again. An index that
    // is gone by then gives empty data from getCoefficients.
    for (int i = 0; i < juce::jmin (numBands, filterData->getNumCoefficients()); ++i)
    {
        const auto data = filterData->getCoefficients (i);
        auto* band = bands.getUnchecked (i);
        // A band without coefficients is left out of the product, where its gain of 0 would pull
        // the whole curve to the floor.
        band->enabled = ! data.isEmpty();

        if (dataRate > 0.0)
            band->sampleRate = dataRate;

        band->setCoefficients (data);
    }

    if (dataRate > 0.0)
        sampleRate = dataRate;

    repaint();
}

void FilterGraph::LookAndFeelMethods::drawFilterBackground (juce::Graphics& g, FilterGraph& graph)
{
    if (graph.isUsingFlatDesign())
    {
        g.fillAll (graph.findColour (bgColour));
        return;
    }

    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff444444), 0.0f, 0.0f, juce::Colour (0xff222222), 0.0f,
                                             (float) graph.getHeight(), false));
    g.fillAll();
    g.setColour (juce::Colour (0xffd3d3d3).withAlpha ((juce::uint8) 0x66));
    g.drawRect (graph.getLocalBounds(), 1);
}

void FilterGraph::LookAndFeelMethods::drawFilterPath (juce::Graphics& g, FilterGraph& graph, const juce::Path& p)
{
    if (graph.isUsingFlatDesign())
    {
        g.setColour (graph.findColour (fillColour));
        // Filled first, so that the outline stays visible on top.
        g.fillPath (p);
        g.setColour (graph.findColour (lineColour));
        g.strokePath (p, juce::PathStrokeType (1.0f));
        return;
    }

    fillPathInDefaultStyle (g, p);
}

void FilterGraph::LookAndFeelMethods::drawFilterGridLines (juce::Graphics& g, FilterGraph& graph, const juce::Path& grid)
{
    g.setColour (juce::Colour (0x22ffffff));

    const auto text = juce::String (graph.getGainRange(), 1) + " dB";
    // The labels name the outermost grid lines, for example "24.0 dB" and "-24.0 dB". The second
    // takes its height from what the first left over, so they don't overlap in a low component: of
    // 22 pixels they get 18 and 4.
    auto area = graph.getLocalBounds().withWidth (juce::jmin (300, graph.getWidth())).reduced (4);

    g.setFont (juce::Font (13.0f));
    g.drawText (text, area.removeFromTop (juce::jmin (18, area.getHeight())), juce::Justification::left);
    g.drawText ("-" + text, area.removeFromBottom (juce::jmin (18, area.getHeight())), juce::Justification::left);

    g.strokePath (grid, juce::PathStrokeType (0.5f));
}
} // namespace norvo
