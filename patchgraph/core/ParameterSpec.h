#pragma once

#include "patchgraph/core/ParameterRange.h"

namespace patchgraph
{
/** The description of one node parameter, from which the wrapper node builds its parameter and
    the parameter's "Parameter" tree. */
struct ParameterSpec
{
    using Callback = void (*) (void* object, double value);
    static constexpr int maxIdBytes = 31;

    ParameterSpec() = default;

    // An id of more than 31 UTF-8 bytes is not stored: the record stays unnamed in `id` and
    // keeps the text for the error that names it (see hasOverlongId).
    ParameterSpec (const juce::String& parameterId, const ParameterRange& range);

    juce::String getId() const { return juce::String::fromUTF8 (id); }

    bool hasOverlongId() const noexcept { return overlongId.isNotEmpty(); }
    juce::String getIdErrorMessage() const;

    // Two or more names make the range 0 .. names - 1 with step 1.
    void setValueNames (const juce::StringArray& names);

    // Points the parameter at a member setter of the node object.
    template <typename T, void (T::*Setter) (double)>
    void setCallback (T& object) noexcept
    {
        callbackObject = &object;
        callbackFunction = [] (void* o, double v) { (static_cast<T*> (o)->*Setter) (v); };
    }

    ParameterRange toRange() const;

    // A "Parameter" tree with the range, "ID", "Value" and "DefaultValue".
    juce::ValueTree createValueTree() const;

    int index = -1;
    char id[maxIdBytes + 1] {};
    float min = 0.0f;
    float max = 1.0f;
    float defaultValue = 0.0f;
    float skew = 1.0f;
    float interval = 0.0f;
    bool inverted = false;
    bool named = false;
    void* callbackObject = nullptr;
    Callback callbackFunction = nullptr;
    juce::StringArray valueNames;

private:
    juce::String overlongId;
};

using ParameterSpecList = juce::Array<ParameterSpec>;

// Ascending index, records of one index by id (code point order).
void sortParameterSpecs (ParameterSpecList& list);
} // namespace patchgraph
