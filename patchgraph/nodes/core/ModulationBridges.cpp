/*
 * Carries modulation that the module tree has computed into a node network, one value per voice.
 * The shared base turns each processed block or frame into a step of a per-voice read position,
 * asks the derived node for the source's value there and flags it when it differs from the last
 * one; handleModulation then hands a flagged value out. The derived nodes look up their source in
 * initialise and pass its rate and block length on in prepare, so initialise has to come first.
 * Step and wrap are atomics because a block-length message may store a new wrap while audio is
 * being read.
 */
#include "patchgraph/nodes/core/ModulationBridges.h"

#include "base/SaturatingCast.h"

#include "engine/core/modulation/VoiceStartModulator.h"
#include "engine/modules/synths/GlobalModulatorContainer.h"
#include "engine/modules/synths/ModulatorSynth.h"
#include "engine/modules/synths/ModulatorSynthChain.h"
#include "engine/modules/synths/SynthKeys.h"
#include "patchgraph/core/DspNetwork.h"
#include "patchgraph/nodes/NodeCreation.h"
#include "patchgraph/nodes/control/ControlParameters.h"
#include "patchgraph/nodes/core/CoreNodeIds.h"

namespace patchgraph::core
{
norvo_mod_base::~norvo_mod_base()
{
    // A script's thread may delete the node while the audio thread sends a new length.
    if (blockSizes != nullptr)
        blockSizes->removeListener (*this);

    // Weak references to the node turn null here, before the members they could reach are
    // destroyed.
    masterReference.clear();
}

norvo::Processor* norvo_mod_base::getHostingProcessor() const
{
    // Any link of this chain may be absent; the result is then null, which callers treat as having
    // no host.
    auto* n = parentNode.get();
    auto* network = n != nullptr ? n->getRootNetwork() : nullptr;
    return network != nullptr ? network->getScriptProcessor() : nullptr;
}

void norvo_mod_base::initialise (NodeBase* n)
{
    parentNode = n;
    auto* network = n != nullptr ? n->getRootNetwork() : nullptr;

    if (auto* mc = network != nullptr ? network->getMainController() : nullptr)
    {
        // The pointer is about to be replaced and the destructor leaves only the last broadcaster,
        // so an earlier registration has to be removed first.
        if (blockSizes != nullptr)
            blockSizes->removeListener (*this);

        blockSizes = &mc->getBlocksizeBroadcaster();

        // A host block of a new length moves only the wrap: the step is the ratio of the rates,
        // which a block length does not change.
        blockSizes->addListener (*this, [] (norvo_mod_base& b, int blockSize) {
            // A length of zero or less is ignored and the last usable wrap stays in force.
            if (blockSize > 0)
                b.positionWrap.store ((double) blockSize);
        });
    }
}

void norvo_mod_base::prepare (ProcessSpecs specs)
{
    modValues.prepare (specs);
    readPositions.prepare (specs);
    // Positions counted at an earlier step mean nothing at a new rate, so reading restarts at the
    // first sample of the source's block.
    readPositions.forEachInScope ([] (double& p) { p = 0.0; });
}

void norvo_mod_base::setSourceTiming (double sourceRate, int sourceBlockSize, double rate) noexcept
{
    // Written as a negation so that NaN is turned away together with zero and negative rates; step
    // and wrap then keep their old values.
    if (! (rate > 0.0))
        return;

    positionWrap.store ((double) juce::jmax (0, sourceBlockSize));
    // Source samples per node sample: a source at 48000 read by a node at 96000 moves 0.5 per
    // sample. A source without a rate gives 0, which stops the position from advancing.
    positionDelta.store (sourceRate > 0.0 ? sourceRate / rate : 0.0);
}

void norvo_mod_base::reportError (const juce::String& message) const
{
    if (auto* n = parentNode.get())
        if (auto* network = n->getRootNetwork())
            network->getErrorHandler().addError (n, Error { Error::UnnamedValueReport, 0, 0 }, message);
}

void norvo_mod_base::setExternalData (const plexo::ExternalData& d, int index)
{
    bindExternalData (d, index);

    if (rb != nullptr)
        rb->refreshPropertyObject();
}

void norvo_mod_base::reset() noexcept
{
    // Index -1 lets each derived node choose its own reset value. The flag is set even if the
    // value is the same as before, so the next handleModulation sends it.
    const auto x = (float) getModulationValue (-1);
    modValues.forEachInScope ([x] (ModValue& v) {
        v.changed = true;
        v.value = x;
    });
}

void norvo_mod_base::handleEvent (norvo::NorvoEvent& e) noexcept
{
    if (! e.isNoteOn())
        return;

    // The low 28 bits of the time stamp, converted to source samples, become the read position:
    // stamp 64 at a step of 0.5 gives 32. The next read adds its own advance to that.
    if (auto* p = readPositions.current())
        *p = (double) (e.getTimeStamp() & 0x0FFFFFFF) * positionDelta.load();

    onNoteOn (e);
}

// Moves the current voice's position first and samples the source once afterwards, so a whole
// block yields a single value, taken at the position where the block ends.
void norvo_mod_base::read (int numSamples, double advance) noexcept
{
    auto* position = readPositions.current();
    auto* value = modValues.current();

    if (position == nullptr || value == nullptr)
        return;

    const auto wrap = positionWrap.load();
    // With a wrap of 512, position 384 plus an advance of 256 gives 128. A wrap of 0 would make
    // fmod return NaN, so it pins the position to 0 instead.
    const auto p = wrap > 0.0 ? std::fmod (advance + *position, wrap) : 0.0;
    *position = std::isfinite (p) && p >= 0.0 ? p : 0.0;

    // Rounding can reach the wrap itself: 511.6 in a block of 512 asks for index 512, one past the
    // last sample. Each getModulationValue that indexes a buffer must therefore bound the index
    // itself.
    const auto x = (float) getModulationValue ((int) std::nearbyint (*position));

    if (x != value->value || std::isnan (x))
    {
        // The flag stays set until handleModulation takes it, so after several reads only the
        // latest value is delivered.
        value->value = x;
        value->changed = true;
    }

    // Voices above 0 stay out of the display, where their values would mix with those of the first
    // voice.
    if (readPositions.lookup() <= 0)
        updateBuffer (x, numSamples);
}

void norvo_mod_base::process (BlockData& d) noexcept
{
    read (d.numSamples, d.numSamples * positionDelta.load());
}

void norvo_mod_base::processFrame (FrameData&) noexcept
{
    read (1, positionDelta.load());
}

bool norvo_mod_base::handleModulation (double& out) noexcept
{
    auto* v = modValues.current();

    if (v == nullptr || ! v->changed)
        return false;

    // Clearing the flag makes each change go out once. When the method returns false, out is left
    // untouched.
    v->changed = false;
    out = (double) v->value;
    return true;
}

//==============================================================================
namespace
{
/** Sample i of a buffer's first channel, inside the buffer. */
float sampleInside (const juce::AudioSampleBuffer& b, int i) noexcept
{
    // Needs at least one channel and one sample, which the caller checks, since an empty buffer
    // would give an upper limit of -1. Index -1 from a reset reads sample 0.
    return b.getReadPointer (0)[juce::jlimit (0, b.getNumSamples() - 1, i)];
}
} // namespace

global_mod::global_mod()
{
    NodeTraitRegistry::addNodeIdToTrait (NodeIds::global_mod.toString(), NetworkKeys::UncompileableNode);
}

void global_mod::initialise (NodeBase* n)
{
    norvo_mod_base::initialise (n);

    auto* host = getHostingProcessor();
    auto* model = host != nullptr ? host->getModelHost() : nullptr;

    if (model == nullptr)
        return;

    norvo::Processor::Iterator<norvo::GlobalModulatorContainer> iter (model->getMainSynthChain());

    // If no container is found the link is left as it was; an empty link is reported by prepare
    // and read as 0.
    if (auto* c = iter.getNextProcessor())
        containerLink.set (c);
}

void global_mod::prepare (ProcessSpecs specs)
{
    norvo_mod_base::prepare (specs);
    noteNumbers.prepare (specs);

    // The Use lasts only as long as the if statement below; the flag carries the result out, so
    // the error is reported after the link has been released.
    bool found = false;

    if (const norvo::ModuleAudioLink::Use use (containerLink); auto* c = use.getModule())
    {
        setSourceTiming (c->getSampleRate(), c->getLargestBlockSize(), specs.sampleRate);
        found = true;
    }

    if (! found)
        reportError ("You need a global modulator container in your signal path");
}

void global_mod::onNoteOn (const norvo::NorvoEvent& e) noexcept
{
    // The transposed note is kept, so note 120 raised by 12 is stored as 132. The range is checked
    // when the value is read.
    if (auto* n = noteNumbers.current())
        *n = e.getNoteNumber() + e.getTransposeAmount();
}

void global_mod::setIndex (double v)
{
    if (std::isfinite (v))
        modulatorIndex.store (norvo::saturatingRound<int> (v));
}

// The fallbacks differ: no modulator at the index, or a time-variant one without a filled buffer,
// gives 0, while a voice-start modulator without a usable entry gives 1.
double global_mod::getModulationValue (int index) noexcept
{
    // Held until the method returns, because the modulator, records and buffers used below are
    // reached through the container.
    const norvo::ModuleAudioLink::Use use (containerLink);
    auto* c = dynamic_cast<norvo::GlobalModulatorContainer*> (use.getModule());
    auto* m = c != nullptr ? dynamic_cast<norvo::Modulator*> (c->getGainChain().getChildProcessor (modulatorIndex.load())) : nullptr;
    connected.store (m != nullptr);

    if (m == nullptr)
        return 0.0;

    if (auto* voiceStart = dynamic_cast<norvo::VoiceStartModulator*> (m))
    {
        auto* n = noteNumbers.current();
        const auto note = n != nullptr ? *n : 0;

        for (auto* r : c->getVoiceStartRecords())
        {
            if (r->modulator.get() != m)
                continue;

            // Exactly -1 means that no value is waiting; any other value takes precedence over the
            // table of notes.
            if (const auto pending = voiceStart->getPendingValue(); pending != -1.0f)
                return pending;

            // A transposed note can lie outside 0 to 127 and then reads 1.0 instead of indexing
            // the table.
            return juce::isPositiveAndBelow (note, 128) ? r->valuesByNote[(size_t) note] : 1.0;
        }

        return 1.0;
    }

    for (auto* r : c->getTimeVariantRecords())
        if (r->modulator.get() == m && r->buffer.getNumSamples() > 0 && r->buffer.getNumChannels() > 0)
            return sampleInside (r->buffer, index);

    return 0.0;
}

void global_mod::createParameters (ParameterSpecList& list)
{
    list.add (control::makeControlParameter<global_mod, &global_mod::setIndex> (*this, 0, "Index", 0.0, 16.0, 1.0, 0.0));
}

//==============================================================================
pitch_mod::pitch_mod()
{
    NodeTraitRegistry::addNodeIdToTrait (NodeIds::pitch_mod.toString(), NetworkKeys::UncompileableNode);
}

void pitch_mod::initialise (NodeBase* n)
{
    norvo_mod_base::initialise (n);

    // The climb starts at the host itself, so a network hosted by a module inside a sound
    // generator finds the nearest generator above it.
    for (auto* p = getHostingProcessor(); p != nullptr; p = p->getParentProcessor())
    {
        if (auto* s = dynamic_cast<norvo::ModulatorSynth*> (p))
        {
            synth = s;
            // A container is stored as well, which lets prepare tell a wrong host from a missing
            // one.
            isContainer = dynamic_cast<norvo::ModulatorSynthChain*> (s) != nullptr;
            return;
        }
    }
}

void pitch_mod::prepare (ProcessSpecs specs)
{
    norvo_mod_base::prepare (specs);
    auto* s = synth.get();

    if (s == nullptr)
        reportError ("the pitch_mod node must only be used in a sound generator with a pitch chain");
    else if (isContainer)
        reportError ("the pitch_mod node cannot be used in a container");
    else if (specs.sampleRate > 0.0)
    {
        setSourceTiming (s->getSampleRate(), s->getLargestBlockSize(), specs.sampleRate);
        // Limits per-sample reads to the block length known here. It starts at 0, so before a
        // successful prepare the constant value is used.
        validEnd.store (juce::jmax (0, s->getLargestBlockSize()));
    }
}

double pitch_mod::getModulationValue (int index) noexcept
{
    // The static cast relies on initialise storing nothing but a ModulatorSynth in this reference.
    auto* s = static_cast<norvo::ModulatorSynth*> (synth.get());

    if (s == nullptr)
        return 0.0;

    auto& records = s->getModulationRecords();

    if (records.size() < 2)
        return 0.0;

    // The generator's own reading of the voice's factors: a pitch fade on a constant chain
    // lives in the chain's scratch buffer.
    if (const auto* values = s->getVoicePitchValues(); values != nullptr && index >= 0 && index < validEnd.load())
        return values[index];

    // Reached when there are no per-sample values, when a reset passes -1 and when the rounded
    // index lands on validEnd.
    return records[1].getCurrentValue();
}

void pitch_mod::bindExternalData (const plexo::ExternalData& data, int index)
{
    norvo_mod_base::bindExternalData (data, index);

    if (rb == nullptr)
        return;

    // Held while it is set: another thread may swap the buffer's property object meanwhile.
    const auto properties = rb->getPropertyObject();

    if (auto* plotter = dynamic_cast<norvo::ModPlotterPropertyObject*> (properties.get()))
    {
        // The last input and its result survive between calls, so a run of equal values costs one
        // logarithm. NaN equals nothing, which forces the first value to be mapped.
        plotter->setTransformFunction ([last = std::numeric_limits<float>::quiet_NaN(), mapped = 0.0f] (float* values, int numValues) mutable {
            for (int i = 0; i < numValues; ++i)
            {
                if (values[i] != last)
                {
                    last = values[i];
                    // A factor of 0.5 maps to 0, 1 to 0.5 and 2 to 1, so one octave either way
                    // fills the display.
                    mapped = (std::log2 (values[i]) + 1.0f) * 0.5f;
                }

                values[i] = mapped;
            }
        });
    }
}

//==============================================================================
extra_mod::extra_mod()
{
    NodeTraitRegistry::addNodeIdToTrait (NodeIds::extra_mod.toString(), NetworkKeys::UncompileableNode);
}

void extra_mod::initialise (NodeBase* n)
{
    norvo_mod_base::initialise (n);

    // Only the direct host is tested; unlike pitch_mod, there is no search through its parents.
    if (auto* s = dynamic_cast<norvo::ModulatorSynth*> (getHostingProcessor()); s != nullptr && s->getType() == norvo::SynthTypeIds::ScriptSynth)
        synth = s;
}

void extra_mod::prepare (ProcessSpecs specs)
{
    norvo_mod_base::prepare (specs);

    if (auto* s = synth.get())
        setSourceTiming (s->getSampleRate(), s->getLargestBlockSize(), specs.sampleRate);
    else
        reportError ("the extra_mod node must only be used in a patchgraph synthesiser");
}

void extra_mod::setIndex (double v)
{
    const auto i = norvo::saturatingRound<int> (v, -1);

    // Other values leave the chosen chain as it was. The shift by 2 skips the first two records,
    // so "Extra 1" reads record 2 and "Extra 2" record 3.
    if (i == 0 || i == 1)
        chainIndex.store (i + 2);
}

double extra_mod::getModulationValue (int index) noexcept
{
    auto* s = static_cast<norvo::ModulatorSynth*> (synth.get());
    const auto chain = chainIndex.load();

    if (s == nullptr || chain < 0 || chain >= s->getModulationRecords().size())
        return 0.0;

    const auto& r = s->getModulationRecords()[chain];

    // A reset reads the chain where the voice that starts now starts.
    if (index == -1)
        index = s->getVoiceStartOffset();

    // With a largest block of 512, an index rounded up to 512 reads sample 511.
    if (const auto* values = r.getValues(); values != nullptr)
        return values[juce::jlimit (0, juce::jmax (0, s->getLargestBlockSize() - 1), index)];

    return r.getCurrentValue();
}

void extra_mod::createParameters (ParameterSpecList& list)
{
    list.add (control::makeControlParameter<extra_mod, &extra_mod::setIndex> (*this, 0, "Index", 0.0, 1.0, 1.0, 0.0, { "Extra 1", "Extra 2" }));
}
} // namespace patchgraph::core
