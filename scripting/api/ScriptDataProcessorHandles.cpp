/*
 * Gives scripts the methods of three module handles: one for tables, one for slider packs and one
 * for audio files. The base constructor links the module and, where attributes are wanted, adds
 * the instance name and constants; the derived constructors then register their functions. A data
 * call goes from the lambda back to its handle, holds the module, takes a counted pointer to the
 * table or audio file and works on that pointer. When no such object is found, setters do nothing
 * and getters answer 0 or an empty string.
 */
#include "scripting/api/ScriptDataProcessorHandles.h"

#include "base/SaturatingCast.h"
#include "engine/data/MultiChannelAudioBuffer.h"
#include "engine/data/Table.h"
#include "scripting/api/ComplexDataReference.h"
#include "scripting/api/ProcessorWithScriptingContent.h"
#include "scripting/api/ScriptDataRead.h"

namespace norvo::ScriptingObjects
{
namespace
{
// The cast is unchecked, so it may only be used in functions registered on a DataProcessorHandle,
// as the constructors below do.
DataProcessorHandle& handle (ApiClass& c) { return static_cast<DataProcessorHandle&> (c); }

HeldModule validModule (ApiClass& c)
{
    auto& h = handle (c);
    // Passing the check doesn't keep the module, which may go before the hold is taken, so callers
    // must still expect a null module. tableOf takes its hold without this check.
    return h.checkObjectIsValid() ? h.holdModule() : HeldModule();
}

// Counted while the module is held, so that the data stays whole for the method though the
// module goes meanwhile on another thread, and in a read that a link replacing it waits for.
juce::ReferenceCountedObjectPtr<Table> tableOf (ApiClass& c, const juce::var& index)
{
    const auto p = handle (c).holdModule();
    // The returned pointer adds its own count before the temporary from holdObject gives up its
    // count, so the table is never uncounted in between. An object of another class gives null.
    return dynamic_cast<Table*> (ScriptDataRead (p.get()).holdObject (ComplexDataType::Table, saturatingInt (index, -1)).get());
}

juce::ReferenceCountedObjectPtr<MultiChannelAudioBuffer> audioFileOf (ApiClass& c)
{
    const auto p = validModule (c);
    // The slot is fixed at 0, so the sample methods below work on the first audio file only;
    // getAudioFile is the one that takes an index.
    return dynamic_cast<MultiChannelAudioBuffer*> (ScriptDataRead (p.get()).holdObject (ComplexDataType::AudioFile, 0).get());
}

// The data getters of the three handles: a new object for every call, bound to the module.
template <ComplexDataType Type>
void addDataGetter (DataProcessorHandle& h, const char* methodName)
{
    // The data type is a template argument, so the lambda needs no capture.
    h.addFunction (methodName, 1, [] (ApiClass& c, const juce::var* a) -> juce::var {
        return handle (c).createDataReference (Type, saturatingInt (a[0], -1));
    });
}
} // namespace

juce::String DataProcessorHandle::getDebugName() const
{
    return moduleDebugName (holdModule(), debugName);
}

juce::var DataProcessorHandle::createDataReference (ComplexDataType t, int index) const
{
    if (! checkObjectIsValid())
        return {};

    // Kept until create returns, because holder is a plain pointer into this module.
    const auto p = holdModule();
    auto* holder = dynamic_cast<ProcessorWithExternalData*> (p.get());

    // Reached with null both for a module without external data and for one that went after the
    // check above.
    if (holder == nullptr)
        return {};

    return ComplexDataReference::create (dynamic_cast<ProcessorWithScriptingContent*> (getOwningProcessor()), t, index, holder);
}

DataProcessorHandle::DataProcessorHandle (ProcessorWithScriptingContent* owner, Processor* m, bool withAttributes)
    : ConstScriptingObject (owner != nullptr ? owner->getContentProcessor() : nullptr,
                            withAttributes && m != nullptr ? m->getNumAttributes() : 0),
      module (m)
{
    // Comes before the early return, so that handles without attributes are linked as well.
    linked.set (m);

    if (! withAttributes)
        return;

    if (m == nullptr)
    {
        // The handle is still built for a missing module, and the derived constructors go on to
        // register their functions on it.
        setInstanceName ("Invalid Processor");
        return;
    }

    // An Identifier must not be made from an empty string, so a module without an ID gets the
    // fallback name.
    setInstanceName (juce::Identifier (m->getId().isNotEmpty() ? m->getId() : juce::String ("Invalid Processor")));

    // Each constant's value is its parameter index: the third attribute's name reads as 2, which a
    // script can pass to setAttribute.
    for (int i = 0; i < m->getNumAttributes(); ++i)
        addConstant (m->getIdentifierForParameterIndex (i).toString(), i);
}

//==============================================================================
ScriptingTableProcessor::ScriptingTableProcessor (ProcessorWithScriptingContent* owner, Processor* handledModule)
    : DataProcessorHandle (owner, handledModule, true)
{
    addFunction ("addTablePoint", 3, [] (ApiClass& c, const juce::var* a) -> juce::var {
        // The counted pointer lives for the whole if statement, so the table outlasts the call
        // even if its module is deleted meanwhile.
        if (const auto t = tableOf (c, a[0]))
            t->addTablePoint ((float) (double) a[1], (float) (double) a[2]);
        return {};
    });
    addFunction ("reset", 1, [] (ApiClass& c, const juce::var* a) -> juce::var {
        if (const auto t = tableOf (c, a[0]))
            t->reset();
        return {};
    });
    addFunction ("setTablePoint", 5, [] (ApiClass& c, const juce::var* a) -> juce::var {
        if (const auto t = tableOf (c, a[0]))
            t->setTablePoint (saturatingInt (a[1], -1), (float) (double) a[2], (float) (double) a[3], (float) (double) a[4]);
        return {};
    });
    addFunction ("exportAsBase64", 1, [] (ApiClass& c, const juce::var* a) -> juce::var {
        const auto t = tableOf (c, a[0]);
        return t != nullptr ? t->exportAsBase64() : juce::String();
    });
    // Text that holds no points leaves the table as it was.
    addFunction ("restoreFromBase64", 2, [] (ApiClass& c, const juce::var* a) -> juce::var {
        if (const auto t = tableOf (c, a[0]))
            t->restoreFromBase64 (a[1].toString());
        return {};
    });
    addDataGetter<ComplexDataType::Table> (*this, "getTable");
}

//==============================================================================
ScriptSliderPackProcessor::ScriptSliderPackProcessor (ProcessorWithScriptingContent* owner, Processor* handledModule)
    : DataProcessorHandle (owner, handledModule, false)
{
    addDataGetter<ComplexDataType::SliderPack> (*this, "getSliderPack");
}

//==============================================================================
ScriptingAudioSampleProcessor::ScriptingAudioSampleProcessor (ProcessorWithScriptingContent* owner, Processor* handledModule)
    : DataProcessorHandle (owner, handledModule, true)
{
    // The change message is flushed inside the call, so listeners hear it before the next line.
    addFunction ("setAttribute", 2, [] (ApiClass& c, const juce::var* a) -> juce::var {
        if (const auto p = validModule (c))
        {
            // The value is set before the message goes out, so a listener that reads the attribute
            // back finds the new one. Both calls convert the index alike and run under the same
            // hold.
            p->setInternalAttribute (saturatingInt (a[0], -1), saturatingFloat ((double) a[1]));
            p->sendAttributeChangeMessage (saturatingInt (a[0], -1), dispatch::DispatchType::sendNotification);
        }
        return {};
    });
    for (auto* name : { "getAttribute", "getAttributeId", "getAttributeIndex", "getNumAttributes", "setBypassed", "isBypassed" })
        addSharedModuleFunction (*this, name);

    addFunction ("getSampleLength", 0, [] (ApiClass& c, const juce::var*) -> juce::var {
        const auto f = audioFileOf (c);
        return f != nullptr ? f->getCurrentRange().getLength() : 0;
    });
    addFunction ("setSampleRange", 2, [] (ApiClass& c, const juce::var* a) -> juce::var {
        if (const auto f = audioFileOf (c))
        {
            const int start = saturatingInt (a[0]);
            // An end below the start is raised to it: setSampleRange (500, 200) passes 500 to 500,
            // an empty range rather than a negative length.
            f->setRange ({ start, juce::jmax (start, saturatingInt (a[1])) });
        }
        return {};
    });
    addFunction ("setFile", 1, [] (ApiClass& c, const juce::var* a) -> juce::var {
        if (const auto f = audioFileOf (c))
            f->restoreContentFromString (a[0].toString());
        return {};
    });
    addFunction ("getFilename", 0, [] (ApiClass& c, const juce::var*) -> juce::var {
        const auto f = audioFileOf (c);
        return f != nullptr ? f->exportContentAsString() : juce::String();
    });
    addFunction ("getSampleStart", 0, [] (ApiClass& c, const juce::var*) -> juce::var {
        const auto f = audioFileOf (c);
        return f != nullptr ? f->getCurrentRange().getStart() : 0;
    });
    addDataGetter<ComplexDataType::AudioFile> (*this, "getAudioFile");
}
} // namespace norvo::ScriptingObjects
