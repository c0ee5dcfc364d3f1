#pragma once

#include "engine/core/updates/PooledUIUpdater.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace patchgraph
{
/** The base of the small editors that node components embed: a component refreshed on the
    instance's pooled updater, holding its object weakly (null once it is gone). Subclasses
    supply the tick. Message thread. */
template <typename T>
class PatchgraphExtraComponent : public juce::Component,
                                 public norvo::PooledUIUpdater::SimpleTimer
{
public:
    PatchgraphExtraComponent (T* object, norvo::PooledUIUpdater* uiUpdater) : SimpleTimer (uiUpdater, true), weakObject (object) {}

    T* getObject() const { return weakObject.get(); }

private:
    juce::WeakReference<T> weakObject;
};
} // namespace patchgraph
