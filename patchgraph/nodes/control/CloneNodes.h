#pragma once

#include "engine/core/identifiers/SharedIdentifiers.h"
#include "engine/core/events/NorvoEvent.h"
#include "patchgraph/core/CloneHolder.h"
#include "patchgraph/core/CloneValues.h"
#include "patchgraph/core/ComplexDataSlot.h"
#include "patchgraph/core/ControlNodeBase.h"
#include "patchgraph/core/NodeProperty.h"
#include "patchgraph/nodes/control/ControlNodeIds.h"
#include "patchgraph/nodes/control/DataView.h"

#include <atomic>

namespace patchgraph::control
{
/** The clone count a clone node works with: a count truncated toward zero and limited to 1 to
    128; a value that is not a number, or that no int holds, counts as 1. */
int cloneCountOf (double n) noexcept;

/** The part the three clone nodes share: the clone output (listed as a clone node and hearing
    the container's clone count) and the count it works with, 0 until one is set. Counts and
    values arrive from any thread; each send takes only the output's lock. */
class clone_node_base : public mothernode,
                        public pimpl::parameter_node_base<parameter::clone_holder>,
                        public wrap::clone_manager::Listener
{
public:
    explicit clone_node_base (const juce::Identifier& nodeId);

    int getNumClones() const noexcept { return numClones.load(); }

protected:
    /** Stores a new count; false when it equals the present one. oldCount receives the count
        before. */
    bool changeNumClones (int newCount, int& oldCount) noexcept;

    std::atomic<int> numClones { 0 };
};

/** "clone_cable": sends every clone of a clone container its own value, computed from "Value",
    "Gamma", the clone index and the count by the distribution its "Mode" names. In "Harmonics",
    "Fixed" and "Nyquist" a note-on makes the note's frequency / 20000 the value; in "Random"
    a note-on draws new values. */
class clone_cable : public clone_node_base,
                    public pimpl::templated_mode
{
public:
    static constexpr bool isNormalisedModulation = true;
    static constexpr bool isProcessingNorvoEvent = true;
    static juce::String getDescription() { return "Send different values to cloned nodes"; }

    clone_cable();

    void initialise (NodeBase* node);
    void createParameters (ParameterSpecList& list);
    void handleEvent (norvo::NorvoEvent& e);

    void setNumClonesParameter (double n);
    void setValue (double v);
    void setGamma (double g);
    void numClonesChanged (int count) override;

    int getModeIndex() const noexcept { return modeIndex.load(); }
    double getValue() const noexcept { return value.load(); }
    double getGamma() const noexcept { return gamma.load(); }

private:
    void resend();

    std::atomic<double> value { 0.0 }, gamma { 0.0 };
    NodePropertyT<juce::String> mode { NetworkKeys::Mode, "Spread" };
    std::atomic<int> modeIndex { duplilogic::dynamic::Spread };

    JUCE_DECLARE_WEAK_REFERENCEABLE (clone_cable)
};

/** "clone_forward": passes "Value" unchanged, as its source sent it, to every clone. */
class clone_forward : public clone_node_base,
                      public pimpl::no_mod_normalisation
{
public:
    static constexpr bool isNormalisedModulation = false;
    static juce::String getDescription() { return "forwards the unscaled input parameter to all clones"; }

    clone_forward();

    void createParameters (ParameterSpecList& list);

    void setNumClonesParameter (double n);
    void setValue (double v);
    void numClonesChanged (int count) override;

private:
    void forward (int from);

    std::atomic<double> value { 0.0 };
};

/** "clone_pack": sends clone i slider i of its slider pack times "Value". A new count sends
    only the clones it adds; a slider edit sends only its clone. The pack is read without
    waiting: while another thread resizes or rebinds it the send is skipped, and the rebinding
    that follows sends every clone again. */
class clone_pack : public data::base,
                   public clone_node_base,
                   public norvo::ComplexDataUIUpdaterBase::EventListener
{
public:
    static constexpr bool isNormalisedModulation = true;
    static juce::String getDescription() { return "control cloned parameters with a slider pack"; }

    clone_pack();
    ~clone_pack() override;

    void initialise (NodeBase* node);
    void createParameters (ParameterSpecList& list);

    void setExternalData (const plexo::ExternalData& d, int index) { bindExternalData (d, index); }
    void bindExternalData (const plexo::ExternalData& d, int index) override;
    void onComplexDataEvent (norvo::ComplexDataUIUpdaterBase::EventType t, juce::var data) override;

    void setNumClonesParameter (double n);
    void setValue (double v);
    void numClonesChanged (int count) override;

    data::dynamic::sliderpack& getSlot() noexcept { return slot; }

private:
    void sendRange (int from, int to);

    std::atomic<double> value { 0.0 };
    DataView sliders;

    // Last: building its embedded pack hands it to this node.
    data::dynamic::sliderpack slot { *this, 0 };
};
} // namespace patchgraph::control
