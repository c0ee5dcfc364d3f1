#pragma once

#include "base/SaturatingCast.h"
#include "patchgraph/core/routing/GlobalRoutingIds.h"
#include "engine/core/controller/EventDataSlotIndex.h"
#include "engine/core/events/NorvoEvent.h"
#include "engine/core/identifiers/SharedIdentifiers.h"
#include "patchgraph/core/ControlNodeBase.h"
#include "patchgraph/core/DllBoundaryTempoSyncer.h"
#include "patchgraph/core/Error.h"
#include "patchgraph/core/MidiContext.h"
#include "patchgraph/core/NodeTraitRegistry.h"
#include "patchgraph/core/ParameterSpec.h"
#include "patchgraph/core/PerVoiceState.h"

#include <atomic>
#include <cmath>
#include <limits>

namespace patchgraph::routing
{
/** What the event-data nodes share: the instance's table, found through the network's tempo
    syncer at prepare, and the slot they address. They need notes, so they are prepared only
    where events reach them. "SlotIndex" is stored by the event-data slot rule, the one the modulators
    share, so 16 addresses slot 0 here as there. */
struct event_data_base : public mothernode,
                         public polyphonic_base
{
    explicit event_data_base (const juce::Identifier& nodeId) : polyphonic_base (nodeId, true) {}

    static constexpr bool isProcessingNorvoEvent = true;

    // The table of the instance's routing manager; a network without one cannot be prepared.
    static norvo::EventDataTable* findTable (const ProcessSpecs& specs)
    {
        auto* syncer = specs.voiceIndex != nullptr ? specs.voiceIndex->getTempoSyncer() : nullptr;
        auto* table = syncer != nullptr ? syncer->eventData : nullptr;

        if (table == nullptr)
            Error::raise (Error::NoGlobalRoutingManager);

        return table;
    }

    void initialise (NodeBase* n) { node = n; }
    void setSlotIndex (double v) { slotIndex.store (norvo::toEventDataSlotIndex (v)); }

    static ParameterSpec slotIndexSpec()
    {
        ParameterSpec p ("SlotIndex", ParameterRange (0.0, 16.0, 1.0));
        p.index = 0;
        return p;
    }

    std::atomic<norvo::EventDataTable*> storage { nullptr };
    std::atomic<int> slotIndex { 0 };
    NodeBase* node = nullptr;
};

/** Stores "Value" for the note each voice plays, in the slot "SlotIndex" names. Audio thread:
    one table write per note-on or value, no allocation. */
template <int NumVoices>
struct event_data_writer : public event_data_base
{
    static constexpr bool isPolyphonic = NumVoices > 1;

    event_data_writer() : event_data_base (RoutingNodeIds::event_data_writer) {}

    static juce::String getDescription() { return "writes data to the event ID storage of the global routing manager"; }

    void prepare (const ProcessSpecs& specs)
    {
        checkInsideMidiChain (node);
        voices.prepare (specs);
        storage.store (findTable (specs));
    }

    void handleEvent (norvo::NorvoEvent& e)
    {
        auto* table = storage.load();

        if (! e.isNoteOn() || table == nullptr)
            return;

        auto& v = voices.getForAudio();
        v.eventId.store (e.getEventId());
        table->setValue (e.getEventId(), slotIndex.load(), v.value.load());
    }

    void setValue (double value)
    {
        auto* table = storage.load();

        if (table == nullptr)
            return;

        voices.forEachSelected ([&] (Entry& en) {
            en.value.store (value);
            table->setValue (en.eventId.load(), slotIndex.load(), value);
        });
    }

    void createParameters (ParameterSpecList& list)
    {
        auto slot = slotIndexSpec();
        slot.template setCallback<event_data_base, &event_data_base::setSlotIndex> (*this);
        list.add (slot);

        ParameterSpec value ("Value", ParameterRange (0.0, 1.0));
        value.index = 1;
        value.template setCallback<event_data_writer, &event_data_writer::setValue> (*this);
        list.add (value);
    }

    struct Entry
    {
        std::atomic<juce::uint16> eventId { 0 };
        std::atomic<double> value { 0.0 };
    };

    PerVoiceState<Entry, NumVoices> voices;
};

/** Sends the value stored for each voice's note as a modulation signal: a static reader once per
    note-on, read then, a running one at every poll, following later writes. Audio thread: one
    table read per call, no allocation. */
template <int NumVoices>
struct event_data_reader : public event_data_base
{
    static constexpr bool isPolyphonic = NumVoices > 1;
    static constexpr bool isNormalisedModulation = true;

    event_data_reader() : event_data_base (RoutingNodeIds::event_data_reader) {}

    static juce::String getDescription() { return "reads data that was written to the event ID storage of the global routing manager"; }

    void prepare (const ProcessSpecs& specs)
    {
        checkInsideMidiChain (node);
        voices.prepare (specs);
        storage.store (findTable (specs));
    }

    void handleEvent (norvo::NorvoEvent& e)
    {
        if (! e.isNoteOn())
            return;

        const auto id = e.getEventId();
        voices.getForAudio().store (id);

        if (auto* table = storage.load(); table != nullptr && isStatic.load() && id != 0)
        {
            if (const auto v = table->getValue (id, slotIndex.load()))
            {
                value.store (norvo::saturatingFloat (*v));
                changed.store (true);
            }
        }
    }

    bool handleModulation (double& out)
    {
        if (isStatic.load())
        {
            if (! changed.exchange (false))
                return false;

            out = (double) value.load();
            return true;
        }

        auto* table = storage.load();
        const auto id = voices.getForAudio().load();

        if (table == nullptr || id == 0)
            return false;

        if (const auto v = table->getValue (id, slotIndex.load()))
        {
            out = *v;
            return true;
        }

        return false;
    }

    void setStatic (double v) { isStatic.store (v > 0.5); }

    void createParameters (ParameterSpecList& list)
    {
        auto slot = slotIndexSpec();
        slot.template setCallback<event_data_base, &event_data_base::setSlotIndex> (*this);
        list.add (slot);

        ParameterSpec s ("Static", ParameterRange (0.0, 1.0, 1.0));
        s.index = 1;
        s.setValueNames ({ "Off", "On" });
        s.template setCallback<event_data_reader, &event_data_reader::setStatic> (*this);
        list.add (s);
    }

    PerVoiceState<std::atomic<juce::uint16>, NumVoices> voices;
    std::atomic<bool> isStatic { false };
    std::atomic<bool> changed { false };
    std::atomic<float> value { 0.0f };
};
} // namespace patchgraph::routing
