#pragma once

#include "engine/core/processors/ModuleAudioLink.h"
#include "engine/core/processors/ModuleJobGate.h"

#include <juce_core/juce_core.h>

#include <memory>
#include <optional>

namespace norvo
{
class Processor;

namespace ScriptingObjects
{
/** A module that a script object keeps and reads from any thread while another thread (a
    script's builder, the tree's owner) may delete it. Each read is a Use: off an audio thread it
    holds the module as a job, so a deleter never waits for it; on an audio thread it is a
    lock-free use of the link, which takes no job and never waits. A job is the form for every
    other thread: a link use held there while the thread waits for a deleter that waits for the
    use would hang both. */
class LinkedModule
{
public:
    LinkedModule() = default;

    /** Off the audio thread. A module that is being deleted links nothing. */
    void set (Processor* newModule);

    /** The module, or null once it is gone or going, read inside the gate: for comparing and
        for showing that it is there. To use it, hold a Use. Not for the audio thread. */
    Processor* peek() const;

    /** False once the module is gone or going. Lock-free, for checks on any thread, an audio
        thread's too; to use the module, hold a Use. */
    bool isLinked() const noexcept { return link.getLinked() != nullptr; }

    /** The module for one read: null when it is gone or being deleted, else whole while this
        lives. */
    class Use
    {
    public:
        /** Holds nothing. */
        Use() = default;
        Use (const LinkedModule& linked, bool onAudioThread);

        Processor* get() const noexcept { return module; }
        Processor* operator->() const noexcept { return module; }
        operator Processor*() const noexcept { return module; }

        template <class Kind>
        Kind* as() const noexcept
        {
            return dynamic_cast<Kind*> (module);
        }

    private:
        std::optional<ModuleJobGate::ScopedJob> job;
        std::optional<ModuleAudioLink::Use> use;
        Processor* module = nullptr;

        JUCE_DECLARE_NON_COPYABLE (Use)
    };

private:
    juce::WeakReference<Processor> module;
    mutable ModuleAudioLink link;

    JUCE_DECLARE_NON_COPYABLE (LinkedModule)
};

/** A link that several script objects share: a sampler handle's sounds use its link, as they are
    also made in realtime callbacks, where a link of their own would list itself under the gate's
    lock. */
using SharedLinkedModule = std::shared_ptr<const LinkedModule>;

/** Off the audio thread. */
SharedLinkedModule makeSharedLink (Processor* module);
} // namespace ScriptingObjects
} // namespace norvo
