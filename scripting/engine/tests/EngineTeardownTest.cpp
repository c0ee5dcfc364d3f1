#include "scripting/engine/NorvoJavascriptEngine.h"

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
} // namespace

// Listeners hear true first, and only then are the root's variables released.
TEST (EngineTeardown, AnnouncesTheEndBeforeReleasingVariables)
{
    Log log;
    Listener listener (log);
    {
        norvo::NorvoJavascriptEngine engine;
        engine.registerNativeObject ("witness", new Witness (log));

        engine.getEndBroadcaster().addListener (
            listener, [] (Listener& l, bool ended) { l.log.add ("end " + juce::String (ended ? "true" : "false")); }, false);
        ASSERT_TRUE (log.isEmpty());
    }

    EXPECT_EQ (log.joinIntoString (", "), "end true, root variable released");
}

// A plain object under "Content" is released like any other variable.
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
