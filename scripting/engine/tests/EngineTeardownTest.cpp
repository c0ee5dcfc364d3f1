#include "scripting/engine/NorvoJavascriptEngine.h"
#include "scripting/engine/ScriptContentBase.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
using Log = juce::StringArray;

// A root variable that notes when the root lets go of it.
struct Witness : public juce::DynamicObject
{
    explicit Witness (Log& l) : log (l) {}
    ~Witness() override { log.add ("root variable released"); }
    Log& log;
};

struct Listener
{
    explicit Listener (Log& l) : log (l) {}
    Log& log;
    JUCE_DECLARE_WEAK_REFERENCEABLE (Listener)
};

// Stands in for the interface object: each component notes its hook.
struct ContentDouble : public juce::DynamicObject,
                       public norvo::ScriptContentBase
{
    ContentDouble (Log& l, int n) : log (l), numComponents (n) {}

    int getNumComponents() const override { return numComponents; }
    void callPreRecompileHook (int index) override { log.add ("hook " + juce::String (index)); }

    Log& log;
    int numComponents;
};
} // namespace

// Listeners hear true first, then every component drops its script values, and only then are
// the root's variables released.
TEST (EngineTeardown, AnnouncesTheEndThenCallsComponentHooks)
{
    Log log;
    Listener listener (log);
    {
        norvo::NorvoJavascriptEngine engine;
        engine.registerNativeObject ("witness", new Witness (log));
        engine.registerNativeObject ("Content", new ContentDouble (log, 3));

        engine.getEndBroadcaster().addListener (listener, [] (Listener& l, bool ended) { l.log.add ("end " + juce::String (ended ? "true" : "false")); }, false);
        ASSERT_TRUE (log.isEmpty());
    }

    EXPECT_EQ (log.joinIntoString (", "), "end true, hook 0, hook 1, hook 2, root variable released");
}

// Without an interface object (no "Content", or one of another kind) teardown just goes on.
TEST (EngineTeardown, WithoutContent)
{
    for (int withPlainObject = 0; withPlainObject < 2; ++withPlainObject)
    {
        Log log;
        {
            norvo::NorvoJavascriptEngine engine;
            engine.registerNativeObject ("witness", new Witness (log));

            if (withPlainObject != 0)
                engine.registerNativeObject ("Content", new juce::DynamicObject());

            ASSERT_TRUE (engine.execute ("var x = [1, 2, 3];").wasOk());
        }

        EXPECT_EQ (log.joinIntoString (", "), "root variable released");
    }
}
