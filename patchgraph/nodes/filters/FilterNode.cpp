/*
 * Describes filter kinds to the interface: the curve a graph draws and the six parameters a node
 * offers. A kind and mode select a response from a table, which becomes a standard biquad design;
 * the one-pole kind skips the table and hands the graph a magnitude function instead. The curve is
 * computed from setter values alone and never touches a running filter. The response table and the
 * mode names are separate lists joined only by position, so they have to change together.
 */
#include "patchgraph/nodes/filters/FilterNode.h"

#include "engine/dsp/filters/FilterKindKeys.h"

#include <array>
#include <map>

namespace patchgraph::filters
{
namespace
{
namespace Kinds = norvo::FilterKindKeys;

// The designs a curve can be drawn with. The fixed-Q low pass ignores the node's Q, and the double
// one is a low pass counted as two sections.
enum class Response
{
    LowPass,
    LowPassFixedQ,
    DoubleLowPass,
    HighPass,
    BandPass,
    Peak,
    LowShelf,
    HighShelf,
    AllPass
};

// The position in a list is the mode number: biquad mode 0 draws a low pass without Q, mode 5 one
// with Q. The one-pole kind is absent because makeDisplayCoefficients answers it earlier; a kind
// not found gets an empty list. The static tables outlive the call, so returning a reference is
// valid.
const std::vector<Response>& getResponses (const juce::Identifier& kind)
{
    using R = Response;
    static const std::map<juce::String, std::vector<Response>> table {
        { Kinds::svf.toString(), { R::LowPass, R::HighPass, R::BandPass, R::BandPass, R::AllPass } },
        { Kinds::biquad.toString(), { R::LowPassFixedQ, R::HighPass, R::LowShelf, R::HighShelf, R::Peak, R::LowPass } },
        { Kinds::moog.toString(), { R::LowPassFixedQ, R::LowPass, R::DoubleLowPass } },
        { Kinds::svf_eq.toString(), { R::LowPass, R::HighPass, R::LowShelf, R::HighShelf, R::Peak } },
        { Kinds::linkwitzriley.toString(), { R::LowPassFixedQ, R::HighPass, R::AllPass } },
        { Kinds::ring_mod.toString(), { R::AllPass } },
        { Kinds::allpass.toString(), { R::AllPass } },
        { Kinds::ladder.toString(), { R::DoubleLowPass } },
    };
    static const std::vector<Response> none;

    const auto it = table.find (kind.toString());
    return it != table.end() ? it->second : none;
}

// The names follow the same order as the kind's responses above, so biquad name 5, "Reso Low",
// belongs to the low pass with Q. An unknown kind gets no names.
juce::StringArray getModeNames (const juce::Identifier& kind)
{
    if (kind == Kinds::one_pole)
        return { "LP", "HP" };
    if (kind == Kinds::svf)
        return { "LP", "HP", "BP", "Notch", "Allpass" };
    if (kind == Kinds::svf_eq)
        return { "LowPass", "HighPass", "LowShelf", "HighShelf", "Peak" };
    if (kind == Kinds::biquad)
        return { "LowPass", "High Pass", "Low Shelf", "High Shelf", "Peak", "Reso Low" };
    if (kind == Kinds::ladder)
        return { "LP24" };
    if (kind == Kinds::ring_mod)
        return { "RingMod" };
    if (kind == Kinds::moog)
        return { "One Pole", "Two Poles", "Four Poles" };
    if (kind == Kinds::allpass)
        return { "All Pass" };
    if (kind == Kinds::linkwitzriley)
        return { "LP", "HP", "AP" };

    return {};
}
} // namespace

norvo::FilterDataObject::CoefficientData makeDisplayCoefficients (const juce::Identifier& kind, int mode, double sampleRate,
                                                                  double frequency, double q, double gain)
{
    norvo::FilterDataObject::CoefficientData d;

    if (kind == Kinds::one_pole)
    {
        // The cutoff is kept as a fraction of the sample rate, the unit of the x that the
        // magnitude function receives: 12000 Hz at 48000 Hz is 0.25.
        d.coefficients[0] = (float) (frequency / sampleRate);
        d.coefficients[1] = (float) mode;
        d.customFunction = onePoleDisplayMagnitude;
        return d;
    }

    const auto& responses = getResponses (kind);
    // A mode outside the list, such as the -1 that setMode lets through, or a kind with no list
    // falls back to the plain low pass, so the index is never out of bounds.
    const auto r = juce::isPositiveAndBelow (mode, (int) responses.size()) ? responses[(size_t) mode] : Response::LowPassFixedQ;

    using C = juce::IIRCoefficients;
    C c;

    switch (r)
    {
        case Response::LowPass:
        case Response::DoubleLowPass: c = C::makeLowPass (sampleRate, frequency, q); break;
        case Response::LowPassFixedQ: c = C::makeLowPass (sampleRate, frequency); break;
        case Response::HighPass: c = C::makeHighPass (sampleRate, frequency, q); break;
        case Response::BandPass: c = C::makeBandPass (sampleRate, frequency); break;
        // The gain of the peak and shelf designs is a linear factor, not decibels;
        // FilterNodeBase::setGain has converted it already.
        case Response::Peak: c = C::makePeakFilter (sampleRate, frequency, q, gain); break;
        case Response::LowShelf: c = C::makeLowShelf (sampleRate, frequency, q, gain); break;
        case Response::HighShelf: c = C::makeHighShelf (sampleRate, frequency, q, gain); break;
        case Response::AllPass: c = C::makeAllPass (sampleRate, frequency, q); break;
    }

    // The record sets the loop's length, so it must not hold more than the five values of a JUCE
    // biquad.
    for (size_t i = 0; i < d.coefficients.size(); ++i)
        d.coefficients[i] = c.coefficients[i];

    d.numSections = r == Response::DoubleLowPass ? 2 : 1;
    return d;
}

// At the cutoff x equals c0, so the low pass gives 1 / sqrt (2), about 0.707, and the high pass 1
// - 0.707, about 0.293. Mode 1 is the high pass and any other value draws the low pass; the exact
// comparison works because a float holds small whole numbers exactly.
double onePoleDisplayMagnitude (void* record, bool, double x)
{
    const auto& d = *static_cast<const norvo::FilterDataObject::CoefficientData*> (record);
    const auto c0 = (double) d.coefficients[0];
    const auto c0Squared = (double) (d.coefficients[0] * d.coefficients[0]);
    const auto m = c0 / std::sqrt (c0Squared + x * x);
    return d.coefficients[1] == 1.0f ? 1.0 - m : m;
}

void createFilterParameters (ParameterSpecList& list, const juce::Identifier& kind, const FilterParameterSetters& s)
{
    const auto make = [&s] (int index, const char* id, double min, double max, float defaultValue, ParameterSpec::Callback cb) {
        ParameterSpec p (id, ParameterRange (min, max));
        p.index = index;
        p.defaultValue = defaultValue;
        // Each callback casts this pointer back to the node type, so the object and the setters
        // must come from the same node class.
        p.callbackObject = s.object;
        p.callbackFunction = cb;
        return p;
    };

    auto frequency = make (0, "Frequency", 20.0, 20000.0, 1000.0f, s.frequency);
    frequency.skew = 0.2299046f;
    list.add (frequency);

    auto q = make (1, "Q", 0.3, 9.9, 1.0f, s.q);
    q.skew = 0.2647178f;
    list.add (q);

    list.add (make (2, "Gain", -18.0, 18.0, 0.0f, s.gain));

    auto smoothing = make (3, "Smoothing", 0.0, 1.0, 0.01f, s.smoothing);
    // The skew is worked out so that 0.1 lies at the middle of the control, leaving half its
    // travel to the short times.
    smoothing.skew = (float) ParameterRange::skewForCentre (0.0, 1.0, 0.1);
    list.add (smoothing);

    auto mode = make (4, "Mode", 0.0, 1.0, 0.0f, s.mode);
    mode.setValueNames (getModeNames (kind));
    list.add (mode);

    auto enabled = make (5, "Enabled", 0.0, 1.0, 1.0f, s.enabled);
    enabled.setValueNames ({ "Off", "On" });
    list.add (enabled);
}
} // namespace patchgraph::filters
