/*
 * Fills the float-based parameter record and expands it again into a double range or a "Parameter"
 * tree. The tree takes its bounds from toRange through writeRangeToTree, so an inverted record is
 * stored with swapped bounds. Value names replace the range, so a custom range has to be set after
 * them.
 */
#include "patchgraph/core/ParameterSpec.h"

#include "base/SaturatingCast.h"
#include "engine/core/identifiers/SharedIdentifiers.h"

#include <algorithm>
#include <cstring>

namespace patchgraph
{
ParameterSpec::ParameterSpec (const juce::String& parameterId, const ParameterRange& range)
    // A range read from a tree may reach past what a float holds.
    : min (norvo::saturatingFloat (range.rng.start)),
      max (norvo::saturatingFloat (range.rng.end)),
      skew (norvo::saturatingFloat (range.rng.skew)),
      interval (norvo::saturatingFloat (range.rng.interval)),
      named (parameterId.isNotEmpty())
{
    // The count leaves out the terminator. The array is zeroed and one byte longer than the limit,
    // so a 31-byte id still ends in zero.
    const auto numBytes = parameterId.getNumBytesAsUTF8();

    if (numBytes <= (size_t) maxIdBytes)
        std::memcpy (id, parameterId.toRawUTF8(), numBytes);
    else
        overlongId = parameterId;
}

juce::String ParameterSpec::getIdErrorMessage() const
{
    if (! hasOverlongId())
        return {};

    return "The parameter id `" + overlongId + "` is longer than " + juce::String (maxIdBytes) + " bytes ("
           + juce::String ((int) overlongId.getNumBytesAsUTF8()) + ")";
}

void ParameterSpec::setValueNames (const juce::StringArray& names)
{
    valueNames = names;

    // Three names give 0 to 2 in steps of 1, one value per name. A single name would give an empty
    // range, so the existing one stays.
    if (names.size() >= 2)
    {
        min = 0.0f;
        max = (float) (names.size() - 1);
        interval = 1.0f;
        skew = 1.0f;
        inverted = false;
    }
}

ParameterRange ParameterSpec::toRange() const
{
    ParameterRange r (min, max, interval, skew);
    r.inverted = inverted;
    return r;
}

juce::ValueTree ParameterSpec::createValueTree() const
{
    using namespace NetworkKeys;

    juce::ValueTree t (Parameter);
    writeRangeToTree (t, toRange(), nullptr);
    t.setProperty (ID, getId(), nullptr);
    t.setProperty (Value, defaultValue, nullptr);
    t.setProperty (DefaultValue, defaultValue, nullptr);
    return t;
}

void sortParameterSpecs (ParameterSpecList& list)
{
    std::sort (list.begin(), list.end(),
               [] (const ParameterSpec& a, const ParameterSpec& b) {
                   // Records left at the initial index of -1 come first, and an overlong id
                   // compares as empty text.
                   if (a.index != b.index)
                       return a.index < b.index;

                   // Byte order of UTF-8 is code point order.
                   return std::strcmp (a.id, b.id) < 0;
               });
}
} // namespace patchgraph
