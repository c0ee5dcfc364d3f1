/*
 * Converts the time-stretch settings to and from JSON and value trees. Both formats pass through
 * the same JSON pair, so the tree holds the same keys, and restored values meet the same limits as
 * those set by scripts.
 */
#include "engine/sampler/TimestretchOptions.h"

#include "engine/core/identifiers/SharedIdentifiers.h"

#include <cmath>

namespace norvo
{
namespace TK = TimestretchKeys;

juce::StringArray TimestretchOptions::getModeNames()
{
    return { "Disabled", "VoiceStart", "TimeVariant", "TempoSynced" };
}

juce::var TimestretchOptions::toJSON() const
{
    auto* obj = new juce::DynamicObject();
    obj->setProperty (TK::Tonality, tonality);
    obj->setProperty (TK::SkipLatency, skipLatency);
    obj->setProperty (TK::Mode, juce::isPositiveAndBelow (mode, (int) TimestretchMode::numModes) ? getModeNames()[mode] : juce::String());
    obj->setProperty (TK::NumQuarters, numQuarters);
    obj->setProperty (TK::PreferredEngine, preferredEngine.toString());
    return juce::var (obj);
}

void TimestretchOptions::fromJSON (const juce::var& object)
{
    auto* obj = object.getDynamicObject();
    const bool usable = obj != nullptr && obj->getProperties().size() > 0;

    // An object without properties counts as none, so every field takes its default.
    auto get = [&] (const juce::Identifier& id, const juce::var& defaultValue) {
        return usable && obj->hasProperty (id) ? obj->getProperty (id) : defaultValue;
    };

    // Stored numbers are text: one that reads as no number takes the default, the rest the
    // range. The quarters keep to a sample's own range; 0 finds them from the tempo.
    auto number = [&] (const juce::Identifier& id, double low, double high) {
        const auto d = (double) get (id, low);
        // NaN has to be caught first because jlimit would pass it through. A stored 200 quarters
        // becomes 128.
        return std::isnan (d) ? low : juce::jlimit (low, high, d);
    };

    tonality = number (TK::Tonality, 0.0, 1.0);
    skipLatency = (bool) get (TK::SkipLatency, false);
    // "VoiceStart" gives 1. The empty text toJSON writes for an invalid mode gives -1, so such a
    // mode stays invalid after a round trip.
    mode = getModeNames().indexOf (get (TK::Mode, "Disabled").toString());
    numQuarters = number (TK::NumQuarters, 0.0, maxQuarters);

    const auto engine = get (TK::PreferredEngine, juce::String()).toString();
    // An Identifier must not be built from an empty text, so no engine name gives the null one.
    preferredEngine = engine.isNotEmpty() ? juce::Identifier (engine) : juce::Identifier();
}

juce::ValueTree TimestretchOptions::exportAsValueTree() const
{
    juce::ValueTree v (TK::TimestretchOptions);
    const auto json = toJSON();

    // No undo manager is passed, so the export can't be undone step by step.
    for (auto& p : json.getDynamicObject()->getProperties())
        v.setProperty (p.name, p.value, nullptr);

    return v;
}

void TimestretchOptions::restoreFromValueTree (const juce::ValueTree& v)
{
    if (! v.hasType (TK::TimestretchOptions))
    {
        *this = TimestretchOptions();
        return;
    }

    auto* obj = new juce::DynamicObject();

    for (int i = 0; i < v.getNumProperties(); ++i)
        obj->setProperty (v.getPropertyName (i), v.getProperty (v.getPropertyName (i)));

    // Properties absent from the tree return to their defaults instead of keeping the current
    // values.
    fromJSON (juce::var (obj));
}
} // namespace norvo
