/*
 * Connects a convolution engine to a network node by sorting changes by the thread that may carry
 * them out. Gate and predelay wait in atomics until applyPendingSettings takes them in prepare,
 * reset or process, while damping, cutoff and off-thread multithread changes go through the
 * updater and end in applyPendingChanges. A new impulse arrives in two calls: prepareToBind builds
 * the convolvers from the view and remembers it, then bindExternalData binds the view and rebuilds
 * only if that memory does not match.
 */
#include "patchgraph/nodes/filters/ConvolutionNode.h"

#include <cmath>

namespace patchgraph::filters
{
namespace
{
const juce::Identifier sampleMapProvider { "SampleMap" };
const juce::Identifier sfzProvider { "SFZ" };
} // namespace

convolution::convolution() = default;

convolution::~convolution()
{
    // The network may go on a script's thread while the message thread rebuilds this node.
    changes.cancelAndWait();
}

void convolution::initialise (NodeBase* node)
{
    changes.bindTo (*node);
    slot.initialise (node);
}

// With no message manager there is no thread to defer to, so the caller counts as the message
// thread and setMultithread applies its value at once.
bool convolution::isMessageThread()
{
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    return mm == nullptr || mm->isThisTheMessageThread();
}

void convolution::prepare (const ProcessSpecs& specs)
{
    // The node renders blocks and has no frame method, so a block size of one is raised as an
    // illegal frame call.
    if (specs.blockSize == 1)
        Error::raise (Error::IllegalFrameCall);

    prepareConvolution (specs.blockSize, specs.sampleRate);
    applyPendingSettings();
}

// Each exchange takes the newest value and leaves -1 for "nothing waits": predelays of 10, 20 and
// 30 ms set before one block end in a single setPredelay (30).
void convolution::applyPendingSettings() noexcept
{
    if (const auto g = pendingGate.exchange (-1); g >= 0)
        setProcessInput ((float) g);

    if (const auto ms = pendingPredelay.exchange (-1.0f); ms >= 0.0f && getPredelay() != ms)
        setPredelay (ms);
}

bool convolution::hasImpulse (const plexo::ExternalData& d) noexcept
{
    return ! d.isEmpty() && d.numSamples != 0 && d.numChannels != 0 && d.data != nullptr
           && dynamic_cast<norvo::MultiChannelAudioBuffer*> (d.obj) != nullptr;
}

void convolution::prepareToBind (const plexo::ExternalData& d, int)
{
    // Cleared first, so that an early return leaves no old match and bindExternalData decides for
    // itself whether to build.
    builtFrom = nullptr;

    if (! isPrepared() || ! hasImpulse (d) || d.isXYZ != 0)
        return;

    // Resampling the impulse and building the convolvers takes long: done here, before the slot
    // takes the audio lock, and swapped in under the engine's own lock. The slot holds the
    // object's read lock, so the impulse is read from the view, not through the buffer's lock.
    const juce::AudioSampleBuffer impulse (static_cast<float* const*> (d.data), d.numChannels, d.numSamples);
    rebuildNowFrom (impulse, d.sampleRate);
    builtFrom = d.data;
    builtFromSamples = d.numSamples;
    builtLength.store (d.numSamples);
}

void convolution::bindExternalData (const plexo::ExternalData& d, int index)
{
    data::base::bindExternalData (d, index);
    // Pointer and length must both match, and the match serves one binding only: it is read here
    // before the next line clears it.
    const bool built = builtFrom != nullptr && builtFrom == d.data && builtFromSamples == d.numSamples;
    builtFrom = nullptr;

    if (! hasImpulse (d))
        return;

    getImpulseBuffer()->setDisabledXYZProviders ({ sampleMapProvider, sfzProvider });

    if (isPrepared() && ! built)
    {
        rebuildNow();
        builtLength.store (d.numSamples);
    }
}

void convolution::createParameters (ParameterSpecList& list)
{
    const auto make = [this] (int index, const char* id, double min, double max, double step, float defaultValue, float skew,
                              ParameterSpec::Callback cb) {
        ParameterSpec p (id, ParameterRange (min, max, step));
        p.index = index;
        p.defaultValue = defaultValue;
        p.skew = skew;
        // The callbacks cast this void pointer straight back to convolution, so it must be stored
        // as that type, not as one of its bases, whose address may differ.
        p.callbackObject = this;
        p.callbackFunction = cb;
        return p;
    };

    auto gate = make (0, "Gate", 0.0, 1.0, 1.0, 1.0f, 1.0f, [] (void* o, double v) { static_cast<convolution*> (o)->setGate (v); });
    gate.setValueNames ({ "Off", "On" });
    list.add (gate);
    list.add (make (1, "Predelay", 0.0, 1000.0, 1.0, 0.0f, 1.0f, [] (void* o, double v) { static_cast<convolution*> (o)->setPredelayTime (v); }));
    list.add (make (2, "Damping", -100.0, 0.0, 0.1, 0.0f, 5.4222708f,
                    [] (void* o, double v) { static_cast<convolution*> (o)->setDampingLevel (v); }));
    list.add (make (3, "HiCut", 20.0, 20000.0, 1.0, 20000.0f, 0.22990456f,
                    [] (void* o, double v) { static_cast<convolution*> (o)->setHiCut (v); }));
    auto multithread = make (4, "Multithread", 0.0, 1.0, 1.0, 0.0f, 1.0f,
                             [] (void* o, double v) { static_cast<convolution*> (o)->setMultithread (v); });
    multithread.setValueNames ({ "Off", "On" });
    list.add (multithread);
}

void convolution::setGate (double v)
{
    // NaN would fail the comparison and close the gate, so it is dropped.
    if (! std::isnan (v))
        pendingGate.store (v >= 0.5 ? 1 : 0);
}

void convolution::setPredelayTime (double ms)
{
    // Negative times become 0, because a negative value in pendingPredelay means that nothing
    // waits.
    if (std::isfinite (ms))
        pendingPredelay.store ((float) juce::jmax (0.0, ms));
}

void convolution::setDampingLevel (double dB)
{
    if (std::isnan (dB))
        return;

    // At -100 dB and below the gain is exactly 0; -20 dB gives 0.1.
    const auto gain = dB <= -100.0 ? 0.0f : (float) std::pow (10.0, dB * 0.05);

    if (gain != getDamping())
    {
        setDamping (gain);
        requestRebuild();
    }
}

void convolution::setHiCut (double hz)
{
    if (std::isfinite (hz) && hz != getHighCut())
    {
        setHighCut (hz);
        requestRebuild();
    }
}

void convolution::setMultithread (double v)
{
    if (std::isnan (v))
        return;

    // Recorded on the message thread too, so this value replaces an older one still waiting, which
    // could otherwise be applied over it later.
    pendingMultithread.store (v > 0.5 ? 1 : 0);

    if (isMessageThread())
        applyPendingMultithread();
    else
        changes.triggerAsyncUpdate();
}

void convolution::requestRebuild()
{
    if (! isPrepared())
        return;

    // The flag goes up before the trigger, so the update finds it. Damping and cutoff changes made
    // before the same update share one rebuild.
    rebuildPending.store (true);
    changes.triggerAsyncUpdate();
}

void convolution::applyPendingMultithread()
{
    if (const auto m = pendingMultithread.exchange (-1); m >= 0)
        setUseBackgroundThread ((float) m);
}

void convolution::applyPendingChanges()
{
    applyPendingMultithread();

    // The flag is taken before the rebuild, so a change that arrives meanwhile raises it again and
    // gets a rebuild of its own.
    if (rebuildPending.exchange (false))
        rebuildNow();
}

norvo::MultiChannelAudioBuffer* convolution::getImpulseBuffer()
{
    return dynamic_cast<norvo::MultiChannelAudioBuffer*> (externalData.obj);
}

const norvo::MultiChannelAudioBuffer* convolution::getImpulseBuffer() const
{
    return dynamic_cast<const norvo::MultiChannelAudioBuffer*> (externalData.obj);
}
} // namespace patchgraph::filters
