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
