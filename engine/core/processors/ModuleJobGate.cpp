#include "engine/core/processors/ModuleJobGate.h"

#include "engine/core/processors/ModuleAudioLink.h"
#include "engine/core/processors/ModuleHandOver.h"
#include "engine/core/processors/Processor.h"
#include "engine/core/processors/ProcessorModelHost.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

namespace norvo
{
namespace
{
// The jobs running on modules, and the retired modules that wait for some of them to end.
struct Gate
{
    struct Running
    {
        juce::uint64 id;
        const Processor* module;
        std::thread::id thread;
    };

    struct Parked
    {
        std::unique_ptr<Processor> module;
        std::vector<juce::uint64> runningJobs;
    };

    std::mutex lock;
    std::condition_variable jobEnded;
    std::vector<Running> running;
    std::vector<Parked> parked;
    std::vector<ModuleAudioLink*> audioLinks;
    juce::uint64 nextId = 1;
};

// Never destroyed: a job thread that outlives the statics at exit still finds its lock, and a
// module still waiting for its job is not deleted after the controller it asks. It lives in the
// library's own storage, not on the heap, so that a host unloading the plug-in loses nothing with it.
Gate& getGate()
{
    alignas (Gate) static unsigned char storage[sizeof (Gate)];
    static Gate& gate = *new (storage) Gate();
    return gate;
}

// When the statics go (the process ends or the plug-in is unloaded), the lists hand their buffers
// back if no job runs; a job that starts after this still finds working, empty lists.
struct ListBuffersRelease
{
    ~ListBuffersRelease()
    {
        auto& gate = getGate();
        const std::lock_guard<std::mutex> sl (gate.lock);

        if (gate.running.empty())
            std::vector<Gate::Running>().swap (gate.running);

        if (gate.parked.empty())
            std::vector<Gate::Parked>().swap (gate.parked);

        if (gate.audioLinks.empty())
            std::vector<ModuleAudioLink*>().swap (gate.audioLinks);
    }
} listBuffersRelease;

// The audio thread reaches some modules by plain pointers (the MIDI-learn table): their owners let
// go of them right before the module goes, when no job runs on it and none can start.
void deleteModule (std::unique_ptr<Processor> module)
{
    if (module == nullptr)
        return;

    if (auto* host = module->getModelHost())
        host->moduleAboutToBeDeleted (*module);

    module.reset();
}

void collectSubtree (const Processor& p, std::vector<const Processor*>& subtree)
{
    subtree.push_back (&p);

    for (int i = 0; i < p.getNumChildProcessors(); ++i)
        if (auto* c = p.getChildProcessor (i))
            collectSubtree (*c, subtree);
}

// Inside the gate, with the subtree marked: a use that starts now finds no module, and one under
// way ends without waiting on anything.
void unlinkFromAudio (const std::vector<const Processor*>& subtree)
{
    for (auto* link : getGate().audioLinks)
        if (std::find (subtree.begin(), subtree.end(), link->getLinked()) != subtree.end())
            link->clearAndWaitForUses();
}

// Inside the gate: no job starts on the module or its subtree from now on, nor does a use on the
// audio thread. Answers the subtree.
std::vector<const Processor*> markAndUnlink (Processor& module)
{
    module.setMarkedForDeletion();

    std::vector<const Processor*> subtree;
    collectSubtree (module, subtree);
    unlinkFromAudio (subtree);
    return subtree;
}
} // namespace

void ModuleJobGate::retire (std::unique_ptr<Processor> module)
{
    if (module == nullptr)
        return;

    auto& gate = getGate();

    {
        const std::lock_guard<std::mutex> sl (gate.lock);
        const auto subtree = markAndUnlink (*module);

        // A job that deletes its own module, or one of its children, is not waited for.
        const auto self = std::this_thread::get_id();
        std::vector<juce::uint64> others;

        for (auto& r : gate.running)
            if (r.thread != self && std::find (subtree.begin(), subtree.end(), r.module) != subtree.end())
                others.push_back (r.id);

        if (! others.empty())
        {
            gate.parked.push_back ({ std::move (module), std::move (others) });
            return;
        }
    }

    deleteModule (std::move (module));
}

void ModuleHandOver::unlink (Processor& module)
{
    const std::lock_guard<std::mutex> sl (getGate().lock);
    markAndUnlink (module);
}

void ModuleJobGate::waitForJobsOn (Processor& module)
{
    auto& gate = getGate();
    const auto self = std::this_thread::get_id();
    std::unique_lock<std::mutex> sl (gate.lock);
    markAndUnlink (module);

    gate.jobEnded.wait (sl, [&] {
        return std::none_of (gate.running.begin(), gate.running.end(), [&] (const Gate::Running& r) {
            return r.thread != self && r.module == &module;
        });
    });
}

void ModuleJobGate::whileNoJobLooksUp (const std::function<void()>& f)
{
    const std::lock_guard<std::mutex> sl (getGate().lock);
    f();
}

Processor* ModuleJobGate::peek (const juce::WeakReference<Processor>& m)
{
    const std::lock_guard<std::mutex> sl (getGate().lock);
    auto* p = m.get();
    return p != nullptr && ! p->isMarkedForDeletion() ? p : nullptr;
}

ModuleJobGate::ScopedJob::ScopedJob (const juce::WeakReference<Processor>& m)
{
    auto& gate = getGate();
    const std::lock_guard<std::mutex> sl (gate.lock);
    auto* p = m.get();

    deleted = p == nullptr;

    if (p == nullptr || p->isMarkedForDeletion())
        return;

    module = p;
    id = gate.nextId++;
    gate.running.push_back ({ id, p, std::this_thread::get_id() });
}

ModuleJobGate::ScopedJob::~ScopedJob()
{
    if (module == nullptr)
        return;

    auto& gate = getGate();
    std::vector<std::unique_ptr<Processor>> released;

    {
        const std::lock_guard<std::mutex> sl (gate.lock);
        gate.running.erase (std::remove_if (gate.running.begin(), gate.running.end(), [this] (const Gate::Running& r) { return r.id == id; }),
                            gate.running.end());

        for (auto it = gate.parked.begin(); it != gate.parked.end();)
        {
            auto& jobs = it->runningJobs;
            jobs.erase (std::remove (jobs.begin(), jobs.end(), id), jobs.end());

            if (jobs.empty())
            {
                released.push_back (std::move (it->module));
                it = gate.parked.erase (it);
            }
            else
            {
                ++it;
            }
        }
    }

    gate.jobEnded.notify_all();

    // Outside the gate: the destructors look modules up themselves.
    for (auto& m : released)
        deleteModule (std::move (m));
}

ModuleAudioLink::~ModuleAudioLink()
{
    if (! listed)
        return;

    auto& gate = getGate();
    const std::lock_guard<std::mutex> sl (gate.lock);
    gate.audioLinks.erase (std::remove (gate.audioLinks.begin(), gate.audioLinks.end(), this), gate.audioLinks.end());
}

void ModuleAudioLink::set (Processor* newModule)
{
    auto& gate = getGate();
    const std::lock_guard<std::mutex> sl (gate.lock);

    if (newModule != nullptr && newModule->isMarkedForDeletion())
        newModule = nullptr;

    if (newModule != nullptr && ! listed)
    {
        gate.audioLinks.push_back (this);
        listed = true;
    }

    // A use of the module this link leaves may still run: a retire of it would no longer find
    // this link, so it ends first.
    if (module.exchange (newModule) != newModule)
        waitForUses();
}

void ModuleAudioLink::waitForUses() const noexcept
{
    while (uses.load() > 0)
        std::this_thread::yield();
}

void ModuleAudioLink::clearAndWaitForUses() noexcept
{
    module.store (nullptr);
    waitForUses();
}

ModuleAudioLink::Use::Use (ModuleAudioLink& l) noexcept : link (l)
{
    // Counted before the module is read: a deleter that cleared the link after the read waits.
    link.uses.fetch_add (1);
    module = link.module.load();
}

ModuleAudioLink::Use::~Use()
{
    link.uses.fetch_sub (1);
}
} // namespace norvo
