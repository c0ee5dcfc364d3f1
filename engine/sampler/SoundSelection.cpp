#include "engine/sampler/SoundSelection.h"

#include "engine/core/identifiers/SharedIdentifiers.h"
#include "engine/sampler/ModulatorSampler.h"

#include <regex>
#include <vector>

namespace norvo
{
juce::Result selectSoundsByFileName (const juce::String& pattern, ModulatorSampler& sampler, SampleSelection& selection)
{
    auto remaining = pattern;
    const auto subtract = remaining.startsWith ("sub:");
    const auto add = ! subtract && remaining.startsWith ("add:");

    if (subtract || add)
        remaining = remaining.substring (4);

    juce::StringArray parts;
    parts.addTokens (remaining, "&", "");

    if (parts.isEmpty())
        parts.add ({});

    // Every part compiles before the selection changes, so a bad pattern leaves it as it was.
    std::vector<std::regex> expressions;

    for (auto& part : parts)
    {
        try
        {
            expressions.emplace_back (part.toStdString(), std::regex::ECMAScript);
        }
        catch (const std::regex_error& e)
        {
            return juce::Result::fail ("Invalid file name pattern \"" + part + "\": " + e.what());
        }
    }

    juce::Array<ModulatorSamplerSound::Ptr> matches;

    // The list may be changed on another thread: while it is written the walk sees no sounds,
    // and it never waits, as scripts select in MIDI callbacks too.
    const SpinReadWriteLock::TryReadScope sl (sampler.getSoundLock());

    for (int i = 0; sl.hasReadAccess() && i < sampler.getNumSounds(); ++i)
    {
        ModulatorSamplerSound::Ptr sound = dynamic_cast<ModulatorSamplerSound*> (sampler.getSound (i).get());

        if (sound == nullptr)
            continue;

        const auto name = sound->getPropertyAsText (SampleKeys::FileName).toStdString();

        if (std::all_of (expressions.begin(), expressions.end(), [&] (const std::regex& r) { return std::regex_search (name, r); }))
            matches.add (sound);
    }

    if (! subtract && ! add)
        selection.deselectAll();

    for (auto& s : matches)
    {
        if (subtract)
            selection.deselect (s);
        else if (! selection.isSelected (s))
            selection.addToSelection (s);
    }

    return juce::Result::ok();
}
} // namespace norvo
