#pragma once

#include "patchgraph/core/DynamicParameter.h"
#include "engine/core/threading/EndGate.h"
#include "engine/core/threading/PublishedText.h"
#include "engine/core/updates/ValueTreeListeners.h"
#include "norvoscript/ScriptingObject.h"

#include <atomic>
#include <new>
#include <optional>

namespace patchgraph
{
class DspNetwork;
class NodeBase;

/** One control of a node: owns its "Parameter" tree and carries values into the node's DSP
    object through its target callback. The "Value" and range keys of the tree are followed
    synchronously, on the thread that changes them. A non-finite value never reaches the node
    nor the tree: setters ignore it, and a stored one is replaced by the default (with an error
    on the console) when the parameter is made.
*/
class Parameter : public norvo::ConstScriptingObject
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<Parameter>;

    /** A stored non-finite "Value" becomes the node's default for this parameter when one is
        given, otherwise the tree's "DefaultValue" or its minimum. */
    Parameter (NodeBase* parentNode, const juce::ValueTree& parameterTree, std::optional<double> nodeDefault = {});
    ~Parameter() override;

    juce::Identifier getObjectName() const override;

    /** Installs a new target (or none). Once the network runs, under the write side of its
        holder's lock; the new target starts with the tree's range and value. */
    virtual void setTargetCallback (parameter::dynamic_base::Ptr newTarget);

    parameter::dynamic_base* getDynamicParameter() const noexcept { return targetCallback.get(); }

    /** The target's last value, or the stored "Value" while there is no target. Any thread. */
    double getValue() const;

    /** Sends a value to the target at once, as a value for every voice; the tree stays as it is. */
    void setValueAsync (double newValue);

    /** Stores the value as "Value"; the value listener forwards it. A non-finite value is ignored. */
    void setValueSync (double newValue);

    /** Any thread: the id as the last rename left it (see norvo::PublishedText). */
    juce::String getId() const;
    /** Any thread, the audio thread too: the id as an identifier, pooled when the id was set (null
        for an empty id). */
    juce::Identifier getIdentifier() const { return publishedIdentifier.get(); }
    juce::ValueTree getTreeWithValue() const noexcept { return data; }
    /** Null once the node went or took the parameter out of its list: a script's variable may
        hold the parameter past it. */
    NodeBase* getParentNode() const noexcept { return parent.load(); }
    /** What the script's calls of the parameter pass (see DspNetwork::getPartsGate). */
    const norvo::EndGate::Handle& getNetworkGate() const noexcept { return networkGate; }

    /** Called as its node goes, with whether its network's views may have read the parameter:
        it names no node, sends to no target, and goes as a node does (see NodeBase). */
    void leaveParentNode (bool shown) noexcept;

    /** Called by its node as it takes the parameter out of its list, on that thread, once its
        network's views may have read it: the parameter stops following its trees there, where
        they change (its connections' clean-up runs there as its end's would), and its end goes
        as that of a node they read, handed to the message thread (see NodeBase), where a knob
        reads it through a weak reference. */
    virtual void leaveShownList();

    /** Called by its node once its list let go of the parameter, on the thread that changes the
        list: a script may hold the parameter past that node, which goes later without telling it,
        so it names no node from here on (its calls then answer as past the node's end). A kind
        whose target drives other nodes lets go of them here. */
    virtual void leaveItsNode();

    static void operator delete (Parameter* parameter, std::destroying_delete_t);
    static void* operator new (std::size_t size);
    static void* operator new (std::size_t, std::align_val_t) = delete;
    static void operator delete (void* allocation) noexcept;

    void setValueNames (const juce::StringArray& names) { valueNames = names; }
    const juce::StringArray& getValueNames() const noexcept { return valueNames; }

    bool isMarked() const noexcept { return marked.load(); }
    void setMarked (bool shouldBeMarked) noexcept { marked.store (shouldBeMarked); }

    /** Writes a whole range from a script object ("MinValue", "MaxValue", "SkewFactor",
        "StepSize", "Inverted"); missing keys give 0, 1, 1, 0 and false. */
    void setRangeFromObject (const juce::var& rangeObject);

    /** The tree's range as a script object with the keys of setRangeFromObject. */
    juce::var getRangeObject() const;

    /** Connects the source that the description names ({"Automated", "ID", "ParameterId"}) to
        this parameter and returns the connection object; anything but an object removes the
        incoming connection. A parameter takes one incoming connection. */
    static juce::var addConnectionFrom (Parameter* parameter, const juce::var& sourceDescription);

    /** Message thread, for a restored tree: a stored value outside the stored range becomes the
        nearer end, reported to the network. The node's own default is kept wherever it lies. */
    void clampStoredValueToItsRange (std::optional<double> nodeDefault);

    /** The "Connection" tree in the network that drives this parameter, if any. */
    juce::ValueTree findIncomingConnection() const;
    // The same, found in the network's tree relay's copy (see NodeBase::getShownProperty).
    juce::ValueTree findShownIncomingConnection() const;

private:
    void sendToTarget (double value);
    // A stored value that is no finite number becomes the node's default; reported to the network.
    void repairStoredValue (std::optional<double> nodeDefault);
    void registerScriptApi();

    juce::StringArray valueNames;
    DspNetwork* getNetwork() const;

    std::atomic<NodeBase*> parent;
    const norvo::EndGate::Handle networkGate;
    std::atomic<bool> shown { false };
    juce::ValueTree data;
    std::atomic<bool> marked { false };
    parameter::dynamic_base::Ptr targetCallback;
    // The tree's "Value" as its last write left it, for reads without a target on other threads
    // than the writer's (a knob showing a parameter a script holds past its node).
    std::atomic<double> storedValue { 0.0 };
    // Before its listener, which writes it until it goes.
    norvo::PublishedText publishedId;
    norvo::PublishedIdentifier publishedIdentifier;
    norvo::valuetree::PropertyListener rangeListener, valueListener, idListener;

    JUCE_DECLARE_WEAK_REFERENCEABLE (Parameter)
};
} // namespace patchgraph
