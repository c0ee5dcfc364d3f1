/*
 * Parses the command line into options, creates one plug-in instance and hands both to a
 * FileRenderer, whose run() does the rendering. Failures go to stderr, with exit code 2 for bad
 * options and 1 for a failed render. The renderer's callback drives a progress bar, shown only
 * when stderr is a terminal and the input lasts over 20 seconds.
 */
#include "frontend/InstanceCreation.h"
#include "tools/render/FileRenderer.h"
#include "base/AudioFileOpening.h"

#include <juce_events/juce_events.h>

#include <cstdio>
#include <unistd.h>

namespace
{
// Redraws one line on stderr; only for renders long enough to be worth watching.
class ProgressBar
{
public:
    explicit ProgressBar (bool enabled) : active (enabled) {}

    void update (double progress)
    {
        if (! active)
            return;

        // The cast truncates, so 0.999 gives 99 and 100 needs a progress of 1.0.
        const int percent = juce::jlimit (0, 100, (int) (progress * 100.0));
        if (percent == lastPercent)
            return;
        lastPercent = percent;

        constexpr int width = 40;
        // At 37 percent this gives 14 marks and 26 spaces; the constant total lets \r overwrite
        // the whole line.
        const int filled = percent * width / 100;
        std::fprintf (stderr, "\rrendering [%s%s] %3d%%", std::string ((size_t) filled, '#').c_str(),
                      std::string ((size_t) (width - filled), ' ').c_str(), percent);
        if (percent == 100)
            std::fputc ('\n', stderr);
        std::fflush (stderr);
    }

private:
    bool active;
    int lastPercent = -1;
};

bool isLongRender (const juce::File& input)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    const auto opened = norvo::AudioFileOpening::open (formats, input);
    return opened.reader != nullptr && (double) opened.reader->lengthInSamples / opened.reader->sampleRate > 20.0;
}
} // namespace

int main (int argc, char** argv)
{
    norvo::render::RenderOptions options;
    if (auto r = norvo::render::RenderOptions::parse (argc, argv, options); r.failed())
    {
        std::fprintf (stderr, "brindle-render: %s\n", r.getErrorMessage().toRawUTF8());
        return 2;
    }

    // Declared before the processor and renderer, so it is destroyed after them.
    juce::ScopedJuceInitialiser_GUI juceInitialiser;

    juce::StringArray creationErrors;
    auto processor = norvo::createInstance (norvo::getEmbeddedContent(), creationErrors);

    for (const auto& e : creationErrors)
        std::fprintf (stderr, "brindle-render: %s\n", e.toRawUTF8());

    norvo::render::FileRenderer renderer (*processor, options);

    // The terminal test comes first, so redirected output skips opening the input for its length.
    ProgressBar bar (isatty (fileno (stderr)) && isLongRender (options.input));
    renderer.setProgressCallback ([&bar] (double p) { bar.update (p); });

    if (auto r = renderer.run(); r.failed())
    {
        std::fprintf (stderr, "brindle-render: %s\n", r.getErrorMessage().toRawUTF8());
        return 1;
    }

    return 0;
}
