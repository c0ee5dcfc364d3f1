/*
 * Turns a command line into RenderOptions or into an error text for the user. The argc overload
 * drops the program name, decodes the rest as UTF-8 and hands it to the list overload, which pairs
 * each option with the argument after it and collects the others as paths. Fields are set as their
 * options are met, so a failure can leave some of them changed.
 */
#include "tools/render/RenderOptions.h"

#include "base/NumberLiteralText.h"

#include "base/SupportedSampleRates.h"

namespace norvo::render
{
namespace
{
// Nine digits at most, so the largest value, 999999999, fits an int and getIntValue cannot
// overflow. Signs and spaces are refused as well.
bool isWholeNumber (const juce::String& s)
{
    return s.isNotEmpty() && s.containsOnly ("0123456789") && s.length() <= 9;
}

// The character set rules out signs and exponents: "48e3" is refused, "48000.0" passes.
bool isPositiveNumber (const juce::String& s)
{
    return s.isNotEmpty() && s.containsOnly ("0123456789.") && norvo::doubleFromText (s) > 0.0;
}
} // namespace

juce::Result RenderOptions::parse (int argc, const char* const* argv, RenderOptions& options)
{
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    return parse (args, options);
}

juce::Result RenderOptions::parse (const juce::StringArray& args, RenderOptions& options)
{
    juce::StringArray positional;

    for (int i = 0; i < args.size(); ++i)
    {
        const auto& arg = args[i];

        if (! arg.startsWith ("--"))
        {
            positional.add (arg);
            continue;
        }

        if (i + 1 >= args.size())
            return juce::Result::fail ("option '" + arg + "' needs a value");

        // Advancing i here keeps the value from being taken as a path in the next round.
        const auto value = args[++i];

        if (arg == "--block")
        {
            if (! isWholeNumber (value) || value.getIntValue() < 1 || value.getIntValue() > 65536)
                return juce::Result::fail ("bad block size '" + value + "': expected a whole number from 1 to 65536");
            options.blockSize = value.getIntValue();
        }
        else if (arg == "--rate")
        {
            if (! isPositiveNumber (value) || ! SupportedSampleRates::contains (norvo::doubleFromText (value)))
                return juce::Result::fail ("bad sample rate '" + value + "': expected a rate " + SupportedSampleRates::describe());
            options.sampleRate = norvo::doubleFromText (value);
        }
        else if (arg == "--bits")
        {
            if (value != "16" && value != "24" && value != "32")
                return juce::Result::fail ("bad bit depth '" + value + "': expected 16, 24 or 32");
            options.bitsPerSample = value.getIntValue();
        }
        else if (arg == "--state")
        {
            // An absolute path is kept as it is. Whether the file exists is checked only when the
            // state is loaded.
            options.stateFile = juce::File::getCurrentWorkingDirectory().getChildFile (value);
        }
        else
        {
            return juce::Result::fail ("unknown option '" + arg + "'");
        }
    }

    if (positional.size() != 2)
        return juce::Result::fail (usage);

    const auto cwd = juce::File::getCurrentWorkingDirectory();
    options.input = cwd.getChildFile (positional[0]);
    options.output = cwd.getChildFile (positional[1]);

    // Compared after both are resolved, so "a.wav" and "./a.wav" count as the same file.
    if (options.input == options.output)
        return juce::Result::fail ("the output '" + positional[1] + "' would overwrite the input");

    return juce::Result::ok();
}
} // namespace norvo::render
