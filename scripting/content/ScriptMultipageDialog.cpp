#include "scripting/content/ScriptMultipageDialog.h"

#include "engine/core/util/FileReplacing.h"
#include "base/SaturatingCast.h"
#include "scripting/api/WholeWalk.h"
#include "engine/core/controller/BetweenMessages.h"
#include "engine/core/controller/KillStateHandler.h"
#include "engine/core/controller/LockWithin.h"
#include "engine/core/identifiers/SharedIdentifiers.h"
#include "base/ValueTreeReader.h"
#include "engine/core/util/CheckedClone.h"
#include "engine/resources/FileHandlerBase.h"
#include "engine/resources/ResourceHost.h"
#include "norvoscript/RunningEngines.h"
#include "norvoscript/SharedValuesObject.h"
#include "scripting/api/ScriptFile.h"
#include "scripting/api/ScriptObjectEngine.h"
#include "scripting/content/ComponentMethods.h"
#include "scripting/content/laf/LookAndFeelTarget.h"
#include "ui/css/Parser.h"
#include "ui/dialogs/core/KeptAnswer.h"
#include "ui/dialogs/core/MultipageStyleSheets.h"
#include "ui/toolkit/views/MarkdownDisplay.h"

#include <optional>
#include <unordered_map>

namespace norvo::ScriptingApi
{
namespace
{
namespace K = ContentKeys;
namespace D = multipage::DialogKeys;
using ComponentMethods::arg;
using ComponentMethods::Args;
using Dialog = Content::ScriptMultipageDialog;

// The notification constants scripts pass to bindCallback.
constexpr int syncNotification = 911, asyncNotification = 912, asyncHiPriorityNotification = 913;

juce::String bindingText (const juce::String& functionName)
{
    return "{BIND::" + functionName + "}";
}

// The engine's change scope across a write of any length: the dialog's own scripts write inside
// their runs and may call the script's functions under the script lock, which a compilation
// holds while it deletes the engine and takes its value list's lock. So that lock is held only
// to open and close the scope; listed as a keeper meanwhile, the scope is closed by the engine's
// end, before the engine lets go of anything, so it never outlives the engine.
class ChangeWhileEngineLives : private ScriptValueKeepers::Keeper
{
public:
    explicit ChangeWhileEngineLives (const ScriptThreadQueue& engine)
    {
        engine.whileEngineLives ([this] (NorvoJavascriptEngine& e) {
            change.emplace (e);
            keepers = e.getValueKeepers();
            keepers->add (*this);
        });
    }

    ~ChangeWhileEngineLives() override
    {
        // once the engine took its values back, the scope was closed there
        if (keepers != nullptr)
            keepers->whileEngineLives ([this] {
                change.reset();
                keepers->remove (*this);
            });
    }

private:
    // under the list's lock, as the engine goes
    void giveBackScriptValues (std::vector<juce::var>&) override { change.reset(); }

    std::optional<NorvoJavascriptEngine::ScopedChangeOutsideRun> change;
    std::shared_ptr<ScriptValueKeepers> keepers;

    JUCE_DECLARE_NON_COPYABLE (ChangeWhileEngineLives)
};

// The dialog reads and writes its values on the message thread, so the script's threads change
// them between its messages; the audio thread never waits for it.
bool mayWaitForMessages (MainController* mc)
{
    return ! isAudioOrExportThread (mc);
}

// The dialog's values as the script holds them: a script's read or write of a member on one of
// its threads goes between the message thread's messages while the check asks for it. Such a
// section touches only the values, never a view, and lets go of no value inside (a replaced one
// goes after it), so it also runs while the message thread waits for the script lock. A plain
// object stored at any depth becomes such values too, under the same order, so that a write
// into a nested member (values.a.b = 1, or through a local that keeps values.a) takes it.
class DialogValues;

// The section the values and the arrays they hold are written in, and what they store.
class ValuesOrder final : public SharedArrays::Order, public std::enable_shared_from_this<ValuesOrder>
{
public:
    explicit ValuesOrder (std::function<bool()> check) : needsOrder (std::move (check)) {}

    bool needed() const { return needsOrder(); }

    void run (const std::function<void()>& write) const override
    {
        const BetweenMessages between (needed(), SectionReach::touchesNoView);
        write();
    }

    juce::var share (const juce::var& v) const override;

    juce::var copy (const juce::var& array) const override;

private:
    const std::function<bool()> needsOrder;
};

class DialogValues final : public SharedValuesObject
{
public:
    explicit DialogValues (std::function<bool()> ordered) : DialogValues (std::make_shared<const ValuesOrder> (std::move (ordered))) {}

    explicit DialogValues (std::shared_ptr<const ValuesOrder> o) : order (std::move (o)) {}

    // What a member holds for v: a plain object becomes values of this order, a copy, which
    // parts a reference the writer keeps besides from the member; an array keeps its place, is
    // noted for the interpreter's writes and holds its elements so. Deeper than the readers go,
    // a value is stored as it is.
    static juce::var share (const juce::var& v, const std::shared_ptr<const ValuesOrder>& order)
    {
        Made made;
        return share (v, order, made, 0);
    }

    juce::var exchangeMember (const juce::Identifier& name, const juce::var& newValue) override
    {
        const auto stored = share (newValue, order);
        const BetweenMessages between (order->needed(), SectionReach::touchesNoView);
        juce::var old;

        if (auto* slot = getProperties().getVarPointer (name))
        {
            old = std::move (*slot);
            *slot = stored;
        }
        else
        {
            juce::DynamicObject::setProperty (name, stored);
        }

        return old;
    }

    juce::var readMember (const juce::Identifier& name) const override
    {
        const BetweenMessages between (order->needed(), SectionReach::touchesNoView);
        return juce::DynamicObject::getProperty (name);
    }

    // Nested values are copied as well, so a walk through the copy reads none in place.
    juce::DynamicObject::Ptr copyMembers() override
    {
        juce::DynamicObject::Ptr copy (new juce::DynamicObject());
        const BetweenMessages between (order->needed(), SectionReach::touchesNoView);
        copy->getProperties() = getProperties();
        Made made;

        auto& members = copy->getProperties();

        for (int i = 0; i < members.size(); ++i)
            *members.getVarPointerAt (i) = plainCopy (members.getValueAt (i), made, 1);

        return copy;
    }

