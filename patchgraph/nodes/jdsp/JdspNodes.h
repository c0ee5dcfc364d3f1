#pragma once

#include "engine/data/FilterDataObject.h"
#include "patchgraph/core/ComplexDataSlot.h"
#include "patchgraph/core/NodeDataBase.h"
#include "patchgraph/core/NodeTraitRegistry.h"
#include "patchgraph/core/ParameterSpec.h"
#include "patchgraph/nodes/jdsp/JWrapper.h"
#include "engine/core/updates/LockfreeAsyncUpdater.h"

namespace patchgraph
{
class DspNetwork;
class NodeBase;
} // namespace patchgraph

namespace patchgraph::JdspNodeIds
{
inline const juce::Identifier jchorus { "jchorus" };
inline const juce::Identifier jlinkwitzriley { "jlinkwitzriley" };
inline const juce::Identifier jdelay { "jdelay" };
inline const juce::Identifier jdelay_thiran { "jdelay_thiran" };
inline const juce::Identifier jdelay_cubic { "jdelay_cubic" };
inline const juce::Identifier jcompressor { "jcompressor" };
inline const juce::Identifier jpanner { "jpanner" };
} // namespace patchgraph::JdspNodeIds

namespace patchgraph::jdsp
{
/** "jpanner": the dependency's panner on stereo blocks ("Pan" -1 to 1, "Rule" one of seven
    panning laws); any other channel count passes unchanged. */
template <int NV>
struct jpanner : public base::jwrapper<jpanner<NV>, juce::dsp::Panner<float>, NV, 2>,
                 public polyphonic_base
{
    using Wrapper = base::jwrapper<jpanner<NV>, juce::dsp::Panner<float>, NV, 2>;

    enum Setting
    {
        Pan,
        Rule
    };

    static std::array<double, 2> defaults() { return { 0.0, 1.0 }; }

    jpanner();

    void applySetting (juce::dsp::Panner<float>& p, int index, double value) noexcept;
    void processBlock (juce::dsp::Panner<float>& p, juce::dsp::AudioBlock<float>& block) noexcept;
    void createParameters (ParameterSpecList& list);
};

/** "jcompressor": the dependency's compressor on every channel, sample by sample, with its gain
    reduction (1 - the gain of the last sample, 0 to 1) as a normalised modulation output that
    is also plotted into its display buffer. One state for the whole signal. */
struct jcompressor : public base::jwrapper<jcompressor, juce::dsp::Compressor<float>, 1, 4>,
                     public data::display_buffer_base<true>
{
    enum Setting
    {
        Threshold,
        Ratio,
        Attack,
        Release
    };

    static constexpr bool isNormalisedModulation = true;
    static constexpr int numDisplayBuffers = 1;

    static std::array<double, 4> defaults() { return { 0.0, 1.0, 1.0, 100.0 }; }

    void prepare (ProcessSpecs specs) override;
    void reset();
    void setExternalData (const plexo::ExternalData& d, int index) { bindExternalData (d, index); }

    void applySetting (juce::dsp::Compressor<float>& c, int index, double value) noexcept;
    void processBlock (juce::dsp::Compressor<float>& c, juce::dsp::AudioBlock<float>& block) noexcept;

    // Audio thread: always a value, also an unchanged one.
    bool handleModulation (double& value) noexcept;

    void createParameters (ParameterSpecList& list);

    float getLastGain() const noexcept { return lastGain; }

private:
    // Follows the compressor's own envelope, so the gain it applies is known for every sample.
    juce::dsp::BallisticsFilter<float> envelope;
    static constexpr double minimumThreshold = -199.0;

    float threshold = 1.0f, ratioInverse = 1.0f, lastGain = 1.0f;
};

/** "jdelay", "jdelay_thiran", "jdelay_cubic": the dependency's delay line with linear, Thiran
    or third-order Lagrange interpolation, wet only. "DelayTime" is handed over like any
    setting; "Limit" sizes (and clears) the lines, which allocates: it is applied on the
    message thread under the network's lock, at once from there, shortly after from any other
    thread, and in every preparation. Up to 1 s per voice, 30 ms in the 256-voice form. */
template <typename Interpolation, int NV>
struct jdelay_base : public base::jwrapper<jdelay_base<Interpolation, NV>, juce::dsp::DelayLine<float, Interpolation>, NV, 1>,
                     public polyphonic_base
{
    using Line = juce::dsp::DelayLine<float, Interpolation>;
    using Wrapper = base::jwrapper<jdelay_base, Line, NV, 1>;

    static constexpr double maxTime = NV > 1 ? 30.0 : 1000.0;

    static std::array<double, 1> defaults() { return { 0.0 }; }
    static juce::String getDescription();

    jdelay_base();

    void initialise (NodeBase* node);
    void prepare (const ProcessSpecs& specs);

    void applySetting (Line& l, int index, double value) noexcept;
    void createParameters (ParameterSpecList& list);

    void setLimit (double ms);
    void setDelayTime (double ms) noexcept;

    /** The samples of a time at the node's rate: not a number, negative and subnormal as 0. */
    float toSamples (double ms) const noexcept;

private:
    struct LimitUpdater : public norvo::LockfreeAsyncUpdater
    {
        explicit LimitUpdater (jdelay_base& o) : owner (o) {}
        ~LimitUpdater() override { cancelAndWait(); }
        void handleAsyncUpdate() override { owner.applyLimitLocked(); }
        jdelay_base& owner;
    };

    void applyLimit();
    void applyLimitLocked();

    std::atomic<double> limitMs { maxTime };
    juce::WeakReference<DspNetwork> network;
    LimitUpdater limitUpdater { *this };
};

template <int NV>
using jdelay = jdelay_base<juce::dsp::DelayLineInterpolationTypes::Linear, NV>;
template <int NV>
using jdelay_thiran = jdelay_base<juce::dsp::DelayLineInterpolationTypes::Thiran, NV>;
template <int NV>
using jdelay_cubic = jdelay_base<juce::dsp::DelayLineInterpolationTypes::Lagrange3rd, NV>;

/** "jlinkwitzriley": the dependency's Linkwitz-Riley filter as low, high or all pass, its curve
    published to the filter-data object of its slot. One filter for the whole signal, in
    polyphonic networks too. */
struct jlinkwitzriley : public base::jwrapper<jlinkwitzriley, juce::dsp::LinkwitzRileyFilter<float>, 1, 2>,
                        public data::base,
                        public norvo::FilterDataObject::Broadcaster
{
    enum Setting
    {
        Frequency,
        Type
    };

    static std::array<double, 2> defaults() { return { 2000.0, 0.0 }; }

    ~jlinkwitzriley() override;

    void initialise (NodeBase* node) { slot.initialise (node); }
    void prepare (const ProcessSpecs& specs);
    void setExternalData (const plexo::ExternalData& d, int index) { bindExternalData (d, index); }
    void bindExternalData (const plexo::ExternalData& d, int index) override;

    void applySetting (juce::dsp::LinkwitzRileyFilter<float>& f, int index, double value) noexcept;
    void createParameters (ParameterSpecList& list);

    void setFrequency (double hz);
    void setType (double type);

    // Message thread: one section of the filter's shape, from the setter values.
    norvo::FilterDataObject::CoefficientData getCoefficientData() override;

    data::dynamic::filter& getSlot() noexcept { return slot; }

private:
    void sendCoefficientUpdate();
    void pushSampleRate();

    std::atomic<double> frequency { 2000.0 };
    std::atomic<int> type { 0 };
    norvo::FilterDataObject* filterData = nullptr;

    // Last: binding its embedded object calls back into the members above.
    data::dynamic::filter slot { *this, 0 };
};

/** "jchorus": the dependency's chorus. One state for the whole signal. */
struct jchorus : public base::jwrapper<jchorus, juce::dsp::Chorus<float>, 1, 5>
{
    enum Setting
    {
        CentreDelay,
        Depth,
        Feedback,
        Rate,
        Mix
    };

    static std::array<double, 5> defaults() { return { 7.0, 0.25, 0.0, 1.0, 0.5 }; }

    void applySetting (juce::dsp::Chorus<float>& c, int index, double value) noexcept;
    void createParameters (ParameterSpecList& list);
};
} // namespace patchgraph::jdsp
