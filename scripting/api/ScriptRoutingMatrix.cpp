/*
 * Lets a script read and change the channel routing of a module through functions that the
 * constructor registers. Each of them turns the handle into a held matrix with matrixOf, tests it
 * for null and falls back to a default, so a script keeps running after the module is gone. The
 * hold lasts as long as the local holder, which keeps the matrix usable for the whole call. Both
 * channel lookups accept nested lists through forEachElement and judge connections with
 * effectiveDestination, so they agree on what counts as connected.
 */
#include "scripting/api/ScriptRoutingMatrix.h"

#include "base/SaturatingCast.h"
#include "norvoscript/SharedValuesObject.h"
#include "scripting/api/ProcessorWithScriptingContent.h"

#include <functional>

namespace norvo::ScriptingObjects
{
namespace
{
ScriptRoutingMatrix& self (ApiClass& c) { return static_cast<ScriptRoutingMatrix&> (c); }

// The matrix of the module, held while this lives.
class HeldMatrix
{
public:
    HeldMatrix() = default;
    explicit HeldMatrix (const ScriptRoutingMatrix& h) : held (h.holdRoutable()), matrix (held != nullptr ? &held->getMatrix() : nullptr) {}

    RoutableProcessor::MatrixData* get() const noexcept { return matrix; }
    RoutableProcessor::MatrixData* operator->() const noexcept { return matrix; }
    RoutableProcessor::MatrixData& operator*() const noexcept { return *matrix; }
    // Lets callers compare a holder directly with nullptr. A pointer taken out this way must not
    // outlive the holder.
    operator RoutableProcessor::MatrixData*() const noexcept { return matrix; }

private:
    // Declared before matrix, because members initialise in declaration order and matrix is read
    // out of held.
    HeldModuleOf<RoutableProcessor> held;
    RoutableProcessor::MatrixData* matrix = nullptr;