    juce::NamedValueSet readMembers() override
    {
        const BetweenMessages between (order->needed(), SectionReach::touchesNoView);
        return getProperties();
    }

    bool accessesInPlace() const override { return ! order->needed(); }

    // C++ walks over all the members (a JSON text, a clone) read a copy taken in order.
    void writeAsJSON (juce::OutputStream& out, int indent, bool allOnOneLine, int maximumDecimalPlaces) override
    {
        copyMembers()->writeAsJSON (out, indent, allOnOneLine, maximumDecimalPlaces);
    }

    juce::DynamicObject::Ptr clone() override
    {
        auto copy = copyMembers();
        copy->cloneAllProperties();
        return copy;
    }

    bool hasProperty (const juce::Identifier& name) const override
    {
        const BetweenMessages between (order->needed(), SectionReach::touchesNoView);
        return juce::DynamicObject::hasProperty (name);
    }

    bool hasMethod (const juce::Identifier& name) const override { return readMember (name).isMethod(); }

    void setProperty (const juce::Identifier& name, const juce::var& newValue) override { exchangeMember (name, newValue); }

    void removeProperty (const juce::Identifier& name) override
    {
        juce::var old;
        const BetweenMessages between (order->needed(), SectionReach::touchesNoView);

        if (auto* slot = getProperties().getVarPointer (name))
            old = std::move (*slot);

        juce::DynamicObject::removeProperty (name);
    }

private:
    friend class ValuesOrder;

    // Which object each object met became, so a cycle or a second reference stays one; each
    // original is held until the walk ends, so its place is never taken by one made meanwhile.
    using Made = std::unordered_map<const void*, std::pair<juce::var, juce::var>>;

    static const juce::var* findMade (const Made& made, const void* original)
    {
        const auto found = made.find (original);
        return found != made.end() ? &found->second.second : nullptr;
    }

    static juce::var share (const juce::var& v, const std::shared_ptr<const ValuesOrder>& order, Made& made, int depth)
    {
        if (depth > ValueTreeReader::maxDepth)
            return v;

        if (auto* list = v.getArray())
        {
            if (findMade (made, list) == nullptr)
            {
                made.emplace (list, std::pair (v, v));

                // an array the values hold already may be read meanwhile: in its order, and the
                // object it held goes after that
                for (auto& item : *list)
                {
                    if (auto* o = item.getDynamicObject(); o != nullptr && of (*o) == nullptr)
                    {
                        auto stored = share (item, order, made, depth + 1);
                        SharedArrays::write (*list, [&] { std::swap (item, stored); });
                    }
                    else if (item.isArray())
                    {
                        share (item, order, made, depth + 1);
                    }
                }

                SharedArrays::note (*list, order);
            }

            return v;
        }

        auto* o = v.getDynamicObject();

        if (o == nullptr || &typeid (*o) != &typeid (juce::DynamicObject))
            return v;

        if (auto* copy = findMade (made, o))
            return *copy;

        auto* values = new DialogValues (order);
        const juce::var stored (values);
        made.emplace (o, std::pair (v, stored));

        for (const auto& p : o->getProperties())
            values->getProperties().set (p.name, share (p.value, order, made, depth + 1));

        return stored;
    }

    // Inside the section: nested values, the arrays that hold them and the plain objects in
    // those arrays become plain copies. The dialog's own scripts put plain objects into the
    // arrays and write them in place on the message thread.
    static juce::var plainCopy (const juce::var& v, Made& made, int depth)
    {
        if (depth > ValueTreeReader::maxDepth)
            return v;

        const void* container = v.getArray() != nullptr ? static_cast<const void*> (v.getArray()) : v.getDynamicObject();

        if (container == nullptr)
            return v;

        if (auto* copy = findMade (made, container))
            return *copy;

        if (auto* list = v.getArray())
        {
            juce::var copy (juce::Array<juce::var> {});
            made.emplace (list, std::pair (v, copy));

            for (const auto& item : *list)
                copy.getArray()->add (plainCopy (item, made, depth + 1));

            return copy;
        }

        auto* o = v.getDynamicObject();

        if (dynamic_cast<DialogValues*> (o) == nullptr && &typeid (*o) != &typeid (juce::DynamicObject))
            return v;

        const juce::var copy (new juce::DynamicObject());
        made.emplace (o, std::pair (v, copy));

        for (const auto& p : o->getProperties())
            copy.getDynamicObject()->getProperties().set (p.name, plainCopy (p.value, made, depth + 1));

        return copy;
    }

