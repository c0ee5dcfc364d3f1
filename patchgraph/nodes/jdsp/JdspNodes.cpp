/*
 * Adapts processors of the JUCE DSP module to graph nodes. The wrapper base hands stored settings
 * to applySetting, which converts and limits them for the processor, and runs the audio through
 * processBlock where a node defines one. The createParameters methods bind parameters either to a
 * wrapper setting or to a setter of the node. The delays resize their lines under the network's
 * lock when the limit changes, the compressor runs a second envelope to learn its own gain, and
 * the Linkwitz-Riley filter keeps its setter values in atomics, from which its displayed curve is
 * computed.
 */
#include "patchgraph/nodes/jdsp/JdspNodes.h"

#include "base/SaturatingCast.h"
#include "patchgraph/core/NodeController.h"

#include "engine/core/identifiers/SharedIdentifiers.h"
#include "patchgraph/core/DspNetwork.h"
#include "patchgraph/nodes/NodeCreation.h"

#include <algorithm>

namespace patchgraph::jdsp
{
namespace Ids = JdspNodeIds;

namespace
{
// The step is 0 and the index is 0; the delay and filter specs overwrite the index afterwards.
ParameterSpec range (const char* id, double min, double max, float defaultValue, double centre)
{
    return nodes::makeParameter (0, id, min, max, 0.0, defaultValue, centre);
}
} // namespace

//==============================================================================
template <int NV>
jpanner<NV>::jpanner() : polyphonic_base (Ids::jpanner, false)
{
}

template <int NV>
void jpanner<NV>::applySetting (juce::dsp::Panner<float>& p, int index, double value) noexcept
{
    // jlimit lets a NaN through, so non-finite values are dropped here and the previous setting
    // stays.
    if (! std::isfinite (value))
        return;

    if (index == Pan)
        p.setPan ((float) juce::jlimit (-1.0, 1.0, value));
    else
        p.setRule ((juce::dsp::PannerRule) juce::jlimit (0, 6, norvo::saturatingCast<int> (value)));
}

template <int NV>
void jpanner<NV>::processBlock (juce::dsp::Panner<float>& p, juce::dsp::AudioBlock<float>& block) noexcept
{
    // The panner writes two channels from at most two.
    if (block.getNumChannels() == 2)
        Wrapper::processBlock (p, block);
}

template <int NV>
void jpanner<NV>::createParameters (ParameterSpecList& list)
{
    list.add (this->template describe<Pan> (range ("Pan", -1.0, 1.0, 0.0f, 0.0)));

    // Seven whole steps, 0 to 6, one for each name and in the order of the enum that applySetting
    // casts to. A new name needs the upper limit changed in both places.
    ParameterSpec rule ("Rule", ParameterRange (0.0, 6.0, 1.0));
    rule.setValueNames ({ "Linear", "Balanced", "Sine3dB", "Sine4.5dB", "Sine6dB", "Sqrt3dB", "Sqrt4p5dB" });
    // Has to agree with the second entry of defaults(): 1 selects "Balanced".
    rule.defaultValue = 1.0f;
    list.add (this->template describe<Rule> (rule));
}

// The member definitions live in this source file, so a voice count other than these two would not
// link.
template struct jpanner<1>;
template struct jpanner<256>;

//==============================================================================
void jcompressor::prepare (ProcessSpecs specs)
{
    jwrapper::prepare (specs);
    display_buffer_base<true>::prepare (specs);

    // The envelope keeps one state per channel and needs at least one, hence the check. Its
    // channel count has to cover the channels that processBlock indexes.
    if (getPreparedChannels() > 0)
        envelope.prepare ({ specs.sampleRate, (juce::uint32) juce::jmax (1, specs.blockSize), (juce::uint32) getPreparedChannels() });
}

void jcompressor::reset()
{
    jwrapper::reset();
    envelope.reset();
}

// Each setting goes both to the compressor and to the mirrored values used in processBlock.
// Changing one side alone would make the reported gain differ from the applied one.
void jcompressor::applySetting (juce::dsp::Compressor<float>& c, int index, double value) noexcept
{
    if (! std::isfinite (value))
        return;

    const auto v = (float) value;

    switch (index)
    {
        case Threshold:
        {
            // The dependency takes -200 dB and below as a threshold of silence, whose inverse is
            // infinite: a silent sample would then be compressed into NaN.
            const auto db = (float) juce::jmax (minimumThreshold, value);
            c.setThreshold (db);
            // The same conversion as the dependency's, with -200 dB as silence. As db is at least
            // -199, the result stays above zero and its inverse in processBlock is finite.
            threshold = juce::Decibels::decibelsToGain (db, -200.0f);
            break;
        }
        case Ratio:
            // Ratios below 1 would expand instead of compress. A ratio of 4 is kept as the inverse
            // 0.25.
            c.setRatio (juce::jmax (1.0f, v));
            ratioInverse = 1.0f / juce::jmax (1.0f, v);
            break;
        case Attack:
            c.setAttack (juce::jmax (0.0f, v));
            envelope.setAttackTime (juce::jmax (0.0f, v));
            break;
        default:
            c.setRelease (juce::jmax (0.0f, v));
            envelope.setReleaseTime (juce::jmax (0.0f, v));
            break;
    }
}

void jcompressor::processBlock (juce::dsp::Compressor<float>& c, juce::dsp::AudioBlock<float>& block) noexcept
{
    const auto thresholdInverse = 1.0f / threshold;

    // The channels run one after another, so lastGain ends as the gain of the last sample in the
    // last channel.
    for (size_t ch = 0; ch < block.getNumChannels(); ++ch)
    {
        auto* samples = block.getChannelPointer (ch);

        for (size_t i = 0; i < block.getNumSamples(); ++i)
        {
            const auto in = samples[i];
            const auto env = envelope.processSample ((int) ch, in);
            // The dependency's gain formula, repeated because processSample returns only the
            // finished sample. With a threshold of 0.25, a ratio of 4 and an envelope of 0.5 this
            // is 2 to the power of -0.75, about 0.59, which handleModulation reports as about
            // 0.41.
            lastGain = env < threshold ? 1.0f : std::pow (env * thresholdInverse, ratioInverse - 1.0f);
            samples[i] = c.processSample ((int) ch, in);
        }
    }
}

bool jcompressor::handleModulation (double& value) noexcept
{
    value = juce::jlimit (0.0, 1.0, 1.0 - (double) lastGain);
    updateBuffer (value, lastSpecs.blockSize);
    return true;
}

// With the default ratio of 1 the exponent of the gain formula is 0, so the node leaves the level
// alone until the ratio is raised. The defaults repeat those of defaults().
void jcompressor::createParameters (ParameterSpecList& list)
{
    list.add (describe<Threshold> (range ("Threshold", -100.0, 0.0, 0.0f, -12.0)));
    list.add (describe<Ratio> (range ("Ratio", 1.0, 32.0, 1.0f, 8.0)));
    list.add (describe<Attack> (range ("Attack", 0.0, 300.0, 1.0f, 50.0)));
    list.add (describe<Release> (range ("Release", 0.0, 300.0, 100.0f, 10.0)));
}

//==============================================================================
template <typename I, int NV>
juce::String jdelay_base<I, NV>::getDescription()
{
    if constexpr (std::is_same_v<I, juce::dsp::DelayLineInterpolationTypes::Thiran>)
        return "A delay line using the thiran interpolation. Good performance, flat amplitude response but not suitable for fast modulation";
    else if constexpr (std::is_same_v<I, juce::dsp::DelayLineInterpolationTypes::Lagrange3rd>)
        return "A delay line using a 3rd order Lagrange interpolator. Flat amplitude response, modulatable but the highest CPU usage";
    else
        return "A linear interpolating delay line with low computational cost and a low-pass filtering effect.";
}

namespace
{
// Lets the single constructor below register the right id for each interpolation type.
template <typename I>
const juce::Identifier& delayId()
{
    if constexpr (std::is_same_v<I, juce::dsp::DelayLineInterpolationTypes::Thiran>)
        return Ids::jdelay_thiran;
    else if constexpr (std::is_same_v<I, juce::dsp::DelayLineInterpolationTypes::Lagrange3rd>)
        return Ids::jdelay_cubic;
    else
        return Ids::jdelay;
}
} // namespace

template <typename I, int NV>
jdelay_base<I, NV>::jdelay_base() : polyphonic_base (delayId<I>(), false)
{
    // A provisional length until prepare knows the sample rate and applyLimit sets the real one.
    for (int v = 0; v < NV; ++v)
        this->getVoices()[v].processor.setMaximumDelayInSamples (1024);
}

template <typename I, int NV>
void jdelay_base<I, NV>::initialise (NodeBase* node)
{
    // applyLimitLocked takes its lock from this network, so it has to be known before a limit
    // change can be applied.
    network = node->getRootNetwork();
    limitUpdater.attachTo (mainControllerOf (node));
}

template <typename I, int NV>
float jdelay_base<I, NV>::toSamples (double ms) const noexcept
{
    const auto s = (float) (ms * 0.001 * this->getSampleRate());
    // isnormal rejects NaN, infinities, zero and subnormals in one test. At 44100 Hz, 10 ms become
    // 441 samples.
    return std::isnormal (s) && s > 0.0f ? s : 0.0f;
}

template <typename I, int NV>
void jdelay_base<I, NV>::prepare (const ProcessSpecs& specs)
{
    // The lines are sized first, so the time handed over after them fits.
    limitUpdater.cancelPendingUpdate();
    Wrapper::prepare (specs);
    // Reads limitMs itself, which is why the pending update could be cancelled above without
    // losing a limit.
    applyLimit();
    // Times are stored in milliseconds, so the sample count has to be computed again for the new
    // rate.
    this->getVoices().forEachSelected ([this] (typename Wrapper::Voice& v) { this->take (v); });
}

template <typename I, int NV>
void jdelay_base<I, NV>::applyLimit()
{
    // Without a rate the limit would come out as 0 samples. The value waits in limitMs until
    // prepare.
    if (this->getSampleRate() <= 0.0)
        return;

    // At 48000 Hz the full limit is 48000 samples in the single form and 1440 per voice in the
    // 256-voice form.
    const auto n = juce::roundToInt (toSamples (limitMs.load()));

    for (int v = 0; v < NV; ++v)
    {
        auto& voice = this->getVoices()[v];

        // Resizing clears the line, so one that already has this length keeps its content.
        if (voice.processor.getMaximumDelayInSamples() != n)
        {
            voice.processor.setMaximumDelayInSamples (n);
            // The line cuts a delay to its maximum, so the stored time is set again once the size
            // has changed. A time of 500 ms under a 100 ms limit plays as 100 ms; after the limit
            // is raised, the stored 500 ms can apply in full.
            voice.settings.set (0, voice.settings.get (0));
        }
    }
}

template <typename I, int NV>
void jdelay_base<I, NV>::applyLimitLocked()
{
    // A named object, so the lock is held until applyLimit has returned.
    const DspNetwork::StructureScope sl (network.get());
    applyLimit();
}

template <typename I, int NV>
void jdelay_base<I, NV>::setLimit (double ms)
{
    // Stored before any thread decision, so a deferred update reads the newest limit. 5000 ms
    // becomes 1000, or 30 in the 256-voice form; a non-finite limit becomes 0.
    limitMs.store (std::isfinite (ms) ? juce::jlimit (0.0, maxTime, ms) : 0.0);

    // Resizing allocates and clears the lines, which the audio thread must neither do nor see.
    if (this->getSampleRate() <= 0.0)
        return;

    if (juce::MessageManager::existsAndIsCurrentThread())
        applyLimitLocked();
    else
        limitUpdater.triggerAsyncUpdate();
}

template <typename I, int NV>
void jdelay_base<I, NV>::setDelayTime (double ms) noexcept
{
    // The time is the wrapper's only setting, number 0, although its parameter has index 1. The
    // limit, parameter 0, bypasses the wrapper's settings.
    this->set (0, ms);
}

template <typename I, int NV>
void jdelay_base<I, NV>::applySetting (Line& l, int, double value) noexcept
{
    l.setDelay (toSamples (value));
}

template <typename I, int NV>
void jdelay_base<I, NV>::createParameters (ParameterSpecList& list)
{
    // The single form puts 100 ms in the middle to give short times more travel; the 256-voice
    // form uses 15 ms, half its range.
    const auto centre = NV > 1 ? maxTime / 2.0 : 100.0;

    auto limit = range ("Limit", 0.0, maxTime, (float) maxTime, centre);
    limit.index = 0;
    limit.template setCallback<jdelay_base, &jdelay_base::setLimit> (*this);
    list.add (limit);

    auto time = range ("DelayTime", 0.0, maxTime, 0.0f, centre);
    time.index = 1;
    time.template setCallback<jdelay_base, &jdelay_base::setDelayTime> (*this);
    list.add (time);
}

template struct jdelay_base<juce::dsp::DelayLineInterpolationTypes::Linear, 1>;
template struct jdelay_base<juce::dsp::DelayLineInterpolationTypes::Linear, 256>;
template struct jdelay_base<juce::dsp::DelayLineInterpolationTypes::Thiran, 1>;
template struct jdelay_base<juce::dsp::DelayLineInterpolationTypes::Thiran, 256>;
template struct jdelay_base<juce::dsp::DelayLineInterpolationTypes::Lagrange3rd, 1>;
template struct jdelay_base<juce::dsp::DelayLineInterpolationTypes::Lagrange3rd, 256>;

//==============================================================================
jlinkwitzriley::~jlinkwitzriley()
{
    // The data object knows this node as a broadcaster, so the node has to sign off before it is
    // destroyed.
    if (filterData != nullptr)
        filterData->removeBroadcaster (this);
}

void jlinkwitzriley::prepare (const ProcessSpecs& specs)
{
    jwrapper::prepare (specs);
    pushSampleRate();
}

// Leaves the old object before the pointer is replaced, otherwise the node would stay registered
// there. An object of another type, or none, gives a null filterData, which the other methods
// check.
void jlinkwitzriley::bindExternalData (const plexo::ExternalData& d, int index)
{
    if (filterData != nullptr)
        filterData->removeBroadcaster (this);

    data::base::bindExternalData (d, index);
    filterData = dynamic_cast<norvo::FilterDataObject*> (d.obj);

    if (filterData != nullptr)
    {
        filterData->addBroadcaster (this);
        // Binding may come after prepare, so the rate is pushed from both places; whichever runs
        // second delivers it.
        pushSampleRate();
    }
}

void jlinkwitzriley::pushSampleRate()
{
    const auto rate = getSampleRate();

    // An unchanged rate is not set again, so repeated preparation does not disturb the data
    // object.
    if (filterData != nullptr && rate > 0.0 && ! (filterData->getSampleRate() == rate))
        filterData->setSampleRate (rate);
}

void jlinkwitzriley::sendCoefficientUpdate()
{
    if (filterData == nullptr)
        return;

    // The event carries this node's index among the broadcasters; a negative index means there is
    // no entry to refresh.
    if (const auto index = filterData->tryGetIndexOf (this); index >= 0)
        filterData->sendComplexDataEvent (norvo::ComplexDataUIUpdaterBase::EventType::DisplayPosition, (double) index, juce::sendNotificationAsync);
}

// Has no check for NaN of its own: setFrequency and setType hold non-finite values back before
// they call set.
void jlinkwitzriley::applySetting (juce::dsp::LinkwitzRileyFilter<float>& f, int index, double value) noexcept
{
    if (index == Frequency)
    {
        // Below the processing rate's Nyquist limit, where the filter stays stable.
        const auto rate = getSampleRate() > 0.0 ? getSampleRate() : 44100.0;
        // At 44100 Hz the cap is 21609 Hz, above the parameter's range; at 22050 Hz it is 10804.5
        // Hz and cuts the upper part.
        f.setCutoffFrequency ((float) juce::jmin (value, 0.49 * rate));
    }
    else
    {
        f.setType ((juce::dsp::LinkwitzRileyFilterType) juce::jlimit (0, 2, norvo::saturatingCast<int> (value)));
    }
}

void jlinkwitzriley::setFrequency (double hz)
{
    // Values outside the range are ignored, not clamped: 15 Hz leaves the last frequency in place.
    if (std::isfinite (hz) && hz >= 20.0 && hz <= 20000.0)
    {
        frequency.store (hz);
        set (Frequency, hz);
    }

    sendCoefficientUpdate();
}

void jlinkwitzriley::setType (double v)
{
    if (std::isfinite (v))
    {
        // Limited before the cast, because converting a double beyond the range of int is
        // undefined. The atomic feeds the curve, set feeds the filter.
        type.store ((int) juce::jlimit (-1.0, 1000.0, v));
        set (Type, v);
    }

    sendCoefficientUpdate();
}

norvo::FilterDataObject::CoefficientData jlinkwitzriley::getCoefficientData()
{
    const auto rate = getSampleRate();

    if (rate <= 0.0)
        return {};

    // One section of unit Q stands for the fourth-order cascade the filter runs.
    using C = juce::IIRCoefficients;
    // Rounded through float because the filter receives its cutoff as a float too.
    const auto f = (double) (float) frequency.load();
    norvo::FilterDataObject::CoefficientData d;
    d.numSections = 1;

    switch (type.load())
    {
        // IIRCoefficients holds five values, already divided by a0, which is the count copied in
        // each case.
        case 0: std::copy_n (C::makeLowPass (rate, f, 1.0).coefficients, 5, d.coefficients.begin()); break;
        case 1: std::copy_n (C::makeHighPass (rate, f, 1.0).coefficients, 5, d.coefficients.begin()); break;
        case 2: std::copy_n (C::makeAllPass (rate, f, 1.0).coefficients, 5, d.coefficients.begin()); break;
        default: break;
    }

    return d;
}

void jlinkwitzriley::createParameters (ParameterSpecList& list)
{
    // Bound to the node's own setters, so that the atomics and the displayed curve follow a change
    // as well as the filter.
    auto f = range ("Frequency", 20.0, 20000.0, 2000.0f, 1000.0);
    f.index = Frequency;
    f.setCallback<jlinkwitzriley, &jlinkwitzriley::setFrequency> (*this);
    list.add (f);

    ParameterSpec t ("Type", ParameterRange (0.0, 2.0, 1.0));
    t.index = Type;
    t.setValueNames ({ "LP", "HP", "AP" });
    t.setCallback<jlinkwitzriley, &jlinkwitzriley::setType> (*this);
    list.add (t);
}

//==============================================================================
void jchorus::applySetting (juce::dsp::Chorus<float>& c, int index, double value) noexcept
{
    if (! std::isfinite (value))
        return;

    const auto v = (float) value;

    switch (index)
    {
        // The parameters reach 0 and 100, but the chorus expects a centre delay from 1 to below
        // 100 ms and a rate below 100 Hz. A centre delay of 0 therefore acts as 1, and 100 as
        // 99.9.
        case CentreDelay: c.setCentreDelay (juce::jlimit (1.0f, 99.9f, v)); break;
        case Depth: c.setDepth (juce::jlimit (0.0f, 1.0f, v)); break;
        case Feedback: c.setFeedback (juce::jlimit (-1.0f, 1.0f, v)); break;
        case Rate: c.setRate (juce::jlimit (0.0f, 99.9f, v)); break;
        default: c.setMix (juce::jlimit (0.0f, 1.0f, v)); break;
    }
}

// The default values repeat those of defaults() in the same order and have to be changed together.
void jchorus::createParameters (ParameterSpecList& list)
{
    list.add (describe<CentreDelay> (range ("CentreDelay", 0.0, 100.0, 7.0f, 50.0)));
    list.add (describe<Depth> (range ("Depth", 0.0, 1.0, 0.25f, 0.5)));
    list.add (describe<Feedback> (range ("Feedback", -1.0, 1.0, 0.0f, 0.0)));
    list.add (describe<Rate> (range ("Rate", 0.0, 100.0, 1.0f, 10.0)));
    list.add (describe<Mix> (range ("Mix", 0.0, 1.0, 0.5f, 0.5)));
}
} // namespace patchgraph::jdsp
