#pragma once

#include "engine/core/controller/ScriptLockedRead.h"
#include "engine/core/processors/ControlledObject.h"
#include "engine/core/threading/SpinReadWriteLock.h"
#include "engine/resources/SharedPoolBase.h"
#include "norvoscript/DebugInformation.h"
#include "norvoscript/ScriptValueHolder.h"
#include "norvoscript/ScriptingObject.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

namespace norvo::ScriptingObjects
{
/** "ScriptLookAndFeel": the drawing functions, font, images and style sheet through which an
    interface script takes over the drawing of widgets. A global one (made by the Engine)
    becomes the instance's script look-and-feel; a local one belongs to the components that
    are given it.

    Thread contract: the script API runs on the scripting thread and changes the drawing state
    under the write side of the scripting pool's look-and-feel lock; drawing reads it on the
    message thread under that lock's read side, which it only tries (getRenderLock()). */
class ScriptedLookAndFeel : public ConstScriptingObject,
                            public ControlledObject,
                            public ScriptValueHolder
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<ScriptedLookAndFeel>;

    /** A style sheet as the style-sheet layer parses it; this object only keeps and replaces it. */
    class ParsedStyleSheet
    {
    public:
        virtual ~ParsedStyleSheet() = default;
    };

    /** Parses style-sheet text: a failed result names the syntax error. */
    using StyleSheetParser = std::function<std::unique_ptr<ParsedStyleSheet> (const juce::String& code, juce::Result& result)>;

    /** The style-sheet layer installs its parser here; until then sheets are kept as text only. */
    static void setStyleSheetParser (StyleSheetParser parser);

    /** Held by the drawing side around a call of one of these objects' functions, while the
        calling thread holds the look-and-feel lock's read side. Whatever would take the write side
        from inside such a function (registering, loading, a new global object) would wait for
        its own thread, so it refuses instead; an object released there skips the lock. */
    class ScopedFunctionCall
    {
    public:
        ScopedFunctionCall() noexcept;
        ~ScopedFunctionCall();
        ScopedFunctionCall (const ScopedFunctionCall&) = delete;
        ScopedFunctionCall& operator= (const ScopedFunctionCall&) = delete;

        static bool isActiveOnThisThread() noexcept;
    };

    ScriptedLookAndFeel (Processor* owner, bool isGlobal);
    ~ScriptedLookAndFeel() override;

    // Its drawing functions may lead back to it; the engine's walk sees them as its own.
    void visitScriptValues (const std::function<void (const juce::var&)>& visit) const override;
    void releaseScriptValues() override;

    juce::Identifier getObjectName() const override { return "ScriptLookAndFeel"; }

    /** One entry per registered function ("%PARENT%." + its name). Any thread: the debugger reads
        them on the message thread while the script registers functions on its own, under the
        render lock's read side when it is free at once, else as it read them last. */
    int getNumChildElements() const override;
    DebugInformationBase::Ptr getChildElement (int index) override;
    Location getLocation() const override;

    //==============================================================================
    // The script API. Scripting thread.

    /** Keeps a callable under the name (replacing an earlier one) and clears the error latch;
        anything else is ignored. */
    void registerFunction (const juce::var& name, const juce::var& function);
    void setGlobalFont (const juce::String& fontName, float fontSize);
    void loadImage (const juce::String& imageReference, const juce::String& prettyName);
    void unloadAllImages();
    bool isImageLoaded (const juce::String& prettyName) const;
    void setInlineStyleSheet (const juce::String& code);

    /** Only names ending in ".css" (case-sensitive); the text comes from the embedded files. */
    void setStyleSheet (const juce::String& fileName);
    void setStyleSheetProperty (const juce::String& variableId, const juce::var& value, const juce::String& type);

    /** "inline_" and the code's hash: h = h * 101 + code point, unsigned 64-bit. */
    static juce::String getInlineStyleSheetName (const juce::String& code);

    /** The stored form of a style-sheet variable: "color" as "#AARRGGBB", "path" as the path
        object's text, any other type unchanged. Components store theirs the same way. */
    static juce::var convertStyleSheetValue (const juce::var& value, const juce::String& type);