    // With no copy or move, matrixOf can return a holder only as an unnamed temporary, which C++17
    // builds in place; returning a named local would not compile.
    JUCE_DECLARE_NON_COPYABLE (HeldMatrix)
};

HeldMatrix matrixOf (const ScriptRoutingMatrix& h)
{
    if (! h.checkObjectIsValid())
        return {};

    return HeldMatrix (h);
}

HeldMatrix matrixOf (ApiClass& c) { return matrixOf (self (c)); }

using MatrixOperation = bool (RoutableProcessor::MatrixData::*) (int, int);

template <MatrixOperation operation>
juce::var connect (ApiClass& c, const juce::var* a)
{
    // The operation is a template argument, so each instantiation is a plain function without
    // state that addFunction takes like the lambdas. The call answers false when no matrix can be
    // held.
    const auto m = matrixOf (c);
    return m != nullptr && (m.get()->*operation) (saturatingInt (a[0], -1), saturatingInt (a[1], -1));
}

// Far past any list of channels; a list that holds itself reaches it too, instead of the stack's end.
constexpr int maxListNesting = 512;

// Arrays (also nested ones) give an array of the results for their elements, f for the rest.
juce::var forEachElement (const char* call, const juce::var& value, const std::function<juce::var (const juce::var&)>& f, int depth = 0)
{
    // The result mirrors the nesting of the input: [0, [1, 2]] gives [f(0), [f(1), f(2)]], and an
    // empty array gives an empty array.
    if (! value.isArray())
        return f (value);

    // The outermost list has depth 0, so 512 nested arrays pass and the 513th throws.
    if (depth >= maxListNesting)
        throw juce::String (call) + ": the channel list nests deeper than " + juce::String (maxListNesting) + " levels";

    // ordered is declared outside the loop because the range that forWalk returns may refer to it.
    juce::Array<juce::var> result, ordered;

    for (const auto& e : SharedArrays::forWalk (*value.getArray(), ordered))
        result.add (forEachElement (call, e, f, depth + 1));

    return result;
}

int effectiveDestination (const RoutableProcessor::MatrixData& m, int source)
{
    if (! juce::isPositiveAndBelow (source, m.getNumSourceChannels()))
        return -1;

    const int d = m.getConnectionForSourceChannel (source);
    // A connection beyond the present destinations counts as none: with two destinations, a source
    // connected to 4 gives -1.
    return d < m.getNumDestinationChannels() ? d : -1;
}
} // namespace

ScriptRoutingMatrix::ScriptRoutingMatrix (ProcessorWithScriptingContent* owner, Processor* routable)
    : ConstScriptingObject (owner != nullptr ? owner->getContentProcessor() : nullptr, 2), module (routable)
{
    linked.set (routable);
    auto* matrix = getMatrix();
    // Read once here: a later setNumChannels changes the matrix but not the constants the script
    // sees.
    addConstant ("NumInputs", matrix != nullptr ? matrix->getNumSourceChannels() : -1);
    addConstant ("NumOutputs", matrix != nullptr ? matrix->getNumDestinationChannels() : -1);

    addFunction ("addConnection", 2, connect<&RoutableProcessor::MatrixData::addConnection>);
    addFunction ("removeConnection", 2, connect<&RoutableProcessor::MatrixData::removeConnection>);
    addFunction ("addSendConnection", 2, connect<&RoutableProcessor::MatrixData::addSendConnection>);
    addFunction ("removeSendConnection", 2, connect<&RoutableProcessor::MatrixData::removeSendConnection>);
    addFunction ("clear", 0, [] (ApiClass& c, const juce::var*) -> juce::var {
        const auto m = matrixOf (c);

        if (m == nullptr)
            return {};

        // The stereo pair stays; a pair-rule matrix then restores it when its entries are cleared.
        m->resetConnectionsToStereoPair();

        // Each half of the pair is removed only where both its ends exist: with one source and two
        // destinations, 0 to 0 is removed and 1 to 1 is skipped.
        if (m->getNumSourceChannels() >= 1 && m->getNumDestinationChannels() >= 1)
            m->removeConnection (0, 0);

        if (m->getNumSourceChannels() >= 2 && m->getNumDestinationChannels() >= 2)
            m->removeConnection (1, 1);

        return {};
    });
    addFunction ("getSourceGainValue", 1, [] (ApiClass& c, const juce::var* a) -> juce::var {
        const auto m = matrixOf (c);
        return m != nullptr ? (double) m->getGainValue (saturatingInt (a[0], -1), true) : 0.0;
    });
    addFunction ("setNumChannels", 1, [] (ApiClass& c, const juce::var* a) -> juce::var {
        const int n = saturatingInt (a[0]);
        const auto m = matrixOf (c);

        // Counts from 0 up to and including maxChannels are accepted; others are ignored, not
        // clamped, and leave the matrix as it was.
        if (m == nullptr || n < 0 || n > RoutableProcessor::maxChannels)
            return {};

        m->setNumSourceChannels (n);
        m->setNumAllowedConnections (n);
        return {};
    });
    addFunction ("getSourceChannelsForDestination", 1, [] (ApiClass& c, const juce::var* a) -> juce::var {
        return self (c).getSourceChannelsForDestination (a[0]);
    });
    addFunction ("getDestinationChannelForSource", 1, [] (ApiClass& c, const juce::var* a) -> juce::var {
        return self (c).getDestinationChannelForSource (a[0]);
    });
}

HeldModuleOf<RoutableProcessor> ScriptRoutingMatrix::holdRoutable() const
{
    // The thread is tested on each call, since one handle may serve audio callbacks and other
    // threads.
    return HeldModuleOf<RoutableProcessor> (linked, isAudioThreadOf (getOwningProcessor()));
}

RoutableProcessor::MatrixData* ScriptRoutingMatrix::getMatrix() const
{
    // Casting a null pointer gives null, so the one test below covers a deleted module as well as
    // one that does not route.
    auto* r = dynamic_cast<RoutableProcessor*> (module.get());
    return r != nullptr ? &r->getMatrix() : nullptr;
}

juce::var ScriptRoutingMatrix::getDestinationChannelForSource (const juce::var& source) const
{
    return forEachElement ("getDestinationChannelForSource", source, [this] (const juce::var& e) -> juce::var {
        // Taken anew for each element, so the module is not held across a whole list, and another
        // thread's change may show between two elements. Once the module is gone, [0, 1] gives
        // [-1, -1].
        const auto m = matrixOf (*this);
        return m != nullptr ? effectiveDestination (*m, saturatingInt (e, -1)) : -1;
    });
}

juce::var ScriptRoutingMatrix::getSourceChannelsForDestination (const juce::var& destination) const
{
    return forEachElement ("getSourceChannelsForDestination", destination, [this] (const juce::var& e) -> juce::var {
        const auto m = matrixOf (*this);

        if (m == nullptr)
            return -1;

        juce::Array<juce::var> sources;

        // Inverts the forward lookup by scanning the sources in ascending order. If 0 and 2 go to
        // destination 0 and 1 goes to destination 1, asking for 0 gives [0, 2] and asking for 1
        // gives the plain number 1.
        for (int s = 0; s < m->getNumSourceChannels(); ++s)
            if (effectiveDestination (*m, s) == saturatingInt (e, -1))
                sources.add (s);

        if (sources.isEmpty())
            return -1;

        return sources.size() == 1 ? sources[0] : juce::var (sources);
    });
}

juce::String ScriptRoutingMatrix::getDebugName() const
{
    // Holds the module without requiring it to be routable, unlike holdRoutable.
    return moduleDebugName (HeldModule (linked, isAudioThreadOf (getOwningProcessor())), debugName);
}
} // namespace norvo::ScriptingObjects
