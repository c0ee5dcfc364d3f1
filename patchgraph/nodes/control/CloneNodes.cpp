/*
 * Spreads one input over the clones of a container in three ways: through a distribution picked by
 * mode, as a plain copy, or scaled by the sliders of a pack. A setter first stores its value in an
 * atomic member; a send function then reads the members back and calls sendToClone for each clone
 * concerned. The clone count arrives through the "NumClones" parameter and through
 * numClonesChanged, and both paths store it with changeNumClones before sending, so the sends see
 * the new count.
 */
#include "patchgraph/nodes/control/CloneNodes.h"

#include "patchgraph/core/NodeTraitRegistry.h"
#include "patchgraph/nodes/control/ControlParameters.h"

#include <cmath>
#include <limits>

namespace patchgraph::control
{
int cloneCountOf (double n) noexcept
{
    const auto t = std::trunc (n);

    // The test comes before the cast, as casting a double that no int can hold is undefined. It is
    // negated so that NaN, which fails both comparisons, takes this branch too. So 200.7 becomes
    // 128, while 1e12 becomes 1.
    if (! (t >= (double) std::numeric_limits<int>::min() && t <= (double) std::numeric_limits<int>::max()))
        return 1;

    return juce::jlimit (1, parameter::clone_holder::maxClones, (int) t);
}

clone_node_base::clone_node_base (const juce::Identifier& nodeId) : pimpl::parameter_node_base<parameter::clone_holder> (nodeId)
{
    NodeTraitRegistry::addNodeIdToTrait (nodeId.toString(), NetworkKeys::IsCloneCableNode);
    getParameter().setCloneListener (this);
}

bool clone_node_base::changeNumClones (int newCount, int& oldCount) noexcept
{
    // Swapping in one atomic step gives each of two racing callers the count it really replaced;
    // clone_pack derives the newly added clones from it.
    oldCount = numClones.exchange (newCount);
    return oldCount != newCount;
}

namespace
{
template <typename T, void (T::*Setter) (double)>
ParameterSpec cloneCountParameter (T& node)
{
    return makeControlParameter<T, Setter> (node, 0, "NumClones", 1.0, 16.0, 1.0, 1.0);
}
} // namespace

//==============================================================================
clone_cable::clone_cable() : clone_node_base (NodeIds::clone_cable), pimpl::templated_mode (NodeIds::clone_cable, ModeNamespaces::duplilogic)
{
    NodeTraitRegistry::addNodeIdToTrait (NodeIds::clone_cable.toString(), NetworkKeys::IsProcessingNorvoEvent);
}

void clone_cable::initialise (NodeBase* node)
{
    mode.initialise (node);

    // A new mode shows with the next value, event or count.
    mode.setAdditionalCallback ([this] (const juce::Identifier&, const juce::var& v) { modeIndex.store (duplilogic::dynamic::getModeIndex (v.toString())); });
}

void clone_cable::createParameters (ParameterSpecList& list)
{
    list.add (cloneCountParameter<clone_cable, &clone_cable::setNumClonesParameter> (*this));
    list.add (makeControlParameter<clone_cable, &clone_cable::setValue> (*this, 1, "Value", 0.0, 1.0, 0.0, 0.0));
    list.add (makeControlParameter<clone_cable, &clone_cable::setGamma> (*this, 2, "Gamma", 0.0, 1.0, 0.0, 0.0));
}

void clone_cable::resend()
{
    // Starts at clone 0 even when the count only grew, because computeCloneValue takes the count
    // and a new one can move every clone's value.
    for (int i = 0; i < numClones.load(); ++i)
        getParameter().sendToClone (
            i, duplilogic::dynamic::computeCloneValue (modeIndex.load(), i, numClones.load(), value.load(), gamma.load()));
}

void clone_cable::setNumClonesParameter (double n)
{
    // Compares the raw number: with 4 clones, 4.0 stops here, while 4.5 goes on, is truncated to 4
    // and sends everything again.
    if (n == (double) numClones.load())
        return;

    int old = 0;
    changeNumClones (cloneCountOf (n), old);
    resend();
}

void clone_cable::setValue (double v)
{
    if (! std::isfinite (v))
        return;

    value.store (v);
    resend();
}

void clone_cable::setGamma (double g)
{
    // Only NaN is turned away, since jlimit would let it through; infinities end up as 0 or 1.
    if (std::isnan (g))
        return;

    gamma.store (juce::jlimit (0.0, 1.0, g));
    resend();
}

void clone_cable::numClonesChanged (int count)
{
    // "Toggle" keeps its pattern against the container; only "NumClones" changes it.
    if ((unsigned int) modeIndex.load() > (unsigned int) duplilogic::dynamic::Ducker)
        return;

    int old = 0;

    if (changeNumClones (juce::jlimit (1, parameter::clone_holder::maxClones, count), old))
        resend();
}

void clone_cable::handleEvent (norvo::NorvoEvent& e)
{
    if (! e.isNoteOn())
        return;

    using D = duplilogic::dynamic;
    const auto m = modeIndex.load();

    if (m == D::Harmonics || m == D::Fixed || m == D::Nyquist)
    {
        // Note 69 without transposition is 440 Hz and gives a value of 0.022; an octave up gives
        // 0.044.
        auto f = 440.0 * std::pow (2.0, (e.getNoteNumber() + e.getTransposeAmount() - 69) / 12.0);

        if (e.getCoarseDetune() != 0 || e.getFineDetune() != 0)
            f *= std::pow (2.0, (e.getFineDetune() / 100.0 + e.getCoarseDetune()) / 12.0);

        // Replaces what setValue stored and is not limited to 1: note 127 transposed by 12 is
        // about 25088 Hz and gives about 1.25.
        value.store (f / 20000.0);
        resend();
    }
    else if (m == D::Random)
    {
        resend();
    }
}

//==============================================================================
clone_forward::clone_forward() : clone_node_base (NodeIds::clone_forward), pimpl::no_mod_normalisation (NodeIds::clone_forward, { "Value" })
{
    getParameter().setConvertRange (false);
}

void clone_forward::createParameters (ParameterSpecList& list)
{
    list.add (cloneCountParameter<clone_forward, &clone_forward::setNumClonesParameter> (*this));
    list.add (makeControlParameter<clone_forward, &clone_forward::setValue> (*this, 1, "Value", 0.0, 1.0, 0.0, 0.0));
}

void clone_forward::forward (int from)
{
    for (int i = from; i < numClones.load(); ++i)
        getParameter().sendToClone (i, value.load());
}

void clone_forward::setNumClonesParameter (double n)
{
    if (n == (double) numClones.load())
        return;

    int old = 0;
    changeNumClones (cloneCountOf (n), old);
    forward (0);
}

void clone_forward::setValue (double v)
{
    if (! std::isfinite (v))
        return;

    value.store (v);
    forward (0);
}

void clone_forward::numClonesChanged (int count)
{
    int old = 0;

    if (changeNumClones (juce::jlimit (1, parameter::clone_holder::maxClones, count), old))
        forward (0);
}

//==============================================================================
clone_pack::clone_pack() : clone_node_base (NodeIds::clone_pack)
{
    // Runs after slot is built, so a pack bound during construction met the base's count of 0 and
    // sent nothing. From here on one clone is served even before "NumClones" is set.
    numClones.store (1);
}

clone_pack::~clone_pack()
{
    // The members still exist in the destructor body; without this step a pack that lives on would
    // keep calling a node that is gone.
    if (auto* o = sliders.getObject())
        o->removeEventListener (this);
}

void clone_pack::initialise (NodeBase* node)
{
    slot.initialise (node);
}

void clone_pack::createParameters (ParameterSpecList& list)
{
    list.add (cloneCountParameter<clone_pack, &clone_pack::setNumClonesParameter> (*this));
    list.add (makeControlParameter<clone_pack, &clone_pack::setValue> (*this, 1, "Value", 0.0, 1.0, 0.0, 1.0));
}

// Covers the clones from "from" up to, but not including, "to", and stops where the pack ends, so
// clones beyond the last slider are sent nothing. A slider at 0.5 with a "Value" of 0.8 sends 0.4.
void clone_pack::sendRange (int from, int to)
{
    const auto v = value.load();

    sliders.read ([&] (const float* values, int n) {
        for (int i = from; i < to && i < n; ++i)
            getParameter().sendToClone (i, (double) values[i] * v);
    });
}

void clone_pack::setNumClonesParameter (double n)
{
    if (n == (double) numClones.load())
        return;

    int old = 0;
    const auto count = cloneCountOf (n);
    changeNumClones (count, old);
    // Going from 3 to 5 clones sends to clones 3 and 4; going from 5 to 3 gives an empty range and
    // sends nothing.
    sendRange (old, count);
}

void clone_pack::numClonesChanged (int count)
{
    int old = 0;
    const auto clamped = juce::jlimit (1, parameter::clone_holder::maxClones, count);

    if (changeNumClones (clamped, old))
        sendRange (old, clamped);
}

void clone_pack::setValue (double v)
{
    if (! std::isfinite (v))
        return;

    value.store (v);
    sendRange (0, numClones.load());
}

void clone_pack::bindExternalData (const plexo::ExternalData& d, int index)
{
    data::base::bindExternalData (d, index);

    // Has to precede bind, after which getObject may return another pack and this node would stay
    // registered with the old one.
    if (auto* old = sliders.getObject())
        old->removeEventListener (this);

    sliders.bind (d, false);

    if (auto* now = sliders.getObject())
        now->addEventListener (this);

    sendRange (0, numClones.load());
}

void clone_pack::onComplexDataEvent (norvo::ComplexDataUIUpdaterBase::EventType t, juce::var data)
{
    if (t != norvo::ComplexDataUIUpdaterBase::EventType::ContentEdited)
        return;

    const auto i = eventIndex (data, -1);

    // The unsigned comparison drops negative indexes as well as sliders past the last clone.
    if ((unsigned int) i < (unsigned int) numClones.load())
        sendRange (i, i + 1);
}
} // namespace patchgraph::control
