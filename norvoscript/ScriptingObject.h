#pragma once

#include "norvoscript/ApiClass.h"
#include "engine/core/processors/Processor.h"

namespace norvo
{
/** Ties a script object to the module that made it. The object may outlive the module: check
    getOwningProcessor() before relying on it. */
class ScriptingObject
{
public:
    explicit ScriptingObject (Processor* owner);
    virtual ~ScriptingObject();

    ScriptingObject (const ScriptingObject&) = default;
    ScriptingObject& operator= (const ScriptingObject&) = default;

    /** Null once the owning module is gone, and for objects made without one. */
    Processor* getOwningProcessor() const noexcept { return owningProcessor.get(); }

private:
    juce::WeakReference<Processor> owningProcessor;
};

/** The base of script objects and module handles: a fixed API (constants and function slots)
    and an instance name. */
class ConstScriptingObject : public ScriptingObject,
                             public ApiClass
{
public:
    ConstScriptingObject (Processor* owner, int numConstants);
    ~ConstScriptingObject() override;

    juce::Identifier getInstanceName() const override { return instanceName.isValid() ? instanceName : getObjectName(); }

    /** For handles: whether the object they refer to still exists. An object that refers to
        nothing answers neither, so a check on it fails. */
    virtual bool objectDeleted() const { return false; }
    virtual bool objectExists() const { return false; }

    /** Lets an object remember where a script calls one of its functions (for the debugger). */
    virtual void noteFunctionCallSite (const juce::Identifier&, const DebugableObjectBase::Location&) {}

    /** The check handle methods run before touching their module: false (and nothing shown)
        when it is gone, so the method returns its fallback. */
    bool checkObjectIsValid() const { return objectExists() && ! objectDeleted(); }

protected:
    void setInstanceName (const juce::Identifier& name) { instanceName = name; }

private:
    juce::Identifier instanceName;

    JUCE_DECLARE_WEAK_REFERENCEABLE (ConstScriptingObject)
};

/** An object scripts index like an array: obj[i] and obj[i] = v. */
class AssignableObject
{
public:
    virtual ~AssignableObject();

    virtual void assign (int index, const juce::var& newValue) = 0;
    virtual juce::var getAssignedValue (int index) const = 0;

    /** The int index an index value stands for (names may be looked up). */
    virtual int getCachedIndex (const juce::var& indexExpression) const = 0;

    /** The debugger name of element i: "%PARENT%[i]". */
    static juce::Identifier getIndexedName (int index);

    /** Reads one element while its object lives; void afterwards. A debugger entry of a script
        object holds it (kept): the entry reads on the message thread while the script may let go
        of the object on its own thread, which a weak reference cannot follow. */
    struct IndexedValue
    {
        juce::var operator()() const;

        int index = 0;
        juce::WeakReference<AssignableObject> object;
        juce::ReferenceCountedObjectPtr<juce::ReferenceCountedObject> kept;
    };

private:
    JUCE_DECLARE_WEAK_REFERENCEABLE (AssignableObject)
};
} // namespace norvo
