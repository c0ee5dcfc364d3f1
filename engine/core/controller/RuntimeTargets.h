#pragma once

#include <juce_core/juce_core.h>

namespace norvo
{
// Objects the whole instance shares and that network nodes can attach to at run time: the
// global cables and the neural networks. A node learns about each one from a connection record.
namespace runtime_target
{
// The numbers are the kinds compiled nodes are built against.
enum class RuntimeTarget
{
    Undefined = 0,
    GlobalCable = 2,
    NeuralNetwork = 3
};

class source_base;

/** What a node registers with a source through a record's connect function: it hears the
    source's values, on the thread that sends them (the audio thread too). */
class target_base
{
public:
    virtual ~target_base() = default;
    virtual void onValue (double value) = 0;
};

using TargetFunction = bool (*) (source_base* source, target_base* target);
using ValueFunction = void (*) (source_base* source, double value);

/** Describes one source to a node: what kind it is, which one (the hash of its id) and the
    object itself, which the node casts back according to the kind. A source that carries values
    fills in the three functions; the others leave them empty. */
struct connection
{
    RuntimeTarget targetType = RuntimeTarget::Undefined;
    int sourceHash = 0;
    source_base* source = nullptr;

    // Register or unregister a target: false when it was registered, or not, already.
    TargetFunction connectFunction = nullptr;
    TargetFunction disconnectFunction = nullptr;

    // Sends a value from the node to the source and every target of it.
    ValueFunction valueFunction = nullptr;
};

/** The part of a shared object that describes it as a runtime target. */
class source_base
{
public:
    virtual ~source_base() = default;

    virtual RuntimeTarget getRuntimeTargetType() const = 0;
    virtual int getRuntimeHash() const = 0;

    virtual connection createConnection()
    {
        return { getRuntimeTargetType(), getRuntimeHash(), this };
    }
};

// A node's entry point: called with the node's object, true to connect and false to
// disconnect, and the source's record.
using ConnectFunction = void (*) (void* nodeObject, bool shouldAdd, const connection& c);
} // namespace runtime_target

/** A compiled or interpreted network node as the controller sees it: its object and its
    connection entry point, which nodes that take no runtime targets leave empty. */
struct RuntimeTargetNode
{
    void* object = nullptr;
    runtime_target::ConnectFunction connectToRuntimeTarget = nullptr;
};
} // namespace norvo
