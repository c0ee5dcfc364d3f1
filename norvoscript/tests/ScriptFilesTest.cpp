#include "tests/support/NorvoScriptRunner.h"

#include <gtest/gtest.h>

// Every case is a .js file with the console output it must give beside it (.expected).
TEST (ScriptFiles, GiveTheirExpectedOutput)
{
    juce::File folder (NORVO_SCRIPT_CASES);
    auto scripts = folder.findChildFiles (juce::File::findFiles, false, "*.js");
    scripts.sort();
    ASSERT_FALSE (scripts.isEmpty());

    for (auto& script : scripts)
    {
        auto expectedFile = script.withFileExtension ("expected");
        ASSERT_TRUE (expectedFile.existsAsFile()) << expectedFile.getFullPathName();

        auto output = brindle::test::runNorvoScript (script.loadFileAsString());
        auto expected = expectedFile.loadFileAsString().trimCharactersAtEnd ("\n");
        EXPECT_EQ (output, expected) << script.getFileName();
    }
}

// Without the namespace Console a script of the product fails on a Console call the language does
// not drop; with it, scripts find its members and Console.print writes a
// line like print; a member the module's Console does not have fails while parsing.
TEST (ScriptFiles, RunnerConsolePrintsAndAnswersLikeAModule)
{
    using brindle::test::ConsoleCalls;
    const auto moduleScript = "var r = [Console.print(1), 2 * Console.startBenchmark()];\n"
                              "Console.print([1, \"a\"]);\n"
                              "Console.assertTrue(false);\n"
                              "var x = Console.print(\"in\");\n"
                              "print(r.length, isDefined(x));";

    EXPECT_EQ (brindle::test::runNorvoScript (moduleScript, ConsoleCalls::absent), "Line 1, column 54: Unknown function 'startBenchmark' ");
    EXPECT_EQ (brindle::test::runNorvoScript (moduleScript, ConsoleCalls::printed), "1\n[1, \"a\"]\nin\n2 0");
    EXPECT_EQ (brindle::test::runNorvoScript ("print(1);\nConsole.nothing(1);", ConsoleCalls::printed),
               "Line 2, column 16: Function / constant not found: Console.nothing ");
}
