/*
 * Finds modules by id, maps control names to attribute indexes, turns module trees into text and
 * back, and tests audio blocks for silence. Exporting writes the module's tree through a GZIP
 * stream and encodes the bytes as Base64. Restoring undoes these steps in reverse order and
 * touches the module only once a valid tree has been read.
 */
#include "engine/core/processors/ProcessorHelpers.h"

#include "engine/core/processors/HeldModules.h"
#include "engine/core/processors/ProcessorKeys.h"
#include "base/ValueTreeReader.h"
#include "base/Base64Text.h"

#include <juce_audio_basics/juce_audio_basics.h>

namespace norvo
{

Processor* findFirstProcessorWithId (Processor* root, const juce::String& id)
{
    if (root == nullptr)
        return nullptr;

    if (root->getId() == id)
        return root;

    // The ids are read while the tree cannot change, not through references a deleter clears.
    Processor* found = nullptr;
    // found is rewritten for each visited module, so the result relies on the walk ending as soon
    // as the callback returns true.
    forEachModuleWhileTreeHeld (root, [&] (Processor& p) {
        found = p.getId() == id ? &p : nullptr;
        return found != nullptr;
    });

    return found;
}

int getControlParameterIndex (const Processor* p, const juce::Identifier& id)
{
    // The fixed names come before the null check, so they resolve without a module and win over an
    // attribute of the same name.
    if (id == ControlParameterKeys::Intensity)
        return -2;

    if (id == ControlParameterKeys::Bypass)
        return -3;

    if (id == ControlParameterKeys::Enabled)
        return -4;

    if (id.isNull() || p == nullptr)
        return -1;

    return p->getParameterIndexForIdentifier (id);
}

juce::var valueTreePropertiesToObject (const RestorableObject& object)
{
    const auto v = object.exportAsValueTree();
    auto* result = new juce::DynamicObject();

    for (int i = 0; i < v.getNumProperties(); ++i)
    {
        const auto name = v.getPropertyName (i);
        result->setProperty (name, v.getProperty (name));
    }

    // The var takes shared ownership of the raw object, so nothing here deletes it. Child trees
    // are not carried over.
    return juce::var (result);
}

juce::String valueTreeToStateText (const juce::ValueTree& tree)
{
    juce::MemoryOutputStream mos;

    {
        // The inner scope destroys the compressor before the bytes are read, because its
        // destructor flushes the last compressed data into mos.
        juce::GZIPCompressorOutputStream zipper (mos, 9);
        tree.writeToStream (zipper);
    }

    return mos.getMemoryBlock().toBase64Encoding();
}

juce::ValueTree valueTreeFromStateText (const juce::String& stateText, juce::String& error)
{
    juce::MemoryBlock mb;

    if (! Base64Text::decode (stateText, mb) || mb.isEmpty())
    {
        error = "The module state is not valid Base64 text";
        return {};
    }

    auto v = ValueTreeReader::readGZipped (mb, error);

    if (! v.isValid())
        error = "The module state could not be read: " + error;

    return v;
}

juce::String exportModuleState (const Processor& p)
{
    return valueTreeToStateText (p.exportAsValueTree());
}

juce::Result restoreModuleState (Processor& p, const juce::String& base64State)
{
    juce::String error;
    const auto v = valueTreeFromStateText (base64State, error);

    if (! v.isValid())
        return juce::Result::fail (error);

    // The stored id is in force only while the module restores itself.
    const auto ownId = p.getId();
    // Both ids are taken before the first setId(). A tree without a stored id restores under the
    // module's own one.
    const auto storedId = v.getProperty (ProcessorKeys::ID).toString();

    if (storedId.isNotEmpty())
        p.setId (storedId);

    p.restoreFromValueTree (v);
    p.setId (ownId);
    return juce::Result::ok();
}

// Audio thread.
bool isSilent (const float* const* channels, int numChannels, int numSamples) noexcept
{
    constexpr float silenceThreshold = 3.1622778e-5f; // -90 dB

    for (int c = 0; c < numChannels; ++c)
    {
        const auto range = juce::FloatVectorOperations::findMinAndMax (channels[c], numSamples);

        // Both ends are tested because a peak may be negative: a range of -0.001 to 0 is not
        // silent. A sample exactly at the threshold still counts as silent.
        if (range.getEnd() > silenceThreshold || range.getStart() < -silenceThreshold)
            return false;
    }

    return true;
}

} // namespace norvo
