/*
 * Lets a script route a container's modulators into one modulation chain of a module by filling
 * that chain with global modulators that wait as free slots. init finds or creates the slots, and
 * connect, the updates and the queries then walk them through forEach, which hands out the
 * modulator in use for each slot. On the frequency chain of a filter each slot is a pair, one
 * modulator that scales and one that adds in a second chain, and the slot's valueMode tells which
 * of the two carries the connection. The popup's value function stores the component value that
 * getModValue later combines with the chain's output. Modules are reached through short-lived
 * uses, because a builder may delete them at any time.
 */
#include "scripting/api/modulation/ScriptModulationMatrix_ModulatorTarget.h"

#include "base/SaturatingCast.h"
#include "engine/core/processors/HeldModules.h"
#include "engine/core/controller/MainController.h"
#include "engine/core/modulation/EnvelopeModulator.h"
#include "engine/core/modulation/ModulatorChain.h"
#include "engine/core/modulation/ModulatorTypeIds.h"
#include "engine/core/modulation/TimeVariantModulator.h"
#include "engine/core/modulation/VoiceStartModulator.h"
#include "engine/core/processors/ProcessorHelpers.h"
#include "engine/modules/effects/filters/FilterEffect.h"
#include "engine/modules/modulators/GlobalModulator.h"
#include "engine/modules/synths/ModuleHelpers.h"
#include "engine/modules/synths/ModulatorSynth.h"
#include "patchgraph/core/ParameterRange.h"
#include "scripting/api/modulation/ModulationMatrixKeys.h"

#include <cmath>
#include <optional>

