#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace norvo
{
class DebugInformationBase;

/** What the debugger and the code editor ask of a script-visible object: its names, its value
    text and its children. */
class DebugableObjectBase
{
public:
    virtual ~DebugableObjectBase() = default;

    /** The type name scripts and the debugger show ("Timer", "Math", ...). */
    virtual juce::Identifier getObjectName() const = 0;

    /** The name of this one object; the type name when it has none of its own. */
    virtual juce::Identifier getInstanceName() const { return getObjectName(); }

    virtual juce::String getDebugName() const { return getInstanceName().toString(); }
    virtual juce::String getDebugValue() const { return {}; }
    virtual juce::String getDisplayName() const { return getInstanceName().toString(); }
    virtual juce::String getDataTypeText() const { return getDisplayName(); }
    virtual juce::String getCategoryText() const { return {}; }
    virtual juce::AttributedString getDescription() const { return {}; }

    virtual bool isHiddenFromLookup() const { return false; }
    virtual int getTypeNumber() const { return 0; }
    virtual bool isShownInWatchTable() const { return true; }
    virtual bool isOfferedForAutocomplete() const { return true; }
    virtual bool hasMembersForCompletion() const { return false; }

    /** -1: the object has no child list. */
    virtual int getNumChildElements() const { return -1; }
    virtual juce::ReferenceCountedObjectPtr<DebugInformationBase> getChildElement (int index);
    virtual juce::ReferenceCountedObjectPtr<DebugInformationBase> getChildElementForId (const juce::Identifier& id);

    virtual void addFunctionNames (juce::Array<juce::Identifier>&) const {}
    virtual void addConstantNames (juce::Array<juce::Identifier>&) const {}

    /** Where the object was defined: the file (empty for the main script) and the character
        position. */
    struct Location
    {
        juce::String fileName;
        int charNumber = 0;
    };

    virtual Location getLocation() const { return {}; }

    /** The debugger's double-click on the object's entry; componentToNotify is the debugger's
        component that was clicked. Message thread. */
    virtual void onDoubleClick (const juce::MouseEvent&, juce::Component* componentToNotify) { juce::ignoreUnused (componentToNotify); }

    /** A live view of the object for the debugger's pop-up: the view registered for the object's
        name (see DebugViewRegistry), else none. Message thread. */
    virtual std::unique_ptr<juce::Component> createPopupComponent (const juce::MouseEvent& e, juce::Component* parent);

    /** The expression by which the debugger last reached the object to open a view of it; a
        view finds the object's successor by it after a recompile. */
    void setLastExpression (const juce::String& e) { lastExpression = e; }
    const juce::String& getLastExpression() const noexcept { return lastExpression; }

private:
    juce::String lastExpression;

    JUCE_DECLARE_WEAK_REFERENCEABLE (DebugableObjectBase)
};
} // namespace norvo
