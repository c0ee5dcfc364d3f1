#pragma once

#include "engine/core/events/NorvoEvent.h"
#include "patchgraph/core/ControlNodeBase.h"
#include "patchgraph/core/NodeTraitRegistry.h"

#include <cmath>
#include <optional>

namespace patchgraph
{
class NodeBase;
}

namespace patchgraph::envelope::pimpl
{
/** What the envelope nodes share beyond their curves: the two outputs "CV" (the value of the
    voice just processed) and "GT" (1 while that voice is active), and the gate that note events
    ask for: per voice in the polyphonic form, by counting held notes with the sustain pedal in
    the monophonic one. H is the output list; it needs initialise (NodeBase*),
    setFixedNumOutputs (int) and sendTo (int, double) from any thread.
    Audio thread: events and sends; the counters are the audio thread's own. */
template <typename H>
class envelope_base : public control::pimpl::parameter_node_base<H>,
                      public polyphonic_base
{
public:
    enum Output
    {
        CV = 0,
        GT = 1
    };

    explicit envelope_base (const juce::Identifier& nodeId) : control::pimpl::parameter_node_base<H> (nodeId), polyphonic_base (nodeId, true) {}

    /** Binds the outputs to the node; a stored tree with another number of them gets two. */
    void initialiseOutputs (NodeBase* node)
    {
        auto& list = this->getParameter();
        list.initialise (node);
        list.setFixedNumOutputs (2);
    }

    /** The gate an event asks for: true opens, false closes, nothing for events that do not
        change it. The pedal is down from 65 on; 64 and below is up. */
    std::optional<bool> decideGate (const norvo::NorvoEvent& e, bool polyphonic, bool retrigger) noexcept
    {
        if (polyphonic)
        {
            if (e.isNoteOn())
                return true;

            if (e.isNoteOff())
                return false;

            return {};
        }

        if (e.isNoteOn())
            return heldNotes++ == 0 || retrigger ? std::optional<bool> (true) : std::nullopt;

        if (e.isNoteOff())
        {
            if (pedalDown)
            {
                ++notesHeldByPedal;
                return {};
            }

            heldNotes = juce::jmax (heldNotes, 1) - 1;
            return heldNotes == 0 ? std::optional<bool> (false) : std::nullopt;
        }

        if (e.isController() && e.getControllerNumber() == 64)
        {
            const bool down = e.getControllerValue() > 64;
            const bool released = pedalDown && ! down;
            pedalDown = down;

            if (! released)
                return {};

            heldNotes = juce::jmax (heldNotes - notesHeldByPedal, 0);
            notesHeldByPedal = 0;
            return heldNotes == 0 ? std::optional<bool> (false) : std::nullopt;
        }

        if (e.isAllNotesOff())
        {
            heldNotes = 0;
            notesHeldByPedal = 0;
            return false;
        }

        return {};
    }

    void resetHeldNotes() noexcept { heldNotes = 0; }

    /** Closes both outputs: "GT" 0, then "CV" 0. */
    void sendOutputReset() noexcept
    {
        send (GT, 0.0);
        send (CV, 0.0);
    }

    /** After a block or frame of a voice: a voice that starts sends "GT" 1 and then its value,
        so a connected parameter never dips to 0; one that ends sends "GT" 0 and "CV" 0; a
        running one its value. Zero, subnormal and non-finite values go out as 0. */
    void sendOutputs (bool wasActive, bool isActive, float value) noexcept
    {
        const auto cv = std::isnormal (value) ? (double) value : 0.0;

        if (wasActive != isActive)
            send (GT, isActive ? 1.0 : 0.0);

        if (isActive)
            send (CV, cv);
        else if (wasActive)
            send (CV, 0.0);
    }

    int getNumHeldNotes() const noexcept { return heldNotes; }

private:
    void send (Output o, double v) noexcept { this->getParameter().sendTo ((int) o, v); }

    bool pedalDown = false;
    int heldNotes = 0;
    int notesHeldByPedal = 0;
};
} // namespace patchgraph::envelope::pimpl
