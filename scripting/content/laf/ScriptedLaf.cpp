/*
 * Runs the drawing functions of a script object on behalf of JUCE widgets. A draw call tries the
 * render lock, then the script lock, lets the function record into a Graphics object cached per
 * function and component, and replays the recording into the real context. When a lock is busy it
 * falls back to the last picture or reports false, and asks for a repaint if there is a component.
 * Laf finds its object through the controller, LocalLaf through a weak handle. The functions at
 * the end swap the controller's object and keep the global look-and-feel in step with it.
 */
#include "scripting/content/laf/ScriptedLaf.h"

#include "engine/core/CompiledTypefaces.h"
#include "engine/core/controller/MainController.h"
#include "engine/core/controller/MessageThreadCalls.h"
#include "scripting/api/JavascriptThreadPool.h"
#include "scripting/api/ScriptErrorReport.h"
#include "scripting/api/ScriptObjectEngine.h"
#include "scripting/content/graphics/GraphicsConverters.h"
#include "scripting/content/graphics/GraphicsObject.h"
#include "norvoscript/WeakCallbackHolder.h"

namespace norvo::ScriptingObjects
{
namespace
{
const juce::Identifier parentNameId ("parentName");

// What a draw call keeps per (function, component): the Graphics object, which draws the script
// object's images, and whether a call ever committed a picture. Message thread.
class CachedGraphics : public juce::ReferenceCountedObject,
                       public GraphicsParent
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<CachedGraphics>;

    explicit CachedGraphics (ScriptedLookAndFeel& o) : object (o.getHandle()), graphics (new GraphicsObject (o.getOwningProcessor(), this)) {}
    // The Graphics object is reference counted and was handed to the script, which may keep it
    // longer than this parent, so the link back is cut.
    ~CachedGraphics() override { graphics->setParent (nullptr); }

    // Read while the draw call that records holds the object's lock.
    juce::Image getGraphicsImage (const juce::String& name) const override
    {
        // The handle yields null once the script object is gone; images then come out empty.
        auto* o = object->object.load();
        return o != nullptr ? o->getLoadedImage (name) : juce::Image();
    }

    juce::Rectangle<int> getGraphicsArea() const override { return area; }
    juce::String getGraphicsParentName() const override { return "ScriptLookAndFeel"; }

    // The last committed picture into g; false when there is none.
    bool replay (juce::Graphics& g, juce::Component* c)
    {
        if (! hasPicture)
            return false;

        // With a component the iterator renders the whole recording; without one the actions are
        // drawn one by one straight into g.
        DrawActions::Handler::Iterator it (&graphics->getRecordingHandler());

        if (c != nullptr)
            it.render (g, *c);
        else
            for (const auto& a : it.getActions())
                a->draw (g);

        return true;
    }

    // A handle and not a reference: the script object keeps this cache entry, so a counted
    // reference back would form a cycle and neither would be freed.
    const ScriptedLookAndFeel::Handle::Ptr object;
    const GraphicsObject::Ptr graphics;
    juce::Rectangle<int> area;
    bool hasPicture = false;
};

bool isCallable (const juce::var& v)
{
    return dynamic_cast<WeakCallbackHolder::CallableObject*> (v.getObject()) != nullptr;
}

// juce keeps a component's own colours among its properties under these names.
bool isColourKey (const juce::Identifier& name)
{
    return name.toString().contains ("jcclr");
}

// Properties set by the forwarding method win over the component's own of the same name, except
// parentName, which is overwritten whenever there is a parent.
void addComponentProperties (juce::DynamicObject& properties, juce::Component& c)
{
    if (auto* parent = c.getParentComponent())
        properties.setProperty (parentNameId, parent->getName());

    for (const auto& p : c.getProperties())
        if (! properties.hasProperty (p.name) && ! isColourKey (p.name))
            properties.setProperty (p.name, p.value);
}

// The search starts at the parent, so a holder does not count as its own holder. holderComponent
// is written only when one is found.
const LafPanelHolder* findPanelHolder (const juce::Component* c, juce::Component** holderComponent)
{
    for (auto* p = c != nullptr ? c->getParentComponent() : nullptr; p != nullptr; p = p->getParentComponent())
    {
        if (auto* holder = dynamic_cast<const LafPanelHolder*> (p))
        {
            *holderComponent = p;
            return holder;
        }
    }

    return nullptr;
}

juce::Font defaultFont()
{
    return juce::Font (CompiledTypefaces::getLatoBold()).withHeight (14.0f);
}
} // namespace

