#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>
#include <mutex>
#include <unordered_set>
#include <vector>

namespace norvo
{
namespace script
{
class ReleasedContainers;
}

/** The objects that keep an engine's script values outside its own tables: a callback kept for
    later, with the values it captured. When the engine goes it takes their values back and
    releases them with its own, so a ring that runs through such an object (a timer whose
    callback captures the timer) falls apart too. Shared by the engine and its keepers, so a
    keeper that outlives the engine, or goes on another thread, never reaches freed memory. */
class ScriptValueKeepers
{
public:
    class Keeper
    {
    public:
        virtual ~Keeper() = default;

        /** Moves every script value it keeps into the list. Runs under the registry's lock, so
            it only moves values and frees nothing. */
        virtual void giveBackScriptValues (std::vector<juce::var>& into) = 0;
    };

    /** A keeper's entry in the list while it lives. Declared as the keeper's last member, it goes
        first, so the engine never reaches a member already gone. */
    class Listing
    {
    public:
        Listing (Keeper& k, std::shared_ptr<ScriptValueKeepers> l) : keeper (k), list (std::move (l))
        {
            if (list != nullptr)
                list->add (keeper);
        }

        ~Listing() { end(); }

        /** Leaves the list early, for a destructor that empties what the engine would take. */
        void end()
        {
            if (list != nullptr)
                list->remove (keeper);

            list.reset();
        }

    private:
        Keeper& keeper;
        std::shared_ptr<ScriptValueKeepers> list;
        JUCE_DECLARE_NON_COPYABLE (Listing)
    };

    /** Any thread. Ignored once the engine took the values back. */
    void add (Keeper& keeper);

    /** Any thread; a keeper removes itself before it goes. */
    void remove (Keeper& keeper);

    /** The engine, as it goes: every keeper's values, and the list is closed. */
    std::vector<juce::var> takeAll();

    /** Any thread. Runs f under the list's lock while the engine has not taken the values back,
        so f finds the engine whole and the engine's taking waits for it; false, without running
        f, once the engine took them. f may list keepers (the lock is recursive) but runs no
        script code and waits for no other thread: the engine may go on the thread that calls. */
    bool whileEngineLives (const std::function<void()>& f);

    /** Where values dropped outside the engine's runs go (releaseScriptValue with these
        keepers): set once by the engine before any keeper lists itself, valid inside
        whileEngineLives. */
    void setDropTarget (script::ReleasedContainers* list) noexcept { dropTarget = list; }
    script::ReleasedContainers* getDropTarget() const noexcept { return dropTarget; }

private:
    std::recursive_mutex lock;
    script::ReleasedContainers* dropTarget = nullptr;
    std::unordered_set<Keeper*> keepers;
    bool taken = false;
};
} // namespace norvo
