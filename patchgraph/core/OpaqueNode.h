#pragma once

#include "engine/core/controller/RuntimeTargets.h"
#include "patchgraph/core/ParameterSpec.h"
#include "patchgraph/core/ProcessData.h"

#include <array>
#include <new>
#include <type_traits>

namespace plexo
{
struct ExternalData;
} // namespace plexo

namespace patchgraph
{
class NodeBase;

/** Holds one node object of any type behind a table of plain functions, so that the network runs
    every node type through one indirect call per entry point. Objects of at most 128 bytes live
    inside the holder, larger ones in one heap block; both start on a 16-byte boundary.

    A node type T provides what it needs of these members; what it leaves out does nothing:
      void prepare(ProcessSpecs), void reset(), void process(BlockData&), void processFrame(FrameData&),
      void handleEvent(norvo::NorvoEvent&), void initialise(NodeBase*),
      void setExternalData(const plexo::ExternalData&, int), bool handleModulation(double&),
      void createParameters(ParameterSpecList&),
      static constexpr bool isPolyphonic, isProcessingNorvoEvent, isNormalisedModulation,
      static juce::String getDescription(). */
class OpaqueNode
{
public:
    static constexpr size_t inlineSize = 128;
    static constexpr int numDataTypes = 5;

    OpaqueNode() = default;
    virtual ~OpaqueNode();

    OpaqueNode (const OpaqueNode&) = delete;
    OpaqueNode& operator= (const OpaqueNode&) = delete;

    // Destroys what the holder had, then builds a T in its place with T's description and
    // parameter list. Not on the audio thread: it may allocate.
    template <typename T>
    void create();

    // Sorts the list in place and keeps copies of its records.
    void setParameterSpecs (ParameterSpecList& list);

    void* getObjectPtr() const noexcept { return innerObject != nullptr ? innerObject : objectPtr; }
    bool holdsObject() const noexcept { return objectPtr != nullptr; }
    bool isStoredInline() const noexcept;
    size_t getObjectSize() const noexcept { return objectSize; }

    // Audio thread: plain calls through the table.
    void prepare (const ProcessSpecs& specs)
    {
        if (prepareFunction != nullptr)
            prepareFunction (objectPtr, &specs);
    }
    void reset() { resetFunction (objectPtr); }
    void process (BlockData& d) { processFunction (objectPtr, d); }
    void processMonoFrame (float* data) { processMonoFrameFunction (objectPtr, data); }
    void processStereoFrame (float* data) { processStereoFrameFunction (objectPtr, data); }
    void handleEvent (norvo::NorvoEvent& e) { handleEventFunction (objectPtr, e); }
    bool handleModulation (double& value) { return handleModulationFunction (objectPtr, value); }

    void initialise (NodeBase* node) { initialiseFunction (objectPtr, node); }

    void bindExternalData (const plexo::ExternalData& data, int index)
    {
        if (bindExternalDataFunction != nullptr)
            bindExternalDataFunction (objectPtr, data, index);
    }

    // The object and its entry point as the main controller offers run-time targets to it.
    norvo::RuntimeTargetNode getRuntimeTargetNode() const noexcept { return { objectPtr, connectToRuntimeTargetFunction }; }

    juce::String description;
    void* innerObject = nullptr;

    bool isPolyphonic = false;
    bool canBePolyphonic = false; // set by a library whose entry has a polyphonic form
    bool hasTail = true;
    bool suspendOnSilence = false;
    bool isProcessingNorvoEvent = false;
    bool isNormalisedModulation = false;
    int numChannels = -1;
    int numParameters = 0;
    std::array<int, numDataTypes> numDataObjects {};

    ParameterSpecList parameters;

    void (*handleEventFunction) (void*, norvo::NorvoEvent&) = nullptr;
    void (*destroyFunction) (void*) = nullptr;
    void (*prepareFunction) (void*, const ProcessSpecs*) = nullptr;
    void (*resetFunction) (void*) = nullptr;
    void (*processFunction) (void*, BlockData&) = nullptr;
    void (*processMonoFrameFunction) (void*, float*) = nullptr;
    void (*processStereoFrameFunction) (void*, float*) = nullptr;
    void (*initialiseFunction) (void*, NodeBase*) = nullptr;
    void (*bindExternalDataFunction) (void*, const plexo::ExternalData&, int) = nullptr;
    norvo::runtime_target::ConnectFunction connectToRuntimeTargetFunction = nullptr;
    bool (*handleModulationFunction) (void*, double&) = nullptr;

private:
    void destroyObject();

