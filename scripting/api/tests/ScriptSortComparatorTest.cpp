#include "scripting/api/tests/HostedScriptSupport.h"

namespace norvo::test
{
namespace
{
class ScriptSortComparatorTest : public HostedScriptTest
{
};

// Engine.sortWithFunction with a compare function that empties, shrinks or grows the array, or
// sorts it again: the sort sorts the elements it began with and writes them to the array's first
// places as it is at the end (growing it back where it shrank, keeping what was added past them),
// never past its end.
TEST_F (ScriptSortComparatorTest, ACompareFunctionThatChangesTheArrayLeavesItSortedAndWhole)
{
    struct Case
    {
        const char* name;
        const char* code;
        const char* sorted;
    };

    const Case cases[] = {
        { "every element popped on the first call",
          "var x = []; for (i = 0; i < 2000; i++) x.push(2000 - i); var done = false;\n"
          "Engine.sortWithFunction(x, function(a, b) { if (!done) { done = true; while (x.length > 0) x.pop(); } return a - b; });\n"
          "var r = [x.length, x[0], x[1], x[1999]];",
          "[2000, 1, 2, 2000]" },
        { "cleared on every call",
          "var x = [5, 3, 9, 1]; Engine.sortWithFunction(x, function(a, b) { x.clear(); return a - b; }); var r = x;",
          "[1, 3, 5, 9]" },
        { "grown",
          "var x = [3, 1, 2]; var pushed = 0;\n"
          "Engine.sortWithFunction(x, function(a, b) { if (pushed < 2) { pushed++; x.push(9 + pushed); } return a - b; }); var r = x;",
          "[1, 2, 3, 10, 11]" },
        { "sorted again inside",
          "var x = [5, 4, 3, 2, 1]; var inner = false;\n"
          "Engine.sortWithFunction(x, function(a, b) { if (!inner) { inner = true; Engine.sortWithFunction(x, function(p, q) { return q - p; }); } return a - b; });\n"
          "var r = x;",
          "[1, 2, 3, 4, 5]" },
        { "its variables and the function's overwritten",
          "var x = [3, 1, 2]; var y = x; var f = function(a, b) { x = 0; f = 0; return a - b; }; Engine.sortWithFunction(x, f); var r = y;",
          "[1, 2, 3]" },
    };

    auto& p = addScript();

    for (const auto& c : cases)
    {
        run (p, c.code);
        EXPECT_EQ (juce::JSON::toString (eval (p, "r"), true), c.sorted) << c.name;
    }
}
} // namespace
} // namespace norvo::test
