#pragma once

#include "scripting/content/laf/LafProperties.h"

namespace norvo::test
{
using Object = LafProperties::Object;

// The keys of a property object in the order scripts iterate them, separated by blanks.
inline juce::String keysOf (const Object& obj)
{
    juce::StringArray keys;

    for (const auto& nv : obj->getProperties())
        keys.add (nv.name.toString());

    return keys.joinIntoString (" ");
}

inline juce::String json (const juce::var& v)
{
    return juce::JSON::toString (v, true);
}

inline const juce::var& get (const Object& obj, const juce::Identifier& key)
{
    return obj->getProperties()[key];
}

inline juce::Path triangle()
{
    juce::Path p;
    p.addTriangle (10.0f, 10.0f, 30.0f, 10.0f, 20.0f, 40.0f);
    return p;
}
} // namespace norvo::test
