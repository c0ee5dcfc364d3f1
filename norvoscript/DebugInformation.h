#pragma once

#include "norvoscript/DebugableObjectBase.h"

#include <functional>

namespace norvo
{
/** One entry of an engine's debug list: what the code editor's watch table, autocomplete and
    hover texts show. Most answers come from the entry's debuggable object when it has one. */
class DebugInformationBase : public juce::ReferenceCountedObject
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<DebugInformationBase>;

    /** The debugger's double-click: passed to the viewed object. Message thread. */
    virtual void onDoubleClick (const juce::MouseEvent& e, juce::Component* componentToNotify);

    /** The pop-up the debugger shows for the entry, owned by the caller: the viewed object's view
        (after getObjectForView()), else none. Message thread. */
    virtual std::unique_ptr<juce::Component> createPopupComponent (const juce::MouseEvent& e, juce::Component* parent);

    virtual int getTypeNumber() const;
    virtual int getNumChildElements() const;
    virtual Ptr getChildElement (int index);
    virtual juce::String getNameText() const;
    virtual juce::String getCategoryText() const;
    virtual DebugableObjectBase::Location getDebugLocation() const;
    virtual juce::String getVarTypeText() const { return {}; }
    virtual juce::String getTypeText() const;
    virtual juce::String getValueText() const;
    virtual bool isShownInWatchTable() const;
    virtual bool isOfferedForAutocomplete() const;
    virtual juce::String getInsertText() const { return getNameText(); }
    virtual juce::AttributedString getDescription() const;
    virtual DebugableObjectBase* getObject() { return nullptr; }
    virtual const DebugableObjectBase* getObject() const { return nullptr; }

    /** The object that views of the entry show (double-clicks, pop-ups); the texts come from
        getObject(). */
    virtual DebugableObjectBase* getViewedObject() { return getObject(); }

    /** The viewed object with the entry's insert text stored in it as its last expression; null
        without object. */
    DebugableObjectBase* getObjectForView();

    /** "Register", "Variable", ... for the type numbers 0 to 8. */
    static juce::String getKindName (int typeNumber);

    /** Appends a comment the way entries show the comments of what they list. */
    static void appendComment (juce::AttributedString& description, const juce::String& comment);
};

/** An entry with a current value. */
class DebugInformation : public DebugInformationBase
{
public:
    virtual juce::var getValue() const = 0;

    juce::String getValueText() const override { return getValueText (getValue()); }
    juce::String getVarTypeText() const override { return getVarTypeName (getValue()); }

    /** Hands the value to the registered double-click (the selection of a component). */
    void onDoubleClick (const juce::MouseEvent& e, juce::Component* componentToNotify) override;

    /** The object's own view first; else a view of an object's or array's display copy, titled
        "Show Object: " or "Show Array: " with the name. */
    std::unique_ptr<juce::Component> createPopupComponent (const juce::MouseEvent& e, juce::Component* parent) override;

    static juce::String getVarTypeName (const juce::var& value);
    static juce::String getValueText (const juce::var& value);
};

/** An entry whose texts are set directly (API constants, event properties). */
class SettableDebugInfo : public DebugInformationBase
{
public:
    int getTypeNumber() const override { return typeNumber; }
    juce::String getNameText() const override { return name; }
    juce::String getInsertText() const override { return insertText; }
    juce::String getValueText() const override { return value; }
    juce::String getTypeText() const override { return typeText; }
    juce::String getCategoryText() const override { return category; }
    juce::AttributedString getDescription() const override { return description; }
    bool isShownInWatchTable() const override { return shown; }
    bool isOfferedForAutocomplete() const override { return autocompleteable; }

    int typeNumber = 0;
    juce::String name, insertText, value, typeText, category;
    juce::AttributedString description;
    bool shown = false, autocompleteable = false;
};

/** A value read through a function each time it is asked (constants, registers, elements).
    It lists what the value holds as children: a debuggable object's own children, up to 512
    samples of a buffer ("%PARENT%[i]"), a dynamic object's properties ("name.property") and up
    to 128 array elements ("name[i]"). Children read through a weak reference to this entry, so
    a child kept after its parent reads void, as does an element past a shrunk array's end. */
