#pragma once

#include "engine/core/dispatch/ListedWalk.h"
#include "engine/core/dispatch/RootObject.h"
#include "engine/core/updates/PooledUIUpdater.h"

#include <vector>

namespace norvo::dispatch
{
class Source;

/** Holds the sources of one kind (modules, custom automation slots) and flushes their
    asynchronous changes on every tick of the instance's engine updater. A manager may be made
    and deleted on a script's or builder's thread while another thread pushes a state down from
    the root and the message thread ticks: the most derived class joins the root's list and
    starts its timer last in its constructor (addToRoot) and leaves both first in its destructor
    (removeFromRoot), so neither reaches a manager that is half made or half gone. */
class SourceManager : public Suspendable, public PooledUIUpdater::SimpleTimer
{
public:
    ~SourceManager() override;

    HashedName getDispatchId() const override { return id; }
    bool matchesPath (const HashedPath& path) const override;
    void setState (const HashedPath& path, State newState) override;

    void addSource (Source* s);
    void removeSource (Source* s);
    int getNumSources() const;

    // Flushes the changes of one kind of every running source. False when a listener deleted this
    // manager meanwhile: the caller reads nothing more of it then.
    bool flush (DispatchType n);

    // Message thread, at the next tick after a change is marked or a state changes: high priority
    // first, then the rest.
    void timerCallback() override;

protected:
    SourceManager (RootObject& root, const HashedName& id);

    // Joins the root's list and starts the timer: the last step of the most derived constructor.
    void addToRoot();

    // Leaves the root's list and stops the timer; waits for a state change walking the list and
    // for a tick inside this manager. The first step of the most derived destructor.
    void removeFromRoot();

private:
    HashedName id;
    std::vector<Listed<Source>> sources;
    juce::ReadWriteLock sourceLock;
    bool joined = false;
};
} // namespace norvo::dispatch
