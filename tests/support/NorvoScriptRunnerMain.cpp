#include "tests/support/NorvoScriptRunner.h"

#include <iostream>

// norvoscript-run <file.js>: runs a NorvoScript file and writes its console output to stdout.
int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: norvoscript-run <script.js>\n";
        return 2;
    }

    juce::File file (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));

    if (! file.existsAsFile())
    {
        std::cerr << "cannot read " << argv[1] << "\n";
        return 2;
    }

    std::cout << brindle::test::runNorvoScript (file.loadFileAsString()) << "\n";
    return 0;
}
