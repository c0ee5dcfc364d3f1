/*
 * Binds the script-callable methods of Synth to C++ code. Each registered lambda receives the
 * object and its untyped arguments, turns them into finite numbers or strings, and passes them on
 * to a Synth method, to the owning generator or to one of the helpers here. When a number can't be
 * read, a call usually ends early with a fallback such as -1, false or nothing. Look-ups by id run
 * from findBelowOwner or handleBelow through withModule and end in a new handle, which holds no
 * module when nothing matched. The helpers keep no state of their own, so what lasts between calls
 * lives in the Synth object and the modules.
 */
#include "scripting/api/ScriptingApiSynth.h"

#include "base/SaturatingCast.h"
#include "engine/core/processors/HeldModules.h"
#include "engine/core/processors/ProcessorHelpers.h"
#include "engine/core/processors/ProcessorModelHost.h"
#include "engine/core/util/TopLevelWindowWithKeyMappings.h"
#include "engine/modules/effects/HotswappableProcessor.h"
#include "engine/modules/effects/RoutableProcessor.h"
#include "engine/modules/midi/MidiPlayer.h"
#include "engine/modules/synths/ModulatorSynthChain.h"
#include "engine/sampler/ModulatorSampler.h"
#include "scripting/api/JavascriptMidiProcessor.h"
#include "scripting/api/ModuleHandler.h"
#include "scripting/api/ScriptBuilder.h"
#include "scripting/api/ScriptDataProcessorHandles.h"
#include "scripting/api/ScriptDataRead.h"
#include "scripting/api/ScriptDisplayBufferSource.h"
#include "scripting/api/ScriptModuleHandles.h"
#include "scripting/api/ScriptRoutingMatrix.h"
#include "scripting/api/ScriptedMidiPlayer.h"
#include "scripting/api/ScriptingSlotFX.h"
#include "scripting/api/sampler/ScriptingApiSampler.h"

#include <array>
#include <cmath>
#include <optional>