    // Storage for an object of that size, reusing what the holder has when the size matches.
    void* allocate (size_t size);

    template <typename T>
    struct Trampolines;

    void* objectPtr = nullptr;
    size_t objectSize = 0;
    alignas (16) unsigned char inlineBuffer[inlineSize + 16] {};
    void* heapBuffer = nullptr;
};

template <typename T>
struct OpaqueNode::Trampolines
{
    static T& self (void* o) noexcept { return *static_cast<T*> (o); }

    static void destroy (void* o) { self (o).~T(); }

    static void prepare (void* o, const ProcessSpecs* s)
    {
        if constexpr (requires (T & t) { t.prepare (*s); })
            self (o).prepare (*s);
    }

    static void reset (void* o)
    {
        if constexpr (requires (T & t) { t.reset(); })
            self (o).reset();
    }

    static void process (void* o, BlockData& d)
    {
        if constexpr (requires (T & t) { t.process (d); })
            self (o).process (d);
    }

    template <int NumChannels>
    static void processFrame (void* o, float* data)
    {
        if constexpr (requires (T & t, FrameData & f) { t.processFrame (f); })
        {
            FrameData f (data, NumChannels);
            self (o).processFrame (f);
        }
    }

    static void handleEvent (void* o, norvo::NorvoEvent& e)
    {
        if constexpr (requires (T & t) { t.handleEvent (e); })
            self (o).handleEvent (e);
    }

    static void initialise (void* o, NodeBase* n)
    {
        if constexpr (requires (T & t) { t.initialise (n); })
            self (o).initialise (n);
    }

    static void setExternalData (void* o, const plexo::ExternalData& d, int index)
    {
        if constexpr (requires (T & t) { t.setExternalData (d, index); })
            self (o).setExternalData (d, index);
    }

    static bool handleModulation (void* o, double& v)
    {
        if constexpr (requires (T & t) { { t.handleModulation(v) } -> std::convertible_to<bool>; })
            return self (o).handleModulation (v);
        else
            return false;
    }
};

template <typename T>
void OpaqueNode::create()
{
    static_assert (alignof (T) <= 16, "node objects are placed on 16-byte boundaries");
    using Table = Trampolines<T>;

    destroyObject();
    auto* object = new (allocate (sizeof (T))) T();
    objectPtr = object;

    destroyFunction = Table::destroy;
    prepareFunction = Table::prepare;
    resetFunction = Table::reset;
    processFunction = Table::process;
    processMonoFrameFunction = Table::template processFrame<1>;
    processStereoFrameFunction = Table::template processFrame<2>;
    initialiseFunction = Table::initialise;
    handleEventFunction = Table::handleEvent;
    bindExternalDataFunction = Table::setExternalData;
    handleModulationFunction = Table::handleModulation;

    if constexpr (requires { { T::isPolyphonic } -> std::convertible_to<bool>; })
        isPolyphonic = T::isPolyphonic;
    else
        isPolyphonic = false;

    if constexpr (requires { { T::isProcessingNorvoEvent } -> std::convertible_to<bool>; })
        isProcessingNorvoEvent = T::isProcessingNorvoEvent;
    else
        isProcessingNorvoEvent = false;

    if constexpr (requires { { T::isNormalisedModulation } -> std::convertible_to<bool>; })
        isNormalisedModulation = T::isNormalisedModulation;
    else
        isNormalisedModulation = false;

    if constexpr (requires { { T::getDescription() } -> std::convertible_to<juce::String>; })
        description = T::getDescription();
    else
        description = {};

    numChannels = -1;

    ParameterSpecList list;

    if constexpr (requires (ParameterSpecList & l) { object->createParameters (l); })
        object->createParameters (list);

    setParameterSpecs (list);
}
} // namespace patchgraph
