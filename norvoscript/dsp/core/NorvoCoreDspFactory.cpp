/*
 * Fills the "core" factory by pairing key names with module classes. Most modules go through the
 * templated registration, which needs the class alone. GlitchCreator takes a processor, so it is
 * registered with a function that asks the factory for its processor when a module is made, not at
 * registration; that function captures this and must not outlive the factory.
 */
#include "norvoscript/dsp/core/NorvoCoreDspFactory.h"

#include "norvoscript/dsp/DspKeys.h"
#include "norvoscript/dsp/core/CoreDspModules.h"

namespace norvo
{
juce::Identifier NorvoCoreDspFactory::getId() const
{
    return DspKeys::core;
}

void NorvoCoreDspFactory::registerModules()
{
    namespace M = DspKeys::Modules;
    using namespace ScriptingDsp;

    registerModule<Delay> (M::delay.toString());
    registerModule<SignalSmoother> (M::smoother.toString());
    registerModule<SmoothedGainer> (M::smoothed_gainer.toString());
    registerModule<StereoWidener> (M::stereo.toString());
    registerModule<SineGenerator> (M::sine.toString());
    registerModule<NoiseGenerator> (M::noise.toString());
    registerModule<Allpass> (M::allpass.toString());
    registerModule<MidSideEncoder> (M::ms_encoder.toString());
    registerModule<PeakMeter> (M::peak_meter.toString());
    registerModule<AdditiveSynthesiser> (M::additive_synth.toString());

    // The glitches need the logger of the script that makes the module.
    registerModule (M::glitch_creator.toString(), [this] { return static_cast<DspBaseObject*> (new GlitchCreator (getProcessor())); });

    registerModule<Biquad> (M::biquad.toString());
}
} // namespace norvo