namespace norvo::ScriptingApi
{
namespace
{
using ScriptingObjects::ScriptDisplayBufferSource;
using ScriptingObjects::ScriptingAudioSampleProcessor;
using ScriptingObjects::ScriptingEffect;
using ScriptingObjects::ScriptingMidiProcessor;
using ScriptingObjects::ScriptingModulator;
using ScriptingObjects::ScriptingSlotFX;
using ScriptingObjects::ScriptingSynth;
using ScriptingObjects::ScriptingTableProcessor;
using ScriptingObjects::ScriptSliderPackProcessor;

// setModulatorAttribute takes these two indices out before the rest go to setInternalAttribute, so
// they must not collide with a modulator's own attribute indices.
constexpr int bypassAttribute = -13;
constexpr int intensityAttribute = -12;

// The cast is unchecked. It holds because the lambdas using it are registered by
// Synth::registerMethods alone, so the object they are called with is a Synth.
Synth& self (ApiClass& c) { return static_cast<Synth&> (c); }

// A number no method can take (NaN, infinities) reads as nothing.
std::optional<int> toInt (const juce::var& v)
{
    // Doubles take their own path because only they can be NaN or infinite; other kinds of value
    // go straight to saturatingInt.
    if (v.isDouble())
    {
        const double d = v;

        if (! std::isfinite (d))
            return {};

        // A plain cast of a finite double beyond int's range, such as 1e12, would be undefined
        // behaviour.
        return saturatingCast<int> (d);
    }

    return saturatingInt (v);
}

// Only NaN and infinities are refused. An undefined value or a text without a number converts to
// 0.0 in juce::var, so it passes as a valid zero.
std::optional<double> toDouble (const juce::var& v)
{
    const double d = v;

    if (! std::isfinite (d))
        return {};

    return d;
}

// The first n arguments as integers, or nothing when one is not a finite number.
template <int n>
std::optional<std::array<int, n>> toInts (const juce::var* a)
{
    // All or nothing: for 1, NaN, 5 the loop leaves at the second value and the caller gets no
    // array, so no method runs on half its arguments. The caller must supply at least n arguments,
    // which means n may not exceed the count the method is registered with.
    std::array<int, n> values {};

    for (int i = 0; i < n; ++i)
    {
        const auto v = toInt (a[i]);

        if (! v)
            return {};

        values[(size_t) i] = *v;
    }

    return values;
}

// Script numbering of the chains: 1 is gain, 2 is pitch. Other numbers and a missing owner give
// null, which callers must check before use.
ModulatorChain* modulationChain (ModulatorSynth* owner, int chainId)
{
    if (owner == nullptr)
        return nullptr;

    if (chainId == 1)
        return &owner->getGainChain();

    if (chainId == 2)
        return &owner->getPitchChain();

    return nullptr;
}

// The root for look-ups that reach beyond the owner's own branch. It is null as soon as one link
// on the way is missing, and callers hand that null on as the root or test it themselves.
Processor* masterChainOf (Synth& s)
{
    auto* p = s.getOwningProcessor();
    auto* mc = p != nullptr ? p->getMainController() : nullptr;
    return mc != nullptr ? mc->getMainSynthChain() : nullptr;
}

// The default condition for the look-ups: kind and id alone decide.
struct AnyModule
{
    bool operator() (Processor&) const noexcept { return true; }
};

bool isEffect (Processor& p) { return dynamic_cast<EffectProcessor*> (&p) != nullptr; }

// A link on the script's thread may swap the lists counted here: a run off the script lock
// counts under the audio lock.
template <ComplexDataType type>
bool holdsData (Processor& p)
{
    return ScriptDataRead (&p).getNumObjects (type) > 0;
}

// Calls use with the first module of the kind below root (root included) with the id that also
// passes the condition, while it is held: a builder deleting it elsewhere meanwhile leaves it whole
// until use is done. A module with the id that fails the condition is passed over. Without a
// match use gets null.
template <class Kind, class Condition, class Use>
auto withModule (Processor* root, const juce::String& id, Condition&& condition, Use&& use)
{
    // The visitor can only answer true or false, so the result of use is parked here. Its type is
    // taken from use (nullptr), which means use must accept null and must return a value; void
    // would not compile.
    std::optional<decltype (use (nullptr))> result;

    forEachHeldModule (root, [&] (Processor& p) {
        // The condition comes last, so a costly one such as holdsData, which may take a lock, runs
        // only for modules that already match in kind and id.
        if (dynamic_cast<Kind*> (&p) == nullptr || p.getId() != id || ! condition (p))
            return false;

        // The call happens inside the visit, while the module is held. Storing the pointer and
        // calling use after the walk would lose that protection.
        result.emplace (use (&p));
        return true;
    });

    return result ? std::move (*result) : use (nullptr);
}

// A new handle over what the look-up found below root; without a match it holds no module.
template <class Kind, class Handle, class ModuleType = Kind, class Condition = AnyModule>
juce::var handleBelow (Synth& s, Processor* root, const juce::var& id, Condition condition = {})
{
    // Kind selects the module, while ModuleType is the pointer type the handle's constructor
    // takes. getTableProcessor, for example, searches for ProcessorWithExternalData but builds its
    // handle from a Processor. Without a match the cast of null stays null, so the script still
    // receives an object it can question. The var shares ownership of the new handle.
    return withModule<Kind> (root, id.toString(), condition,
                             [&] (Processor* found) { return juce::var (new Handle (s.getContentOwner(), dynamic_cast<ModuleType*> (found))); });
}

// Most look-ups below the owner answer only in onInit.
template <class Kind, class Handle, class ModuleType = Kind, class Condition = AnyModule>
juce::var findBelowOwner (Synth& s, const juce::var& id, Condition condition = {})
{
    // Outside onInit the root is null, so the script gets a handle without a module rather than an
    // error. This needs forEachHeldModule to accept a null root.
    return handleBelow<Kind, Handle, ModuleType> (s, s.isInsideOnInit() ? s.getOwner() : nullptr, id, condition);
}

// Every module of the kind below root whose id holds a match of the pattern, as handles.
template <class Kind, class Handle>
juce::var findAllMatching (Synth& s, Processor* root, const juce::String& pattern)
{
    // Nothing here checks the thread or onInit, although the walk locks and the array allocates;
    // each caller has to do that first.
    juce::Array<juce::var> handles;

    forEachHeldModule (root, [&] (Processor& p) {
        if (auto* k = dynamic_cast<Kind*> (&p); k != nullptr && regexSearch (pattern, p.getId()))
            handles.add (juce::var (new Handle (s.getContentOwner(), k)));

        // Never true, so the walk goes on past a match and collects them all.
        return false;
    });

    return handles;
}

juce::var getChildSynthByIndex (Synth& s, const juce::var& index)
{
    const auto i = toInt (index);

    // Any failed condition falls through to the handle without a module below, so the script
    // always gets a ScriptingSynth.
    if (auto* owner = s.getOwner(); s.isInsideOnInit() && i && owner != nullptr)
    {
        // Keep this in scope until the handle is built from its module pointer. The index range is
        // not tested here, and a child that is no ModulatorSynth becomes null in the cast.
        const auto child = ScriptingObjects::holdChildAt (*owner, *i);
        return juce::var (new ScriptingSynth (s.getContentOwner(), dynamic_cast<ModulatorSynth*> (child.getModule())));
    }

    return juce::var (new ScriptingSynth (s.getContentOwner(), nullptr));
}

juce::var getIdList (Synth& s, const juce::String& name)
{
    auto* owner = s.getOwner();

    // A refused call gives an undefined value, whereas a search without a match gives an empty
    // array; scripts can tell the two apart.
    if (! s.isInsideOnInit() || owner == nullptr)
        return {};

    juce::Array<juce::var> ids;

    forEachModuleWhileTreeHeld (owner, [&] (Processor& p) {
        // Matches on the module's name and collects ids. The script module itself is left out even
        // when its name matches.
        if (&p != s.getOwningProcessor() && p.getName() == name)
            ids.add (p.getId());

        return false;
    });

    return ids;
}

int getModulatorIndex (Synth& s, const juce::var* a)
{
    const auto chainId = toInt (a[0]);
    auto* chain = chainId ? modulationChain (s.getOwner(), *chainId) : nullptr;

    if (chain == nullptr)
        return -1;

    const auto id = a[1].toString();
    auto* handler = chain->getHandler();

    // The members' ids are read while none can leave the chain.
    const ScopedModelLock treeLock (*chain->getModelHost(), ProcessorModelHost::LockType::IteratorLock, true);

    // Positions count from 0 and a null entry still takes up its place, so a match in the third
    // slot gives 2. With duplicate ids the first one wins. The number describes the chain as it
    // was under the lock.
    for (int i = 0; i < handler->getNumProcessors(); ++i)
        if (auto* p = handler->getProcessor (i); p != nullptr && p->getId() == id)
            return i;

    return -1;
}

void setModulatorAttribute (Synth& s, const juce::var* a)
{
    // All four arguments are read before anything is touched, so one unreadable number leaves the
    // modulator as it was.
    const auto ints = toInts<3> (a);
    const auto value = toDouble (a[3]);

    if (! ints || ! value)
        return;

    const auto [chainId, modulatorIndex, attributeIndex] = *ints;
    auto* chain = modulationChain (s.getOwner(), chainId);

    if (chain == nullptr)
        return;

    // Holds the child for the rest of the method; the modulator pointer below is taken from it.
    const auto held = ScriptingObjects::holdChildAt (*chain, modulatorIndex);
    auto* modulator = dynamic_cast<Modulator*> (held.getModule());

    if (modulator == nullptr)
        return;

    // Only exactly 1.0 bypasses; 0.5 or 2 switch the modulator on, just as 0 does. No change
    // message goes out.
    if (attributeIndex == bypassAttribute)
    {
        modulator->setBypassed (*value == 1.0, juce::dontSendNotification);
        return;
    }

    // The gain chain's intensity is a factor; the pitch chain's comes in semitones, at most an
    // octave either way, stored as a fraction of the octave.
    if (attributeIndex == intensityAttribute)
    {
        // Only 1 and 2 yield a chain, so the other branch is always pitch. For gain, 1.7 is stored
        // as 1.0. For pitch, 6 semitones become 0.5, and -24 is first limited to -12 and then
        // stored as -1.0.
        if (chainId == 1)
            modulator->setIntensity ((float) juce::jlimit (0.0, 1.0, *value));
        else
            modulator->setIntensity ((float) (juce::jlimit (-12.0, 12.0, *value) / 12.0));

        return;
    }

    // The remaining indices go through unchecked, and the value is narrowed to float without a
    // limit.
    modulator->setInternalAttribute (attributeIndex, (float) *value);
}

void setVoiceValue (Synth& s, const juce::var* a, bool isGain)
{
    auto* owner = s.getOwner();
    const auto index = toInt (a[0]);
    const auto value = toDouble (a[1]);

    // A negative index addresses the first voice. A value no float holds would stay with the voice.
    if (owner == nullptr || ! index || ! value || *index >= owner->getNumVoices() || withinFloatRange (*value) != *value)
        return;

    // With an index of -3, jmax picks voice 0. The upper bound was checked above, and a null voice
    // is skipped.
    if (auto* voice = owner->getModulatorSynthVoice (juce::jmax (0, *index)))
    {
        // Pitch is stored as double but passes through float first, so both values have the same
        // precision: 0.1 arrives as the float nearest to it.
        if (isGain)
            voice->setScriptGainValue ((float) *value);
        else
            voice->setScriptPitchValue ((double) (float) *value);
    }
}

void setMacroControl (Synth& s, const juce::var* a)
{
    // Only a ModulatorSynthChain has macros here; with another kind of owner the call does
    // nothing.
    auto* container = dynamic_cast<ModulatorSynthChain*> (s.getOwner());
    const auto index = toInt (a[0]);
    const auto value = toDouble (a[1]);

    if (container == nullptr || ! index || ! value || *index < 1 || *index > MacroControlBroadcaster::numMacros)
        return;

    // Scripts count macros from 1, the container from 0: script index 1 is slot 0, and index
    // numMacros is the last slot.
    if (auto* slot = container->getMacroControlData (*index - 1))
    {
        // The value is set before the message is sent, so whoever reacts to the message reads the
        // new one. It is not limited to a range here.
        slot->setValue ((float) *value);
        container->sendMacroChangeMessage();
    }
}

// The first container with the id anywhere in the tree; none with it changes nothing.
void setUseUniformVoiceHandler (Synth& s, const juce::var* a)
{
    auto* root = masterChainOf (s);

    // The switch makes or deletes a handler and waits for the audio lock; the look-up takes locks.
    if (root != nullptr && isAudioOrExportThread (root->getMainController()))
    {
        // On this thread the walk only finds out whether an error is due. An unknown id stays
        // silent, as it does on other threads.
        bool found = false;

        forEachModuleWhileTreeHeld (root, [&] (Processor& p) {
            found = dynamic_cast<ModulatorSynthChain*> (&p) != nullptr && p.getId() == a[0].toString();
            return found;
        });

        // Thrown only after the walk has returned, so the exception never passes through the
        // visitor while the tree is held.
        if (found)
            throw juce::String ("The uniform voice handler can't be switched on the audio thread!");

        return;
    }

    // Without a match found is null and the cast skips the switch. The 0 has no meaning;
    // withModule needs a return value to store.
    withModule<ModulatorSynthChain> (root, a[0].toString(), AnyModule {}, [&] (Processor* found) {
        if (auto* container = dynamic_cast<ModulatorSynthChain*> (found))
            container->setUseUniformVoiceHandler ((bool) a[1]);

        return 0;
    });
}

void setClockSpeed (Synth& s, const juce::var& speed)
{
    // Pairs of script value and stored value. A power of two is stored as its exponent minus 2: 8
    // is 2 to the 3rd, so it becomes 1. Zero stands apart and maps to clockSpeedOff.
    static constexpr std::array<std::pair<int, int>, 7> speeds { { { 0, ModulatorSynth::clockSpeedOff },
                                                                   { 1, -2 },
                                                                   { 2, -1 },
                                                                   { 4, 0 },
                                                                   { 8, 1 },
                                                                   { 16, 2 },
                                                                   { 32, 3 } } };
    auto* owner = s.getOwner();
    const auto value = toInt (speed);

    if (owner == nullptr || ! value)
        return;

    // Only listed values count; 3 or 64 match nothing and leave the speed unchanged.
    for (const auto& [scriptValue, stored] : speeds)
    {
        if (scriptValue == *value)
        {
            owner->setClockSpeed (stored);
            return;
        }
    }
}

juce::var addModulator (Synth& s, const juce::var* a)
{
    const auto chainId = toInt (a[0]);
    auto* chain = chainId ? modulationChain (s.getOwner(), *chainId) : nullptr;

    // Without a chain the script gets a null object, not a handle. The cast selects juce::var's
    // object constructor; a bare nullptr would be ambiguous.
    if (chain == nullptr)
        return juce::var (static_cast<juce::ReferenceCountedObject*> (nullptr));

    // With a chain the answer is always a handle, but it holds no module when addModule returned
    // null or something that is no Modulator.
    auto* added = s.getModuleHandler().addModule (chain, a[1].toString(), a[2].toString(), -1);
    return juce::var (new ScriptingModulator (s.getContentOwner(), dynamic_cast<Modulator*> (added)));
}

juce::var addEffect (Synth& s, const juce::var* a)
{
    auto* owner = s.getOwner();
    const auto index = toInt (a[2]);
    Processor* added = nullptr;

    // An unreadable index does not cancel the call; -1 is passed in its place. Without an owner
    // nothing is added and the handle below holds no module, unlike addModulator's null object.
    if (owner != nullptr)
        added = s.getModuleHandler().addModule (&owner->getEffectChain(), a[0].toString(), a[1].toString(), index ? *index : -1);

    return juce::var (new ScriptingEffect (s.getContentOwner(), dynamic_cast<EffectProcessor*> (added)));
}

template <class Handle>
bool removeModule (Synth& s, const juce::var& handle)
{
    // The template argument doubles as a check of kind: removeEffect given a modulator's handle
    // finds another type here and returns false.
    auto* h = dynamic_cast<Handle*> (handle.getObject());

    if (h == nullptr)
        return false;

    // Held in a local so the pointer stays valid for the whole removal. The true below says that
    // the argument was a handle of the right kind, not that a module has left the tree.
    const auto module = h->holdModule();
    s.getModuleHandler().removeModule (module.get());
    return true;
}

juce::var getRoutingMatrix (Synth& s, const juce::var& id)
{
    // The id alone decides what is found, and the kind is tested afterwards. A module that can't
    // be routed gives a handle without a module. The held object must outlive the handle's
    // construction.
    const auto held = holdModuleWithId (masterChainOf (s), id.toString());
    auto* found = held.getModule();
    return juce::var (new ScriptingObjects::ScriptRoutingMatrix (s.getContentOwner(), dynamic_cast<RoutableProcessor*> (found) != nullptr ? found : nullptr));
}

juce::var getMidiPlayer (Synth& s, const juce::var& id)
{
    const auto held = holdModuleWithId (masterChainOf (s), id.toString());
    return juce::var (new ScriptingObjects::ScriptedMidiPlayer (s.getContentOwner(), dynamic_cast<MidiPlayer*> (held.getModule())));
}

int getNumChildSynths (Synth& s)
{
    // -1 means the owner can't have children, as opposed to 0 for a container that is empty.
    auto* chain = dynamic_cast<Chain*> (s.getOwner());

    if (chain == nullptr)
        return -1;

    // Counted while none can join or leave the chain; the audio thread counts while changes
    // wait for it.
    auto* host = s.getOwner()->getModelHost();
    const ScopedModelLock treeLock (*host, ProcessorModelHost::LockType::IteratorLock, ! isAudioOrExportThread (host));
    return chain->getHandler()->getNumProcessors();
}

// playNote and playNoteWithStartOffset refuse a velocity of 0 before anything else.
int playNote (Synth& s, const juce::var* a, int numArguments)
{
    // Two argument layouts share this helper. With two, note and velocity go out on channel 1, so
    // playNote (60, 100) becomes addNoteOnChecked (1, 60, 100, 0, 0). With four, the order is
    // channel, note, velocity, start offset. Velocity therefore sits at index 1 or 2, and the time
    // stamp is 0 either way.
    if (numArguments == 2)
    {
        const auto v = toInts<2> (a);
        return v && (*v)[1] != 0 ? s.addNoteOnChecked (1, (*v)[0], (*v)[1], 0, 0) : -1;
    }

    const auto v = toInts<4> (a);
    return v && (*v)[2] != 0 ? s.addNoteOnChecked ((*v)[0], (*v)[1], (*v)[2], 0, (*v)[3]) : -1;
}
} // namespace

// The lambda captures nothing, so a body can only work through s and a. Every path has to return
// something that converts to juce::var; an empty pair of braces gives an undefined value. numArgs
// must cover the highest index of a that the body reads, helpers included. The body is variadic so
// that it may contain commas.
#define NORVO_SYNTH_METHOD(name, numArgs, ...) \
    addFunction (name, numArgs, [] (ApiClass& c, const juce::var* a) -> juce::var { juce::ignoreUnused (a); auto& s = self (c); juce::ignoreUnused (s); __VA_ARGS__ })

void Synth::registerMethods()
{
    NORVO_SYNTH_METHOD ("getNumChildSynths", 0, return getNumChildSynths (s););
    NORVO_SYNTH_METHOD ("addToFront", 1, if (auto* mp = s.getMidiProcessor()) mp->setFrontInterface ((bool) a[0]); return {};);
    NORVO_SYNTH_METHOD ("deferCallbacks", 1, s.deferCallbacks ((bool) a[0]); return {};);
    NORVO_SYNTH_METHOD ("noteOff", 1, if (auto n = toInt (a[0])) s.addNoteOffChecked (1, *n, 0); return {};);
    NORVO_SYNTH_METHOD ("noteOffByEventId", 1, if (auto id = toInt (a[0])) s.noteOffForEventId (*id, 0); return {};);
    NORVO_SYNTH_METHOD ("noteOffDelayedByEventId", 2, if (auto v = toInts<2> (a)) s.noteOffForEventId ((*v)[0], (*v)[1]); return {};);
    NORVO_SYNTH_METHOD ("playNote", 2, return playNote (s, a, 2););
    NORVO_SYNTH_METHOD ("playNoteWithStartOffset", 4, return playNote (s, a, 4););
    NORVO_SYNTH_METHOD ("playNoteFromUI", 3, if (auto v = toInts<3> (a)) s.playNoteFromInterface ((*v)[0], (*v)[1], (*v)[2], true); return {};);
    // Both ids are tested against 65536 before they are cut to 16 bits. Without the test 65537
    // would wrap to 1 and attach a different note.
    NORVO_SYNTH_METHOD ("attachNote", 2, {
        auto* mp = s.getMidiProcessor();
        auto* owner = s.getOwner();
        const auto v = toInts<2> (a);

        if (mp == nullptr || owner == nullptr || ! v || ! juce::isPositiveAndBelow ((*v)[0], 0x10000) || ! juce::isPositiveAndBelow ((*v)[1], 0x10000))
            return false;

        return owner->getMidiProcessorChain().attachNote ((juce::uint16) (*v)[0], (juce::uint16) (*v)[1]);
    });
    NORVO_SYNTH_METHOD ("noteOffFromUI", 2, if (auto v = toInts<2> (a)) s.playNoteFromInterface ((*v)[0], (*v)[1], 0, false); return {};);
    // Acts on the owner's chain but asks for the script MIDI processor first, so the call does
    // nothing when the script module is of another kind.
    NORVO_SYNTH_METHOD ("setFixNoteOnAfterNoteOff", 1, {
        if (auto* owner = s.getMidiProcessor() != nullptr ? s.getOwner() : nullptr)
            owner->getMidiProcessorChain().setFixNoteOnAfterNoteOff ((bool) a[0]);
        return {};
    });
    // The attribute is written before the asynchronous message is sent, so listeners that read it
    // back find the new value.
    NORVO_SYNTH_METHOD ("setAttribute", 2, {
        auto* owner = s.getOwner();
        const auto index = toInt (a[0]);
        const auto value = toDouble (a[1]);

        if (owner != nullptr && index && value)
        {
            owner->setInternalAttribute (*index, (float) *value);
            owner->sendAttributeChangeMessage (*index, dispatch::DispatchType::sendNotificationAsync);
        }
        return {};
    });
    // The fallback of -1.0 looks the same as an attribute whose value is -1.
    NORVO_SYNTH_METHOD ("getAttribute", 1, {
        auto* owner = s.getOwner();
        const auto index = toInt (a[0]);
        return owner != nullptr && index ? (double) owner->getAttribute (*index) : -1.0;
    });
    // Unlike playNote, this takes a time stamp and does not turn down a velocity of 0 itself;
    // addNoteOnChecked decides.
    NORVO_SYNTH_METHOD ("addNoteOn", 4, {
        const auto v = toInts<4> (a);
        return v ? s.addNoteOnChecked ((*v)[0], (*v)[1], (*v)[2], (*v)[3], 0) : -1;
    });
    NORVO_SYNTH_METHOD ("addNoteOff", 3, if (auto v = toInts<3> (a)) s.addNoteOffChecked ((*v)[0], (*v)[1], (*v)[2]); return {};);
    NORVO_SYNTH_METHOD ("addVolumeFade", 3, if (auto v = toInts<3> (a)) s.addVolumeFade ((*v)[0], (*v)[1], (*v)[2]); return {};);
    NORVO_SYNTH_METHOD ("addPitchFade", 4, if (auto v = toInts<4> (a)) s.addPitchFade ((*v)[0], (*v)[1], (*v)[2], (*v)[3]); return {};);
    NORVO_SYNTH_METHOD ("addController", 4, if (auto v = toInts<4> (a)) s.addController ((*v)[0], (*v)[1], (*v)[2], (*v)[3]); return {};);
    NORVO_SYNTH_METHOD ("addMessageFromHolder", 1, return s.addMessageFromHolder (a[0]););
    NORVO_SYNTH_METHOD ("setVoiceGainValue", 2, setVoiceValue (s, a, true); return {};);
    NORVO_SYNTH_METHOD ("setVoicePitchValue", 2, setVoiceValue (s, a, false); return {};);
    NORVO_SYNTH_METHOD ("startTimer", 1, s.startTimer ((double) a[0]); return {};);
    NORVO_SYNTH_METHOD ("stopTimer", 0, s.stopTimer(); return {};);
    NORVO_SYNTH_METHOD ("isTimerRunning", 0, return s.isTimerRunning(););
    NORVO_SYNTH_METHOD ("getTimerInterval", 0, return s.getTimerInterval(););
    NORVO_SYNTH_METHOD ("setMacroControl", 2, setMacroControl (s, a); return {};);
    NORVO_SYNTH_METHOD ("sendController", 2, if (auto v = toInts<2> (a)) s.sendControllerChecked ((*v)[0], (*v)[1]); return {};);
    // Has the same body as sendController, so a change to sendControllerChecked affects both
    // script methods.
    NORVO_SYNTH_METHOD ("sendControllerToChildSynths", 2, if (auto v = toInts<2> (a)) s.sendControllerChecked ((*v)[0], (*v)[1]); return {};);
    NORVO_SYNTH_METHOD ("setModulatorAttribute", 4, setModulatorAttribute (s, a); return {};);
    NORVO_SYNTH_METHOD ("addModulator", 3, return addModulator (s, a););
    NORVO_SYNTH_METHOD ("addEffect", 3, return addEffect (s, a););
    // The look-ups refused on the audio thread walk the tree whenever they are called, which
    // takes its lock and allocates; the others walk only in onInit.
    NORVO_SYNTH_METHOD ("getMidiPlayer", 1, ApiHelpers::refuseOnAudioThread (s, "getMidiPlayer"); return getMidiPlayer (s, a[0]););
    NORVO_SYNTH_METHOD ("removeEffect", 1, return removeModule<ScriptingEffect> (s, a[0]););
    NORVO_SYNTH_METHOD ("removeModulator", 1, return removeModule<ScriptingModulator> (s, a[0]););
    NORVO_SYNTH_METHOD ("getModulator", 1, return findBelowOwner<Modulator, ScriptingModulator> (s, a[0]););
    // Also answers after onInit, which is why it has to refuse the audio thread before the walk
    // starts. A module with the id but without an audio file slot is passed over in favour of a
    // later one.
    NORVO_SYNTH_METHOD ("getAudioSampleProcessor", 1, {
        ApiHelpers::refuseOnAudioThread (s, "getAudioSampleProcessor");
        return handleBelow<ProcessorWithExternalData, ScriptingAudioSampleProcessor, Processor> (s, s.getOwner(), a[0], holdsData<ComplexDataType::AudioFile>);
    });
    NORVO_SYNTH_METHOD ("getDisplayBufferSource", 1, {
        return findBelowOwner<ProcessorWithExternalData, ScriptDisplayBufferSource, Processor> (s, a[0], holdsData<ComplexDataType::DisplayBuffer>);
    });
    // No condition on the data here: the first module with the id that can hold external data is
    // taken, whether or not it has a table.
    NORVO_SYNTH_METHOD ("getTableProcessor", 1, return findBelowOwner<ProcessorWithExternalData, ScriptingTableProcessor, Processor> (s, a[0]););
    NORVO_SYNTH_METHOD ("getSliderPackProcessor", 1, return findBelowOwner<ProcessorWithExternalData, ScriptSliderPackProcessor, Processor> (s, a[0]););
    NORVO_SYNTH_METHOD ("getSampler", 1, return findBelowOwner<ModulatorSampler, Sampler> (s, a[0]););
    // A slot module that is no effect (a modulator hosting a network) is passed over.
    NORVO_SYNTH_METHOD ("getSlotFX", 1, return findBelowOwner<HotswappableProcessor, ScriptingSlotFX, Processor> (s, a[0], isEffect););
    NORVO_SYNTH_METHOD ("getEffect", 1, return findBelowOwner<EffectProcessor, ScriptingEffect> (s, a[0]););
    // Outside onInit the result is undefined, not an empty array, so a script can't loop over it
    // there.
    NORVO_SYNTH_METHOD ("getAllEffects", 1, {
        if (! s.isInsideOnInit())
            return {};

        return findAllMatching<EffectProcessor, ScriptingEffect> (s, s.getOwner(), a[0].toString());
    });
    NORVO_SYNTH_METHOD ("getRoutingMatrix", 1, ApiHelpers::refuseOnAudioThread (s, "getRoutingMatrix"); return getRoutingMatrix (s, a[0]););
    NORVO_SYNTH_METHOD ("getMidiProcessor", 1, return findBelowOwner<MidiProcessor, ScriptingMidiProcessor> (s, a[0]););
    NORVO_SYNTH_METHOD ("getChildSynth", 1, return findBelowOwner<ModulatorSynth, ScriptingSynth> (s, a[0]););
    NORVO_SYNTH_METHOD ("getChildSynthByIndex", 1, return getChildSynthByIndex (s, a[0]););
    NORVO_SYNTH_METHOD ("getIdList", 1, return getIdList (s, a[0].toString()););
    NORVO_SYNTH_METHOD ("getModulatorIndex", 2, ApiHelpers::refuseOnAudioThread (s, "getModulatorIndex"); return getModulatorIndex (s, a););
    // Searches from the master chain, so it also finds modulators outside the owner's branch,
    // while getAllEffects stays below the owner.
    NORVO_SYNTH_METHOD ("getAllModulators", 1, ApiHelpers::refuseOnAudioThread (s, "getAllModulators"); return findAllMatching<Modulator, ScriptingModulator> (s, masterChainOf (s), a[0].toString()););
    NORVO_SYNTH_METHOD ("getNumPressedKeys", 0, return s.getNumPressedKeys(););
    // Exactly one pressed key gives false. A second key makes the count 2 and the answer true, and
    // so does a count of 0.
    NORVO_SYNTH_METHOD ("isLegatoInterval", 0, return s.getNumPressedKeys() != 1;);
    NORVO_SYNTH_METHOD ("isSustainPedalDown", 0, return s.isSustainPedalDown(););
    // Any integer may come in; isKeyDown answers false outside 0 to 127.
    NORVO_SYNTH_METHOD ("isKeyDown", 1, {
        const auto n = toInt (a[0]);
        return n && s.isKeyDown (*n);
    });
    // The range test precedes the 16-bit cast, as 65536 would otherwise ask about id 0. Without a
    // script MIDI processor there is no handler and the answer is false.
    NORVO_SYNTH_METHOD ("isArtificialEventActive", 1, {
        auto* mp = s.getMidiProcessor();
        auto* handler = mp != nullptr ? mp->getEventIdHandler() : nullptr;
        const auto id = toInt (a[0]);
        return handler != nullptr && id && juce::isPositiveAndBelow (*id, 0x10000) && handler->isArtificialEventActive ((juce::uint16) *id);
    });
    NORVO_SYNTH_METHOD ("setClockSpeed", 1, setClockSpeed (s, a[0]); return {};);
    NORVO_SYNTH_METHOD ("setUseUniformVoiceHandler", 2, setUseUniformVoiceHandler (s, a); return {};);
    NORVO_SYNTH_METHOD ("setShouldKillRetriggeredNote", 1, {
        if (auto* owner = s.getOwner())
            owner->setKillRetriggeredNote ((bool) a[0]);
        return {};
    });
    NORVO_SYNTH_METHOD ("createBuilder", 0, return juce::var (new ScriptingObjects::ScriptBuilder (s.getContentOwner())););
}

#undef NORVO_SYNTH_METHOD
} // namespace norvo::ScriptingApi
