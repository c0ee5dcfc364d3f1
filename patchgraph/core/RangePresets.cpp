/*
 * Keeps a list of named parameter ranges in step with an XML file. The constructor either loads
 * the file, falls back to the built-ins in memory when it can't be parsed, or creates it from the
 * built-ins when it is missing. addPreset only changes the list, so save must be called to keep an
 * addition. The unreadableFile flag set while loading makes every later save fail instead of
 * overwriting the file.
 */
#include "patchgraph/core/RangePresets.h"

#include "engine/core/identifiers/SharedIdentifiers.h"
#include "engine/core/util/FrameworkData.h"
#include "base/TextValidation.h"

namespace patchgraph
{
juce::ValueTree RangePresets::Preset::exportAsValueTree() const
{
    juce::ValueTree v (RangeKeys::Range);
    v.setProperty (NetworkKeys::ID, name, nullptr);
    writeRangeToTree (v, range, nullptr);
    return v;
}

// The index is not part of the tree; the constructor assigns it from the position in the file.
void RangePresets::Preset::restoreFromValueTree (const juce::ValueTree& v)
{
    range = readRangeFromTree (v, RangeKeySet::NetworkKeys);
    name = v[NetworkKeys::ID].toString();
}

juce::File RangePresets::getPresetFile()
{
    return norvo::getFrameworkDataDirectory().getChildFile ("RangePresets").withFileExtension ("xml");
}

RangePresets::RangePresets() : file (getPresetFile())
{
    if (file.existsAsFile())
    {
        if (juce::String error; auto xml = norvo::parseCheckedXmlFile (file, error))
        {
            for (const auto& child : juce::ValueTree::fromXml (*xml))
            {
                auto* p = presets.add (new Preset());
                p->restoreFromValueTree (child);
                // Read after the add, so indexes start at 1, while getPreset counts from 0.
                p->index = presets.size();
            }

            // A file that parses but lists no presets gives an empty list; the built-ins are not
            // added.
            return;
        }

        // A file that does not parse may be a hand edit gone wrong: it stays for its author.
        unreadableFile = true;
        addBuiltIns();
        return;
    }

    addBuiltIns();
    save();
}

juce::Result RangePresets::save() const
{
    if (unreadableFile)
        return juce::Result::fail ("The range preset file " + file.getFullPathName() + " can't be read, so it is left as it is");

    juce::ValueTree list (RangeKeys::Ranges);

    for (auto* p : presets)
        list.appendChild (p->exportAsValueTree(), nullptr);

    juce::XmlElement::TextFormat format;
    // JUCE writes "\r\n" by default; this gives the same line ends on every platform.
    format.newLineChars = "\n";

    auto xml = list.createXml();

    if (xml == nullptr || ! xml->writeTo (file, format))
        return juce::Result::fail ("Can't write the range preset file " + file.getFullPathName());

    return juce::Result::ok();
}

// A centre outside the range leaves the skew as passed in. For "Decibel Gain", -12 lies between
// -100 and 0, so the skew is computed from it.
void RangePresets::addPreset (const juce::String& name, ParameterRange range, double centre)
{
    const auto start = range.rng.start;

    if (start <= centre && centre < juce::jmax (start, range.rng.end))
    {
        range.rng.symmetricSkew = false;
        range.rng.skew = ParameterRange::skewForCentre (start, range.rng.end, centre);
    }

    auto* p = presets.add (new Preset());
    p->name = name;
    p->range = range;
    p->index = presets.size();
}

void RangePresets::addBuiltIns()
{
    ParameterRange invertedUnit;
    invertedUnit.inverted = true;

    addPreset ("0-1", {}, 0.5);
    // The centre -1.0 lies below the start 0.0, so this range keeps its skew, just as with
    // noCentre.
    addPreset ("Inverted 0-1", invertedUnit, -1.0);
    addPreset ("Decibel Gain", ParameterRange (-100.0, 0.0, 0.1), -12.0);
    addPreset ("1-16 steps", ParameterRange (1.0, 16.0, 1.0), noCentre);
    addPreset ("Osc LFO", ParameterRange (0.0, 10.0), noCentre);
    addPreset ("Osc Freq", ParameterRange (20.0, 20000.0), 1000.0);
    addPreset ("Linear 0-20k Hz", ParameterRange (0.0, 20000.0), noCentre);
    addPreset ("Freq Ratio Harmonics", ParameterRange (1.0, 16.0, 1.0), noCentre);
    addPreset ("Freq Ratio Detune Coarse", ParameterRange (0.5, 2.0), 1.0);
    addPreset ("Freq Ratio Detune Fine", ParameterRange (1.0 / 1.1, 1.1), 1.0);
}
} // namespace patchgraph