    //==============================================================================
    // The drawing side. Message thread, inside the read side of getRenderLock().

    /** The scripting pool's look-and-feel lock (one of the object's own while it has no pool). */
    SpinReadWriteLock& getRenderLock() const noexcept { return *handle->lock; }

    /** What look-and-feels that must not keep the object alive hold: its object reads null
        from the moment the object starts to go. Read it under the read side of its lock. */
    struct Handle : public juce::ReferenceCountedObject
    {
        using Ptr = juce::ReferenceCountedObjectPtr<Handle>;

        std::atomic<ScriptedLookAndFeel*> object { nullptr };

        // Shared with the scripting pool: the object or a handle may outlive the pool.
        std::shared_ptr<SpinReadWriteLock> lock;
    };

    Handle::Ptr getHandle() const { return handle; }

    bool isGlobal() const noexcept { return global; }

    /** The callable registered under the name, void when there is none. */
    juce::var getFunction (const juce::Identifier& name) const;
    int getNumFunctions() const;

    juce::Font getGlobalFont() const { return globalFont; }
    juce::Image getLoadedImage (const juce::String& prettyName) const;

    /** The parsed sheet, null without one (or while no parser is installed). */
    ParsedStyleSheet* getParsedStyleSheet() const noexcept { return css.get(); }
    const juce::String& getStyleSheetCode() const noexcept { return styleSheetCode; }
    const juce::String& getStyleSheetName() const noexcept { return styleSheetName; }
    juce::ValueTree getAdditionalProperties() const { return additionalProperties; }

    /** The error latch: set by a failing draw call, after which draw calls fall back to the
        default drawing until a function is registered or the script asks for the global
        object again (as its onInit does on every compile). */
    bool hasFailed() const noexcept { return errorMessage.isNotEmpty(); }
    const juce::String& getErrorMessage() const noexcept { return errorMessage; }
    void setErrorMessage (const juce::String& message) { errorMessage = message; }
    void clearErrorMessage();

    /** What the drawing side keeps per (function name, component) between paints. The
        component is held weakly, so a new component at a dead one's address never meets its
        picture. */
    struct GraphicsCacheEntry
    {
        juce::ReferenceCountedObjectPtr<juce::ReferenceCountedObject> graphics;
        juce::Identifier name;
        juce::Component::SafePointer<juce::Component> component;
        bool hasComponent = false;
    };

    /** The kept object of the pair, or null; entries whose component died are dropped first. */
    juce::ReferenceCountedObjectPtr<juce::ReferenceCountedObject> findCachedGraphics (const juce::Identifier& name, juce::Component* c);
    void addCachedGraphics (juce::ReferenceCountedObject* graphics, const juce::Identifier& name, juce::Component* c);
    int getNumCachedGraphics() const;

private:
    struct LoadedImage
    {
        ImagePool::ManagedEntryPtr image;
        juce::String prettyName;
    };

    // Inside one of these objects' functions the write side would wait for this thread: the
    // method reports and does nothing.
    bool refusedInsideFunctionCall (const char* method) const;

    // Parses and swaps the sheet in; a syntax error is reported and changes nothing.
    void replaceStyleSheet (const juce::String& code, const juce::String& name);

    // Runs the read under the render lock's read side when no writer holds it; whether it ran.
    bool tryReadFunctions (const std::function<void()>& read) const;
    juce::Array<juce::Identifier> getFunctionNamesForDebugger() const;

    const Handle::Ptr handle;

    juce::Font globalFont;
    mutable juce::SpinLock cacheLock;
    std::vector<GraphicsCacheEntry> graphicsCache;
    juce::String styleSheetCode;
    juce::String styleSheetName;
    std::unique_ptr<ParsedStyleSheet> css;
    juce::var functions;
    const bool global;
    std::vector<LoadedImage> loadedImages;
    juce::ValueTree additionalProperties;
    juce::String errorMessage;
    mutable LastScriptRead<juce::Array<juce::Identifier>> debugFunctionNames;
    mutable LastScriptRead<Location> debugLocation;
};
} // namespace norvo::ScriptingObjects