    const std::shared_ptr<const ValuesOrder> order;
};

juce::var ValuesOrder::share (const juce::var& v) const { return DialogValues::share (v, shared_from_this()); }

juce::var ValuesOrder::copy (const juce::var& array) const
{
    // the copies made are held until after the section, which lets go of nothing
    DialogValues::Made made;
    juce::var result;
    run ([&] { result = DialogValues::plainCopy (array, made, 1); });
    return result;
}

// A copy of a description that shares nothing with the script's objects, and which copy each
// of its objects became.
juce::var copyRecording (const juce::var& v, std::vector<std::pair<juce::var, juce::var>>& copies, int depth = 0)
{
    if (depth > ValueTreeReader::maxDepth)
        return {};

    if (auto* list = v.getArray())
    {
        juce::Array<juce::var> copy;

        for (const auto& item : *list)
            copy.add (copyRecording (item, copies, depth + 1));

        return copy;
    }

    if (auto* o = v.getDynamicObject())
    {
        auto copy = new juce::DynamicObject();

        for (const auto& p : o->getProperties())
            copy->setProperty (p.name, copyRecording (p.value, copies, depth + 1));

        copies.emplace_back (v, juce::var (copy));
        return juce::var (copy);
    }

    return v;
}

// The record the markdown renderer starts from, as the description's "StyleData".
juce::var defaultStyleData()
{
    const MarkdownDisplay::StyleData style;
    auto o = new juce::DynamicObject();
    o->setProperty (K::Font, style.normalFont.getTypefaceName());
    o->setProperty (K::CodeFont, style.codeFont.getTypefaceName());
    o->setProperty (K::FontSize, style.fontSize);
    o->setProperty (K::textColour, "0x" + style.textColour.toDisplayString (true));
    return juce::var (o);
}

juce::var objectOrNew (const juce::var& parent, const juce::Identifier& key)
{
    auto v = parent.getProperty (key, {});

    if (v.getDynamicObject() == nullptr)
    {
        v = new juce::DynamicObject();
        parent.getDynamicObject()->setProperty (key, v);
    }

    return v;
}

void set (const juce::var& object, const juce::Identifier& key, const juce::var& value)
{
    object.getDynamicObject()->setProperty (key, value);
}
} // namespace

//==============================================================================
Dialog::ScriptMultipageDialog (Content& owner, const juce::Identifier& componentName, int x, int y)
    : ScriptComponent (owner, componentName, x, y)
{
    setDefaultProperty (K::Font, "Default");
    setDefaultProperty (K::FontSize, 16.0);
    setDefaultProperty (K::EnableConsoleOutput, false);
    setDefaultProperty (K::DialogWidth, 500);
    setDefaultProperty (K::DialogHeight, 400);
    setDefaultProperty (D::UseViewport, true);
    setDefaultProperty (D::StyleSheet, "Dark");
    setDefaultProperty (D::ConfirmClose, false);
    setDefaultProperty (K::width, 600);
    setDefaultProperty (K::height, 500);
    setDefaultProperty (K::saveInPreset, false);
    setDefaultProperty (K::textColour, (juce::int64) 0xFFFFFFFF);
    setDefaultProperty (K::bgColour, (juce::int64) 0x88111111);
    setDefaultProperty (K::itemColour, (juce::int64) 0xFF90FFB1);

    const auto system = multipage::DialogSystem::get();
    setProperty ("types", namesAsObject (system != nullptr ? system->getPageTypes() : juce::StringArray()));
    setProperty ("ids", namesAsObject (system != nullptr ? system->getPropertyIds() : juce::StringArray()));

    if (auto* mc = owner.getMainController())
        messageBroadcaster.enableLockFreeUpdate (mc->getGlobalUIUpdater());

    valuesEngine->controller = owner.getMainController();

    // A backdrop may go while the messages are delivered.
    messageBroadcaster.setDeliverToCopy (true);
    messageBroadcaster.addListener<ScriptComponent> (
        *this, [] (ScriptComponent& c, MessageType m) { static_cast<ScriptMultipageDialog&> (c).onMessage (m); }, false);

    registerDialogMethods();
    deactivateDefaultProperties();
    initConnectionsFromTree();
}

Dialog::~ScriptMultipageDialog()
{
    messageThreadTarget.clear();

    // The component's own reset still orders its reads of the values.
    if (dialogState != nullptr)
        resetDialog();

    {
        const std::lock_guard<std::mutex> sl (valuesEngine->lock);
        valuesEngine->controller = nullptr;
    }

    messageBroadcaster.removeAllListeners();
}

void Dialog::report (const juce::String& text) const
{
    // A shown dialog's rebuild reports on the message thread.
    if (const HeldContent c (*this); c)
        c->reportScriptError (getName().toString() + ": " + text);
}

juce::var Dialog::namesAsObject (const juce::StringArray& names)
{
    auto o = new juce::DynamicObject();

    for (const auto& n : names)
        o->setProperty (n, n);

    return juce::var (o);
}

juce::StringArray Dialog::getOptionsFor (const juce::Identifier& id) const
{
    if (id == D::StyleSheet)
        return multipage::StyleSheets::getBuiltInNames();

    if (id == K::Font)
    {
        auto fonts = withCustomFontNames ({ "Oxygen", "Source Code Pro" });

        for (const auto& f : getVisibleSystemFontFamilies (true))
            fonts.addIfNotAlreadyThere (f);

        return fonts;
    }

    return ScriptComponent::getOptionsFor (id);
}

void Dialog::deactivateDefaultProperties()
{
    ScriptComponent::deactivateDefaultProperties();

    for (const auto* id : { &K::saveInPreset, &K::macroControl, &K::isPluginParameter, &K::min, &K::max, &K::locked,
                            &K::itemColour2, &K::defaultValue, &K::pluginParameterName, &K::tooltip, &K::useUndoManager,
                            &K::processorId, &K::parameterId, &K::isMetaParameter, &K::linkedTo, &K::automationID })
        deactivatedProperties.addIfNotAlreadyThere (*id);
}

void Dialog::setScriptObjectPropertyWithChangeMessage (const juce::Identifier& id, const juce::var& newValue)
{
    static const juce::Identifier* const rebuildingProperties[] = { &K::text, &K::textColour, &K::itemColour, &K::bgColour,
                                                                    &K::Font, &K::FontSize, &K::DialogWidth, &K::DialogHeight,
                                                                    &D::UseViewport, &D::ConfirmClose, &D::StyleSheet };

    if (id == K::visible && (bool) newValue)
        sendMessage (MessageType::Rebuild);
    else if (getLastMessage() != MessageType::Close)
        for (const auto* p : rebuildingProperties)
            if (id == *p)
                sendMessage (MessageType::Rebuild);

    ScriptComponent::setScriptObjectPropertyWithChangeMessage (id, newValue);
}

void Dialog::preRecompileCallback()
{
    ScriptComponent::preRecompileCallback();
    resetDialog();
}

void Dialog::resetCallbacks()
{
    ScriptComponent::resetCallbacks();

    const std::lock_guard<std::mutex> sl (callbackLock);
    finishCallback.reset();
    pageLoadCallback.reset();
}

//==============================================================================
void Dialog::noteValuesEngine()
{
    auto* parent = getContent();
    auto* engine = parent != nullptr ? ScriptingObjects::getScriptEngineOf (parent->getProcessor()) : nullptr;

    if (engine == nullptr || ! isRunningOnThisThread (*engine))
        return;

    const std::lock_guard<std::mutex> sl (valuesEngine->lock);
    valuesEngine->engine = ScriptThreadQueue (engine);
}

bool Dialog::ordersValues (ValuesEngine& link)
{
    // Once the component went, no dialog shows the values any more.
    const std::lock_guard<std::mutex> sl (link.lock);
    return link.controller != nullptr && mayWaitForMessages (link.controller);
}

juce::var Dialog::makeValues() const
{
    return juce::var (new DialogValues ([link = valuesEngine] { return ordersValues (*link); }));
}

multipage::StateBase::Ptr Dialog::getOrCreateState()
{
    // The script's thread and the message thread both ask for it first.
    const std::lock_guard<std::mutex> sl (stateLock);

    if (dialogState == nullptr)
    {
        if (auto system = multipage::DialogSystem::get())
        {
            dialogState = system->createState();

            // The script keeps the values, which the dialogs write on the message thread and the
            // tasks' posts there; the engine's ring passes walk what the script keeps meanwhile.
            dialogState->setValueWriteScope ([link = valuesEngine] (const std::function<void()>& write) {
                ScriptThreadQueue engine;

                {
                    const std::lock_guard<std::mutex> noted (link->lock);
                    engine = link->engine;
                }

                // an engine gone or going holds no pass any more
                const ChangeWhileEngineLives change (engine);
                write();
            });

            // A reset on the script's thread reads the values for the dialog's end and replaces
            // them, which the dialog writes on the message thread (an element, an undo): between
            // its messages, and only that part, so it may run while the message thread waits for
            // the script lock. The reset's callbacks, jobs and the dialogs it tells stay outside.
            dialogState->setValueOrderScope ([link = valuesEngine] (const std::function<void()>& f) {
                const BetweenMessages betweenMessages (ordersValues (*link), SectionReach::touchesNoView);
                f();
            });

            // A script names its dialog's files within its project, as it does its images.
            if (const HeldContent parent (*this); parent)
                if (auto* host = dynamic_cast<ResourceHost*> (parent->getMainController()))
                    if (auto* project = host->getProjectFileHandler())
                        dialogState->setRootDirectory (project->getRootFolder());

            dialogState->reset (juce::var (new juce::DynamicObject()));
            dialogState->setGlobalState (makeValues());
        }
    }

    return dialogState;
}

void Dialog::sendMessage (MessageType m)
{
    messageBroadcaster.sendMessage (juce::sendNotificationAsync, m);
}

void Dialog::onMessage (MessageType m)
{
    if (! juce::MessageManager::existsAndIsCurrentThread())
    {
        applyMessage (m, -1);
        return;
    }

    // The visibility is the script's property, written under the script lock, which the message
    // thread waits for only briefly (see the bound callbacks): kept then behind them, in order.
    keptCalls->run (
        [target = messageThreadTarget.getHandle(), m] (int waitMs) {
            bool applied = true;
            target.call ([&] (ScriptMultipageDialog& d) { applied = d.applyMessage (m, waitMs); });
            return applied;
        },
        KeptCalls::gestureWaitMs);
}

bool Dialog::applyMessage (MessageType m, int waitMs)
{
    const bool shouldBeVisible = m != MessageType::Close;
    const ScriptComponent::Ptr keepAlive (this);

    {
        // On the message thread a builder may delete the module meanwhile; the lock is left first.
        const HeldContent c (*this);
        std::optional<LockWithin> scriptLock;

        if (auto* mc = c ? c->getMainController() : nullptr)
        {
            scriptLock.emplace (*mc, LockHelpers::Type::ScriptLock, waitMs);

            if (! scriptLock->mayGoOn())
                return false;
        }

        if (shouldBeVisible == (bool) getScriptObjectProperty (K::visible))
            return true;

        // Not recorded as the script's change: the dialog's own state moves the property.
        setScriptObjectPropertyWithChangeMessage (K::visible, shouldBeVisible);
    }

    if (m != MessageType::Close)
        return true;

    if (auto s = getOrCreateState())
        s->stopAndDetach();

    std::shared_ptr<WeakCallbackHolder> f;
    {
        const std::lock_guard<std::mutex> sl (callbackLock);
        f = finishCallback;
    }

    if (f != nullptr)
        f->call (nullptr, 0);

    return true;
}

void Dialog::forEachBackdrop (std::function<void (Backdrop&)> f)
{
    juce::Array<juce::WeakReference<Backdrop>> targets;
    {
        const std::lock_guard<std::mutex> sl (backdropLock);
        targets = backdrops;
    }

    juce::MessageManager::callAsync ([targets, f] {
        for (const auto& b : targets)
            if (auto* backdrop = b.get())
                f (*backdrop);
    });
}

std::unique_ptr<Dialog::Backdrop> Dialog::createBackdrop()
{
    auto b = std::make_unique<Backdrop> (*this);
    messageBroadcaster.addListener (
        *b, [] (Backdrop& backdrop, MessageType m) { backdrop.onMessage (m); }, false);

    {
        const std::lock_guard<std::mutex> sl (backdropLock);
        backdrops.removeIf ([] (const auto& w) { return w.get() == nullptr; });
        backdrops.add (b.get());
    }

    if (getLastMessage() != MessageType::Close)
        b->rebuild();

    return b;
}

//==============================================================================
std::shared_ptr<WeakCallbackHolder> Dialog::makeHolder (const juce::var& function, int numArguments, const char* sourceName)
{
    auto* c = getContent();

    if (c == nullptr)
        return {};

    auto holder = std::make_shared<WeakCallbackHolder> (c->getProcessor(), c->getEngine(), function, numArguments);

    if (holder->isEmpty())
        return {};

    holder->keepCountedReference();
    holder->setThisLookup (lookUpThisOfCalls());
    holder->registerAsSource (nullptr, sourceName);
    return holder;
}

juce::var Dialog::ValueCallback::operator() (const Args& args) const
{
    if (holder == nullptr)
        return {};

    if (mode == 2)
    {
        // Called from the dialog's thread: the script runs under its lock as on its own thread.
        // The message thread waits for the lock only briefly, as a script's thread that holds it
        // may wait for the message thread; the call is kept then and runs, in order, once the
        // lock is free. A call that ran at once answers the dialog (a table's filter); a kept one
        // answers a KeptAnswer, which hears the script's answer once the call ran.
        auto answer = std::make_shared<juce::var>();
        auto attempt = [h = holder, module = module, answer, thisObject = args.thisObject, values = juce::Array<juce::var> (args.arguments, args.numArguments)] (int waitMs) {
            const ModuleJobGate::ScopedJob job (module);
            auto* processor = job.getModule();
            auto* mc = processor != nullptr ? processor->getMainController() : nullptr;

            if (mc == nullptr)
                return true;

            const LockWithin sl (*mc, LockHelpers::Type::ScriptLock, waitMs);

            if (! sl.mayGoOn())
                return false;

            h->callWithArguments (juce::var::NativeFunctionArgs (thisObject, values.begin(), values.size()), answer.get());
            return true;
        };

        if (kept != nullptr && juce::MessageManager::existsAndIsCurrentThread())
        {
            const multipage::KeptAnswer::Ptr later (new multipage::KeptAnswer());
            auto attemptAndAnswer = [attempt = std::move (attempt), answer, later] (int waitMs) {
                if (! attempt (waitMs))
                    return false;

                later->answer (*answer);
                return true;
            };

            return kept->run (std::move (attemptAndAnswer), KeptCalls::gestureWaitMs) ? *answer : juce::var (later.get());
        }

        attempt (-1);
        return *answer;
    }

    holder->call (args.arguments, args.numArguments);
    return {};
}

void Dialog::resetDialog()
{
    // Its reads and replacements of the values go between the message thread's messages (see
    // the state's order scope), never waiting for that thread on the audio thread.
    if (auto s = getOrCreateState())
    {
        s->reset (juce::var (new juce::DynamicObject()));
        s->setGlobalState (makeValues());
    }

    {
        const std::lock_guard<std::mutex> sl (callbackLock);
        boundCallbacks.clear();
    }

    {
        const std::lock_guard<std::mutex> sl (descriptionLock);
        pages.clear();
        modalPages.clear();
        elements.clear();
    }

    messageBroadcaster.sendMessage (juce::dontSendNotification, MessageType::Close);
}

int Dialog::addPage (bool modal)
{
    auto page = new juce::DynamicObject();
    page->setProperty (D::Type, "List");
    page->setProperty (D::Children, juce::Array<juce::var>());

    const std::lock_guard<std::mutex> sl (descriptionLock);
    (modal ? modalPages : pages).add (juce::var (page));
    elements.add (juce::var (page));
    return elements.size() - 1;
}

int Dialog::add (int parentIndex, const juce::String& type, const juce::var& givenProperties)
{
    // the dialog's values, which another thread writes, are read in a copy taken in their order
    const auto elementProperties = forWholeWalk (givenProperties);
    auto types = getProperty ("types");

    if (! types.hasProperty (type))
        report ("Illegal type " + type);

    const auto parent = getElement (parentIndex);

    if (parent.getDynamicObject() == nullptr || elementProperties.getDynamicObject() == nullptr)
        return -1;

    juce::var element;

    if (const auto r = cloneChecked (elementProperties, element, "the element"); r.failed())
    {
        report (r.getErrorMessage());
        return -1;
    }

    const auto callback = elementProperties.getProperty (K::Callback, {});

    if (dynamic_cast<WeakCallbackHolder::CallableObject*> (callback.getObject()) != nullptr)
    {
        auto* named = dynamic_cast<DebugableObjectBase*> (callback.getObject());
        const auto functionName = named != nullptr ? named->getInstanceName().toString() : juce::String();
        set (element, D::Code, bindCallback (functionName, callback, asyncNotification));
        element.getDynamicObject()->removeProperty (K::Callback);
    }

    set (element, D::Type, type);

    const auto ids = getProperty ("ids");

    for (const auto& p : element.getDynamicObject()->getProperties())
        if (! ids.hasProperty (p.name.toString()))
            report ("unknown ID " + p.name.toString());

    const std::lock_guard<std::mutex> sl (descriptionLock);
    auto children = parent.getProperty (D::Children, {});

    if (! children.isArray())
    {
        children = juce::Array<juce::var>();
        set (parent, D::Children, children);
    }

    children.append (element);
    elements.add (element);
    return elements.size() - 1;
}

juce::var Dialog::getElement (int index) const
{
    const std::lock_guard<std::mutex> sl (descriptionLock);
    return juce::isPositiveAndBelow (index, elements.size()) ? elements.getReference (index) : juce::var();
}

juce::String Dialog::bindCallback (const juce::String& functionName, const juce::var& function, const juce::var& notification)
{
    int mode;

    switch (saturatingInt (notification))
    {
        case syncNotification: mode = 2; break;
        case asyncNotification: mode = 3; break;
        case asyncHiPriorityNotification: mode = 4; break;
        default: mode = (bool) notification ? 2 : 3; break;
    }

    // the callback is handed values of the state
    noteValuesEngine();
    auto holder = makeHolder (function, 2, "bindCallback");

    if (holder != nullptr && mode == 4)
        holder->markHighPriority();

    const std::lock_guard<std::mutex> sl (callbackLock);
    boundCallbacks.push_back ({ functionName, holder, mode == 4 ? 3 : mode, keptCalls, getModuleReference() });
    return bindingText (functionName);
}

void Dialog::show (bool clearState)
{
    if (clearState)
        if (auto s = getOrCreateState())
            s->setGlobalState (makeValues());

    sendMessage (MessageType::Rebuild);
}

void Dialog::cancel()
{
    sendMessage (MessageType::Close);
}

void Dialog::showModalPage (int index, const juce::var& modalState, const juce::var& finishFunction)
{
    const auto page = getElement (index);

    if (page.isVoid())
        return;

    {
        const std::lock_guard<std::mutex> sl (descriptionLock);

        if (! modalPages.contains (page))
        {
            report (juce::String (index) + " is not a modal page");
            return;
        }
    }

    // the page writes into the script's own object
    noteValuesEngine();
    auto finish = makeHolder (finishFunction, 2, "onModalFinish");
    {
        const std::lock_guard<std::mutex> sl (callbackLock);
        modalFinishCallback = finish;
    }

    // The job finds the component through its target, under the lock that the component takes
    // to go: one deleted before the job runs, on whichever thread, is left alone.
    juce::var pageCopy;
    auto copied = juce::Result::ok();
    {
        const std::lock_guard<std::mutex> sl (descriptionLock);
        copied = cloneChecked (page, pageCopy, "the page");
    }

    if (copied.failed())
    {
        report (copied.getErrorMessage());
        return;
    }

    juce::MessageManager::callAsync ([target = messageThreadTarget.getHandle(), pageCopy, modalState, index] {
        multipage::StateBase::Ptr s;
        target.call ([&s] (ScriptMultipageDialog& d) { s = d.getOrCreateState(); });
        auto* first = s != nullptr && ! s->getDialogs().isEmpty() ? s->getDialogs().getFirst().getComponent() : nullptr;

        if (first == nullptr)
            return;

        multipage::DialogBase::ModalPage info;
        info.description = pageCopy;
        info.stateObject = modalState;
        info.check = [target, index] (const juce::var& stateObject) {
            std::shared_ptr<WeakCallbackHolder> f;
            target.call ([&f] (ScriptMultipageDialog& d) {
                const std::lock_guard<std::mutex> sl (d.callbackLock);
                f = d.modalFinishCallback;
            });

            // Called outside the target's lock: the call may wait for the script lock.
            if (f != nullptr)
            {
                const juce::var args[] = { index, stateObject };
                f->call (args, 2);
            }

            return juce::Result::ok();
        };

        first->showModalPage (info);
    });
}

bool Dialog::navigate (int pageIndex, bool submit)
{
    auto s = getOrCreateState();

    if (s == nullptr)
        return true;

    s->setCurrentPageIndex (pageIndex);

    // The job takes the state from the component, if both are still there, and asks for the
    // dialogs when it runs; the component is found as the modal page's job finds it.
    juce::MessageManager::callAsync ([target = messageThreadTarget.getHandle(), asked = s.get(), pageIndex, submit] {
        multipage::StateBase::Ptr state;
        target.call ([&] (ScriptMultipageDialog& d) {
            const std::lock_guard<std::mutex> sl (d.stateLock);

            if (d.dialogState.get() == asked)
                state = d.dialogState;
        });

        if (state == nullptr)
            return;

        const auto dialogs = state->getDialogs();

        if (submit)
        {
            if (auto* first = dialogs.isEmpty() ? nullptr : dialogs.getFirst().getComponent())
            {
                state->setCurrentPageIndex (pageIndex - 1);
                first->navigate (true);
            }

            return;
        }

        state->setCurrentPageIndex (pageIndex);

        for (const auto& d : dialogs)
            if (auto* dialog = d.getComponent())
                dialog->refreshCurrentPage();
    });

    return true;
}

void Dialog::setElementProperty (int index, const juce::Identifier& propertyId, const juce::var& newValue)
{
    const auto element = getElement (index);

    if (element.getDynamicObject() == nullptr || ! propertyId.isValid())
        return;

    // The description keeps a copy too, so that the script cannot make it hold itself later;
    // the dialog's values in it are read in a copy taken in their order.
    juce::var stored;

    if (const auto r = cloneChecked (forWholeWalk (newValue), stored, "the value"); r.failed())
    {
        report (r.getErrorMessage());
        return;
    }

    {
        const std::lock_guard<std::mutex> sl (descriptionLock);
        set (element, propertyId, stored);
    }

    // Each dialog has its own copy: the job changes that one on the message thread.
    forEachBackdrop ([element, propertyId, copied = stored.clone()] (Backdrop& b) {
        auto copy = b.findCopyOf (element);

        if (auto* d = b.getDialog(); d != nullptr && copy.getDynamicObject() != nullptr)
        {
            set (copy, propertyId, copied);
            d->elementChanged (copy, propertyId);
        }
    });
}

void Dialog::setElementValue (int index, const juce::var& newValue)
{
    const auto element = getElement (index);
    auto s = getOrCreateState();

    if (element.getDynamicObject() == nullptr || s == nullptr)
        return;

    juce::String id;
    {
        const std::lock_guard<std::mutex> sl (descriptionLock);
        id = element.getProperty (D::ID, {}).toString();
    }

    // The dialog reads and writes the values on the message thread, and they may be others than
    // the ones made here (a modal page's own object). The section touches no view and lets go of
    // nothing: the replaced value goes after it.
    juce::var values, replaced;
    {
        auto* parent = getContent();
        const BetweenMessages betweenMessages (mayWaitForMessages (parent != nullptr ? parent->getMainController() : nullptr), SectionReach::touchesNoView);
        values = s->getGlobalState();

        if (auto* state = values.getDynamicObject())
        {
            replaced = state->getProperty (id);
            state->setProperty (id, newValue);
        }
    }

    forEachBackdrop ([element] (Backdrop& b) {
        auto copy = b.findCopyOf (element);

        if (auto* d = b.getDialog(); d != nullptr && copy.getDynamicObject() != nullptr)
            d->elementValueChanged (copy);
    });
}

juce::var Dialog::getElementProperty (int index, const juce::Identifier& propertyId) const
{
    const auto element = getElement (index);

    if (! propertyId.isValid())
        return {};

    // A copy: the script's changes to it must not race a rebuild that copies the element.
    const std::lock_guard<std::mutex> sl (descriptionLock);
    return element.getProperty (propertyId, {}).clone();
}

juce::var Dialog::getState()
{
    noteValuesEngine();
    auto s = getOrCreateState();
    return s != nullptr ? s->getGlobalState() : juce::var();
}

void Dialog::loadFromDataFile (const juce::var& file)
{
    if (auto* f = dynamic_cast<ScriptingObjects::ScriptFile*> (file.getObject()))
    {
        const juce::SpinLock::ScopedLockType sl (fileLock);
        dataFile = f->getFile().getFullPathName();
    }
}

juce::String Dialog::exportAsMonolith (const juce::var& target)
{
    auto system = multipage::DialogSystem::get();
    auto s = getOrCreateState();

    if (system == nullptr || s == nullptr)
    {
        report ("exportAsMonolith: no dialog system is installed");
        return {};
    }

    if (getLastMessage() == MessageType::Close)
    {
        report ("exportAsMonolith: no dialog is shown to export");
        return {};
    }

    // The views build their dialogs from this same description, and may rebuild or delete
    // them on the message thread meanwhile: the export reads none of them.
    juce::var description;
    std::vector<std::pair<juce::var, juce::var>> copies;
    juce::MemoryOutputStream bytes (256);

    if (auto r = createDescription (description, copies); r.failed())
    {
        report ("exportAsMonolith: " + r.getErrorMessage());
        return {};
    }

    if (auto r = system->exportDescription (description, *s, bytes); r.failed())
    {
        report ("exportAsMonolith: " + r.getErrorMessage());
        return {};
    }

    auto* file = dynamic_cast<ScriptingObjects::ScriptFile*> (target.getObject());

    if (file == nullptr)
        return bytes.getMemoryBlock().toBase64Encoding();

    // Moving the export over an empty folder would delete the folder.
    if (file->getFile().isDirectory())
    {
        report ("exportAsMonolith: " + file->getFile().getFullPathName() + " is a folder");
        return {};
    }

    // The file is replaced whole, or left as it was when the new one cannot be written.
    juce::TemporaryFile temp (file->getFile(), FileReplacing::temporaryBeside (file->getFile()));

    if (! temp.getFile().replaceWithData (bytes.getData(), bytes.getDataSize()) || ! temp.overwriteTargetFileWithTemporary())
        report ("exportAsMonolith: " + file->getFile().getFullPathName() + " could not be written");

    return {};
}

void Dialog::setOnFinishCallback (const juce::var& function)
{
    auto holder = makeHolder (function, 0, "onFinish");
    const std::lock_guard<std::mutex> sl (callbackLock);
    finishCallback = holder;
}

void Dialog::setOnPageLoadCallback (const juce::var& function)
{
    auto holder = makeHolder (function, 1, "onPageLoad");
    const std::lock_guard<std::mutex> sl (callbackLock);
    pageLoadCallback = holder;
}

//==============================================================================
juce::Result Dialog::createDescription (juce::var& description, std::vector<std::pair<juce::var, juce::var>>& copies) const
{
    juce::File file;
    {
        const juce::SpinLock::ScopedLockType sl (fileLock);

        if (dataFile.isNotEmpty())
            file = juce::File (dataFile);
    }

    juce::var root;

    if (file != juce::File() && file.existsAsFile())
    {
        auto system = multipage::DialogSystem::get();

        if (system == nullptr)
            return juce::Result::fail ("No dialog system reads " + file.getFullPathName());

        if (auto r = system->readDataFile (file, root); r.failed())
            return juce::Result::fail (file.getFileName() + ": " + r.getErrorMessage());
    }
    else
    {
        root = new juce::DynamicObject();
        set (root, D::StyleData, defaultStyleData());
        set (root, D::Properties, new juce::DynamicObject());
        set (root, D::LayoutData, new juce::DynamicObject());

        const std::lock_guard<std::mutex> sl (descriptionLock);
        juce::Array<juce::var> children;

        for (const auto& p : pages)
            children.add (copyRecording (p, copies));

        set (root, D::Children, children);
    }

    auto info = objectOrNew (root, D::Properties);
    set (info, D::Header, getScriptObjectProperty (K::text));
    set (info, D::Company, BRINDLE_COMPANY_NAME);
    set (info, D::ProjectName, BRINDLE_PRODUCT_NAME);
    set (info, D::Version, BRINDLE_VERSION_STRING);
    set (info, D::UseGlobalAppData, false);

    auto layout = objectOrNew (root, D::LayoutData);

    // The component's own scripted look brings its sheet to the dialog, after the chosen one.
    if (const auto style = ScriptingObjects::getLocalStyleSheetCode (*this); style.isNotEmpty())
        set (layout, D::Style, style);

    for (const auto* id : { &K::DialogWidth, &K::DialogHeight, &D::ConfirmClose, &D::UseViewport, &D::StyleSheet })
        set (layout, *id, getScriptObjectProperty (*id));

    auto style = objectOrNew (root, D::StyleData);
    set (style, K::textColour, getScriptObjectProperty (K::textColour));
    set (style, K::headlineColour, getScriptObjectProperty (K::itemColour));
    set (style, K::Font, getScriptObjectProperty (K::Font));
    set (style, K::FontSize, getScriptObjectProperty (K::FontSize));

    description = root;
    return juce::Result::ok();
}

//==============================================================================
Dialog::Backdrop::Backdrop (ScriptMultipageDialog& o) : owner (&o)
{
    setInterceptsMouseClicks (true, true);
}

Dialog::Backdrop::~Backdrop()
{
    dialog.reset();
    masterReference.clear();
}

void Dialog::Backdrop::mouseDown (const juce::MouseEvent&)
{
    if (auto* o = dynamic_cast<ScriptMultipageDialog*> (owner.get()); o != nullptr && closeOnClick)
        o->cancel();
}

void Dialog::Backdrop::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xE6000000));
}