namespace norvo::ScriptingObjects
{
namespace K = ModulationMatrixKeys;
using Matrix = ScriptModulationMatrix;

namespace
{
// A bad "Slots" entry must not fill a chain with thousands of modulators.
constexpr int maxSlotsPerKind = 64;

// The filter effect's attributes and chains the target drives in mode 4.
constexpr int filterFrequencyAttribute = 1;
// init sets this attribute to 1 for a filter target, whatever value it had.
constexpr int filterBipolarIntensityAttribute = 5;
// Child index of the chain that receives the add modulators; the scaling ones go into the chain at
// index 0.
constexpr int filterBipolarChain = 2;

// What tells the three kinds of slot apart when their modules are made. The suffixes become part
// of the module ids, so changing one means that slots in existing patches are no longer found and
// new ones are made.
struct KindInfo
{
    const char* suffix;
    const char* addSuffix;
    const juce::Identifier* type;
};

// The kind is not checked, so it must be 0, 1 or 2.
const KindInfo& kindInfo (int kind)
{
    // The order is shared with isOfKind, the slots array and the matrix's slot counts:
    // voice-start, time-variant, envelope.
    static const KindInfo infos[] = {
        { " VS", " VSAdd", &ModulatorTypeIds::GlobalVoiceStartModulator },
        { " TV", " TVAdd", &ModulatorTypeIds::GlobalTimeVariantModulator },
        { " EN", " ENAdd", &ModulatorTypeIds::GlobalEnvelopeModulator },
    };

    return infos[kind];
}

// A source fits only slots of its own kind, and forEach uses this test to skip the others. Each
// value other than 0 and 1 is taken as the envelope kind.
bool isOfKind (const Modulator& m, int kind)
{
    switch (kind)
    {
        case 0: return dynamic_cast<const VoiceStartModulator*> (&m) != nullptr;
        case 1: return dynamic_cast<const TimeVariantModulator*> (&m) != nullptr;
        default: return dynamic_cast<const EnvelopeModulator*> (&m) != nullptr;
    }
}

void setAttributeAndNotify (Processor& p, int index, float value)
{
    p.setInternalAttribute (index, value);
    p.sendAttributeChangeMessage (index, dispatch::DispatchType::sendNotification);
}
} // namespace

Matrix::ModulatorTargetData::ModulatorTargetData (ScriptModulationMatrix& matrix) : TargetDataBase (matrix) {}

Matrix::ModulatorTargetData::~ModulatorTargetData()
{
    // The matrix goes on the script's thread: a tick inside this target's value ends first.
    leave();
    // Clears the weak references, such as the one in the popup's value function, so that a later
    // call finds null and returns.
    masterReference.clear();
}

//==============================================================================
Processor* Matrix::ModulatorTargetData::getChain (Processor& heldTarget) const
{
    // A description without a chain leaves index at -1, which ends here as null.
    if (! juce::isPositiveAndBelow (index, heldTarget.getNumChildProcessors()))
        return nullptr;

    return dynamic_cast<ModulatorChain*> (heldTarget.getChildProcessor (index));
}

// An unknown id or a deleted modulator gives an empty use, so callers test the pointer. They keep
// the use in a local for as long as they compare against that pointer.
LinkedModule::Use Matrix::ModulatorTargetData::findSource (const juce::String& sourceId) const
{
    if (auto* m = getMatrix())
        return m->holdSource (m->getSourceIndex (sourceId));

    return {};
}

// The address a global modulator connects to: container "Globals" and source "LFO1" give
// "Globals:LFO1".
juce::String Matrix::ModulatorTargetData::getConnectionString (const juce::String& sourceId) const
{
    auto* m = getMatrix();
    return (m != nullptr ? m->getContainerId() : juce::String()) + ":" + sourceId;
}

Modulator* Matrix::ModulatorTargetData::getSourceOf (const GlobalModulator& g) { return g.getOriginalModulator(); }

// The mode is read from the modulator itself and not from the slot's valueMode, so it also works
// for targets that have no pairs. A gain modulator reports "Scale" whatever its bipolar flag says.
juce::String Matrix::ModulatorTargetData::getModeNameOf (const GlobalModulator& g)
{
    auto* m = dynamic_cast<const Modulation*> (&g);

    if (m == nullptr || m->getMode() == Modulation::GainMode)
        return "Scale";

    return m->isBipolar() ? "Bipolar" : "Unipolar";
}

// Calls f on the modulator in use of each slot, by kind and then by slot number, until f answers
// true. A source limits the walk to its own kind, while null visits all kinds. Slots whose module
// is gone are skipped. The reference given to f is held only during that call and must not be
// kept.
bool Matrix::ModulatorTargetData::forEach (const Modulator* source, const SlotFunction& f) const
{
    for (int kind = 0; kind < numKinds; ++kind)
    {
        if (source != nullptr && ! isOfKind (*source, kind))
            continue;

        for (const auto* s : slots[(size_t) kind])
        {
            // In a filter pair, each value mode except Scale selects the add modulator. Other
            // targets have no pair and use the plain one.
            const bool useAdd = mode == filterMode && s->valueMode != Scale;
            const LinkedModule::Use slot (useAdd ? s->addModulator : s->modulator, onAudioThread());

            if (auto* g = slot.as<GlobalModulator>(); g != nullptr && f (*g, useAdd))
                return true;
        }
    }

    return false;
}

// Turns the stored intensity into the number the script sees; updateIntensity does the reverse. A
// pitch intensity of 0.5 reads as 6 and an offset intensity of 0.5 as 50. For an add modulator in
// offset mode the 50 is divided by 100 again, which gives 0.5.
float Matrix::ModulatorTargetData::getUIIntensity (const GlobalModulator& g, bool isAddModulator) const
{
    auto* m = dynamic_cast<const Modulation*> (&g);

    if (m == nullptr)
        return 0.0f;

    float v;

    switch (m->getMode())
    {
        case Modulation::PitchMode: v = m->getIntensity() * 12.0f; break;
        case Modulation::OffsetMode: v = m->getIntensity() * 100.0f; break;
        case Modulation::GainMode:
        case Modulation::GainLikeMode: v = m->getIntensity(); break;
        default: v = 0.0f; break;
    }

    return isAddModulator ? v * 0.01f : v;
}

// Reuses a module below the target that already has the id, so running init again on the same
// patch does not add a second set. Otherwise it makes one in the chain at chainIndex. With an
// index out of range and no such module, the slot is left as it was.
void Matrix::ModulatorTargetData::linkOrCreate (LinkedModule& slot, Processor& target, int chainIndex, const juce::Identifier& type,
                                                const juce::String& id) const
{
    // Linked while held: a builder may delete the slot on its own, which its target's hold does not keep.
    if (const auto existing = holdModuleWithId (&target, id); existing.getModule() != nullptr)
    {
        slot.set (existing.getModule());
        return;
    }

    if (auto* p = juce::isPositiveAndBelow (chainIndex, target.getNumChildProcessors()) ? addProcessorToChain (&target, type, chainIndex) : nullptr)
    {
        // The id has to be set first, since the next line finds the new module by it.
        p->setId (id);
        slot.set (holdModuleWithId (&target, id).getModule());
    }
}

//==============================================================================
void Matrix::ModulatorTargetData::init (const juce::var& description)
{
    TargetDataBase::init (description);

    index = saturatingInt (description.getProperty (K::Chain, -1), -1);

    // The target stays whole while its modulators are found or made, though a builder deletes it
    // elsewhere meanwhile. Held as a job on any thread: making modules and linking them waits on
    // the gate, which a deleter waiting for a link use would hold.
    const LinkedModule::Use held (targetModule, false);
    auto* target = held.get();
    auto* chain = target != nullptr ? dynamic_cast<ModulatorChain*> (getChain (*target)) : nullptr;
    auto* matrix = getMatrix();

    // Without a chain the target gets no slots, and the calls that walk them find nothing.
    if (! description.hasProperty (K::Chain) || chain == nullptr || matrix == nullptr)
        return;

    // Only chain 0 of a filter effect gets paired slots; its other chains behave by their own
    // mode.
    const bool onFilterFrequency = dynamic_cast<FilterEffect*> (target) != nullptr && index == 0;
    mode = onFilterFrequency ? filterMode : (int) chain->getMode();

    std::array<int, numKinds> counts { matrix->getNumSlots (0), matrix->getNumSlots (1), matrix->getNumSlots (2) };

    // Entries replace the matrix's default counts by position, and missing ones keep the default.
    // Defaults of 0, 4, 2 with "Slots" [1, 8] give 1, 8, 2.
    if (const auto* entries = description[K::Slots].getArray())
        for (int kind = 0; kind < juce::jmin ((int) numKinds, entries->size()); ++kind)
            counts[(size_t) kind] = saturatingInt (entries->getReference (kind));

    // An extra modulator outside the slots. The popup's value function moves it, so the
    // component's value enters through the chain.
    if ((bool) description.getProperty (K::AddConstUIMod, false))
        linkOrCreate (uiModulator, *target, index, ModulatorTypeIds::Constant, targetId + " UIMod");

    for (int kind = 0; kind < numKinds; ++kind)
    {
        const auto& info = kindInfo (kind);

        // Negative counts become 0 and large ones 64. The number in the id is the slot's position,
        // so a target "Cutoff" gets "Cutoff VS0", "Cutoff VS1" and so on.
        for (int i = 0; i < juce::jlimit (0, maxSlotsPerKind, counts[(size_t) kind]); ++i)
        {
            // The slot is added even if no module can be linked to it, which keeps positions and
            // id numbers in step.
            auto* s = slots[(size_t) kind].add (new Slot());
            linkOrCreate (s->modulator, *target, index, *info.type, targetId + info.suffix + juce::String (i));
        }
    }

    if (mode == filterMode)
    {
        auto valueMode = getValueModeFromString (description[K::Mode].toString());

        // A missing or unknown mode text starts the pairs on their scaling side.
        if (valueMode == Undefined)
            valueMode = Scale;

        setAttributeAndNotify (*target, filterBipolarIntensityAttribute, 1.0f);

        for (int kind = 0; kind < numKinds; ++kind)
        {
            const auto& info = kindInfo (kind);

            // Both members of a pair have the same kind and number: " TV0" belongs to " TVAdd0".
            for (int i = 0; i < slots[(size_t) kind].size(); ++i)
            {
                auto* s = slots[(size_t) kind][i];
                s->valueMode = valueMode;
                linkOrCreate (s->addModulator, *target, filterBipolarChain, *info.type, targetId + info.addSuffix + juce::String (i));
            }
        }
    }

    // Comes after the mode and the UI modulator are settled, because getModulationData decides by
    // these two.
    handPopupDataToComponent();

    if (auto* mc = matrix->getMainController(); mc != nullptr && mc->getMainSynthChain() != nullptr)
        mc->getMainSynthChain()->sendRebuildMessage (true);
}

MacroControlledObject::ModulationPopupData::Ptr Matrix::ModulatorTargetData::getModulationData()
{
    auto data = TargetDataBase::getModulationData();

    // Without a UI modulator and outside filter mode there is nothing here to drive, so the base
    // class's data is used unchanged.
    if (uiModulator.peek() == nullptr && mode != filterMode)
        return data;

    // The popup data may outlive this target, so the function must not capture a plain this.
    juce::WeakReference<ModulatorTargetData> weakThis (this);

    data->valueFunction = [weakThis] (double v) {
        auto* t = weakThis.get();

        // An infinite or NaN value is dropped before it can reach componentValue, getModValue or a
        // module.
        if (t == nullptr || ! std::isfinite (v))
            return;

        t->componentValue.store ((float) v);

        const LinkedModule::Use uiUse (t->uiModulator, t->onAudioThread());
        const auto target = t->holdTarget();

        if (auto* ui = uiUse.as<Modulation>())
        {
            // Each mode has its own scale: 6 becomes 0.5 for pitch and 50 becomes 0.5 for offset.
            // Gain is turned round, so 0.75 becomes an intensity of 0.25.
            switch (ui->getMode())
            {
                case Modulation::GainMode: ui->setIntensity (1.0f - (float) v); break;
                case Modulation::PitchMode: ui->setIntensity ((float) v / 12.0f); break;
                case Modulation::OffsetMode: ui->setIntensity ((float) v / 100.0f); break;
                case Modulation::GainLikeMode: ui->setIntensity ((float) v); break;
                default: break;
            }
        }
        else if (target.get() != nullptr)
        {
            // A filter target without a UI modulator takes the value directly as its frequency
            // attribute, with no scaling.
            setAttributeAndNotify (*target.get(), filterFrequencyAttribute, (float) v);
        }
    };

    return data;
}

//==============================================================================
bool Matrix::ModulatorTargetData::connect (const juce::String& sourceId, bool add)
{
    // Held to the end of the method, so the pointer compared in the walk below stays valid.
    const auto heldSource = findSource (sourceId);
    auto* source = heldSource.as<Modulator>();
    auto* matrix = getMatrix();

    if (source == nullptr || matrix == nullptr)
        return false;

    // Adding takes the first free slot of the source's kind. Removing passes over slots that hold
    // something else. The result is false when no slot is free to add to, or when there was
    // nothing to remove.
    return forEach (source, [&] (GlobalModulator& g, bool) {
        // A slot that already has the source ends the walk. Removing disconnects it and sends the
        // event; adding changes nothing and sends nothing, but still answers true.
        if (getSourceOf (g) == source)
        {
            if (! add)
            {
                g.disconnect();
                repaintComponent();
                matrix->sendConnectionChange (sourceId, targetId, DeleteConnection);
            }

            return true;
        }

        if (g.isConnected() || ! add)
            return false;

        g.connect (getConnectionString (sourceId));
        repaintComponent();
        matrix->sendConnectionChange (sourceId, targetId, AddConnection);
        return true;
    });
}

bool Matrix::ModulatorTargetData::canConnect (const juce::String& sourceId) const
{
    const auto heldSource = findSource (sourceId);
    auto* source = heldSource.as<Modulator>();
    bool anyFree = false;

    // The walk goes on past a free slot, because a later one may hold the source: free then
    // connected gives false, taken then free gives true. For an unknown source the pointer is
    // null, which equals the source of a free slot, so the answer is false there too.
    const bool connected = forEach (source, [&] (GlobalModulator& g, bool) {
        if (getSourceOf (g) == source)
            return true;

        anyFree = anyFree || getSourceOf (g) == nullptr;
        return false;
    });

    return ! connected && anyFree;
}

// Answers one of two questions for a source index: whether it is connected here, or whether a slot
// of its kind is free. Unlike canConnect, the second does not rule out a source that is already
// connected. An index without a source gives false.
bool Matrix::ModulatorTargetData::queryFunction (int sourceIndex, bool askConnected) const
{
    auto* matrix = getMatrix();

    if (matrix == nullptr)
        return false;

    const auto heldSource = matrix->holdSource (sourceIndex);
    auto* source = heldSource.as<Modulator>();

    if (source == nullptr)
        return false;

    return forEach (source, [&] (GlobalModulator& g, bool) { return askConnected ? getSourceOf (g) == source : ! g.isConnected(); });
}

bool Matrix::ModulatorTargetData::updateIntensity (const juce::String& sourceId, float value)
{
    const auto heldSource = findSource (sourceId);
    auto* source = heldSource.as<Modulator>();

    if (source == nullptr)
        return false;

    // Finds the slot that holds the source and writes the value in its modulator's own scale,
    // without limiting it. It sends no connection event.
    return forEach (source, [&] (GlobalModulator& g, bool isAdd) {
        auto* m = dynamic_cast<Modulation*> (&g);

        if (m == nullptr || getSourceOf (g) != source)
            return false;

        // Cancels the division in offset mode below: 0.5 becomes 50 and is stored as 0.5.
        const float v = isAdd ? value * 100.0f : value;

        switch (m->getMode())
        {
            case Modulation::PitchMode: m->setIntensity (v / 12.0f); break;
            case Modulation::OffsetMode: m->setIntensity (v / 100.0f); break;
            case Modulation::GainMode:
            case Modulation::GainLikeMode: m->setIntensity (v); break;
            default: break;
        }

        return true;
    });
}

bool Matrix::ModulatorTargetData::updateValueMode (const juce::String& sourceId, ValueMode newMode)
{
    const auto heldSource = findSource (sourceId);
    auto* source = heldSource.as<Modulator>();

    if (source == nullptr)
        return false;

    // Without pairs only the bipolar flag can change. Modes other than Bipolar clear it, and a
    // gain modulator is left alone. The answer is true only when the flag really changed.
    if (mode != filterMode)
    {
        return forEach (source, [&] (GlobalModulator& g, bool) {
            auto* m = dynamic_cast<Modulation*> (&g);

            if (m == nullptr || getSourceOf (g) != source || m->getMode() == Modulation::GainMode || m->isBipolar() == (newMode == Bipolar))
                return false;

            m->setIsBipolar (newMode == Bipolar);
            return true;
        });
    }

    // Walks the slots itself rather than through forEach, as it needs both members of the pair and
    // has to write the slot's valueMode.
    for (int kind = 0; kind < numKinds; ++kind)
    {
        if (! isOfKind (*source, kind))
            continue;

        for (auto* s : slots[(size_t) kind])
        {
            const LinkedModule::Use oldUse (s->valueMode == Scale ? s->modulator : s->addModulator, onAudioThread());
            auto* oldActive = oldUse.get();
            auto* oldGlobal = dynamic_cast<GlobalModulator*> (oldActive);

            if (oldGlobal == nullptr || getSourceOf (*oldGlobal) != source)
                continue;

            const LinkedModule::Use newUse (newMode == Scale ? s->modulator : s->addModulator, onAudioThread());
            auto* newActive = newUse.get();

            // Only a change to or from Scale moves the connection to the other modulator; Unipolar
            // to Bipolar stays on the same one. The intensity and the inverted flag are not
            // carried over, so updateConnectionData writes both after this call.
            if ((s->valueMode == Scale) != (newMode == Scale))
            {
                oldGlobal->disconnect();
                oldActive->setBypassed (true, juce::sendNotificationAsync);

                if (auto* newGlobal = dynamic_cast<GlobalModulator*> (newActive))
                {
                    newGlobal->connect (getConnectionString (sourceId));
                    newActive->setBypassed (false, juce::sendNotificationAsync);
                }
            }

            // From here on forEach picks the new member, so later calls such as updateIntensity
            // reach the right modulator.
            s->valueMode = newMode;

            if (auto* m = dynamic_cast<Modulation*> (newActive); m != nullptr && newMode != Scale)
                m->setIsBipolar (newMode == Bipolar);

            return true;
        }
    }

    return false;
}

// Brings the bypass states in line with the connections and answers whether the source is
// connected here.
bool Matrix::ModulatorTargetData::checkActiveConnections (const juce::String& sourceId)
{
    // The unused member of each pair is bypassed separately, since forEach does not visit it.
    if (mode == filterMode)
        for (const auto& kindSlots : slots)
            for (const auto* s : kindSlots)
                if (const LinkedModule::Use inactive (s->valueMode == Scale ? s->addModulator : s->modulator, onAudioThread()); inactive.get() != nullptr)
                    inactive->setBypassed (true, juce::sendNotificationAsync);

    const auto heldSource = findSource (sourceId);
    // With a known source only the slots of its kind are refreshed below. An unknown id gives
    // null, and the walk then covers all kinds.
    auto* source = heldSource.as<Modulator>();
    std::optional<LinkedModule::Use> firstEnvelope;

    // Held across the walk, so that the module compared with p cannot be deleted meanwhile.
    if (const auto& envelopes = slots[(size_t) EnvelopeKind]; ! envelopes.isEmpty())
        firstEnvelope.emplace (envelopes.getFirst()->modulator, onAudioThread());
    bool found = false;

    forEach (source, [&] (GlobalModulator& g, bool) {
        auto* p = dynamic_cast<Processor*> (&g);
        auto* synth = p != nullptr ? findParentProcessor (p, true) : nullptr;
        // True when the modulator sits directly in the gain chain of its parent synth.
        const bool inGainChain = synth != nullptr && synth->getChildProcessor (ModulatorSynth::GainModulation) == p->getParentProcessor();

        // The first envelope of a gain chain shapes the voice even unconnected; it keeps its state.
        if (p != nullptr && ! (inGainChain && firstEnvelope.has_value() && p == firstEnvelope->get()))
            p->setBypassed (! g.isConnected(), juce::sendNotificationAsync);

        found = found || (source != nullptr && getSourceOf (g) == source);
        // Answering false keeps the walk going, so a match does not stop the refresh of the
        // remaining slots.
        return false;
    });

    return found;
}

void Matrix::ModulatorTargetData::clear()
{
    // Frees the modulator in use of each slot without sending connection events. Offset modulators
    // go back to an intensity of 0 and others to 1. The value mode and the bipolar flag stay as
    // they were.
    forEach (nullptr, [] (GlobalModulator& g, bool) {
        g.disconnect();

        if (auto* m = dynamic_cast<Modulation*> (&g))
            m->setIntensity (m->getMode() == Modulation::OffsetMode ? 0.0f : 1.0f);

        return false;
    });

    repaintComponent();
}

juce::var Matrix::ModulatorTargetData::getConnectionData() const
{
    juce::Array<juce::var> result;

    forEach (nullptr, [&] (GlobalModulator& g, bool isAdd) {
        auto* source = getSourceOf (g);

        // A slot can be connected while its source no longer exists; it is left out because there
        // is no id to report.
        if (! g.isConnected() || source == nullptr)
            return false;

        auto* o = new juce::DynamicObject();
        o->setProperty (K::Source, source->getId());
        o->setProperty (K::Target, targetId);
        o->setProperty (K::Mode, getModeNameOf (g));
        // Stored in the script's scale, the one updateIntensity expects when the data is read
        // back.
        o->setProperty (K::Intensity, getUIIntensity (g, isAdd));

        if (auto* p = dynamic_cast<Processor*> (&g))
            o->setProperty (K::Inverted, p->getAttribute (GlobalModulator::Inverted));

        result.add (juce::var (o));
        return false;
    });

    return result;
}

// Changes a connection that already exists and never makes one. Data with an unknown or
// unconnected source has no effect.
void Matrix::ModulatorTargetData::updateConnectionData (const juce::var& data)
{
    const auto sourceId = data[K::Source].toString();
    const auto heldSource = findSource (sourceId);
    auto* source = heldSource.as<Modulator>();

    if (source == nullptr)
        return;

    forEach (source, [&] (GlobalModulator& g, bool) {
        if (! g.isConnected() || getSourceOf (g) != source)
            return false;

        const float intensity = readIntensity (data);
        // The mode goes first, because it may move the connection. From Scale to Bipolar with an
        // intensity of 0.5, the value then lands on the add modulator; the other way round it
        // would be written to the one being disconnected.
        updateValueMode (sourceId, getValueModeFromString (data.getProperty (K::Mode, {}).toString()));
        updateIntensity (sourceId, intensity);

        // The value mode may have moved the connection to the other member of the pair.
        forEach (source, [&] (GlobalModulator& active, bool) {
            if (getSourceOf (active) != source)
                return false;

            // Data without this key sets the flag to 0 and does not keep the old value.
            if (auto* p = dynamic_cast<Processor*> (&active))
                setAttributeAndNotify (*p, GlobalModulator::Inverted, (float) saturatingInt (data.getProperty (K::Inverted, 0)));

            return true;
        });

        return true;
    });
}

juce::var Matrix::ModulatorTargetData::getIntensitySliderData (juce::String sourceId) const
{
    // Gain and filter targets keep this range of 0 to 1. Pitch and offset replace it with the
    // scales that getUIIntensity uses.
    double minValue = 0.0, maxValue = 1.0, step = 0.0;

    if (mode == Modulation::PitchMode)
    {
        minValue = -12.0;
        maxValue = 12.0;

        // The step follows the component's range; with no component or no step size it stays 0.
        if (auto* c = getTargetComponent())
            step = c->getMatrixRangeProperties().stepSize.value_or (0.0);
    }
    else if (mode == Modulation::OffsetMode)
    {
        minValue = -100.0;
        maxValue = 100.0;
        step = 1.0;
    }

    juce::var data (new juce::DynamicObject());
    patchgraph::writeRangeToVar (data, patchgraph::ParameterRange (minValue, maxValue, step, 1.0), patchgraph::RangeKeySet::NetworkKeys);
    data.getDynamicObject()->setProperty (K::defaultValue, 0.0);

    const auto heldSource = findSource (sourceId);
    auto* source = heldSource.as<Modulator>();

    forEach (source, [&] (GlobalModulator& g, bool isAdd) {
        if (source == nullptr || getSourceOf (g) != source)
            return false;

        // Must follow writeRangeToVar, which would overwrite it. It applies only while the source
        // is on an add modulator.
        if (isAdd)
            data.getDynamicObject()->setProperty (patchgraph::getRangePropertyIds (false, patchgraph::RangeKeySet::NetworkKeys)[0], -1.0);

        data.getDynamicObject()->setProperty (K::Value, getUIIntensity (g, isAdd));
        return true;
    });

    // A source without a connection here shows as 0.
    if (! data.hasProperty (K::Value))
        data.getDynamicObject()->setProperty (K::Value, 0.0);

    return data;
}

juce::var Matrix::ModulatorTargetData::getValueModeData (const juce::String& sourceId) const
{
    juce::Array<juce::var> items;

    // The list offers just the modes the target can switch to; only a filter pair has all three.
    if (mode == Modulation::GainMode)
        items = { "Scale" };
    else if (mode == filterMode)
        items = { "Scale", "Unipolar", "Bipolar" };
    else
        items = { "Unipolar", "Bipolar" };

    juce::var data (new juce::DynamicObject());
    data.getDynamicObject()->setProperty (K::items, items);

    // Gain has a single mode, so its value is given even when the source is not connected.
    if (mode == Modulation::GainMode)
    {
        data.getDynamicObject()->setProperty (K::Value, "Scale");
        return data;
    }

    const auto heldSource = findSource (sourceId);
    auto* source = heldSource.as<Modulator>();

    // Without a connection the value property is left out, and the caller gets the items alone.
    forEach (source, [&] (GlobalModulator& g, bool) {
        if (source == nullptr || getSourceOf (g) != source)
            return false;

        data.getDynamicObject()->setProperty (K::Value, getModeNameOf (g));
        return true;
    });

    return data;
}

float Matrix::ModulatorTargetData::getModValue() const
{
    const auto held = holdTarget();
    auto* target = held.get();
    auto* chain = target != nullptr ? dynamic_cast<ModulatorChain*> (getChain (*target)) : nullptr;

    if (chain == nullptr)
        return 0.0f;

    // The chain's current output; b is the value last sent by the popup's value function.
    const double u = (double) chain->getCurrentValue();
    const double b = (double) componentValue.load();

    switch (mode)
    {
        case filterMode:
        {
            double w = 0.0;
            auto* bipolarChain = juce::isPositiveAndBelow (filterBipolarChain, target->getNumChildProcessors()) ? target->getChildProcessor (filterBipolarChain) : nullptr;

            // A bypassed or empty add chain counts as 0, so its idle output cannot shift the
            // display.
            if (auto* bipolar = dynamic_cast<ModulatorChain*> (bipolarChain); bipolar != nullptr && ! bipolar->isBypassed() && bipolar->hasActiveModulators())
                w = (double) bipolar->getCurrentValue();

            // The base and the added part are summed before scaling: an output of 0.5, a
            // normalised base of 0.6 and an added 0.2 give 0.5 * 0.8 = 0.4.
            return (float) juce::jlimit (0.0, 1.0, u * (normalise (b) + w));
        }
        case Modulation::OffsetMode:
        {
            auto* synth = dynamic_cast<ModulatorSynth*> (findParentProcessor (target, true));
            // The chain's output counts only while voices are playing; otherwise the display shows
            // the component's own value.
            return (float) (synth != nullptr && synth->getNumActiveVoices() > 0 ? juce::jlimit (0.0, 1.0, u) : normalise (b));
        }
        case Modulation::PitchMode:
            // The logarithm of 0 is minus infinity, so an output of 0 shows the base value.
            if (u == 0.0)
                return (float) normalise (b);

            // The output is a frequency ratio and is turned into semitones first: 2 gives 12 and
            // 0.5 gives -12.
            return (float) juce::jlimit (0.0, 1.0, normalise (12.0 * std::log2 (u), false));
        default:
        {
            auto* c = getTargetComponent();
            // Gain scales the component's own normalised value, read afresh and not from
            // componentValue. A target without a component shows 0.
            return (float) (u * (c != nullptr ? c->getMatrixValueNormalised() : 0.0));
        }
    }
}
} // namespace norvo::ScriptingObjects
