#pragma once

#include "norvoscript/NorvoJavascriptEngine.h"

#include <benchmark/benchmark.h>

namespace brindle::bench
{
/** Runs `setup` once, then `work` as the body of a callback for every iteration. */
inline void runScript (benchmark::State& state, norvo::NorvoJavascriptEngine& engine, const juce::String& setup, const juce::String& work)
{
    auto onRun = engine.registerCallbackName ("onRun", 0, 1.0);

    if (auto r = engine.execute (setup + "\nfunction onRun() {\n" + work + "\n}"); r.failed())
    {
        state.SkipWithError (r.getErrorMessage().toRawUTF8());
        return;
    }

    for (auto _ : state)
        engine.executeCallback (onRun);
}
} // namespace brindle::bench
