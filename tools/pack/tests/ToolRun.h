#pragma once

#include <juce_core/juce_core.h>

namespace brindle::test
{
/** How a tool run ended: its exit code and what it printed on either stream. */
struct ToolRun
{
    int exitCode = -1;
    juce::String output;

    bool succeeded() const noexcept { return exitCode == 0; }
};

// Runs a command line tool to its end; the output is what it printed on either stream.
inline ToolRun runTool (const juce::StringArray& command)
{
    juce::ChildProcess process;
    ToolRun result;

    if (! process.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return result;

    result.output = process.readAllProcessOutput();
    process.waitForProcessToFinish (60000);
    result.exitCode = (int) process.getExitCode();
    return result;
}
} // namespace brindle::test
