#include "patchgraph/core/ComplexDataSlotMenu.h"

#include "patchgraph/core/DspNetwork.h"
#include "engine/core/processors/ProcessorModelHost.h"

#include <optional>

namespace patchgraph::data
{
namespace
{
// A script's module adds objects to its lists under the audio lock on the script's thread:
// read under it, a list is read whole.
template <typename Read>
auto readUnderTheAudioLock (DspNetwork& network, Read&& read)
{
    std::optional<norvo::ScopedModelLock> audioLock;

    if (auto* mc = network.getMainController())
        audioLock.emplace (*mc, norvo::ProcessorModelHost::LockType::AudioLock, true);

    return read();
}

int countUnderTheAudioLock (DspNetwork& network, plexo::ExternalDataHolder& holder, plexo::ExternalData::DataType type)
{
    return readUnderTheAudioLock (network, [&] { return holder.getNumDataObjects (type); });
}
} // namespace

ComplexDataSlotMenu::ComplexDataSlotMenu (pimpl::dynamic_base& s) : slot (s) {}

juce::Array<ComplexDataSlotMenu::Entry> ComplexDataSlotMenu::getEntries() const
{
    using DataType = plexo::ExternalData::DataType;

    const auto type = slot.getDataType();
    const auto name = plexo::ExternalData::typeName (type, false);
    // What the slot was last asked to bind, not the tree a script may be writing meanwhile.
    const auto current = slot.getChosenIndex();

    juce::StringArray texts { "Embedded" };
    auto* network = slot.getNetwork();

    if (auto* holder = network != nullptr ? network->getExternalDataHolder() : nullptr)
    {
        for (int i = 1, n = countUnderTheAudioLock (*network, *holder, type); i <= n; ++i)
            texts.add ("External " + name + " Slot #" + juce::String (i));

        texts.add ("Add new external " + name);
    }

    juce::Array<Entry> entries;

    for (int i = 0; i < texts.size(); ++i)
        entries.add ({ i + 1, texts[i], current == i - 1 });

    if (type == DataType::DisplayBuffer)
        entries.add ({ editPropertiesId, "Edit Properties", false });

    if (type == DataType::DisplayBuffer || type == DataType::FilterCoefficients)
        entries.add ({ showInBigPopupId, "Show in big popup", false });

    return entries;
}

int ComplexDataSlotMenu::getAddEntryId() const
{
    auto* network = slot.getNetwork();
    auto* holder = network != nullptr ? network->getExternalDataHolder() : nullptr;
    return holder != nullptr ? countUnderTheAudioLock (*network, *holder, slot.getDataType()) + 2 : -1;
}

void ComplexDataSlotMenu::choose (int id)
{
    if (id == 0 || id == editPropertiesId || id == showInBigPopupId)
        return;

    // Before the network's lock, which a script's choice under this one does not take.
    const juce::ScopedLock choice (pimpl::dynamic_base::getChoiceLock());
    auto* network = slot.getNetwork();
    auto* node = slot.getParentNode();
    std::optional<norvo::SpinReadWriteLock::WriteScope> writer;

    // A holder makes a new object ("Add new") under the audio lock, which preparing takes before
    // the network's lock: made here, before that lock, it is found made by the bind under it.
    if (auto* holder = network != nullptr && id >= 2 ? network->getExternalDataHolder() : nullptr)
        readUnderTheAudioLock (*network, [&] { return holder->getComplexBaseType (slot.getDataType(), id - 2); });

    if (network != nullptr)
    {
        if (auto* h = network->getNetworkHolder())
            writer.emplace (h->getNetworkLock());

        network->getErrorHandler().removeError (node, Error::BufferUsedMultipleTimes);
    }

    try
    {
        slot.getSlotTree().setProperty (NetworkKeys::Index, id - 2, network != nullptr ? network->getUndoManager() : nullptr);
    }
    catch (const Error& e)
    {
        if (network != nullptr)
            network->getErrorHandler().addError (node, e);
    }
}
} // namespace patchgraph::data
