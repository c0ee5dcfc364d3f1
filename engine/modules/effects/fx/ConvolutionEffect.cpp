/*
 * Wraps the convolution engine of the base class as an effect module with numbered attributes and
 * an audio-file slot for the impulse. Attribute changes are converted to the engine's units and
 * passed on, and those that shape the impulse also ask for a rebuild. The module listens to its
 * impulse buffer, so loading or modifying the file leads to a rebuild as well. Export and restore
 * cover the attributes plus the file name, sample range and loop range, which belong to the
 * buffer. The audio callback renders in place and publishes levels for the display.
 */
#include "engine/modules/effects/fx/ConvolutionEffect.h"

#include "base/SaturatingCast.h"

#include "engine/core/util/SampleRanges.h"
#include "engine/data/ComplexDataFactory.h"
#include "engine/modules/effects/EffectKeys.h"
#include "engine/modules/effects/fx/FxHelpers.h"
#include "engine/modules/effects/fx/FxKeys.h"

namespace norvo
{
namespace
{
constexpr AttributeSpec attributes[] = {
    { &FxKeys::DryGain, "Dry Gain", -100.0f, 24.0f, -100.0f, 0, StoredAs::Number },
    { &FxKeys::WetGain, "Wet Gain", -100.0f, 24.0f, 0.0f, 1, StoredAs::Number },
    { &FxKeys::Latency, "Latency", 0.0f, 16384.0f, 0.0f, 2, StoredAs::Number },
    { &FxKeys::ImpulseLength, "Impulse Length", 0.0f, 1.0f, 1.0f, 3, StoredAs::Number },
    { &FxKeys::ProcessInput, "Process Input", 0.0f, 1.0f, 1.0f, 4, StoredAs::Number },
    { &FxKeys::UseBackgroundThread, "Background Thread", 0.0f, 1.0f, 0.0f, 5, StoredAs::Number },
    { &FxKeys::Predelay, "Predelay", 0.0f, 1000.0f, 0.0f, 6, StoredAs::Number },
    { &FxKeys::HiCut, "High Cut", 20.0f, 20000.0f, 20000.0f, 7, StoredAs::Number },
    { &FxKeys::Damping, "Damping", -100.0f, 0.0f, 0.0f, 8, StoredAs::Number },
    { &FxKeys::FFTType, "FFT Type", 0.0f, 5.0f, 5.0f, 9, StoredAs::Number },
};

// A new parameter needs a row here at its enum position, or the names and ranges registered from
// the table would shift against the switch statements below.
static_assert (std::size (attributes) == ConvolutionEffect::numParameters);
} // namespace

ConvolutionEffect::ConvolutionEffect (ProcessorModelHost* mc, const juce::String& id) : MasterEffectProcessor (mc, id)
{
    addAttributes (attributes);

    ProcessorWithExternalData data (*this);
    // The cast yields null if the slot holds no multichannel audio buffer. The module then makes a
    // buffer of its own, so impulse can be used without a null check from here on.
    impulse = dynamic_cast<MultiChannelAudioBuffer*> (data.createExternalData (ComplexDataType::AudioFile));

    if (impulse == nullptr)
        impulse = new MultiChannelAudioBuffer();

    impulse->addEventListener (this);
    finaliseEffectConstruction();
}

ConvolutionEffect::~ConvolutionEffect()
{
    // A builder may delete this module on its thread while the message thread rebuilds it.
    rebuilder.cancelAndWait();
    // The buffer is held through a shared pointer and may outlive the module, so the listener
    // entry has to go before the module does.
    impulse->removeEventListener (this);
}

juce::Identifier ConvolutionEffect::getType() const
{
    return EffectTypeIds::Convolution;
}

float ConvolutionEffect::getAttribute (int index) const
{
    switch (index)
    {
        // The engine holds gains as factors while the attributes speak decibels, so a factor of 1
        // reads as 0 dB. The setter converts the other way.
        case DryGain: return fx::gainToDecibels (getDryGain());
        case WetGain: return fx::gainToDecibels (getWetGain());
        case Latency: return (float) getLatency();
        case ProcessInput: return getProcessInputValue() ? 1.0f : 0.0f;
        case UseBackgroundThread:
        {
            // Answered from the convolver in use: 1 if it has a background thread, 0 if it has
            // none or if there is no convolver yet.
            auto c = getCurrentConvolver (0);
            return c != nullptr && c->getBackgroundThread() != nullptr ? 1.0f : 0.0f;
        }
        case Predelay: return getPredelay();
        case HiCut: return (float) getHighCut();
        case Damping: return fx::gainToDecibels (ConvolutionEffectBase::getDamping());
        case FFTType: return (float) getFFTType();
        default: return 1.0f;
    }
}

void ConvolutionEffect::setInternalAttribute (int index, float v)
{
    // A value that is not a number is refused; the rest is clamped as a restore clamps it.
    if (! std::isfinite (v))
        return;

    v = limitToRange (index, v);

    // Dry and wet gain, input, background thread and predelay are just handed to the engine. The
    // others change what has been computed from the impulse, so they also start a rebuild, after
    // the new value is set so that the rebuild works with it.
    switch (index)
    {
        case DryGain: setDryGain (fx::decibelsToGain (v)); break;
        case WetGain: setWetGain (fx::decibelsToGain (v)); break;
        case Latency:
            // The cast drops the fraction: 512.7 becomes 512.
            setLatency ((int) v);
            triggerRebuild();
            break;
        case ImpulseLength: triggerRebuild(); break;
        case ProcessInput: setProcessInput (v); break;
        case UseBackgroundThread: setUseBackgroundThread (v); break;
        case Predelay: setPredelay (v); break;
        case HiCut:
            setHighCut (v);
            triggerRebuild();
            break;
        case Damping:
            setDamping (fx::decibelsToGain (v));
            triggerRebuild();
            break;
        case FFTType:
            // 5, the type a new engine starts with, is what stored presets hold: it restores
            // like any other type, so a preset brings back the type it was saved with.
            if ((int) v != getFFTType())
            {
                // Reached for a real change of type, so restoring a preset that holds the current
                // type costs no rebuild. The new type must be set before the rebuild starts.
                setFFTType ((int) v);
                rebuildNow();
            }
            break;
        default: break;
    }
}

juce::ValueTree ConvolutionEffect::exportAsValueTree() const
{
    auto v = MasterEffectProcessor::exportAsValueTree();
    exportAttributes (v, attributes);

    // File and ranges are not attributes, so the table does not cover them; restoreFromValueTree
    // reads these same keys back.
    v.setProperty (FxKeys::FileName, impulse->exportContentAsString(), nullptr);
    v.setProperty (FxKeys::SampleMin, impulse->getCurrentRange().getStart(), nullptr);
    v.setProperty (FxKeys::SampleMax, impulse->getCurrentRange().getEnd(), nullptr);
    v.setProperty (FxKeys::LoopStart, impulse->getLoopRange().getStart(), nullptr);
    v.setProperty (FxKeys::LoopEnd, impulse->getLoopRange().getEnd(), nullptr);
    return v;
}

void ConvolutionEffect::restoreFromValueTree (const juce::ValueTree& v)
{
    MasterEffectProcessor::restoreFromValueTree (v);

    // Missing keys restore the defaults: an old tree never turns the input or the wet path off.
    restoreAttributes (v, attributes);

    // An empty name clears the impulse: a restored state never keeps the one it replaces.
    const auto file = v.getProperty (FxKeys::FileName).toString();
    // The content comes before the ranges, since they are positions within the samples it brings
    // in.
    impulse->restoreContentFromString (file);

    if (file.isNotEmpty())
    {
        // SampleMax and LoopEnd stand for their pairs: a tree without them leaves the range that
        // loading the file has set.
        if (v.hasProperty (FxKeys::SampleMax))
            impulse->setRange ({ saturatingInt (v.getProperty (FxKeys::SampleMin)), saturatingInt (v.getProperty (FxKeys::SampleMax)) });

        if (v.hasProperty (FxKeys::LoopEnd))
            impulse->setLoopRange ({ saturatingInt (v.getProperty (FxKeys::LoopStart)), saturatingInt (v.getProperty (FxKeys::LoopEnd)) });
    }
}

void ConvolutionEffect::prepareToPlay (double newSampleRate, int newBlockSize)
{
    MasterEffectProcessor::prepareToPlay (newSampleRate, newBlockSize);
    // The engine takes the block size first and the rate second, the reverse of the line above.
    prepareConvolution (newBlockSize, newSampleRate);
}

// Audio thread.
void ConvolutionEffect::applyEffect (juce::AudioSampleBuffer& buffer, int startSample, int n)
{
    // Further channels of a wider buffer are left as they are.
    const int numChannels = juce::jmin (2, buffer.getNumChannels());

    if (numChannels == 0 || n <= 0)
        return;

    auto& display = getDisplayValues();
    // The input levels are read before rendering, because renderConvolution works on the same
    // samples. For a mono buffer numChannels - 1 is 0, so left and right show the same channel.
    display.inL = SampleRanges::maximum (buffer.getReadPointer (0, startSample), n);
    display.inR = SampleRanges::maximum (buffer.getReadPointer (numChannels - 1, startSample), n);

    float* channels[2] = { buffer.getWritePointer (0, startSample),
                           numChannels > 1 ? buffer.getWritePointer (1, startSample) : nullptr };
    renderConvolution (channels, numChannels, n);

    // The output levels come from the engine's wet peaks, not from the mixed buffer.
    display.outL = getWetPeak (0, n);
    display.outR = getWetPeak (numChannels - 1, n);
}
} // namespace norvo
