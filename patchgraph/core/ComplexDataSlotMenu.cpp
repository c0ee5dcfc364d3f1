#include "patchgraph/core/ComplexDataSlotMenu.h"

#include "patchgraph/core/DspNetwork.h"

#include <optional>

namespace patchgraph::data
{
ComplexDataSlotMenu::ComplexDataSlotMenu (pimpl::dynamic_base& s) : slot (s) {}

juce::Array<ComplexDataSlotMenu::Entry> ComplexDataSlotMenu::getEntries() const
{
    using DataType = plexo::ExternalData::DataType;

    const auto type = slot.getDataType();
    const auto name = plexo::ExternalData::typeName (type, false);
    // What the slot was last asked to bind, not the tree a script may be writing meanwhile.
    const auto current = slot.getChosenIndex();

    juce::StringArray texts { "Embedded" };

    if (const auto numObjects = slot.countHolderObjects(); numObjects >= 0)
    {
        for (int i = 1; i <= numObjects; ++i)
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
    const auto numObjects = slot.countHolderObjects();
    return numObjects >= 0 ? numObjects + 2 : -1;
}

void ComplexDataSlotMenu::choose (int id)
{
    if (id == 0 || id == editPropertiesId || id == showInBigPopupId)
        return;

    auto* network = slot.getNetwork();

    if (network == nullptr)
    {
        chooseNow (slot, id);
        return;
    }

    // The choice records into the network's history, which a script's undoable writes fill under
    // the script lock: it runs as the user's edit, under that lock. Kept for a later turn, it may
    // find its slot gone with its node; a slot goes on this thread or under that lock only.
    network->performUserEdit ([target = juce::WeakReference<pimpl::dynamic_base> (&slot), id] {
        if (auto* s = target.get())
            chooseNow (*s, id);
    });
}

void ComplexDataSlotMenu::chooseNow (pimpl::dynamic_base& target, int id)
{
    // Before the network's lock, which a script's choice under this one does not take.
    const juce::ScopedLock choice (pimpl::dynamic_base::getChoiceLock());
    auto* network = target.getNetwork();
    auto* node = target.getParentNode();

    // The slots bind after the network's lock, as their look-ups of the holder's objects (which
    // may make one, "Add new") take the audio lock, which preparing takes before it.
    pimpl::dynamic_base::LaterBinds binds;

    try
    {
        {
            std::optional<norvo::SpinReadWriteLock::WriteScope> writer;

            if (network != nullptr)
            {
                if (auto* h = network->getNetworkHolder())
                    writer.emplace (h->getNetworkLock());

                network->getErrorHandler().removeError (node, Error::BufferUsedMultipleTimes);
            }

            target.getSlotTree().setProperty (NetworkKeys::Index, id - 2, network != nullptr ? network->getUndoManager() : nullptr);
        }

        binds.bindNow();
    }
    catch (const Error& e)
    {
        if (network != nullptr)
            network->getErrorHandler().addError (node, e);
    }
}
} // namespace patchgraph::data
