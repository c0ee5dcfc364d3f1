#pragma once

#include "tools/render/RenderOptions.h"

#include "frontend/FrontendProcessor.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>

namespace norvo::render
{
/** Renders an audio file offline through one processor instance, as a host would: the processor is
    prepared once, gets the file in blocks of the chosen size and its latency is compensated, so the
    output lines up with the input sample for sample. It renders once the samples the instance
    loads are there. The output appears only when the whole render succeeded. */
class FileRenderer
{
public:
    using ProgressCallback = std::function<void (double progress)>;

    FileRenderer (FrontendProcessor& processorToUse, const RenderOptions& optionsToUse);

    void setProgressCallback (ProgressCallback callback) { progress = std::move (callback); }

    // Returns one line for the user on failure ("cannot read 'x.wav': ...").
    juce::Result run();

private:
    juce::Result loadState();
    juce::Result configureProcessor (int numChannels, double rate);
    juce::Result waitForSamples();

    static constexpr int sampleLoadTimeoutMs = 120000;

    FrontendProcessor& processor;
    RenderOptions options;
    ProgressCallback progress;
};
} // namespace norvo::render
