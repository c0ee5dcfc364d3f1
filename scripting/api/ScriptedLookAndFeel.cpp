/*
 * Holds what a script registers for drawing (functions, a font, images, a style sheet and its
 * variables) and hands it to the paint code. Script calls enter through the lambdas added in the
 * constructor, do slow work such as loading and parsing first, then take the write side of the
 * render lock just long enough to swap the result in. Replaced values are mostly swapped into
 * locals declared before the lock scope, so they are destroyed after it ends. The graphics cache
 * has its own spin lock, taken after the render lock where both are needed. Debugger queries only
 * try the read side.
 */
#include "scripting/api/ScriptedLookAndFeel.h"

#include "base/SaturatingCast.h"
#include "engine/core/CompiledTypefaces.h"
#include "engine/core/controller/MainController.h"
#include "scripting/api/JavascriptProcessor.h"
#include "scripting/api/JavascriptThreadPool.h"
#include "scripting/api/ScriptErrorReport.h"
#include "scripting/api/ScriptImagePool.h"
#include "scripting/api/ModuleHandler.h"
#include "norvoscript/DebugInformation.h"
#include "norvoscript/ScriptValueRelease.h"
#include "norvoscript/WeakCallbackHolder.h"

#include <mutex>

namespace norvo::ScriptingObjects
{
namespace
{
// The cast is unchecked: it holds because the lambdas using it are added by the
// ScriptedLookAndFeel constructor alone.
ScriptedLookAndFeel& self (ApiClass& c) { return static_cast<ScriptedLookAndFeel&> (c); }

const juce::Identifier additionalPropertiesType ("additionalProperties");

// A function-local static is built on first use, so a parser can be installed during the static
// initialisation of another source file.
std::mutex& parserLock()
{
    static std::mutex m;
    return m;
}

// Read or assign the returned reference only while holding parserLock(); the reference itself
// carries no protection.
ScriptedLookAndFeel::StyleSheetParser& installedParser()
{
    static ScriptedLookAndFeel::StyleSheetParser p;
    return p;
}

// A var that holds no object gives a null pointer here, and dynamic_cast of null is null, so
// numbers, strings and void count as not callable.
bool isCallable (const juce::var& v)
{
    return dynamic_cast<WeakCallbackHolder::CallableObject*> (v.getObject()) != nullptr;
}

// Text starting with "0x" is read as hex and other text as a decimal number, so "0xFF8800" and
// "16746496" give the same colour. Values that are neither a number nor a string, void included,
// give 0.
juce::uint32 colourOf (const juce::var& v)
{
    if (v.isInt() || v.isInt64() || v.isDouble())
        return (juce::uint32) saturatingInt64 (v);

    if (v.isString())
    {
        const auto text = v.toString();
        return text.startsWith ("0x") ? (juce::uint32) text.substring (2).getHexValue64() : (juce::uint32) text.getLargeIntValue();
    }

    return 0;
}

// The text form a script path object gives through its own "toString".
juce::var pathText (const juce::var& value)
{
    static const juce::Identifier toStringId ("toString");
    auto* api = dynamic_cast<ApiClass*> (value.getObject());
    int index = -1, numArguments = 0;

    // Only a "toString" without parameters is called, because the call passes a null argument
    // pointer. Values without such a function go back unchanged.
    if (api != nullptr && api->findFunction (toStringId, index, numArguments) && numArguments == 0)
        return api->callFunction (index, nullptr, 0);

    return value;
}
} // namespace

void ScriptedLookAndFeel::setStyleSheetParser (StyleSheetParser parser)
{
    // Shares the mutex with replaceStyleSheet(), which holds it while parsing, so a new parser
    // waits for a running parse to end. As std::mutex is not recursive, a parser must not call
    // this function itself.
    const std::lock_guard<std::mutex> sl (parserLock());
    installedParser() = std::move (parser);
}

ScriptedLookAndFeel::ScriptedLookAndFeel (Processor* owner, bool isGlobal)
    : ConstScriptingObject (owner, 0),
      ControlledObject (owner != nullptr ? owner->getMainController() : nullptr),
      handle (new Handle()),
      globalFont (juce::Font (CompiledTypefaces::getLatoBold()).withHeight (14.0f)),
      functions (new juce::DynamicObject()),
      global (isGlobal),
      additionalProperties (additionalPropertiesType)
{
    // The lock is chosen before the handle points to this object, so whoever reaches the object
    // through the handle finds a lock to take.
    if (auto* mc = getMainController())
        handle->lock = JavascriptThreadPool::getOrCreate (*mc).shareLookAndFeelRenderLock();
    else
        handle->lock = std::make_shared<SpinReadWriteLock>();

    handle->object = this;

    using A = const juce::var*;

    addFunction ("registerFunction", 2, [] (ApiClass& c, A a) -> juce::var { ApiHelpers::registering<ScriptedLookAndFeel> (c, "registerFunction").registerFunction (a[0], a[1]); return {}; });
    addFunction ("setGlobalFont", 2, [] (ApiClass& c, A a) -> juce::var { self (c).setGlobalFont (a[0].toString(), (float) (double) a[1]); return {}; });
    addFunction ("loadImage", 2, [] (ApiClass& c, A a) -> juce::var { self (c).loadImage (a[0].toString(), a[1].toString()); return {}; });
    addFunction ("unloadAllImages", 0, [] (ApiClass& c, A) -> juce::var { self (c).unloadAllImages(); return {}; });
    addFunction ("isImageLoaded", 1, [] (ApiClass& c, A a) -> juce::var { return self (c).isImageLoaded (a[0].toString()); });
    addFunction ("setInlineStyleSheet", 1, [] (ApiClass& c, A a) -> juce::var { self (c).setInlineStyleSheet (a[0].toString()); return {}; });
    addFunction ("setStyleSheet", 1, [] (ApiClass& c, A a) -> juce::var { self (c).setStyleSheet (a[0].toString()); return {}; });
    addFunction ("setStyleSheetProperty", 3, [] (ApiClass& c, A a) -> juce::var {
        self (c).setStyleSheetProperty (a[0].toString(), a[1], a[2].toString());
        return {};
    });

    // Published last, when the lock, the handle and the script functions are all in place. Within
    // a drawing function the object is still created, but an error is reported and it is not
    // installed as the global one.
    if (global && ! refusedInsideFunctionCall ("createGlobalScriptLookAndFeel"))
        if (auto* mc = getMainController())
            mc->setScriptLookAndFeel (this);
}

namespace
{
// A depth rather than a flag, so that when one drawing function leads to another, leaving the
// inner scope (2 to 1) still counts as being inside. It is per thread because the read side it
// stands for is held by one thread.
thread_local int functionCallDepth = 0;
}

ScriptedLookAndFeel::ScopedFunctionCall::ScopedFunctionCall() noexcept { ++functionCallDepth; }
ScriptedLookAndFeel::ScopedFunctionCall::~ScopedFunctionCall() { --functionCallDepth; }
bool ScriptedLookAndFeel::ScopedFunctionCall::isActiveOnThisThread() noexcept { return functionCallDepth > 0; }

// Script methods that take the write side ask this before they change anything, so a refused call
// leaves the state as it was.
bool ScriptedLookAndFeel::refusedInsideFunctionCall (const char* method) const
{
    if (! ScopedFunctionCall::isActiveOnThisThread())
        return false;

    reportScriptError (getOwningProcessor(), method, " can't be called from a look-and-feel function");
    return true;
}

ScriptedLookAndFeel::~ScriptedLookAndFeel()
{
    // What a paint may still reach goes under the write side; the released values die after it.
    juce::var oldFunctions;
    std::vector<GraphicsCacheEntry> oldCache;
    std::vector<LoadedImage> oldImages;

    // Clears the handle in the same locked step that empties the members. A paint holding the read
    // side therefore finishes with an intact object, and a later one reads null from the handle.
    auto release = [&] {
        const juce::SpinLock::ScopedLockType cl (cacheLock);
        handle->object = nullptr;
        std::swap (oldFunctions, functions);
        oldCache.swap (graphicsCache);
        oldImages.swap (loadedImages);
    };

    // Released inside a function call this thread already holds the read side, so no writer runs.
    if (ScopedFunctionCall::isActiveOnThisThread())
    {
        release();
    }
    else
    {
        const SpinReadWriteLock::WriteScope sl (getRenderLock());
        release();
    }
}

void ScriptedLookAndFeel::visitScriptValues (const std::function<void (const juce::var&)>& visit) const
{
    // the script's thread alone writes them, and the walk runs there
    visit (functions);
}

void ScriptedLookAndFeel::releaseScriptValues()
{
    // Swapping with a void var leaves functions without a dynamic object, which getFunction() and
    // getNumFunctions() treat as having no functions.
    juce::var oldFunctions;

    // Inside a function call this thread holds the read side already, so no writer runs.
    if (ScopedFunctionCall::isActiveOnThisThread())
    {
        std::swap (oldFunctions, functions);
    }
    else
    {
        const SpinReadWriteLock::WriteScope sl (getRenderLock());
        std::swap (oldFunctions, functions);
    }

    // dropped outside the lock: a paint waits for none of it
    releaseStoredOverValue (oldFunctions);
}

//==============================================================================
void ScriptedLookAndFeel::registerFunction (const juce::var& name, const juce::var& function)
{
    if (refusedInsideFunctionCall ("registerFunction"))
        return;

    // The empty name is turned away before the Identifier is built, since a juce::Identifier must
    // not be empty.
    if (! isCallable (function) || name.toString().isEmpty())
        return;

    const juce::Identifier id (name.toString());
    juce::var previous;
    {
        const SpinReadWriteLock::WriteScope sl (getRenderLock());

        if (auto* o = functions.getDynamicObject())
        {
            // Void for a name not registered before. The old callable is kept alive here so that
            // the overwrite below does not destroy it under the lock.
            previous = o->getProperty (id);
            o->setProperty (id, function);
        }

        errorMessage = {};
    }

    // a function stored over may hold a ring through what it captured
    releaseStoredOverValue (previous);
}

void ScriptedLookAndFeel::setGlobalFont (const juce::String& fontName, float fontSize)
{
    if (refusedInsideFunctionCall ("setGlobalFont"))
        return;

    auto* mc = getMainController();

    if (mc == nullptr)
        return;

    // The font is looked up before the lock is taken, so a paint is held up only for the swap. The
    // old font ends in f, which is declared before the lock and so outlives it.
    auto f = mc->getFontByName (fontName, fontSize);
    const SpinReadWriteLock::WriteScope sl (getRenderLock());
    std::swap (globalFont, f);
}

void ScriptedLookAndFeel::loadImage (const juce::String& imageReference, const juce::String& prettyName)
{
    if (refusedInsideFunctionCall ("loadImage"))
        return;

    const auto ref = ScriptImagePool::makeReference (getMainController(), imageReference);

    // The same name with the same reference is already loaded, so the pool is not asked again. The
    // same name with another reference goes on and replaces the image below. The list is read
    // without the lock because only the scripting thread, which runs this, changes it.
    for (const auto& e : loadedImages)
        if (e.prettyName == prettyName && e.image && e.image.getRef() == ref)
            return;

    // Loading happens outside the lock, and a failure returns before the list is touched, so an
    // earlier image under this name stays in use.
    auto entry = ScriptImagePool::load (getMainController(), ref);

    if (! entry)
    {
        reportScriptError (getOwningProcessor(), "Image ", imageReference, " not found. ");
        return;
    }

    // The replaced handle leaves with `entry`, after the lock is gone.
    const SpinReadWriteLock::WriteScope sl (getRenderLock());

    for (auto& e : loadedImages)
    {
        if (e.prettyName == prettyName)
        {
            std::swap (e.image, entry);
            return;
        }
    }

    loadedImages.push_back ({ std::move (entry), prettyName });
}

void ScriptedLookAndFeel::unloadAllImages()
{
    if (refusedInsideFunctionCall ("unloadAllImages"))
        return;

    // Declared before the lock, so the image handles are let go after paints may read again.
    std::vector<LoadedImage> released;
    const SpinReadWriteLock::WriteScope sl (getRenderLock());
    released.swap (loadedImages);
}

bool ScriptedLookAndFeel::isImageLoaded (const juce::String& prettyName) const
{
    for (const auto& e : loadedImages)
        if (e.prettyName == prettyName)
            return true;

    return false;
}

juce::String ScriptedLookAndFeel::getInlineStyleSheetName (const juce::String& code)
{
    juce::uint64 h = 0;

    // Runs over code points, not bytes, and the unsigned product wraps around on overflow. For
    // "ab" the hash is 97 * 101 + 98 = 9895, giving "inline_9895"; empty code gives "inline_0".
    for (auto p = code.getCharPointer(); ! p.isEmpty();)
        h = h * 101 + (juce::uint64) p.getAndAdvance();

    return "inline_" + juce::String (h);
}

void ScriptedLookAndFeel::setInlineStyleSheet (const juce::String& code)
{
    replaceStyleSheet (code, getInlineStyleSheetName (code));
}

void ScriptedLookAndFeel::setStyleSheet (const juce::String& fileName)
{
    if (! fileName.endsWith (".css"))
    {
        reportScriptError (getOwningProcessor(), "the file must have the .css extension.");
        return;
    }

    juce::String code;

    // Both this failure and a wrong extension return before replaceStyleSheet(), so the current
    // sheet stays.
    if (auto r = JavascriptProcessor::loadExternalScript (fileName, code); r.failed())
    {
        reportScriptError (getOwningProcessor(), r.getErrorMessage());
        return;
    }

    replaceStyleSheet (code, fileName);
}

void ScriptedLookAndFeel::replaceStyleSheet (const juce::String& code, const juce::String& name)
{
    if (refusedInsideFunctionCall ("setStyleSheet"))
        return;

    // Stays null when no parser is installed. The text and name are then still stored, and the
    // swap below clears any earlier parsed sheet.
    std::unique_ptr<ParsedStyleSheet> parsed;

    {
        const std::lock_guard<std::mutex> pl (parserLock());

        if (installedParser())
        {
            auto result = juce::Result::ok();
            parsed = installedParser() (code, result);

            if (result.failed())
            {
                reportScriptError (getOwningProcessor(), name, ": ", result.getErrorMessage());
                return;
            }
        }
    }

    // Takes the graphics kept for the old sheet, so paints after the change find none of them.
    // Like parsed, which receives the old sheet, it is destroyed once both locks are released.
    std::vector<GraphicsCacheEntry> oldCache;

    {
        const SpinReadWriteLock::WriteScope sl (getRenderLock());
        const juce::SpinLock::ScopedLockType cl (cacheLock);
        styleSheetCode = code;
        styleSheetName = name;
        std::swap (css, parsed);
        oldCache.swap (graphicsCache);
    }
}

juce::var ScriptedLookAndFeel::convertStyleSheetValue (const juce::var& value, const juce::String& type)
{
    // Eight digits are always written, with leading zeros where alpha is missing: "0xFF8800"
    // becomes "#00FF8800", which has an alpha of 0.
    if (type == "color")
        return "#" + juce::String::toHexString ((juce::int64) colourOf (value)).paddedLeft ('0', 8).toUpperCase();

    if (type == "path")
        return pathText (value);

    // A style sheet reads its values as text; an object or array kept here could hold itself and
    // would outlive every script that knew it.
    if (value.isObject() || value.isArray())
        throw juce::String ("setStyleSheetProperty: a style sheet value is a text, a number, a colour or a path, not an object or an array");

    return value;
}

void ScriptedLookAndFeel::setStyleSheetProperty (const juce::String& variableId, const juce::var& value, const juce::String& type)
{
    if (refusedInsideFunctionCall ("setStyleSheetProperty"))
        return;

    if (variableId.isEmpty())
        return;

    // Converted before the lock is taken, because this may call the path object's own function and
    // may throw for an object or array. A throw leaves the stored properties untouched.
    const auto converted = convertStyleSheetValue (value, type);
    const SpinReadWriteLock::WriteScope sl (getRenderLock());
    additionalProperties.setProperty (variableId, converted, nullptr);
}

//==============================================================================
juce::var ScriptedLookAndFeel::getFunction (const juce::Identifier& name) const
{
    auto* o = functions.getDynamicObject();
    return o != nullptr ? o->getProperty (name) : juce::var();
}

int ScriptedLookAndFeel::getNumFunctions() const
{
    auto* o = functions.getDynamicObject();
    return o != nullptr ? o->getProperties().size() : 0;
}

juce::Image ScriptedLookAndFeel::getLoadedImage (const juce::String& prettyName) const
{
    // An entry whose image has no data is passed over, and a name without usable data gives a null
    // juce::Image.
    for (const auto& e : loadedImages)
        if (e.prettyName == prettyName)
            if (auto* data = e.image.getData())
                return *data;

    return {};
}

void ScriptedLookAndFeel::clearErrorMessage()
{
    // The object asked for again from one of its own functions keeps its latch.
    if (ScopedFunctionCall::isActiveOnThisThread())
        return;

    const SpinReadWriteLock::WriteScope sl (getRenderLock());
    errorMessage = {};
}

juce::ReferenceCountedObjectPtr<juce::ReferenceCountedObject> ScriptedLookAndFeel::findCachedGraphics (const juce::Identifier& name, juce::Component* c)
{
    // Collects the expired entries so that their graphics are destroyed after the spin lock is
    // released, not while another thread spins on it.
    std::vector<GraphicsCacheEntry> dead;
    juce::ReferenceCountedObjectPtr<juce::ReferenceCountedObject> found;

    {
        const juce::SpinLock::ScopedLockType cl (cacheLock);

        for (auto it = graphicsCache.begin(); it != graphicsCache.end();)
        {
            // A null component pointer alone is ambiguous: the entry may have been stored without
            // a component, or its component may have died. hasComponent tells them apart, so only
            // the second kind is dropped.
            if (it->hasComponent && it->component == nullptr)
            {
                dead.push_back (std::move (*it));
                it = graphicsCache.erase (it);
                continue;
            }

            // The first match wins, but the loop runs on to clear the remaining dead entries. With
            // c null, only entries stored without a component can match, as the dead ones were
            // skipped above.
            if (found == nullptr && it->name == name && it->component.getComponent() == c)
                found = it->graphics;

            ++it;
        }
    }

    return found;
}

// Appends without looking for an existing entry. Call findCachedGraphics() first, since a second
// entry for the same pair stays hidden behind the earlier one.
void ScriptedLookAndFeel::addCachedGraphics (juce::ReferenceCountedObject* graphics, const juce::Identifier& name, juce::Component* c)
{
    GraphicsCacheEntry e;
    e.graphics = graphics;
    e.name = name;
    e.component = c;
    e.hasComponent = c != nullptr;

    const juce::SpinLock::ScopedLockType cl (cacheLock);
    graphicsCache.push_back (std::move (e));
}

// Entries whose component has died still count until findCachedGraphics() next runs.
int ScriptedLookAndFeel::getNumCachedGraphics() const
{
    const juce::SpinLock::ScopedLockType cl (cacheLock);
    return (int) graphicsCache.size();
}

//==============================================================================
bool ScriptedLookAndFeel::tryReadFunctions (const std::function<void()>& read) const
{
    // Never waits for a writer. On false, read has not run, and the caller must have another
    // answer ready.
    const SpinReadWriteLock::TryReadScope sl (getRenderLock());

    if (! sl.hasReadAccess())
        return false;

    read();
    return true;
}

juce::Array<juce::Identifier> ScriptedLookAndFeel::getFunctionNamesForDebugger() const
{
    const auto tryRead = [this] (const std::function<void()>& read) { return tryReadFunctions (read); };
    const auto readNames = [this] {
        juce::Array<juce::Identifier> names;

        if (auto* o = functions.getDynamicObject())
            for (const auto& p : o->getProperties())
                names.add (p.name);

        return names;
    };

    return debugFunctionNames.readWith (tryRead, readNames);
}

int ScriptedLookAndFeel::getNumChildElements() const
{
    return getFunctionNamesForDebugger().size();
}

DebugInformationBase::Ptr ScriptedLookAndFeel::getChildElement (int index)
{
    // An index out of range gives a null Identifier from juce::Array, which leaves the id below as
    // the bare prefix.
    const auto name = getFunctionNamesForDebugger()[index];
    juce::WeakReference<ConstScriptingObject> weakThis (this);

    // The last value sits behind a shared pointer, so the copy of this lambda kept by the returned
    // entry shares it with the first read made below. Looking up by index is stable because
    // registerFunction() replaces in place or appends, and never removes a single function.
    const auto read = [index, last = std::make_shared<LastScriptRead<juce::var>>()] (const ScriptedLookAndFeel& laf) {
        const auto tryRead = [&laf] (const std::function<void()>& readNow) { return laf.tryReadFunctions (readNow); };
        const auto readValue = [&laf, index] {
            auto* fo = laf.functions.getDynamicObject();
            return fo != nullptr && juce::isPositiveAndBelow (index, fo->getProperties().size()) ? fo->getProperties().getValueAt (index) : juce::var();
        };

        return last->readWith (tryRead, readValue);
    };

    // read as it is made, so that a first read while the script changes the functions shows it
    read (*this);

    // The debugger may keep this entry longer than the object lives, so it holds a weak reference
    // and gives void once the object is gone.
    auto value = [weakThis, read]() -> juce::var {
        auto* laf = dynamic_cast<ScriptedLookAndFeel*> (weakThis.get());
        return laf != nullptr ? read (*laf) : juce::var();
    };

    const juce::String id = "%PARENT%." + (name.isValid() ? name.toString() : juce::String());
    return new LambdaValueInformation (value, id, {}, getTypeNumber(), getLocation(), {});
}

DebugableObjectBase::Location ScriptedLookAndFeel::getLocation() const
{
    const auto tryRead = [this] (const std::function<void()>& read) { return tryReadFunctions (read); };
    // The object has no source position of its own; it reports that of the first registered
    // function that carries debug information, or an empty location if none does.
    const auto readLocation = [this]() -> Location {
        if (auto* o = functions.getDynamicObject())
            for (const auto& p : o->getProperties())
                if (auto* d = dynamic_cast<DebugableObjectBase*> (p.value.getObject()))
                    return d->getLocation();

        return {};
    };

    return debugLocation.readWith (tryRead, readLocation);
}
} // namespace norvo::ScriptingObjects
