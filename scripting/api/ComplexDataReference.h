#pragma once

#include "engine/data/ComplexDataFactory.h"

#include <juce_core/juce_core.h>

#include <functional>

namespace norvo
{
class MainController;
class Processor;
class ProcessorWithScriptingContent;

/** What interface components and module handles need of the script objects that stand for one
    table, slider pack, audio file or display buffer of a holder: the kind, the holder and the
    slot index. The
    objects themselves come with the script-object library, which installs their factory once,
    before scripts run; until then the calls that hand such objects out give an empty value.
*/
class ComplexDataReference
{
public:
    virtual ~ComplexDataReference() = default;

    virtual ComplexDataType getDataType() const = 0;

    /** Null for an object made without a holder, or once the holder is gone. For comparing: to
        use the holder, take it through withDataHolder. */
    virtual ProcessorWithExternalData* getDataHolder() const = 0;

    /** Calls f with the holder and the module it is or keeps its data beside (null for a holder
        that is no module), that module held while f runs: a builder may delete it on another
        thread meanwhile. Both are null once the module is gone or going. Not for the audio
        thread. */
    using HolderFunction = std::function<void (ProcessorWithExternalData* holder, Processor* module)>;
    virtual void withDataHolder (const HolderFunction& f) const = 0;

    virtual int getIndex() const = 0;

    /** Makes the script object of one slot: (script processor, type, index, holder). */
    using Factory = std::function<juce::var (ProcessorWithScriptingContent*, ComplexDataType, int, ProcessorWithExternalData*)>;

    static void setFactory (Factory f);
    static Factory getFactory();

    /** A new script object for the slot; an empty value while no factory is installed and for
        filters, which have no script object. */
    static juce::var create (ProcessorWithScriptingContent* owner, ComplexDataType t, int index, ProcessorWithExternalData* holder);

    /** The reference a script value holds, or null. */
    static ComplexDataReference* fromVar (const juce::var& v);

    /** What shows a holder's slot without being such a script object (an interface component):
        a link made through a script object, or a holder's store or exchange of its objects (a
        component's registerAtParent, an effect's swap), replaces the slot's object, and the
        followers of the instance hear of it on the replacing thread, under the script lock, with
        the holder's module held and the replaced object still whole. */
    class SlotFollower
    {
    public:
        virtual ~SlotFollower() = default;
        virtual void slotObjectReplaced (ComplexDataUIBase& replaced) = 0;
    };

    static void addSlotFollower (MainController* mc, SlotFollower& f);
    static void removeSlotFollower (SlotFollower& f);
    static void tellSlotFollowers (MainController* mc, ComplexDataUIBase& replaced);

private:
    JUCE_DECLARE_WEAK_REFERENCEABLE (ComplexDataReference)
};
} // namespace norvo
