/*
 * Holds one exchangeable master effect and passes audio, events, voice calls and bypass on to it.
 * A replacement is created and prepared first, then the held effect is taken out and the new one
 * put in, each under a short module change lock. An empty slot holds an EmptyFX and is marked
 * clear, which makes rendering skip it. The change lock keeps setting, clearing, swapping and
 * restoring apart from one another. Between removal and installation there is no held effect, so
 * the forwarding methods test for null.
 */
#include "engine/modules/effects/fx/SlotFX.h"

#include "engine/core/processors/GlobalAsyncModuleHandler.h"
#include "engine/core/processors/ProcessorKeys.h"
#include "engine/modules/effects/EffectKeys.h"
#include "engine/modules/effects/EffectProcessorChainFactoryType.h"
#include "engine/modules/effects/EmptyFX.h"
#include "engine/modules/effects/fx/ScopedProcessingLock.h"

namespace norvo
{
namespace
{
constexpr int slotFactoryVoices = 128;

// The list of names and the creation of an effect both use this factory with the same constrainer,
// so a listed name is one that the slot accepts.
std::unique_ptr<EffectProcessorChainFactoryType> makeFactory (Processor& owner)
{
    auto f = std::make_unique<EffectProcessorChainFactoryType> (slotFactoryVoices, &owner);
    f->setConstrainer (new SlotFX::Constrainer(), true);
    return f;
}
} // namespace

// The slot's own type is among the refused ones, so slots cannot be nested.
bool SlotFX::Constrainer::allowType (const juce::Identifier& typeId)
{
    namespace ids = EffectTypeIds;

    // The voice-effect types too: a slot holds master effects only.
    for (const auto* refused : { &ids::PolyphonicFilter, &ids::PolyshapeFX, &ids::HarmonicFilter, &ids::HarmonicFilterMono,
                                 &ids::StereoFX, &ids::RouteFX, &ids::SlotFX, &ids::PolyScriptFX,
                                 &ids::HardcodedPolyphonicFX })
        if (typeId == *refused)
            return false;

    return true;
}

// The list is built once, and currentIndex points into it. Clearing at the end gives the slot its
// first EmptyFX, so it holds an effect from construction on.
SlotFX::SlotFX (ProcessorModelHost* mc, const juce::String& id) : MasterEffectProcessor (mc, id)
{
    finaliseEffectConstruction();

    for (const auto& e : makeFactory (*this)->getAllowedTypes())
        effectList.add (e.type.toString());

    clearEffect();
}

SlotFX::~SlotFX()
{
    // Weak references to the slot turn null before the held effect is destroyed, so nothing
    // reaches a half-destroyed slot through them.
    masterReference.clear();
    wrappedEffect.reset();
}

juce::Identifier SlotFX::getType() const
{
    return EffectTypeIds::SlotFX;
}

// Runs before the effect is installed, so its preparation does not hold up the audio thread. A
// slot that has no sample rate yet leaves the preparation to its own prepareToPlay. The slot's id
// becomes a prefix: "Empty" in a slot "Fx1" becomes "Fx1_Empty".
void SlotFX::adopt (MasterEffectProcessor& effect)
{
    if (getSampleRate() > 0.0)
        effect.prepareToPlay (getSampleRate(), getLargestBlockSize());

    effect.setParentProcessor (this);
    effect.setId (getId() + "_" + effect.getId());
}

// The caller holds the change lock. Only the unhooking happens under the module change lock; the
// effect is handed to the async handler after it is released. The slot then holds null until
// install follows.
void SlotFX::removeHeldEffect()
{
    if (wrappedEffect == nullptr)
        return;

    std::unique_ptr<MasterEffectProcessor> old;
    {
        ScopedModuleChangeLock sl (*getModelHost(), isActiveInTree());
        wrappedEffect->setActiveInTree (false);
        wrappedEffect->setParentProcessor (nullptr);
        old = std::move (wrappedEffect);
    }

    getModelHost()->getGlobalAsyncModuleHandler().removeAsync (old.release(), {});
}

// Expects the previous effect to be gone already, as the assignment would otherwise delete it
// under the lock.
void SlotFX::install (std::unique_ptr<MasterEffectProcessor> effect)
{
    // Determined before the move, which leaves the parameter null.
    const bool empty = dynamic_cast<EmptyFX*> (effect.get()) != nullptr;
    {
        ScopedModuleChangeLock sl (*getModelHost(), isActiveInTree());
        wrappedEffect = std::move (effect);

        if (isActiveInTree())
            wrappedEffect->setActiveInTree (true);

        wrappedEffect->setDryBuffer (getDryBuffer());
        isClear = empty;
    }

    // Compiling comes after the lock is released, so that it does not extend the time the lock is
    // held.
    if (auto* script = dynamic_cast<ScriptCompilingEffect*> (wrappedEffect.get()))
        script->compileScript();
}

bool SlotFX::setEffect (const juce::String& typeId, bool)
{
    const auto index = effectList.indexOf (typeId);

    if (index == -1)
        return false;

    const juce::ScopedLock cl (changeLock);

    // Asking for the type already held succeeds and leaves the effect with its settings.
    if (index == currentIndex && wrappedEffect != nullptr)
        return true;

    auto factory = makeFactory (*this);
    std::unique_ptr<Processor> created (factory->createProcessor (factory->getProcessorTypeIndex (juce::Identifier (typeId)), typeId));
    // Both pointers refer to the same object for a moment. If the cast fails, created still owns
    // and deletes it; if it succeeds, created must let go before anything can return, or the
    // object would be deleted twice.
    std::unique_ptr<MasterEffectProcessor> effect (dynamic_cast<MasterEffectProcessor*> (created.get()));

    if (effect == nullptr)
        return false;

    created.release();
    adopt (*effect);
    // Reached only once the new effect exists, so an unknown type or a failed creation leaves the
    // old effect in place.
    removeHeldEffect();
    install (std::move (effect));
    currentIndex = index;
    return true;
}

void SlotFX::clearEffect()
{
    const juce::ScopedLock cl (changeLock);
    removeHeldEffect();

    auto empty = std::make_unique<EmptyFX> (getModelHost(), "Empty");
    adopt (*empty);
    install (std::move (empty));
    // -1 lies outside the list, so getCurrentEffectId answers "No Effect", and a later setEffect
    // cannot mistake the slot for one already holding its type.
    currentIndex = -1;
}

// Both slots keep their place and exchange effects. A slot cannot be swapped with itself or with
// something that is not a SlotFX.
bool SlotFX::swap (HotswappableProcessor* other)
{
    auto* slot = dynamic_cast<SlotFX*> (other);

    if (slot == nullptr || slot == this)
        return false;

    // In the order of the slots' places, so that two swaps of one pair started at once both end.
    auto* first = this < slot ? this : slot;
    const juce::ScopedLock firstLock (first->changeLock);
    const juce::ScopedLock secondLock ((first == this ? slot : this)->changeLock);

    {
        const fx::ScopedProcessingLock pl (*this);
        // The effect and its clear mark move under one lock, as a mark that belongs to the other
        // effect would silence a real one or render an empty one.
        std::swap (wrappedEffect, slot->wrappedEffect);
        std::swap (isClear, slot->isClear);

        // In the tree, or out of it, with the slot that holds it now.
        for (auto* s : { this, slot })
            s->wrappedEffect->setActiveInTree (s->isActiveInTree());
    }

    std::swap (currentIndex, slot->currentIndex);

    for (auto* s : { this, slot })
    {
        // An effect belongs to the slot that holds it: through it the effect finds its way up
        // the tree, also once the slot it came from is gone. It keeps its id.
        s->wrappedEffect->setParentProcessor (s);
        s->wrappedEffect->sendRebuildMessage (true);
        s->sendOtherChangeMessage (0);
    }

    return true;
}

juce::String SlotFX::getCurrentEffectId() const
{
    return juce::isPositiveAndBelow (currentIndex, effectList.size()) ? effectList[currentIndex] : juce::String ("No Effect");
}

void SlotFX::restoreFromValueTree (const juce::ValueTree& v)
{
    MasterEffectProcessor::restoreFromValueTree (v);

    // The lock is re-entrant, so setEffect and clearEffect can take it again. Holding it
    // throughout keeps another change from replacing the effect between its creation and the
    // restoring of its state.
    const juce::ScopedLock cl (changeLock);
    const auto child = v.getChildWithName (ProcessorKeys::ChildProcessors).getChild (0);
    // A missing child gives an invalid tree and thus an empty type, which clears the slot without
    // a message. A message appears only when a named type other than EmptyFX could not be set.
    const auto type = child.getProperty (ProcessorKeys::Type).toString();

    if (type != EffectTypeIds::EmptyFX.toString() && type.isNotEmpty() && setEffect (type, true))
    {
        wrappedEffect->restoreFromValueTree (child);
        return;
    }

    clearEffect();

    if (type.isNotEmpty() && type != EffectTypeIds::EmptyFX.toString())
        getModelHost()->postConsoleMessage ("The slot " + getId() + " cannot hold the effect type " + type
                                                + " and stays empty.",
                                            ProcessorModelHost::ConsoleLevel::Error, this);
}

void SlotFX::prepareToPlay (double newSampleRate, int newBlockSize)
{
    ScopedModelLock sl (*getModelHost(), ProcessorModelHost::LockType::AudioLock, true);
    MasterEffectProcessor::prepareToPlay (newSampleRate, newBlockSize);
    // Sized here so that rendering need not allocate; a negative block size counts as 0.
    pairCopy.setSize (1, juce::jmax (0, newBlockSize));

    if (wrappedEffect != nullptr)
    {
        wrappedEffect->prepareToPlay (newSampleRate, newBlockSize);
        wrappedEffect->setDryBuffer (getDryBuffer());
    }
}

void SlotFX::voicesKilled()
{
    if (wrappedEffect != nullptr)
        wrappedEffect->voicesKilled();
}

bool SlotFX::hasTail() const
{
    return wrappedEffect != nullptr && wrappedEffect->hasTail();
}

bool SlotFX::isFadingOut() const
{
    return wrappedEffect != nullptr && wrappedEffect->isFadingOut();
}

// The slot's own bypass ramps the held effect.
void SlotFX::updateSoftBypass()
{
    setSoftBypass (isBypassed(), ! isBypassed());
}

void SlotFX::setSoftBypass (bool shouldBeBypassed, bool useRamp)
{
    if (wrappedEffect != nullptr && ! isClear)
        wrappedEffect->setSoftBypass (shouldBeBypassed, useRamp);
}

// Gates events and voice calls, so a clear slot or a fully bypassed effect gets none. An effect
// whose bypass is still ramping does get them.
bool SlotFX::heldEffectRenders() const noexcept
{
    return ! isClear && wrappedEffect != nullptr && wrappedEffect->getSoftBypassState() != SoftBypassed;
}

// Audio thread.
void SlotFX::handleNorvoEvent (const NorvoEvent& e)
{
    if (heldEffectRenders())
        wrappedEffect->handleNorvoEvent (e);
}

// Audio thread.
void SlotFX::startMonophonicVoice()
{
    if (heldEffectRenders())
        wrappedEffect->startMonophonicVoice();
}

// Audio thread.
void SlotFX::stopMonophonicVoice()
{
    if (heldEffectRenders())
        wrappedEffect->stopMonophonicVoice();
}

// Audio thread.
void SlotFX::resetMonophonicVoice()
{
    if (heldEffectRenders())
        wrappedEffect->resetMonophonicVoice();
}

// Audio thread: the held effect applies its own bypass, routing and meters.
void SlotFX::renderWholeBuffer (juce::AudioSampleBuffer& buffer)
{
    if (isClear || wrappedEffect == nullptr)
        return;

    // Must come before the state test: a bypassed effect returns there, and a pending request to
    // leave the bypass would never be handled.
    wrappedEffect->handlePendingSoftBypass();

    if (wrappedEffect->getSoftBypassState() == SoftBypassed)
        return;

    const auto n = buffer.getNumSamples();
    wrappedEffect->getModulationChains().calculateMonophonicBlock (0, n);

    const auto l = getLeftSourceChannel(), r = getRightSourceChannel();
    const int numChannels = buffer.getNumChannels();

    // The whole buffer goes through when it has fewer than three channels, when the source is the
    // pair 0 and 1, or when a source channel lies outside it. With four channels and sources 2 and
    // 3, the effect gets a pair instead.
    if (numChannels < 3 || (l == 0 && r == 1) || ! juce::isPositiveAndBelow (l, numChannels) || r >= numChannels)
    {
        wrappedEffect->renderWholeBuffer (buffer);
        return;
    }

    // One bus channel as both sides would go through the effect twice: the right side is a copy,
    // and the two sides are mixed back into the channel afterwards.
    const bool oneChannel = r < 0 || r == l;

    // A block longer than the prepared copy passes unchanged, since growing the copy would
    // allocate on the audio thread.
    if (oneChannel && pairCopy.getNumSamples() < n)
        return;

    float* channels[] = { buffer.getWritePointer (l), oneChannel ? pairCopy.getWritePointer (0) : buffer.getWritePointer (r) };

    if (oneChannel)
        juce::FloatVectorOperations::copy (channels[1], channels[0], n);

    // The pair refers to the channel memory without copying it, so the effect writes straight into
    // the bus while seeing its channels as 0 and 1.
    juce::AudioSampleBuffer pair (channels, 2, n);
    wrappedEffect->renderWholeBuffer (pair);

    if (oneChannel)
    {
        juce::FloatVectorOperations::add (channels[0], channels[1], n);
        // Halving the sum gives the average: sides of 0.4 and 0.6 become 0.5, and a signal the
        // effect left alone returns at its old level.
        juce::FloatVectorOperations::multiply (channels[0], 0.5f, n);
    }
}
} // namespace norvo
