#pragma once

#include "engine/core/processors/ModuleJobGate.h"
#include "engine/core/threading/TwoCopies.h"
#include "scripting/api/LinkedModule.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <mutex>

namespace norvo
{
class Processor;

/** What a control drives: a module, the index of its parameter and, for a data component, the
    index of the module's data object. The script's thread (or the message thread) writes them,
    value changes on any thread, the audio thread too, read them; the three are published as one
    value, as a reader between two writes of a relink would pair the new module with the old
    index. Writes inside a batch are published once, when it ends. */
class ControlConnection
{
public:
    struct Indexes
    {
        int parameter = -1;
        int data = -1;
    };

    ControlConnection() = default;

    /** Writers: off the audio thread, any number, one at a time under a lock of this one's. A
        module being deleted links nothing; no module drives no parameter. */
    void setModule (Processor* module);
    void setModuleAndParameter (Processor* module, int parameterIndex);
    void setParameterIndex (int parameterIndex);
    void setDataIndex (int dataIndex);

    /** While one lives, writes wait and are published together when the outermost ends;
        whether any write came, a change or not, lands in the flag given, set only by the
        outermost. */
    class Batch
    {
    public:
        Batch (ControlConnection& c, bool& wroteWhole);
        ~Batch();

    private:
        ControlConnection& connection;
        bool& wrote;

        JUCE_DECLARE_NON_COPYABLE (Batch)
    };

    /** For the writer's thread: whether a batch holds its writes back. */
    bool holdsWritesBack() const noexcept { return batchDepth.load() > 0; }

    /** The module the last write names, published or not, as a job: for a writer's look-ups
        inside a batch. Off the audio thread. */
    ModuleJobGate::ScopedJob holdWrittenModule() const;

    /** One read of the module and its indexes, whole. */
    class Use
    {
    public:
        /** Holds nothing. */
        Use() = default;
        Use (const ScriptingObjects::LinkedModule& linked, bool onAudioThread, Indexes i) : module (linked, onAudioThread), indexes (i) {}

        Processor* get() const noexcept { return module.get(); }
        Processor* operator->() const noexcept { return module.get(); }

        template <class Kind>
        Kind* as() const noexcept
        {
            return module.as<Kind>();
        }

        int getParameterIndex() const noexcept { return indexes.parameter; }
        int getDataIndex() const noexcept { return indexes.data; }

    private:
        ScriptingObjects::LinkedModule::Use module;
        Indexes indexes;

        JUCE_DECLARE_NON_COPYABLE (Use)
    };

    /** Any thread, the audio thread too (there it takes no job, no lock and allocates nothing):
        the module stays whole while the use lives, null when it is gone or being deleted. */
    Use hold (bool onAudioThread) const
    {
        return copies.read ([onAudioThread] (const Copy& c) { return Use (c.module, onAudioThread, c.indexes); });
    }

    /** The module read inside the gate, for comparing. Not for the audio thread. */
    Processor* peek() const;

    /** Any thread, lock-free. */
    Indexes getIndexes() const noexcept;

private:
    struct Copy
    {
        ScriptingObjects::LinkedModule module;
        Indexes indexes;
    };

    template <typename Change>
    void write (Change&& change);
    // Under writeLock.
    void publish();

    TwoCopies<Copy> copies;
    mutable std::mutex writeLock;
    // The writers' side, under writeLock.
    juce::WeakReference<Processor> writtenModule;
    // Only compared, never followed: the reference may be cleared on a builder's thread.
    const Processor* writtenPointer = nullptr;
    Indexes written;
    bool heldBack = false, writtenInBatch = false;
    std::atomic<int> batchDepth { 0 };

    JUCE_DECLARE_NON_COPYABLE (ControlConnection)
};
} // namespace norvo
