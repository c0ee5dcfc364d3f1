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
    std::vector<ModuleAudioLink::Entry*> audioLinks;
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

// Inside the gate, off the audio thread: the entries of links that went, which they could not
// take off the list themselves.
void sweepLeftLinks (Gate& gate)
{
    auto& links = gate.audioLinks;

    links.erase (std::remove_if (links.begin(), links.end(),
                                 [] (ModuleAudioLink::Entry* e) {
                                     if (! e->left.load())
                                         return false;

                                     delete e;
                                     return true;
                                 }),
                 links.end());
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

        sweepLeftLinks (gate);

        if (gate.audioLinks.empty())
            std::vector<ModuleAudioLink::Entry*>().swap (gate.audioLinks);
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
    auto& gate = getGate();
    sweepLeftLinks (gate);

    for (auto* e : gate.audioLinks)
        if (std::find (subtree.begin(), subtree.end(), e->module.load()) != subtree.end())
            e->clearAndWaitForUses();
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
    // The owner ended its uses; a retire that walks the list meanwhile finds the entry cleared.
    if (auto* e = entry.load())
    {
        e->module.store (nullptr);
        e->left.store (true);
    }
}

void ModuleAudioLink::set (Processor* newModule)
{
    auto& gate = getGate();
    const std::lock_guard<std::mutex> sl (gate.lock);

    if (newModule != nullptr && newModule->isMarkedForDeletion())
        newModule = nullptr;

    auto* e = entry.load();

    if (newModule != nullptr && e == nullptr)
    {
        sweepLeftLinks (gate);
        e = new Entry();
        gate.audioLinks.push_back (e);
        entry.store (e);
    }

    // A use of the module this link leaves may still run: a retire of it would no longer find
    // this link, so it ends first.
    if (e != nullptr && e->module.exchange (newModule) != newModule)
        e->waitForUses();
}

void ModuleAudioLink::waitForUses() const noexcept
{
    if (auto* e = entry.load())
        e->waitForUses();
}

Processor* ModuleAudioLink::getLinked() const noexcept
{
    auto* e = entry.load();
    return e != nullptr ? e->module.load() : nullptr;
}

void ModuleAudioLink::Entry::waitForUses() const noexcept
{
    while (uses.load() > 0)
        std::this_thread::yield();
}

void ModuleAudioLink::Entry::clearAndWaitForUses() noexcept
{
    module.store (nullptr);
    waitForUses();
}

ModuleAudioLink::Use::Use (ModuleAudioLink& link) noexcept : entry (link.entry.load())
{
    if (entry == nullptr)
        return;

    // Counted before the module is read: a deleter that cleared the link after the read waits.
    entry->uses.fetch_add (1);
    module = entry->module.load();
}

ModuleAudioLink::Use::~Use()
{
    if (entry != nullptr)
        entry->uses.fetch_sub (1);
}
} // namespace norvo
