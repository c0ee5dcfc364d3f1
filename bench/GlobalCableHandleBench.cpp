/*
 * Times two operations in pairs, once through a script object and once by a direct C++ call, so
 * the gap within a pair is the cost of the handle. The handle loops compile a short onInit, fetch
 * its constants from the script engine and call their C++ methods. Gains join the effect chain
 * before the compile because the script connects to them by id. Both loops of a pair step through
 * the same values and count one item per pass.
 */
#include "bench/ScriptProcessorHost.h"
#include "engine/modules/effects/fx/GainEffect.h"
#include "scripting/api/ScriptGlobalCableReference.h"
#include "scripting/api/ScriptGlobalRoutingManagerReference.h"

// The script handles of a global cable and the routing manager on the audio-thread paths: a
// cable set through its handle that drives 1 or 8 module parameters (and an async script
// callback) against setting the same attributes directly, and event data written through the
// handle against a direct table write.

namespace
{
using brindle::bench::ScriptProcessorHost;
using norvo::ScriptingObjects::GlobalCableReference;
using norvo::ScriptingObjects::GlobalRoutingManagerReference;

// Evaluates the name in the compiled script; the result is null when the value is no object or one
// of another type. The pointer owns nothing: the temporary var drops its reference on return, so
// the object lives on through the script's own constant.
template <class T>
T* objectOf (ScriptProcessorHost& host, const char* name)
{
    return dynamic_cast<T*> (host.processor->getScriptEngine()->evaluate (name).getObject());
}

// Ids run g0, g1 and so on; the cable benchmark's onInit spells the same ids, so the two must
// change together.
juce::Array<norvo::GainEffect*> addGains (ScriptProcessorHost& host, int n)
{
    juce::Array<norvo::GainEffect*> gains;

    for (int i = 0; i < n; ++i)
    {
        auto* fx = new norvo::GainEffect (&host.mc, "g" + juce::String (i));
        host.mc.chain->getEffectChain().getHandler()->add (fx, nullptr);
        gains.add (fx);
    }

    return gains;
}

void BM_CableHandleSetValueToParameterTargets (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    ScriptProcessorHost host;
    const auto n = (int) state.range (0);
    addGains (host, n);

    juce::String onInit ("const rm = Engine.getGlobalRoutingManager();\nconst c = rm.getCable(\"bench\");\n"
                         "c.registerCallback(function(v) {}, AsyncNotification);\n");

    for (int i = 0; i < n; ++i)
        onInit << "c.connectToModuleParameter(\"g" << i << "\", 0, { MinValue: -24, MaxValue: 0 });\n";

    if (! host.compile (onInit, ""))
    {
        state.SkipWithError ("compile failed");
        return;
    }

    auto* cable = objectOf<GlobalCableReference> (host, "c");
    double v = 0.0;

    for (auto _ : state)
    {
        // Falls back to 0 once past 0.9, so no two sends in a row carry the same value.
        v = v > 0.9 ? 0.0 : v + 0.01;
        cable->setValue (v);
    }

    state.SetItemsProcessed (state.iterations());
}
BENCHMARK (BM_CableHandleSetValueToParameterTargets)->Arg (1)->Arg (8)->Unit (benchmark::kNanosecond);

void BM_DirectSetInternalAttribute (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    ScriptProcessorHost host;
    const auto gains = addGains (host, (int) state.range (0));
    double v = 0.0;

    for (auto _ : state)
    {
        v = v > 0.9 ? 0.0 : v + 0.01;

        // Applies by hand the range the script gives the cable connection: 0.5 becomes -24 + 24 ×
        // 0.5 = -12.
        for (auto* g : gains)
            g->setInternalAttribute (0, (float) (-24.0 + 24.0 * v));
    }

    state.SetItemsProcessed (state.iterations());
}
BENCHMARK (BM_DirectSetInternalAttribute)->Arg (1)->Arg (8)->Unit (benchmark::kNanosecond);

void BM_EventDataWriteThroughHandle (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    ScriptProcessorHost host;

    if (! host.compile ("const rm = Engine.getGlobalRoutingManager();", ""))
    {
        state.SkipWithError ("compile failed");
        return;
    }

    auto* rm = objectOf<GlobalRoutingManagerReference> (host, "rm");
    int id = 1;

    for (auto _ : state)
    {
        // Ids cycle through 1 to 1024 and skip 0: after 1024, 1024 & 1023 is 0 and gives 1.
        id = (id & 1023) + 1;
        rm->setEventData (id, id & 15, (double) id);
    }

    state.SetItemsProcessed (state.iterations());
}
BENCHMARK (BM_EventDataWriteThroughHandle)->Unit (benchmark::kNanosecond);

void BM_EventDataDirectTableWrite (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    ScriptProcessorHost host;
    auto manager = patchgraph::routing::GlobalRoutingManager::obtain (&host.mc);
    auto& table = manager->getEventDataTable();
    int id = 1;

    for (auto _ : state)
    {
        id = (id & 1023) + 1;
        table.setValue ((juce::uint16) id, id & 15, (double) id);
    }

    state.SetItemsProcessed (state.iterations());
}
BENCHMARK (BM_EventDataDirectTableWrite)->Unit (benchmark::kNanosecond);
} // namespace