void Dialog::Backdrop::resized()
{
    if (dialog == nullptr || getWidth() < 1 || getHeight() < 1)
        return;

    dialog->setBounds (dialog->getDialogBounds().withCentre (getLocalBounds().getCentre()));
}

void Dialog::Backdrop::closeDialog()
{
    if (auto* o = dynamic_cast<ScriptMultipageDialog*> (owner.get()))
        o->cancel();
}

juce::var Dialog::Backdrop::findCopyOf (const juce::var& element) const
{
    for (const auto& [original, copy] : copies)
        if (original.getDynamicObject() == element.getDynamicObject())
            return copy;

    return {};
}

void Dialog::Backdrop::onMessage (MessageType m)
{
    switch (m)
    {
        case MessageType::Close:
            dialog.reset();
            copies.clear();
            break;
        case MessageType::Rebuild:
            rebuild();
            break;
        case MessageType::Refresh:
            if (auto* o = owner.get())
                colour = juce::Colour ((juce::uint32) saturatingInt64 (o->getScriptObjectProperty (K::bgColour)));

            repaint();

            if (dialog != nullptr)
                dialog->refreshCurrentPage();

            break;
    }
}

void Dialog::Backdrop::rebuild()
{
    auto* o = dynamic_cast<ScriptMultipageDialog*> (owner.get());
    auto system = multipage::DialogSystem::get();

    if (o == nullptr || system == nullptr)
        return;

    auto state = o->getOrCreateState();
    juce::var description;
    std::vector<std::pair<juce::var, juce::var>> newCopies;

    // A description that does not load leaves the dialog on screen as it was.
    if (auto r = o->createDescription (description, newCopies); r.failed())
    {
        o->report (r.getErrorMessage());
        return;
    }

    {
        const std::lock_guard<std::mutex> sl (o->callbackLock);

        for (const auto& c : o->boundCallbacks)
            state->bindFunction (c.id, c);
    }

    dialog.reset();
    copies = std::move (newCopies);
    dialog = system->createDialog (description, *state);

    if (dialog == nullptr)
        return;

    addAndMakeVisible (*dialog);

    juce::Component::SafePointer<Backdrop> safeThis (this);
    dialog->setFinishFunction ([safeThis] {
        if (auto* b = safeThis.getComponent())
            b->closeDialog();
    });

    dialog->setPageLoadFunction ([weakOwner = owner] (int pageIndex) {
        auto* d = dynamic_cast<ScriptMultipageDialog*> (weakOwner.get());

        if (d == nullptr)
            return;

        std::shared_ptr<WeakCallbackHolder> f;
        {
            const std::lock_guard<std::mutex> sl (d->callbackLock);
            f = d->pageLoadCallback;
        }

        if (f != nullptr)
            f->callWithSingleArgument (pageIndex);
    });

    const auto name = dialog->getStyleSheetName();
    const auto style = dialog->getStyle();
    juce::String code;

    if (juce::String assetText; name.startsWith ("${") && state->getAssetText (name.substring (2, name.length() - 1), assetText))
        code = assetText + style;
    else if (const auto index = multipage::StyleSheets::indexOf (name); index >= 0)
        code = multipage::StyleSheets::compose (index, style);

    auto outcome = simple_css::Parser::parseToCollection (code);

    if (outcome.result.failed())
        o->report (outcome.result.getErrorMessage());

    dialog->setStyleSheetCollection (outcome.collection);
    dialog->refreshCurrentPage();

    closeOnClick = ! (bool) o->getScriptObjectProperty (D::ConfirmClose);
    setVisible (true);
    resized();
}