LafBase::~LafBase() = default;
LafPanelHolder::~LafPanelHolder() = default;

Laf::Laf (MainController* mc) : ControlledObject (mc) {}

Laf::~Laf()
{
    // Weak references turn null here, before the members and base classes are destroyed.
    masterReference.clear();
}

ScriptedLookAndFeel* Laf::getScriptLookAndFeel() const
{
    auto* mc = getMainController();
    return mc != nullptr ? dynamic_cast<ScriptedLookAndFeel*> (mc->getScriptLookAndFeel()) : nullptr;
}

SpinReadWriteLock* Laf::getRenderLock() const
{
    auto* mc = getMainController();
    auto* pool = mc != nullptr ? dynamic_cast<JavascriptThreadPool*> (mc->getScriptingThread()) : nullptr;
    return pool != nullptr ? &pool->getLookAndFeelRenderLock() : nullptr;
}

bool Laf::hasScriptFunction (const juce::Identifier& name) const
{
    auto* lock = getRenderLock();

    if (lock == nullptr)
        return false;

    // If the write side is taken the object isn't touched at all, and the answer is false.
    const SpinReadWriteLock::TryReadScope rl (*lock);
    auto* o = rl.hasReadAccess() ? getScriptLookAndFeel() : nullptr;
    return o != nullptr && isCallable (o->getFunction (name));
}

bool Laf::drawWithScript (juce::Graphics& g, const juce::Identifier& name, juce::DynamicObject::Ptr properties, juce::Component* c)
{
    auto* lock = getRenderLock();

    if (lock == nullptr)
        return false;

    // Inside the read side the object cannot go: its destruction waits for the write side. No
    // reference is taken here (not even as "this"), so the last one never goes on this thread.
    const SpinReadWriteLock::TryReadScope rl (*lock);

    if (! rl.hasReadAccess())
    {
        drawAgainSoon (c);
        return false;
    }

    auto* o = getScriptLookAndFeel();

    if (o == nullptr)
        return false;

    // Null on the first draw of this function for this component.
    CachedGraphics::Ptr cached (dynamic_cast<CachedGraphics*> (o->findCachedGraphics (name, c).get()));
    const auto function = o->getFunction (name);

    // Tested before a cache entry is made, so names without a function leave nothing behind.
    if (! isCallable (function) || o->hasFailed())
        return false;

    if (cached == nullptr)
    {
        cached = new CachedGraphics (*o);
        o->addCachedGraphics (cached.get(), name, c);
    }

    auto* mc = o->getMainController();
    // The engine belongs to the processor that owns the script object.
    auto* engine = getScriptEngineOf (o->getOwningProcessor());

    if (mc == nullptr || engine == nullptr)
        return cached->replay (g, c);

    // The scripting thread may run the same engine: a busy lock shows the last picture.
    const juce::ScopedTryLock sl (mc->getScriptLock());

    // Example: if the very first paint finds the lock busy, there is no picture, so this returns
    // false and the default is drawn. A later paint records one, and the next busy paint shows
    // that instead.
    if (! sl.isLocked())
    {
        drawAgainSoon (c);
        return cached->replay (g, c);
    }

    // Done only once the call is certain to happen, as it copies the component's properties.
    if (c != nullptr)
        addComponentProperties (*properties, *c);

    // Set before the call, because the function may ask the Graphics object for its area while
    // recording.
    cached->area = c != nullptr ? c->getLocalBounds() : g.getClipBounds();

    juce::var arguments[2] = { juce::var (cached->graphics.get()), juce::var (properties.get()) };
    auto result = juce::Result::ok();
    {
        // Marks this thread as being inside a drawing function; setLocalLookAndFeel refuses to run
        // meanwhile.
        const ScriptedLookAndFeel::ScopedFunctionCall inCall;
        engine->callFunctionWithErrorHandling (function, juce::var::NativeFunctionArgs (juce::var(), arguments, 2), &result);
    }

    auto& handler = cached->graphics->getRecordingHandler();

    // The error is stored on the object and reported, and the half-finished recording is thrown
    // away so it can't mix with the next one. This call can still show the last picture, while the
    // hasFailed() test above turns calls away for as long as the object counts as failed.
    if (result.failed())
    {
        const auto message = name.toString() + ": " + result.getErrorMessage();
        o->setErrorMessage (message);
        reportScriptError (o->getOwningProcessor(), message);
        handler.clearRecording();
        return cached->replay (g, c);
    }

    // The flush commits the recording, and hasPicture must be set before replay(), which otherwise
    // draws nothing and returns false.
    handler.flush();
    cached->hasPicture = true;
    return cached->replay (g, c);
}

