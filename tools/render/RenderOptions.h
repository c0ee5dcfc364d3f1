#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace norvo::render
{
/** What `brindle-render IN OUT [--block N] [--rate R] [--bits B] [--state FILE]` asks for. */
struct RenderOptions
{
    juce::File input;
    juce::File output;
    int blockSize = 512;
    std::optional<double> sampleRate; // the input file's rate when not given
    int bitsPerSample = 24;
    std::optional<juce::File> stateFile;

    static constexpr const char* usage =
        "usage: brindle-render IN OUT [--block N] [--rate R] [--bits 16|24|32] [--state FILE]";

    // Parses the arguments after the program name. On failure the result holds one line for the user.
    static juce::Result parse (const juce::StringArray& args, RenderOptions& options);

    /** parse on a program's own arguments, the program's name left out. */
    static juce::Result parse (int argc, const char* const* argv, RenderOptions& options);
};
} // namespace norvo::render
