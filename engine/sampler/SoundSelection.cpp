#include "engine/sampler/SoundSelection.h"

#include "engine/core/identifiers/SharedIdentifiers.h"
#include "engine/sampler/ModulatorSampler.h"
#include "base/BoundedRegex.h"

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
    std::vector<BoundedRegex> expressions;

    for (auto& part : parts)
        if (const auto r = expressions.emplace_back (part).getCompileResult(); r.failed())
            return juce::Result::fail ("Invalid file name pattern \"" + part + "\": " + r.getErrorMessage());

    juce::Array<ModulatorSamplerSound::Ptr> matches;

    // The list may be changed on another thread: while it is written the walk sees no sounds,
    // and it never waits, as scripts select in MIDI callbacks too.
    const SpinReadWriteLock::TryReadScope sl (sampler.getSoundLock());

    for (int i = 0; sl.hasReadAccess() && i < sampler.getNumSounds(); ++i)
    {
        ModulatorSamplerSound::Ptr sound = dynamic_cast<ModulatorSamplerSound*> (sampler.getSound (i).get());

        if (sound == nullptr)
            continue;

        const auto name = sound->getPropertyAsText (SampleKeys::FileName);
        auto all = true;

        for (size_t p = 0; all && p < expressions.size(); ++p)
            if (const auto r = expressions[p].search (name, all); r.failed())
                return juce::Result::fail ("Invalid file name pattern \"" + parts[(int) p] + "\": " + r.getErrorMessage());

        if (all)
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
