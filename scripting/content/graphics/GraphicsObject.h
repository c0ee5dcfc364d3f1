#pragma once

#include "scripting/content/graphics/ScriptedDrawActions.h"
#include "norvoscript/ScriptingObject.h"

namespace norvo
{
/** What a Graphics object draws for (a panel, a scripted look-and-feel): the images it has
    loaded, its own area and its name for the error reports. */
class GraphicsParent
{
public:
    virtual ~GraphicsParent() = default;

    /** The image loaded under the name; a null image when there is none. Any thread. */
    virtual juce::Image getGraphicsImage (const juce::String& name) const = 0;

    /** (0, 0, width, height) of what is drawn. */
    virtual juce::Rectangle<int> getGraphicsArea() const = 0;
    virtual juce::String getGraphicsParentName() const = 0;
};

namespace ScriptingObjects
{
/** The "Graphics" object of paint routines: every call converts and checks its arguments and
    records one draw action (or a layer effect) into its handler; the owner publishes the
    recording with the handler's flush() and the views replay it. Bad arguments are reported
    through the content's script-error report, each text once per object, and the routine goes
    on. Used by one thread at a time (the one running the routine); recording takes no lock, and
    only the link to the parent, which may go on another thread, is read under one. */
class GraphicsObject : public ConstScriptingObject
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<GraphicsObject>;

    GraphicsObject (Processor* owner, GraphicsParent* parent);
    ~GraphicsObject() override;

    juce::Identifier getObjectName() const override { return "Graphics"; }

    DrawActions::Handler& getRecordingHandler() noexcept { return handler; }

    /** A script may keep the object after its parent is gone and draw with it on its own thread
        while the parent goes on another: the parent detaches itself first as it goes, which
        waits for a read of it under way. Any thread. */
    void setParent (GraphicsParent* newParent) noexcept
    {
        const juce::SpinLock::ScopedLockType sl (parentLock);
        parent = newParent;
    }

    /** Hands the text, with the call that made it, to the content's script-error report; a text
        already reported by this object is not reported again. */
    void reportArgumentError (const char* method, const juce::String& text);

    /** The texts reported so far, oldest first. */
    const juce::StringArray& getReportedErrors() const noexcept { return reportedErrors; }

private:
    struct Methods;

    // Calls the function with the parent, or null once it is gone, under the lock its detaching
    // takes: the function only reads the parent.
    template <typename ReadFunction>
    auto readParent (ReadFunction&& read) const
    {
        const juce::SpinLock::ScopedLockType sl (parentLock);
        return read (parent);
    }

    juce::Font currentFont;
    juce::String currentFontName;
    float currentKerning = 0.0f;
    float currentFontHeight = 13.0f;
    juce::Result rectangleResult = juce::Result::ok();
    mutable juce::SpinLock parentLock;
    GraphicsParent* parent = nullptr;
    DrawActions::Handler handler;
    juce::StringArray reportedErrors;

    JUCE_DECLARE_NON_COPYABLE (GraphicsObject)
};
} // namespace ScriptingObjects
} // namespace norvo
