/*
 * Measures how long one tick of the dispatch system takes to deliver attribute changes that many
 * sources have queued. Setup builds the sources and their listeners on one handler; each pass then
 * queues one change per source and flushes the handler by hand. Listeners only bump a shared
 * counter, so the time is mostly that of the dispatch itself.
 */
#include <benchmark/benchmark.h>

#include "engine/core/dispatch/library/ProcessorHandler.h"

#include <memory>
#include <vector>

namespace
{
struct Owner : public norvo::dispatch::SourceOwner, public norvo::dispatch::ListenerOwner
{
};
} // namespace

// One tick of the module source manager: every one of N sources changed one attribute
// asynchronously, and each source has M attribute listeners.
static void flushSourcesTimesListeners (benchmark::State& state)
{
    using namespace norvo::dispatch;

    const auto numSources = (int) state.range (0);
    const auto numListenersPerSource = (int) state.range (1);

    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    norvo::PooledUIUpdater updater;
    // With the updater's own timer stopped, the explicit call in the loop is what drives the
    // flush.
    updater.stopTimer();

    RootObject root (&updater);
    library::ProcessorHandler handler (root);
    Owner owner;
    std::int64_t calls = 0;

    std::vector<std::unique_ptr<library::Processor>> sources;
    std::vector<std::unique_ptr<library::ProcessorHandler::AttributeListener>> listeners;

    for (int s = 0; s < numSources; ++s)
    {
        sources.push_back (std::make_unique<library::Processor> (handler, owner, HashedName ("module" + juce::String (s))));
        // Indices 0 to 7 are valid from here on; both uses of % 8 below depend on this number.
        sources.back()->setNumAttributes (8);

        for (int l = 0; l < numListenersPerSource; ++l)
        {
            listeners.push_back (std::make_unique<library::ProcessorHandler::AttributeListener> (
                root, owner, [&calls] (library::Processor*, std::uint16_t) { ++calls; }));
            // Spreads the listeners over the attributes. With 8 per source, each attribute has
            // one; with 1, only attribute 0 is heard, so seven ticks in eight change something
            // nobody listens to.
            const std::uint16_t attribute = (std::uint16_t) (l % 8);
            sources.back()->addAttributeListener (listeners.back().get(), &attribute, 1,
                                                  DispatchType::sendNotificationAsync);
        }
    }

    std::uint16_t attribute = 0;

    for (auto _ : state)
    {
        for (auto& s : sources)
            s->sendAttributeChangeMessage (attribute, DispatchType::sendNotificationAsync);

        handler.timerCallback();
        attribute = (std::uint16_t) ((attribute + 1) % 8);
    }

    benchmark::DoNotOptimize (calls);
    // An average over all ticks, not a count for a particular one.
    state.counters["listener_calls_per_tick"] = (double) calls / (double) state.iterations();
    state.SetItemsProcessed (state.iterations() * numSources);

    // Listeners go before the sources they are attached to, while the handler, root and owner are
    // still alive.
    listeners.clear();
    sources.clear();
}

BENCHMARK (flushSourcesTimesListeners)
    ->ArgsProduct ({ { 16, 256, 1024 }, { 1, 8 } })
    ->ArgNames ({ "sources", "listeners" })
    ->Unit (benchmark::kMicrosecond);