void Laf::drawAgainSoon (juce::Component* c)
{
    // Without a component there is nothing to repaint, so that drawing stays as it is until its
    // owner paints again.
    if (c != nullptr)
        drawAgain.add (c);
}

Laf::DrawAgain::~DrawAgain()
{
    stopTimer();
}

void Laf::DrawAgain::add (juce::Component* c)
{
    // A component that asks several times before the timer fires is repainted once.
    for (auto& p : components)
        if (p.getComponent() == c)
            return;

    components.add (c);

    // About one frame of the interface's clock; a lock still busy then asks again.
    if (! isTimerRunning())
        startTimer (30);
}

void Laf::DrawAgain::timerCallback()
{
    // JUCE timers repeat until stopped; this one is meant to fire once per batch.
    stopTimer();

    // a repaint only marks the area, so the paint that asks again comes after this returns
    auto due = std::move (components);
    // Leaves the list empty for certain after the move, so requests made from now on form a new
    // batch.
    components.clear();

    // Components deleted in the meantime read as null and are skipped.
    for (auto& p : due)
        if (auto* comp = p.getComponent())
            comp->repaint();
}

// Takes the same two locks in the same order as drawWithScript, but has no earlier result to fall
// back on, so a busy lock, a missing function or a failed call all give void.
juce::var Laf::callValueFunction (const juce::Identifier& name, const juce::var& argument)
{
    auto* lock = getRenderLock();

    if (lock == nullptr)
        return {};

    const SpinReadWriteLock::TryReadScope rl (*lock);
    auto* o = rl.hasReadAccess() ? getScriptLookAndFeel() : nullptr;
    auto* mc = o != nullptr ? o->getMainController() : nullptr;
    auto* engine = o != nullptr ? getScriptEngineOf (o->getOwningProcessor()) : nullptr;

    if (mc == nullptr || engine == nullptr)
        return {};

    const auto function = o->getFunction (name);

    if (! isCallable (function))
        return {};

    const juce::ScopedTryLock sl (mc->getScriptLock());

    if (! sl.isLocked())
        return {};

    auto result = juce::Result::ok();
    // Value functions are bound by the same rule as drawing functions: no setLocalLookAndFeel
    // while they run.
    const ScriptedLookAndFeel::ScopedFunctionCall inCall;
    auto value = engine->callFunctionWithErrorHandling (function, juce::var::NativeFunctionArgs (juce::var(), &argument, 1), &result);
    return result.wasOk() ? value : juce::var();
}

juce::Font Laf::getScriptFont() const
{
    if (auto* lock = getRenderLock())
    {
        const SpinReadWriteLock::TryReadScope rl (*lock);

        // The default font is also the answer while a writer holds the lock, so a font can differ
        // briefly from the script's.
        if (auto* o = rl.hasReadAccess() ? getScriptLookAndFeel() : nullptr)
            return o->getGlobalFont();
    }

    return defaultFont();
}

//==============================================================================
void Laf::setIdProperty (juce::DynamicObject& properties, const juce::Component* c)
{
    static const juce::Identifier idKey ("id");

    if (c == nullptr)
        return;

    auto id = c->getComponentID();
    juce::Component* holder = nullptr;

    // The component's own ID wins. One without an ID inside a holder with the ID "Tile1" is shown
    // to the script as "Tile1"; if both are empty no property is set.
    if (id.isEmpty() && findPanelHolder (c, &holder) != nullptr)
        id = holder->getComponentID();

    if (id.isNotEmpty())
        properties.setProperty (idKey, id);
}

