#include "tests/support/NorvoScriptRunner.h"

#include <iostream>

// norvoscript-run [--console] <file.js>: runs a NorvoScript file and writes its console output to
// stdout. With --console the namespace Console is there and its calls run (Console.print prints a
// line), so scripts written for the product run unchanged; without it Console calls are dropped.
int main (int argc, char** argv)
{
    const bool keepConsole = argc == 3 && juce::String (argv[1]) == "--console";

    if (argc != 2 && ! keepConsole)
    {
        std::cerr << "usage: norvoscript-run [--console] <script.js>\n";
        return 2;
    }

    const char* path = argv[argc - 1];
    juce::File file (juce::File::getCurrentWorkingDirectory().getChildFile (path));

    if (! file.existsAsFile())
    {
        std::cerr << "cannot read " << path << "\n";
        return 2;
    }

    using brindle::test::ConsoleCalls;
    std::cout << brindle::test::runNorvoScript (file.loadFileAsString(), keepConsole ? ConsoleCalls::printed : ConsoleCalls::absent) << "\n";
    return 0;
}
