#pragma once

#include "engine/core/dispatch/RootObject.h"
#include "engine/core/updates/PooledUIUpdater.h"

#include <vector>

namespace norvo::dispatch
{
class Source;

/** Holds the sources of one kind (modules, custom automation slots) and flushes their
    asynchronous changes on every tick of the instance's engine updater. */
class SourceManager : public Suspendable, public PooledUIUpdater::SimpleTimer
{
public:
    SourceManager (RootObject& root, const HashedName& id);
    ~SourceManager() override;

    HashedName getDispatchId() const override { return id; }
    bool matchesPath (const HashedPath& path) const override;
    void setState (const HashedPath& path, State newState) override;

    void addSource (Source* s);
    void removeSource (Source* s);
    int getNumSources() const;

    // Flushes the changes of one kind of every running source.
    void flush (DispatchType n);

    // Message thread, at the next tick after a change is marked or a state changes: high priority
    // first, then the rest.
    void timerCallback() override;

private:
    HashedName id;
    std::vector<Source*> sources;
    juce::ReadWriteLock sourceLock;
};
} // namespace norvo::dispatch
