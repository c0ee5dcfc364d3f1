#include "scripting/content/tests/ContentTestSupport.h"

#include "engine/core/controller/CodeHandler.h"
#include "tests/support/MessageLoop.h"

namespace norvo::test
{
ContentTest::ContentTest()
{
    ScriptingApi::Content::installFactory();
}

void ContentTest::useTestComponents()
{
    for (const auto* t : { &ComponentTypeIds::ScriptSlider, &ComponentTypeIds::ScriptButton, &ComponentTypeIds::ScriptLabel })
    {
        const auto type = *t;
        ScriptingApi::Content::setComponentCreator (type, [type] (ScriptingApi::Content& c, const juce::Identifier& name, int x, int y) {
            return new TestComponent (c, name, x, y, type);
        });
    }
}

ContentTest::~ContentTest()
{
    ProcessorWithScriptingContent::setContentFactory ({});
}

ScriptingApi::Content& ContentTest::content (JavascriptMidiProcessor& p)
{
    return *dynamic_cast<ScriptingApi::Content*> (p.getScriptingContent());
}

ScriptingApi::Content::ScriptComponent* ContentTest::component (JavascriptMidiProcessor& p, const char* name)
{
    return content (p).getComponentWithName (name);
}

TestComponent* ContentTest::testComponent (JavascriptMidiProcessor& p, const char* name)
{
    return dynamic_cast<TestComponent*> (component (p, name));
}

bool ContentTest::consoleShows (const juce::String& text, int timeoutMs)
{
    return brindle::test::runMessageLoopUntil ([&] {
        for (const auto& m : mc.getConsoleHandler().getHistory())
            if (m.text.contains (text))
                return true;

        return false;
    }, timeoutMs);
}
} // namespace norvo::test
