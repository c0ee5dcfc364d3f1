#pragma once

#include "engine/core/processors/Processor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace norvo
{

/** Base of the objects that narrow what a factory may create. */
class BaseConstrainer
{
public:
    virtual ~BaseConstrainer() = default;
};

/** Creates the modules of a chain by type index and lists the types the chain may hold.

    Stored trees hold type ids: getProcessorTypeIndex() finds a type's position in the full
    list, so a restore creates a type even when a constrainer hides it from menus.
*/
class FactoryType
{
public:
    struct ProcessorEntry
    {
        juce::Identifier type;
        juce::String name;
        int index = -1;
    };

    class Constrainer : public BaseConstrainer
    {
    public:
        virtual bool allowType (const juce::Identifier& typeId) = 0;

        /** Names the restriction. */
        virtual juce::String getDescription() const = 0;
    };

    explicit FactoryType (Processor* owner);
    virtual ~FactoryType();

    /** Adds the allowed types sorted by display name; returns firstItemId + their number. */
    virtual int fillPopupMenu (juce::PopupMenu& m, int firstItemId);

    /** Creates the type at that position of getTypeNames() and sizes its attribute slots;
        null for a position outside the list or a type that cannot be built here.
    */
    virtual Processor* createProcessor (int typeIndex, const juce::String& id) = 0;

    /** The position in the full list, -1 when absent; no constrainer is asked. */
    virtual int getProcessorTypeIndex (const juce::Identifier& typeId) const;

    /** The number of allowed types. */
    virtual int getNumProcessors() const;

    virtual bool allowType (const juce::Identifier& typeId) const;
    virtual juce::Array<ProcessorEntry> getAllowedTypes() const;

    /** Installs a constrainer; an owned one replaces (and deletes) the previously owned one. */
    virtual void setConstrainer (Constrainer* newConstrainer, bool ownConstrainer = true);

    /** The full list, in creation order. */
    virtual const juce::Array<ProcessorEntry>& getTypeNames() const = 0;

    Constrainer* getConstrainer() const noexcept { return constrainer; }

    /** Used by chain handlers when this factory has no constrainer of its own. */
    void setFallbackConstrainer (Constrainer* c) noexcept { fallbackConstrainer = c; }
    Constrainer* getFallbackConstrainer() const noexcept { return fallbackConstrainer; }

    Processor* getOwner() const noexcept { return ownerProcessor.get(); }

    /** Hands a constrainer (not owned) to the factory types of every modulator chain of p and,
        recursively, of their modulators' chains.
    */
    static void setConstrainerForAllInternalChains (Constrainer* c, Processor* p);

protected:
    /** Sizes the attribute slots of a new module, as every factory does right after creating it. */
    static Processor* sizeAttributeSlots (Processor* p);

private:
    juce::WeakReference<Processor> ownerProcessor;
    std::unique_ptr<Constrainer> ownedConstrainer;
    Constrainer* constrainer = nullptr;
    Constrainer* fallbackConstrainer = nullptr;

    JUCE_DECLARE_NON_COPYABLE (FactoryType)
};

/** Refuses global envelope modulators; guards the chains of time-variant modulators. */
class NoGlobalEnvelopeConstrainer : public FactoryType::Constrainer
{
public:
    bool allowType (const juce::Identifier& typeId) override;
    juce::String getDescription() const override { return "No global envelopes"; }
};

} // namespace norvo