class LambdaValueInformation : public DebugInformation
{
public:
    LambdaValueInformation (std::function<juce::var()> function, const juce::Identifier& name, const juce::Identifier& namespaceName,
                            int type, const DebugableObjectBase::Location& definedAt, const juce::String& commentText);
    ~LambdaValueInformation() override;

    static constexpr int maxBufferChildren = 512;
    static constexpr int maxArrayChildren = 128;
    static constexpr int maxArrayElementsInText = 4;

    juce::var getValue() const override { return valueFunction != nullptr ? valueFunction() : juce::var(); }
    int getTypeNumber() const override { return typeNumber; }
    juce::String getNameText() const override;
    DebugableObjectBase::Location getDebugLocation() const override { return location; }
    juce::AttributedString getDescription() const override { return description; }
    juce::String getValueText() const override;
    int getNumChildElements() const override;
    Ptr getChildElement (int index) override;

    /** "[a, b, c, d, (...)]" for arrays (at most four elements, nested arrays alike, debuggable
        objects by their debug name), a debuggable object's value text, a buffer's summary, else
        the value as text. */
    static juce::String getValueTextOf (const juce::var& value);

    /** The object the value holds, when it is debuggable. */
    DebugableObjectBase* getViewedObject() override { return dynamic_cast<DebugableObjectBase*> (getValue().getObject()); }

private:
    std::function<juce::var()> valueFunction;
    juce::Identifier id, namespaceId;
    int typeNumber;
    DebugableObjectBase::Location location;
    juce::AttributedString description;

    JUCE_DECLARE_WEAK_REFERENCEABLE (LambdaValueInformation)
};

constexpr int maxDisplayCopyDepth = 200;

/** The copy of a value that a JSON view of it shows: buffers as their summary, debuggable objects
    as "name: value", objects and arrays copied with their contents shown the same way. An object
    or array already on the path from the top, or deeper than maxDepth, becomes the text
    "<cycle>", so a value that holds itself is shown and not followed for ever. One reached again
    elsewhere is copied once: the copy holds it where the value does. */
juce::var createDisplayCopy (const juce::var& value, int maxDepth = maxDisplayCopyDepth);

/** Reads one value for a display copy: runs the read and answers whether it ran. */
using OneValueRead = std::function<bool (const std::function<void()>& read)>;

/** The display copy of a value that runs on other threads change in place: each property or
    element is copied by one call of readOne (its container's size checked in that call too), so a
    read holds the runs back for one value only. Answers false, and copy unchanged, once readOne
    refused more reads than giveUpAfter in all. */
bool createDisplayCopyReadingEach (const juce::var& value, const OneValueRead& readOne, int giveUpAfter, juce::var& copy);

/** What an entry shows of a value that runs on other threads may write in place: a plain object
    or array (no debuggable object, no buffer) as its display copy read one value at a time
    through readOne, anything else as it is. While a copy is refused, what it showed last. */
class ShownValue
{
public:
    /** keepsEveryValue: keeps what it shows of any value, for an entry whose own read may be
        refused too; else only the copies. */
    ShownValue (OneValueRead readOne, bool keepsEveryValue);

    /** How often a copy's reads may be refused in all before the entry shows its last copy. */
    static constexpr int refusalsBeforeGivingUp = 1000;

    /** value: read whole by the caller. */
    juce::var show (const juce::var& value) const;
    juce::var lastShown() const;

    /** Runs read through readOne; answers whether it ran. */
    bool read (const std::function<void()>& f) const { return readOne (f); }

    static bool isChangedInPlace (const juce::var& value);

private:
    void keep (juce::var kept) const;

    OneValueRead readOne;
    bool keepsAll;
    juce::SpinLock lastLock;
    mutable juce::var last;
};

/** Shows a debuggable object (a weak reference: the entry does not keep it alive). */
class ObjectDebugInformation : public DebugInformationBase
{
public:
    ObjectDebugInformation (DebugableObjectBase* o, int type = -1);