//==============================================================================
void Dialog::registerDialogMethods()
{
    using ComponentMethods::addMethod;
    using Self = ScriptMultipageDialog;

    addMethod (*this, "resetDialog", [] (Self& d, const Args&) { d.resetDialog(); return juce::var(); });
    addMethod (*this, "addPage", [] (Self& d, const Args&) { return juce::var (d.addPage (false)); });
    addMethod (*this, "addModalPage", [] (Self& d, const Args&) { return juce::var (d.addPage (true)); });
    addMethod (*this, "add", [] (Self& d, const Args& a) { return juce::var (d.add (saturatingInt (arg (a, 0)), arg (a, 1).toString(), arg (a, 2))); });
    addMethod (*this, "bindCallback", [] (Self& d, const Args& a) { return juce::var (d.bindCallback (arg (a, 0).toString(), arg (a, 1), arg (a, 2))); });
    addMethod (*this, "setOnFinishCallback", [] (Self& d, const Args& a) { d.setOnFinishCallback (arg (a, 0)); return juce::var(); });
    addMethod (*this, "setOnPageLoadCallback", [] (Self& d, const Args& a) { d.setOnPageLoadCallback (arg (a, 0)); return juce::var(); });
    addMethod (*this, "show", [] (Self& d, const Args& a) { d.show ((bool) arg (a, 0)); return juce::var(); });
    addMethod (*this, "showModalPage", [] (Self& d, const Args& a) { d.showModalPage (saturatingInt (arg (a, 0)), arg (a, 1), arg (a, 2)); return juce::var(); });
    addMethod (*this, "navigate", [] (Self& d, const Args& a) { return juce::var (d.navigate (saturatingInt (arg (a, 0)), (bool) arg (a, 1))); });
    addMethod (*this, "cancel", [] (Self& d, const Args&) { d.cancel(); return juce::var(); });
    addMethod (*this, "setElementProperty", [] (Self& d, const Args& a) { d.setElementProperty (saturatingInt (arg (a, 0)), arg (a, 1).toString(), arg (a, 2)); return juce::var(); });
    addMethod (*this, "setElementValue", [] (Self& d, const Args& a) { d.setElementValue (saturatingInt (arg (a, 0)), arg (a, 1)); return juce::var(); });
    addMethod (*this, "getElementProperty", [] (Self& d, const Args& a) { return d.getElementProperty (saturatingInt (arg (a, 0)), arg (a, 1).toString()); });
    addMethod (*this, "getState", [] (Self& d, const Args&) { return d.getState(); });
    addMethod (*this, "loadFromDataFile", [] (Self& d, const Args& a) { d.loadFromDataFile (arg (a, 0)); return juce::var(); });
    addMethod (*this, "exportAsMonolith", [] (Self& d, const Args& a) { return juce::var (d.exportAsMonolith (arg (a, 0))); });
}

void Dialog::sendRepaintMessage()
{
    if (getLastMessage() != MessageType::Close)
        sendMessage (MessageType::Refresh);
}

void registerMultipageDialogType()
{
    Content::setComponentCreator (ComponentTypeIds::ScriptMultipageDialog, [] (Content& c, const juce::Identifier& n, int x, int y) -> Content::ScriptComponent* {
        return new Content::ScriptMultipageDialog (c, n, x, y);
    });
}
} // namespace norvo::ScriptingApi
