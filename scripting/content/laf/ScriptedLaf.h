#pragma once

#include "engine/core/processors/ControlledObject.h"
#include "scripting/api/ScriptedLookAndFeel.h"
#include "ui/toolkit/lookandfeel/GlobalNorvoLookAndFeel.h"

namespace norvo
{
class MainController;

namespace ScriptingObjects
{
/** What every scripted look-and-feel is: code that meets a look-and-feel tests for this to learn
    that it draws through a script object. */
class LafBase
{
public:
    virtual ~LafBase();

    /** The script object drawn through, or null (then everything draws its default). */
    virtual ScriptedLookAndFeel* getScriptLookAndFeel() const = 0;
};

/** A component that holds one panel (a floating tile): the components below it that have no ID
    of their own show its ID to drawing functions, and its panel's type name as "parentType". */
class LafPanelHolder
{
public:
    virtual ~LafPanelHolder();
    virtual juce::String getPanelTypeName() const = 0;
};

/** The look-and-feel that hands widget drawing to the functions a script registered on its
    script object, and draws the default of GlobalNorvoLookAndFeel where none is registered or
    the call did not draw. The global one follows whichever object the instance holds at each
    call.

    Each forwarding method names its function, checks hasScriptFunction(), builds the property
    object and calls drawWithScript(); a false answer means: draw the default. Message thread:
    a call only tries the look-and-feel lock and the script lock and never waits. */
class Laf : public GlobalNorvoLookAndFeel,
            public LafBase,
            public ControlledObject
{
public:
    explicit Laf (MainController* mc);
    ~Laf() override;

    /** The instance's current script object. Read it under the read side of getRenderLock(). */
    ScriptedLookAndFeel* getScriptLookAndFeel() const override;

    /** The lock that guards the script object drawn through; null while the instance runs no
        scripts. */
    virtual SpinReadWriteLock* getRenderLock() const;

    /** Whether the object registers a function under the name; false while a writer holds the
        object (the widget then draws its default). */
    bool hasScriptFunction (const juce::Identifier& name) const;

    /** Calls the function with a Graphics object kept for (name, component) and the properties,
        and replays what it drew into g. When the script throws or a lock is busy, the last
        picture of the pair is replayed if there is one; false without one, or when the object
        failed before (its error latch), or when nothing is registered. */
    bool drawWithScript (juce::Graphics& g, const juce::Identifier& name, juce::DynamicObject::Ptr properties, juce::Component* c);

    /** The function's result for one argument; void when nothing is registered, the script
        throws or a lock is busy (the caller then uses its default). */
    juce::var callValueFunction (const juce::Identifier& name, const juce::var& argument);

    /** The object's font, or bold Lato at 14 without an object. */
    juce::Font getScriptFont() const;

    //==============================================================================
    // Property helpers of the forwarding methods.

    /** "id": the component's ID, else the ID of the panel holder above it; nothing when empty. */
    static void setIdProperty (juce::DynamicObject& properties, const juce::Component* c);

    /** "parentType": the type name of the panel holder above the component, when it has one. */
    static void setParentTypeProperty (const juce::Component* c, juce::DynamicObject& properties);

    /** The colour the component itself set for the id (not inherited), as a non-negative
        integer; 0 when it set none. */
    static void setColourProperty (juce::DynamicObject& properties, const juce::Identifier& key, const juce::Component* c, int colourId);

    static juce::var pointToVar (juce::Point<float> p);

    //==============================================================================
    void drawToggleButton (juce::Graphics& g, juce::ToggleButton& b, bool isMouseOver, bool isButtonDown) override;

private:
    JUCE_DECLARE_WEAK_REFERENCEABLE (Laf)
};

/** The look-and-feel of one component: draws through the script object the component was given
    (held weakly; once it is gone everything draws its default), never through the global one.
    Its wrapper owns it. Message thread. */
class LocalLaf : public Laf
{
public:
    explicit LocalLaf (ScriptedLookAndFeel& object);
    ~LocalLaf() override;

    ScriptedLookAndFeel* getScriptLookAndFeel() const override;
    SpinReadWriteLock* getRenderLock() const override;

private:
    const ScriptedLookAndFeel::Handle::Ptr scriptLookAndFeel;
};

/** The instance's script object replaced (store() does it) under the write side of the
    look-and-feel lock, so no paint meets a half-set one, and the global look-and-feel made to
    follow it. Controllers that draw call it from their setScriptLookAndFeel. */
void replaceScriptLookAndFeel (MainController& mc, const std::function<void()>& store);

/** Makes the instance's global look-and-feel follow its script object: a scripted one while
    it holds an object, the plain default once it holds none (an unscripted look is left alone).
    Any thread: off the message thread the change waits for it. */
void updateGlobalLookAndFeel (MainController& mc);
} // namespace ScriptingObjects
} // namespace norvo