void Laf::setParentTypeProperty (const juce::Component* c, juce::DynamicObject& properties)
{
    static const juce::Identifier parentTypeKey ("parentType");
    juce::Component* holderComponent = nullptr;

    if (auto* holder = findPanelHolder (c, &holderComponent))
        if (const auto type = holder->getPanelTypeName(); type.isNotEmpty())
            properties.setProperty (parentTypeKey, type);
}

void Laf::setColourProperty (juce::DynamicObject& properties, const juce::Identifier& key, const juce::Component* c, int colourId)
{
    // Rebuilds the name under which JUCE stores a colour set on the component itself: id 0x1000100
    // becomes "jcclr_1000100".
    const juce::Identifier colourKey ("jcclr_" + juce::String::toHexString (colourId));
    const bool own = c != nullptr && c->getProperties().contains (colourKey);
    // The own test keeps findColour from answering with the look-and-feel's colour. The value is
    // widened to 64 bits because opaque white, 0xffffffff, has to arrive as 4294967295 and not as
    // -1.
    properties.setProperty (key, own ? (juce::int64) c->findColour (colourId, false).getARGB() : (juce::int64) 0);
}

juce::var Laf::pointToVar (juce::Point<float> p)
{
    // The script sees the point as an array, x first.
    return juce::Array<juce::var> { (double) p.x, (double) p.y };
}

//==============================================================================
LocalLaf::LocalLaf (ScriptedLookAndFeel& object) : Laf (object.getMainController()), scriptLookAndFeel (object.getHandle()) {}

LocalLaf::~LocalLaf() = default;

ScriptedLookAndFeel* LocalLaf::getScriptLookAndFeel() const
{
    // Null once the script object is gone; the handle itself stays valid for as long as this
    // look-and-feel lives.
    return scriptLookAndFeel->object.load();
}

SpinReadWriteLock* LocalLaf::getRenderLock() const
{
    // Comes from the handle, so it can be taken before knowing whether the object still exists.
    return scriptLookAndFeel->lock.get();
}

//==============================================================================
void replaceScriptLookAndFeel (MainController& mc, const std::function<void()>& store)
{
    // Without a JavascriptThreadPool there is no render lock, and store() runs unguarded.
    auto* pool = dynamic_cast<JavascriptThreadPool*> (mc.getScriptingThread());

    if (pool != nullptr)
    {
        // Waits until all readers have left, so the calling thread must not hold the read side
        // itself. The scope ends before the global look-and-feel is updated.
        const SpinReadWriteLock::WriteScope sl (pool->getLookAndFeelRenderLock());
        store();
    }
    else
    {
        store();
    }

    updateGlobalLookAndFeel (mc);
}

void updateGlobalLookAndFeel (MainController& mc)
{
    // Captures nothing and takes the controller as its argument, so it can also run later. Both
    // states are read when it runs, so the newest script object counts, even after several
    // requests.
    auto apply = [] (MainController& m) {
        const bool scripted = dynamic_cast<ScriptedLookAndFeel*> (m.getScriptLookAndFeel()) != nullptr;
        const bool isLaf = dynamic_cast<Laf*> (m.getGlobalLookAndFeel()) != nullptr;

        // Acts only on a mismatch: an object with a plain look installs a Laf, and no object with
        // a Laf restores the default. In the two other cases the current look stays, so repeated
        // calls do no harm.
        if (scripted && ! isLaf)
            m.setGlobalLookAndFeel (std::make_unique<Laf> (&m));
        else if (! scripted && isLaf)
            m.setGlobalLookAndFeel (std::make_unique<GlobalNorvoLookAndFeel>());
    };

    // A script's thread asks while a host may delete the instance on its own.
    if (juce::MessageManager::existsAndIsCurrentThread())
        apply (mc);
    else
        callOnMessageThreadLater (mc, apply);
}
} // namespace norvo::ScriptingObjects
