#pragma once

#include "patchgraph/core/ComplexDataSlot.h"

namespace patchgraph::data
{
/** What the slot switch of an in-node data editor offers and does: the embedded object, every
    object of the slot's type the network's holder has, a new one, and the extra entries of
    filters and display buffers. A choice rewrites the slot's "Index".
*/
class ComplexDataSlotMenu
{
public:
    static constexpr int editPropertiesId = 9000;
    static constexpr int showInBigPopupId = 9001;

    struct Entry
    {
        int id;
        juce::String text;
        bool ticked;
    };

    explicit ComplexDataSlotMenu (pimpl::dynamic_base& slot);

    /** "Embedded" (id 1), "External <Type> Slot #k" (ids 2 ..), "Add new external <Type>", then
        the extra entries; the entry of the current "Index" + 2 is ticked. */
    juce::Array<Entry> getEntries() const;

    /** The id of "Add new external <Type>" as the entries stand now; -1 without a holder. */
    int getAddEntryId() const;

    /** Ids 0, 9000 and 9001 change nothing here; any other id clears the node's error of a buffer
        used twice and sets "Index" to id - 2 under the network's write lock; the slots bind after
        it, the holder making the object at that index then ("Add new"). An error thrown meanwhile
        is recorded for the node. Message thread: in a network the choice is the user's edit
        (DspNetwork::performUserEdit), made under the script lock, now or on a later turn while a
        script holds the lock; a slot gone by then is left alone. */
    void choose (int id);

private:
    static void chooseNow (pimpl::dynamic_base& target, int id);

    pimpl::dynamic_base& slot;
};
} // namespace patchgraph::data