    int getTypeNumber() const override;
    juce::String getInsertText() const override;
    DebugableObjectBase* getObject() override { return object.get(); }
    const DebugableObjectBase* getObject() const override { return object.get(); }

private:
    int typeNumber;
    juce::WeakReference<DebugableObjectBase> object;
};

/** Shows a debuggable object under a name the caller gives, such as the member path of a callback. */
class ObjectDebugInformationWithCustomName : public ObjectDebugInformation
{
public:
    ObjectDebugInformationWithCustomName (DebugableObjectBase* o, int type, const juce::String& customName)
        : ObjectDebugInformation (o, type), name (customName)
    {
    }

    juce::String getNameText() const override { return name; }

private:
    juce::String name;
};

/** A listed object (an API object, a namespace, an inline function, a callback) under an id. */
class DebugableObjectInformation : public ObjectDebugInformation
{
public:
    DebugableObjectInformation (DebugableObjectBase* o, const juce::Identifier& id, int type)
        : ObjectDebugInformation (o, type), name (id)
    {
    }

    // An entry whose object went names nothing and leaves the watch table.
    juce::String getNameText() const override { return getObject() != nullptr ? name.toString() : juce::String(); }
    bool isShownInWatchTable() const override { return getObject() != nullptr && ObjectDebugInformation::isShownInWatchTable(); }

private:
    juce::Identifier name;
};

/** One property of a dynamic object (root variables, globals). */
class DynamicObjectDebugInformation : public DebugInformation
{
public:
    DynamicObjectDebugInformation (juce::DynamicObject* o, const juce::Identifier& propertyId, int type);

    juce::var getValue() const override;
    int getTypeNumber() const override { return typeNumber; }
    juce::String getNameText() const override { return id.toString(); }
    juce::String getTypeText() const override;
    juce::String getValueText() const override;
    bool isShownInWatchTable() const override;
    juce::AttributedString getDescription() const override { return {}; }

    /** The object the property holds, when it is debuggable. */
    DebugableObjectBase* getViewedObject() override { return dynamic_cast<DebugableObjectBase*> (getValue().getObject()); }

private:
    int typeNumber;
    juce::DynamicObject::Ptr object;
    juce::Identifier id;
};

/** The debug objects that are no script values: the graphics and mouse-event proxies. */
struct ManualDebugObject
{
    /** Owns its object. */
    struct Holder : public ObjectDebugInformation
    {
        explicit Holder (std::unique_ptr<DebugableObjectBase> o) : ObjectDebugInformation (o.get()), owned (std::move (o)) {}

        DebugableObjectBase* getObject() override { return owned.get(); }
        const DebugableObjectBase* getObject() const override { return owned.get(); }

        std::unique_ptr<DebugableObjectBase> owned;
    };
};

/** "g" of the paint routines. */
struct ManualGraphicsObject : public DebugableObjectBase
{
    juce::Identifier getObjectName() const override { return "Graphics"; }
    juce::String getDebugName() const override { return "Graphics"; }
    juce::Identifier getInstanceName() const override { return "g"; }
    bool isShownInWatchTable() const override { return false; }
};

/** "event" of the mouse callbacks, with one child per property. */
struct ManualEventObject : public DebugableObjectBase
{
    juce::Identifier getObjectName() const override { return "event"; }
    juce::String getDebugName() const override { return "event"; }
    juce::Identifier getInstanceName() const override { return "event"; }
    int getTypeNumber() const override { return 2; }
    bool isShownInWatchTable() const override { return false; }
    int getNumChildElements() const override;
    DebugInformationBase::Ptr getChildElement (int index) override;
    DebugInformationBase::Ptr getChildElementForId (const juce::Identifier& id) override;
    void addConstantNames (juce::Array<juce::Identifier>& names) const override;

    /** The properties of the mouse callbacks' event object, in their order. */
    static const juce::StringArray& getPropertyNames();
};

/** "Description: " with the comment, then "Parameters: " with the names in the code face. */
juce::AttributedString createFunctionDescription (const juce::String& comment, const juce::StringArray& parameterNames);
} // namespace norvo
