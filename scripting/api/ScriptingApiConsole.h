#pragma once

#include "norvoscript/ApiClass.h"
#include "norvoscript/ScriptErrorReport.h"
#include "norvoscript/ScriptingObject.h"

namespace norvo::ScriptingApi
{
/** "Console": assertions, clearing the engine's console and the script breakpoint. Printing and
    benchmarks show nothing in this product; failed assertions are quiet script errors. */
class Console : public ApiClass,
                public ScriptingObject
{
public:
    explicit Console (Processor* owner);
    ~Console() override;

    juce::Identifier getObjectName() const override;
    bool isShownInWatchTable() const override { return true; }

    void startBenchmark();
    void stop (bool condition);
    void clear();

    void assertTrue (const juce::var& condition);
    void assertEqual (const juce::var& v1, const juce::var& v2);
    void assertIsDefined (const juce::var& v);
    void assertIsObjectOrArray (const juce::var& v);
    void assertLegalNumber (const juce::var& v);
    void assertNoString (const juce::var& v);

    double getBenchmarkStart() const noexcept { return benchmarkStart; }

private:
    template <typename... Parts>
    void fail (const Parts&... parts) const
    {
        reportScriptError (getOwningProcessor(), parts...);
    }

    juce::Identifier debugLocationId;
    int debugLocationLine = -1;
    double benchmarkStart = 0.0;
};
} // namespace norvo::ScriptingApi
