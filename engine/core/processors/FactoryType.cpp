/*
 * Decides which module types a chain may hold. The type table is filtered through an optional
 * constrainer, and what passes feeds the popup menu and the count. A constrainer can also be
 * pushed down through a module's modulator chains, so that nested chains follow the same
 * restriction.
 */
#include "engine/core/processors/FactoryType.h"

#include "engine/core/modulation/ModulatorChain.h"

namespace norvo
{

FactoryType::FactoryType (Processor* owner) : ownerProcessor (owner)
{
}

FactoryType::~FactoryType() = default;

int FactoryType::fillPopupMenu (juce::PopupMenu& m, int firstItemId)
{
    auto entries = getAllowedTypes();

    // The index is set before sorting, so an item id still leads back to the unsorted allowed
    // list: with firstItemId 10 and allowed types B, A, the menu shows A first, with id 11.
    for (int i = 0; i < entries.size(); ++i)
        entries.getReference (i).index = i;

    std::stable_sort (entries.begin(), entries.end(), [] (const ProcessorEntry& a, const ProcessorEntry& b) {
        return a.name.compareNatural (b.name) < 0;
    });

    for (const auto& e : entries)
        m.addItem (firstItemId + e.index, e.name, true, false);

    return firstItemId + entries.size();
}

// Counts in the full type table, so the result differs from a menu index once the constrainer
// refuses an earlier type.
int FactoryType::getProcessorTypeIndex (const juce::Identifier& typeId) const
{
    const auto& types = getTypeNames();

    for (int i = 0; i < types.size(); ++i)
        if (types.getReference (i).type == typeId)
            return i;

    return -1;
}

int FactoryType::getNumProcessors() const
{
    return getAllowedTypes().size();
}

bool FactoryType::allowType (const juce::Identifier& typeId) const
{
    if (constrainer != nullptr && ! constrainer->allowType (typeId))
        return false;

    return getProcessorTypeIndex (typeId) != -1;
}

juce::Array<FactoryType::ProcessorEntry> FactoryType::getAllowedTypes() const
{
    juce::Array<ProcessorEntry> allowed;

    for (const auto& e : getTypeNames())
        if (allowType (e.type))
            allowed.add (e);

    return allowed;
}

void FactoryType::setConstrainer (Constrainer* newConstrainer, bool ownConstrainer)
{
    constrainer = newConstrainer;

    // Resetting to the pointer already owned would delete the constrainer that was just set.
    if (ownConstrainer && newConstrainer != ownedConstrainer.get())
        ownedConstrainer.reset (newConstrainer);
}

Processor* FactoryType::sizeAttributeSlots (Processor* p)
{
    if (p != nullptr)
        p->setNumAttributeSlots (p->getNumParameters());

    return p;
}

void FactoryType::setConstrainerForAllInternalChains (Constrainer* c, Processor* p)
{
    if (p == nullptr)
        return;

    for (int i = 0; i < p->getNumInternalChains(); ++i)
    {
        auto* modChain = dynamic_cast<ModulatorChain*> (p->getChildProcessor (i));

        if (modChain == nullptr)
            continue;

        // Set without ownership: the factories reached here share one constrainer, which has to
        // outlive their use of it.
        if (auto* factory = modChain->getFactoryType())
            factory->setConstrainer (c, false);

        for (int m = 0; m < modChain->getHandler()->getNumProcessors(); ++m)
            setConstrainerForAllInternalChains (c, modChain->getHandler()->getProcessor (m));
    }
}

//==============================================================================
bool NoGlobalEnvelopeConstrainer::allowType (const juce::Identifier& typeId)
{
    return ! typeId.toString().startsWith ("GlobalEnvelope");
}

} // namespace norvo
