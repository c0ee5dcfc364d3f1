/*
 * Shapes each voice on its own: startVoice snaps the voice's drive ramp, applyEffect cuts the
 * block into slices, and process gives a slice its drive, bias, shaper, level compensation and,
 * where needed, a DC filter. The attributes are atomics which the audio code reads afresh for each
 * slice, so a change is heard from the next one. Oversamplers and DC filters carry state from
 * slice to slice and are therefore kept per voice. The constructor fills the mode slots and links
 * two tables, and linkedDataChanged follows them when they are replaced. prepareToPlay has to size
 * the oversamplers before audio runs through them.
 */
#include "engine/modules/effects/fx/PolyshapeFX.h"

#include "engine/core/controller/MainController.h"
#include "engine/modules/effects/EffectKeys.h"
#include "engine/modules/effects/fx/FxHelpers.h"
#include "engine/modules/effects/fx/FxKeys.h"

namespace norvo
{
namespace
{
namespace k = FxKeys;

// The defaults are the state of a new module, which a missing key restores.
constexpr AttributeSpec attributes[] = {
    { &k::Drive, "Drive", -100.0f, 60.0f, 0.0f, 0, StoredAs::Number },
    { &k::Mode, "Mode", 0.0f, 33.0f, 1.0f, 1, StoredAs::Number },
    { &k::Oversampling, "Oversampling", 0.0f, 1.0f, 0.0f, 2, StoredAs::Number },
    { &k::Bias, "Bias", -1.0f, 1.0f, 0.0f, 3, StoredAs::Number },
};

// A parameter added to the enum without a row here, or the reverse, stops the build. Only the
// number of rows is tested, not their order.
static_assert (std::size (attributes) == PolyshapeFX::numParameters);

// The length of the gain array in process, which must therefore never be handed a longer slice.
constexpr int chunkSize = 64;
// Weighs the drive in the output division at the end of process; a larger value turns high drives
// down more.
constexpr float compensation = 0.03162f;
} // namespace

PolyshapeFX::PolyshapeFX (ProcessorModelHost* mc, const juce::String& id, int numVoices)
    : VoiceEffectProcessor (mc, id, numVoices), ProcessorWithStaticExternalData (*this, 2, 0, 0, 1)
{
    using namespace shapers;
    namespace f = ShapeFunctions;

    // The vectors get one entry per voice plus the spare: 8 voices make 9 entries, 300 voices are
    // cut to 256 and make 257, and a count below 1 leaves just the spare.
    const auto voiceCount = numVoices < 1 ? 0 : juce::jmin (numVoices, maxVoices);
    dcFilters.resize ((size_t) voiceCount + 1);

    // The only descriptor added here, hence entry 0 of modChains, which process and the display
    // read by that number.
    modChains.addDescriptor (k::DriveModulation, ModulatorChainBuffer::Kind::Ordinary, Modulation::GainMode);
    finaliseEffectConstruction();

    for (int v = 0; v <= voiceCount; ++v)
        oversamplers.push_back (std::make_unique<Oversampler> (2, 2, Oversampler::filterHalfBandPolyphaseIIR, false));

    // Comes before the single slots are set. process uses the slot of the current mode without a
    // null test, so each number that limitMode lets through needs a shaper.
    fillWithLinear (shaperArray, modeNames);
    put (shaperArray, modeNames, 1, "Linear", make<f::Linear>());
    put (shaperArray, modeNames, 2, "Atan", make<f::Atan>());
    put (shaperArray, modeNames, 4, "Sin", make<f::Sin>());
    put (shaperArray, modeNames, 5, "Asinh", make<f::Asinh>());
    put (shaperArray, modeNames, 9, "TanCos", make<f::TanCos>());
    put (shaperArray, modeNames, 10, "Chebichev1", make<f::Chebichev1>());
    put (shaperArray, modeNames, 11, "Chebichev2", make<f::Chebichev2>());
    put (shaperArray, modeNames, 12, "Chebichev3", make<f::Chebichev3>());

    if (auto* curve = getTable (0))
    {
        // The array takes ownership of the shaper; curveShaper is a plain pointer to it for later
        // table changes and is not to be deleted.
        auto shaper = std::make_unique<TableShaper> (*curve, 512.0f);
        curveShaper = shaper.get();
        put (shaperArray, modeNames, 32, "Curve", std::move (shaper));
        shownCurve = curve;
        connectToData (curve);
    }

    if (auto* asymmetrical = getTable (1))
    {
        auto shaper = std::make_unique<AsymmetricalTableShaper> (*asymmetrical);
        asymmetricalShaper = shaper.get();
        put (shaperArray, modeNames, 33, "Asymetrical Curve", std::move (shaper));
    }

    addAttributes (attributes);

    setNumAttributeSlots (numParameters);

    auto* instance = getModelHost()->getMainController();
    // Started once whole: a builder makes the module on its thread, where a start would be
    // carried out on the message thread, and ticked, while the refresh is still being made.
    displayRefresh = std::make_unique<DisplayRefresh> (*this, instance != nullptr ? instance->getEngineUpdater() : nullptr);
    displayRefresh->start();
}

PolyshapeFX::~PolyshapeFX()
{
    // Goes first, because its timer callback calls into this module and needs the members that are
    // destroyed after this body.
    displayRefresh = nullptr;
    // displays read the curves this module owns
    stopWaveformUpdates();
    disconnectFromData (shownCurve);
}

// Slot 0 feeds the curve shaper and slot 1 the asymmetrical one. Other data types, and a slot
// without a table, leave everything as it was.
void PolyshapeFX::linkedDataChanged (ComplexDataType t, int index)
{
    auto* table = t == ComplexDataType::Table ? getTable (index) : nullptr;

    if (table == nullptr)
        return;

    if (index == 1 && asymmetricalShaper != nullptr)
        asymmetricalShaper->setTable (*table);

    if (index == 0 && curveShaper != nullptr)
    {
        curveShaper->setTable (*table);
        // The old table is let go before shownCurve is overwritten, since that pointer is what
        // tells which table to disconnect from.
        disconnectFromData (shownCurve);
        shownCurve = table;
        connectToData (table);
    }
}

juce::Identifier PolyshapeFX::getType() const
{
    return EffectTypeIds::PolyshapeFX;
}

float PolyshapeFX::getAttribute (int index) const
{
    switch (index)
    {
        // The drive is kept as a linear factor for the audio code, so it is turned back into
        // decibels here.
        case Drive: return fx::gainToDecibels (drive.load());
        case Mode: return (float) mode.load();
        case Oversampling: return oversampling.load() ? 1.0f : 0.0f;
        case Bias: return bias.load();
        default: return 0.0f;
    }
}

void PolyshapeFX::setInternalAttribute (int index, float value)
{
    // A value that is not a number is refused; the rest is clamped as a restore clamps it.
    if (! std::isfinite (value))
        return;

    value = limitToRange (index, value);

    if (! std::isfinite (value))
        return;

    switch (index)
    {
        case Drive: drive = fx::decibelsToGain (value); break;
        // The value is limited as a float first, because converting a float outside the range of
        // int is undefined; limitMode then has the last word on the number.
        case Mode: mode = shapers::limitMode ((int) juce::jlimit (-1.0f, 64.0f, value)); break;
        case Oversampling: oversampling = value > 0.5f; break;
        case Bias: bias = value; break;
        default: break;
    }
}

juce::ValueTree PolyshapeFX::exportAsValueTree() const
{
    auto v = VoiceEffectProcessor::exportAsValueTree();

    // Without a curve shaper the property is left out of the tree.
    if (const auto curve = curveShaper != nullptr ? curveShaper->holdTable() : nullptr)
        v.setProperty (k::Curve, curve->exportAsBase64(), nullptr);

    if (const auto asymmetrical = asymmetricalShaper != nullptr ? asymmetricalShaper->holdTable() : nullptr)
        v.setProperty (k::AsymetricalCurve, asymmetrical->exportAsBase64(), nullptr);

    exportAttributes (v, attributes);
    return v;
}

void PolyshapeFX::restoreFromValueTree (const juce::ValueTree& v)
{
    VoiceEffectProcessor::restoreFromValueTree (v);

    if (const auto curve = curveShaper != nullptr ? curveShaper->holdTable() : nullptr)
        curve->restoreFromBase64 (v.getProperty (k::Curve, "").toString());

    if (const auto asymmetrical = asymmetricalShaper != nullptr ? asymmetricalShaper->holdTable() : nullptr)
        asymmetrical->restoreFromBase64 (v.getProperty (k::AsymetricalCurve, "").toString());

    restoreAttributes (v, attributes);
}

void PolyshapeFX::prepareToPlay (double newSampleRate, int newBlockSize)
{
    VoiceEffectProcessor::prepareToPlay (newSampleRate, newBlockSize);

    if (newSampleRate <= 0.0)
        return;

    // The ramps hold the drive less one, so that modulation scales only the part that differs from
    // unity. They are set without a glide, or the first block would slide from an old value.
    const auto target = drive.load() - 1.0f;

    for (auto& r : driveRamps)
    {
        // The glide lasts 50 ms, for example 2400 samples at 48 kHz.
        r.reset ((int) std::floor (0.05 * newSampleRate));
        r.setCurrentAndTargetValue (target);
    }

    for (auto& o : oversamplers)
    {
        // Sized for at least a full slice, since process sends up to 64 samples even when the host
        // block is shorter.
        o->initProcessing ((size_t) juce::jmax (chunkSize, newBlockSize));
        o->reset();
    }

    for (auto& f : dcFilters)
    {
        f.setNumChannels (2);
        f.setType (SimpleOnePoleSubType::HP);
        f.setFrequency (20.0);
        f.setSmoothingTime (0.03);
        f.setSampleRate (newSampleRate);
    }
}

// Audio thread.
void PolyshapeFX::startVoice (int voiceIndex, const NorvoEvent& e)
{
    VoiceEffectProcessor::startVoice (voiceIndex, e);

    // A new note starts at the present drive instead of finishing the glide its voice was left in.
    if (juce::isPositiveAndBelow (voiceIndex, maxVoices))
        driveRamps[(size_t) voiceIndex].setCurrentAndTargetValue (drive.load() - 1.0f);
}

// Audio thread.
void PolyshapeFX::applyEffect (int voiceIndex, juce::AudioSampleBuffer& buffer, int startSample, int numSamples)
{
    // Both channels are written below, so a mono buffer is left untouched, as is a voice number
    // without a ramp.
    if (! juce::isPositiveAndBelow (voiceIndex, maxVoices) || buffer.getNumChannels() < 2)
        return;

    auto* l = buffer.getWritePointer (0);
    auto* r = buffer.getWritePointer (1);

    // A block of 150 samples runs as slices of 64, 64 and 22.
    for (int done = 0; done < numSamples; done += chunkSize)
        process (voiceIndex, l, r, startSample + done, juce::jmin (chunkSize, numSamples - done));
}

// Audio thread: one slice of at most 64 samples.
void PolyshapeFX::process (int voiceIndex, float* l, float* r, int start, int n) noexcept
{
    auto& ramp = driveRamps[(size_t) voiceIndex];
    const auto target = drive.load() - 1.0f;

    if (target != ramp.getTargetValue())
        ramp.setTargetValue (target);

    std::array<float, chunkSize> g {};
    const auto& values = modChains[0];

    // Modulation is read at the position in the whole buffer, not in the slice, so that it stays
    // aligned with the audio.
    for (int i = 0; i < n; ++i)
        g[(size_t) i] = values.getValueAt (start + i);

    if (ramp.isSmoothing())
        for (int i = 0; i < n; ++i)
            g[(size_t) i] *= ramp.getNextValue();
    else
        juce::FloatVectorOperations::multiply (g.data(), ramp.getTargetValue(), n);

    // With a drive factor of 2 the ramp rests at 1; modulation of 0.5 then gives g = 0.5 + 1 =
    // 1.5. At zero modulation g is 1 whatever the drive.
    juce::FloatVectorOperations::add (g.data(), 1.0f, n);

    auto* left = l + start;
    auto* right = r + start;
    const auto m = mode.load();
    const auto b = bias.load();

    // These two modes, Sin and TanCos, add the bias after the gain and use g itself; the others
    // bias first and use g + 1. For a sample of 0.5, a bias of 0.1 and g = 2 that gives 1.1 here
    // and 1.8 below.
    if (m == 4 || m == 9)
    {
        for (int i = 0; i < n; ++i)
        {
            left[i] = left[i] * g[(size_t) i] + b;
            right[i] = right[i] * g[(size_t) i] + b;
        }
    }
    else
    {
        for (int i = 0; i < n; ++i)
        {
            left[i] = (left[i] + b) * (g[(size_t) i] + 1.0f);
            right[i] = (right[i] + b) * (g[(size_t) i] + 1.0f);
        }
    }

    auto& shaper = *shaperArray[(size_t) m];

    if (oversampling.load())
    {
        // Voices past the last own entry share the spare: with 9 entries, voice 12 uses entry 8.
        auto& os = *oversamplers[(size_t) juce::jmin (voiceIndex, (int) oversamplers.size() - 1)];
        float* channels[] = { left, right };
        juce::dsp::AudioBlock<float> block (channels, 2, (size_t) n);
        auto up = os.processSamplesUp (block);
        shaper.processBlock (up.getChannelPointer (0), up.getChannelPointer (1), (int) up.getNumSamples());
        os.processSamplesDown (block);
        fx::resetIfNotFinite (os, left, right, n);
    }
    else
    {
        shaper.processBlock (left, right, n);
    }

    for (int i = 0; i < n; ++i)
    {
        // Takes back part of the drive: g = 1 gives a factor of about 0.97, g = 100 about 0.24.
        const auto c = 1.0f / (g[(size_t) i] * compensation + 1.0f);
        left[i] *= c;
        right[i] *= c;
    }

    // A bias or the asymmetrical curve can shift the signal off centre; without either, the filter
    // is skipped and its state stays as it is.
    if (b != 0.0f || m == 33)
    {
        auto& filter = dcFilters[(size_t) juce::jmin (voiceIndex, (int) dcFilters.size() - 1)];
        // The view refers to the voice's own samples without copying them. It begins at the start
        // of the buffer, so the slice keeps its offset.
        juce::AudioSampleBuffer view (std::array<float*, 2> { l, r }.data(), 2, start + n);
        FilterRenderData data (view, start, n);
        filter.render (data);
    }
}

int PolyshapeFX::getOversamplingLatency() const noexcept
{
    // The constructor builds all of them with the same settings, so the first one answers for any
    // voice.
    return oversamplers.empty() ? 0 : juce::roundToInt (oversamplers.front()->getLatencyInSamples());
}

bool PolyshapeFX::getWaveformTableValues (int, float const** table, int& numValues, float& normalise)
{
    auto* chain = modChains.getChain (0);
    // The same sum as in process, with the chain's current value standing for the per-sample
    // modulation.
    const auto d = (drive.load() - 1.0f) * (chain != nullptr ? chain->getCurrentValue() : 1.0f) + 1.0f;
    const auto m = mode.load();
    auto& shaper = *shaperArray[(size_t) m];

    for (int i = 0; i < displaySize; ++i)
        displayValues[(size_t) i] = shaper.getSingleValueHeld ((2.0f * (float) i / (float) displaySize - 1.0f) * d);

    *table = displayValues.data();
    numValues = displaySize;
    // Scales the curve so that full input reaches 1 in the Asinh and Atan modes: for d = 4, atan
    // gives about 1.33 and the factor is about 0.75. A peak of zero would divide by zero and falls
    // back to 1.
    const auto peak = m == 5 ? std::asinh (d) : (m == 2 ? std::atan (d) : 1.0f);
    normalise = peak != 0.0f ? 1.0f / peak : 1.0f;
    return false;
}
} // namespace norvo
