#include "scripting/content/ScriptPanel.h"
#include "scripting/content/graphics/PathObject.h"
#include "scripting/content/tests/ContentTestSupport.h"

#include <gtest/gtest.h>

#include <functional>

namespace norvo::test
{
namespace
{
// A value of a script object the debugger shows: the script's "write(i)" changes it under the
// script lock; the read is what the debugger's panels show of it on the message thread.
struct DebuggerRead
{
    const char* what;
    const char* onInit;
    std::function<std::function<juce::String()> (JavascriptMidiProcessor& p)> makeRead;
    std::function<juce::String (int)> textAfter;
};

using DebuggerReadsTest = PooledContentTest;
} // namespace

// The message thread reads again and again what the debugger shows of an object while the
// script's thread writes it.
TEST_F (DebuggerReadsTest, ValuesTheScriptWritesOnItsThreadAreReadWholeAndEndAtTheLastOne)
{
    const DebuggerRead reads[] = {
        { "a path's value",
          "const a = Content.createPath();\n"
          "function write(i) { a.clear(); a.addRectangle([0, 0, i, i]); }\n",
          [] (JavascriptMidiProcessor& p) {
              const auto held = eval (p, "a");
              auto* path = dynamic_cast<ScriptingObjects::PathObject*> (held.getObject());
              EXPECT_NE (path, nullptr);
              return std::function<juce::String()> ([held, path] { return path != nullptr ? path->getDebugValue() : juce::String(); });
          },
          [] (int i) { return juce::Rectangle<float> (0.0f, 0.0f, (float) i, (float) i).toString(); } },
        { "a panel's data entry",
          "const p = Content.addPanel(\"P\", 0, 0);\n"
          "p.data.gain = 0;\n"
          "function write(i) { p.data.gain = i; p.data[\"k\" + (i % 7)] = i; }\n",
          [] (JavascriptMidiProcessor& p) {
              auto* panel = dynamic_cast<ScriptingApi::Content::ScriptPanel*> (component (p, "P"));
              EXPECT_NE (panel, nullptr);
              EXPECT_EQ (panel != nullptr ? panel->getNumChildElements() : 0, 1);
              const DebugInformationBase::Ptr entry = panel != nullptr ? panel->getChildElement (0) : nullptr;
              return std::function<juce::String()> ([entry] {
                  auto* info = dynamic_cast<DebugInformation*> (entry.get());
                  return info != nullptr ? info->getValue().getProperty ("gain", {}).toString() : juce::String();
              });
          },
          [] (int i) { return juce::String (i); } },
    };

    constexpr int numWrites = 1500;

    for (const auto& r : reads)
    {
        SCOPED_TRACE (r.what);
        auto& p = addInterface (r.onInit);
        expectReadsWholeWhileTheScriptWrites (mc, p, numWrites, r.makeRead (p), r.textAfter);
    }
}
} // namespace norvo::test
