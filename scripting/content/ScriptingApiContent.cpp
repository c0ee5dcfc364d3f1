/*
 * Holds the controls of one scripted interface: it makes them from registered creators, mirrors
 * them in a property tree, saves and restores their values and passes each value change on to what
 * the control drives. Controls come from the script's onInit through addComponent or from a stored
 * tree through createComponentsFromValueTree. A host value goes through setComponentValue, which
 * sets the control and then calls controlCallback; that offers the change to a macro, a module, an
 * automation slot, a cable and finally the script. Changes made on an audio thread that need the
 * script wait in a queue for the message thread. Tree access takes treeWriteLock, while views are
 * told through a relay that can outlive the content.
 */
#include "scripting/content/ScriptingApiContent.h"

#include "base/SaturatingCast.h"
#include "engine/core/controller/LockHelpers.h"
#include "engine/core/updates/CallListedListeners.h"
#include "base/ValueTreeReader.h"
#include "engine/core/modulation/Modulation.h"
#include "engine/modules/synths/MacroControlBroadcaster.h"
#include "norvoscript/ScriptValueRelease.h"
#include "scripting/api/JavascriptMidiProcessor.h"
#include "scripting/api/JavascriptThreadPool.h"
#include "scripting/content/ContentKeys.h"
#include "scripting/api/PluginParameterConnector.h"
#include "ui/toolkit/ScreenLimits.h"
#include "scripting/api/ScriptComplexDataReferences.h"
#include "scripting/content/graphics/GraphicsConverters.h"
#include "scripting/content/graphics/PathObject.h"
#include "scripting/content/ScriptComponent.h"
#include "scripting/content/ScriptPanel.h"
#include "scripting/content/laf/ScriptStyleSheet.h"
#include "scripting/content/TextInputData.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <optional>
#include <unordered_set>

namespace norvo::ScriptingApi
{
namespace
{
using KT = MainController::KillStateHandler::TargetThread;
using ComponentView = PublishedNamedList<Content::ScriptComponent>::View;

// A local static is made on first use, so creators can be registered from static initialisers in
// any order. Access to creators() needs this lock.
std::mutex& creatorLock()
{
    static std::mutex m;
    return m;
}

std::map<juce::String, Content::ComponentCreator>& creators()
{
    static std::map<juce::String, Content::ComponentCreator> c;
    return c;
}

// Answers a copy, so the creator runs after the lock is released and may itself look up or
// register types. An unknown type gives an empty function, which the callers test before use.
Content::ComponentCreator findCreator (const juce::Identifier& typeName)
{
    const std::lock_guard<std::mutex> sl (creatorLock());
    auto it = creators().find (typeName.toString());
    return it != creators().end() ? it->second : Content::ComponentCreator();
}

// isnormal is false for zero, denormals, infinity and NaN, so those come out as 0: 1e-42 is
// denormal as a float and becomes 0, while 0.5 passes unchanged. What receives the result
// therefore gets an ordinary finite number.
float narrowedFloat (const juce::var& v)
{
    const auto f = (float) (double) v;
    return std::isnormal (f) ? f : 0.0f;
}

KT currentThread (MainController* mc)
{
    return mc != nullptr ? mc->getKillStateHandler().getCurrentThread() : KT::MessageThread;
}
} // namespace

// Registering a name again replaces its creator; components that were made with the earlier one
// stay as they are.
void Content::setComponentCreator (const juce::Identifier& typeName, ComponentCreator creator)
{
    const std::lock_guard<std::mutex> sl (creatorLock());
    creators()[typeName.toString()] = std::move (creator);
}

// Has to run before the first interface is made: until the component types are registered,
// addComponent refuses them as not available, and the content factory is what gives a processor
// its Content.
void Content::installFactory()
{
    registerComponentTypes();
    simple_css::ScriptStyleSheet::install();
    // The maker reads three arguments without checking how many there are, so whoever calls it
    // must pass two rectangles and a number.
    ScriptingObjects::ScriptRingBuffer::setPathMaker ([] (const ScriptingObjects::ScriptRingBuffer& buffer, const juce::var* a) -> juce::var {
        auto* path = new ScriptingObjects::PathObject (buffer.getOwningProcessor());
        path->getPath() = buffer.createPath (rectangleFromVar (a[0]), rectangleFromVar (a[1]), (double) a[2]);
        return path;
    });
    ProcessorWithScriptingContent::setContentFactory ([] (ProcessorWithScriptingContent& owner) -> ProcessorWithScriptingContent::ContentObject* {
        return new Content (&owner);
    });
}

//==============================================================================
Content::Content (ProcessorWithScriptingContent* o)
    : ScriptingObject (o != nullptr ? o->getContentProcessor() : nullptr),
      owner (o),
      mainController (o != nullptr ? o->getMainControllerForContent() : nullptr),
      updateDispatcher (mainController != nullptr ? mainController->getGlobalUIUpdater() : nullptr)
{
    // With a script processor the content works on the desktop entry of that processor's interface
    // data, so changes land in the processor's own tree. Without one it gets a separate tree of
    // its own.
    if (auto* jp = o != nullptr ? o->getJavascriptProcessor() : nullptr)
        contentPropertyTree = jp->getInterfaceData().getChildWithProperty (ScriptProcessorKeys::DeviceType, ScriptProcessorKeys::desktopDevice);
    else
        contentPropertyTree = juce::ValueTree (ContentKeys::ContentProperties);

    rebuildRelay->mainController = mainController;
    registerMethods();
}

Content::~Content()
{
    // First: a delivery under way on the message thread reads the components released below.
    audioThreadControls.cancelAndWait();

    textInputBroadcaster.sendMessage (juce::dontSendNotification, nullptr);
    TextInputData::letGoOnTheMessageThread (std::move (currentTextInput));

    {
        // The lock makes this wait for a tellRebuilt that is using the controller on the message
        // thread. After it that method finds null, and notices still queued see the gone flag and
        // do nothing.
        const std::lock_guard<std::mutex> sl (rebuildRelay->goneLock);
        rebuildRelay->gone = true;
        rebuildRelay->mainController = nullptr;
    }
    // The watcher goes first so that the releases below no longer reach it as tree changes. The
    // script's values are dropped while the components are still listed, because dropScriptValues
    // walks that list.
    replaceUpdateWatcher (false);
    dropScriptValues();
    releaseAllComponents();
    dropScriptMembers (*this);
    masterReference.clear();
}

// Null when the owner is gone, is not a script processor or has no engine; callers have to test
// for it.
NorvoJavascriptEngine* Content::getEngine() const
{
    auto* o = owner.get();
    auto* jp = o != nullptr ? o->getJavascriptProcessor() : nullptr;
    return jp != nullptr ? jp->getScriptEngine() : nullptr;
}

//==============================================================================
Content::ScriptComponent* Content::addComponent (const juce::Identifier& typeName, const juce::Identifier& componentName, int x, int y)
{
    if (! allowComponentCreation)
    {
        reportScriptError ("Tried to add a component after onInit()");
        return nullptr;
    }

    // A recompiled script asks for its controls again by name and gets the same objects back. Such
    // a control takes the new x and y here, while this branch leaves its other properties and its
    // value alone.
    if (auto* existing = getComponentWithName (componentName))
    {
        // A name taken by another type is refused without touching that component.
        if (existing->getObjectName() != typeName)
            return nullptr;

        existing->followCurrentEngine();
        existing->recordPropertyChange (ContentKeys::x);
        existing->recordPropertyChange (ContentKeys::y);
        existing->setScriptObjectProperty (ContentKeys::x, x);
        existing->setScriptObjectProperty (ContentKeys::y, y);
        return existing;
    }

    auto creator = findCreator (typeName);

    if (! creator)
    {
        reportScriptError ("The component type " + typeName.toString() + " is not available");
        return nullptr;
    }

    // A restored interface already holds the entry; the component takes it over.
    if (contentPropertyTree.isValid() && ! componentTrees.find (componentName.toString()).isValid())
    {
        juce::ValueTree entry (ContentKeys::Component);
        entry.setProperty (ContentKeys::type, typeName.toString(), nullptr);
        entry.setProperty (ContentKeys::id, componentName.toString(), nullptr);
        entry.setProperty (ContentKeys::x, x, nullptr);
        entry.setProperty (ContentKeys::y, y, nullptr);

        // The entry was filled in before this point, while no other thread could see it, so only
        // the insertion needs the lock.
        const TreeWriteLock::Scope ordered (treeWriteLock.get());
        contentPropertyTree.addChild (entry, -1, nullptr);
    }

    auto* c = creator (*this, componentName, x, y);

    if (c == nullptr)
        return nullptr;

    // The component joins its tree entry before it enters the list, so whoever finds it there
    // finds it connected to its properties.
    c->joinPropertyTree();
    addToComponentList (c);

    // The dispatcher counts attributes in 16 bits. Limiting before the cast keeps 65536 from
    // wrapping round to 0.
    if (auto* p = getOwningProcessor())
        p->getDispatcher().setNumAttributes ((std::uint16_t) juce::jlimit (0, 0xffff, p->getNumParameters()));

    // Has to follow addToComponentList, since restoreSavedValue takes the last component in the
    // list to be the new one.
    restoreSavedValue (componentName);
    return c;
}

// Puts a label 20 pixels high directly above the target: for a control at y 50 it covers 30 to 50,
// with the same left edge and width. The result is null when no component may be added now or when
// the name belongs to a component of another type.
Content::ScriptComponent* Content::addCaptionLabel (const juce::Identifier& labelName, const juce::String& text, ScriptComponent& target)
{
    const int x = saturatingInt (target.getScriptObjectProperty (ContentKeys::x));
    const int y = saturatingInt (target.getScriptObjectProperty (ContentKeys::y));
    auto* label = addComponent (ComponentTypeIds::ScriptLabel, labelName, x, y - 20);

    if (label == nullptr)
        return nullptr;

    // The label is left out of presets, since its text comes from the script. The pairs hold
    // pointers to the shared identifiers, which outlive this array.
    const std::pair<const juce::Identifier*, juce::var> captionProperties[] = {
        { &ContentKeys::text, text },
        { &ContentKeys::alignment, "left" },
        { &ContentKeys::saveInPreset, false },
        { &ContentKeys::width, target.getScriptObjectProperty (ContentKeys::width) },
        { &ContentKeys::height, 20 },
        { &ContentKeys::fontName, "Oxygen" },
        { &ContentKeys::fontStyle, "Bold" },
        { &ContentKeys::editable, false },
        { &ContentKeys::multiline, false },
    };

    for (const auto& [id, v] : captionProperties)
    {
        // Recorded before it is set, as addComponent does with x and y, so the caption's values
        // count as changes made by the script.
        label->recordPropertyChange (*id);
        label->setScriptObjectPropertyWithChangeMessage (*id, v);
    }

    return label;
}

void Content::restoreSavedValue (const juce::Identifier& componentName)
{
    auto* o = owner.get();
    // Takes a counted reference while the list is being read, so the component can't be deleted
    // between here and setValue. An empty list gives null, and the method then does nothing.
    const auto last = components.read ([] (const ComponentView& l) { return ComponentPtr (l[l.size() - 1]); });

    if (o == nullptr || last == nullptr)
        return;

    const auto saved = o->findSavedValue (componentName);

    // A saved entry without a value, or with an undefined one, leaves the control at the value it
    // was constructed with.
    if (saved.isValid() && saved.hasProperty (ContentKeys::value) && ! saved.getProperty (ContentKeys::value).isUndefined())
        last->setValue (saved.getProperty (ContentKeys::value));
}

// The size is announced only once both sides are known: setWidth (600) on a new content sends
// nothing, and the setHeight (400) after it sends 600 by 400.
void Content::setWidth (int newWidth)
{
    // Limited before the comparison, so a repeated value beyond the limit counts as unchanged and
    // sends no second message.
    newWidth = juce::jlimit (0, (int) maxScreenPixels, newWidth);

    if (width == newWidth)
        return;

    width = newWidth;

    if (height != 0)
        interfaceSizeBroadcaster.sendMessage (juce::sendNotificationAsync, width, height);
}

void Content::setHeight (int newHeight)
{
    newHeight = juce::jlimit (0, (int) maxScreenPixels, newHeight);

    if (height == newHeight)
        return;

    height = newHeight;

    if (width != 0)
        interfaceSizeBroadcaster.sendMessage (juce::sendNotificationAsync, width, height);
}

// The pointer is not counted. A caller that keeps it while another thread may release the
// components has to take a reference of its own.
Content::ScriptComponent* Content::getComponent (int index) const
{
    return components.read ([index] (const ComponentView& l) { return l[index]; });
}

Content::ScriptComponent* Content::getComponentWithName (const juce::Identifier& componentName) const
{
    return components.read ([&componentName] (const ComponentView& l) { return l.find (componentName); });
}

juce::var Content::findMatrixTargetComponent (const juce::String& id) const
{
    // A juce::Identifier must not be made from an empty string, so an empty id is answered before
    // one is built.
    if (id.isEmpty())
        return {};

    return juce::var (getComponentWithName (juce::Identifier (id)));
}

// Callers walk this copy, so a loop over it isn't disturbed when the component list changes
// meanwhile.
Content::ComponentList Content::getComponentList() const
{
    return components.read ([] (const ComponentView& l) { return l.toArray(); });
}

int Content::getComponentIndex (const ScriptComponent* c) const
{
    return components.read ([c] (const ComponentView& l) { return l.indexOf (c); });
}

int Content::getNumComponents() const
{
    return components.read ([] (const ComponentView& l) { return l.size(); });
}

// The radio group index stores places in the list, so it is marked as outdated whenever a
// component is added.
void Content::addToComponentList (ScriptComponent* c)
{
    components.add (c);
    radioGroupsChanged();
}

// Each component first leaves the tree, its links and its panel place, so nothing refers to it
// through them. The extra count taken in the loop keeps all of them alive through
// components.clear(), which puts the moment of deletion in the hands of the code below. A
// component that a script value still holds outlives this call.
void Content::releaseAllComponents()
{
    std::vector<ScriptComponent*> counted;

    for (auto* c : getComponentList())
    {
        c->leavePropertyTree();
        c->leaveLinks();

        if (auto* panel = dynamic_cast<ScriptPanel*> (c))
            panel->leavePlace();

        c->incReferenceCount();
        counted.push_back (c);
    }

    // A child panel shown as popup is let go of with its parent.
    {
        juce::ReferenceCountedArray<ScriptPanel> popups;

        {
            // The panels are moved out under the lock and let go of when the outer block ends, so
            // no panel is deleted while popupLock is held.
            const juce::ScopedLock sl (popupLock);
            popups.swapWith (popupPanels);
        }
    }

    radioGroupsChanged();
    components.clear();

    // The message thread counts a component from its weak reference under the lock of the
    // engine's value list (a table's value function): the counts this lets go of last end the
    // weak references under that lock, and the components go after it.
    std::vector<ScriptComponent*> last;
    const auto letGo = [&] {
        for (auto* c : counted)
        {
            // True when this was the last count. The object is not deleted yet, only cut off from
            // its weak references, so that no other thread can count it again before the delete at
            // the end.
            if (c->decReferenceCountWithoutDeleting())
            {
                c->endWeakReferences();
                last.push_back (c);
            }
        }
    };

    auto* engine = getEngine();
    const auto keepers = engine != nullptr ? engine->getValueKeepers() : nullptr;

    // When the engine has gone its lock can't be taken and the function was not run, so the counts
    // are dropped directly. They must be dropped exactly once, whichever way is taken.
    if (keepers == nullptr || ! keepers->whileEngineLives (letGo))
        letGo();

    for (auto* c : last)
        delete c;
}

// The text is copied under the lock because setTextAtomically may swap it on another thread at the
// same moment.
juce::String Content::getName() const
{
    const juce::SpinLock::ScopedLockType sl (textLock);
    return name;
}

juce::String Content::getTooltip() const
{
    const juce::SpinLock::ScopedLockType sl (textLock);
    return tooltip;
}

juce::var Content::getValuePopupData() const
{
    const juce::SpinLock::ScopedLockType sl (textLock);
    return valuePopupData;
}

void Content::setValuePopupData (const juce::var& data)
{
    // What it replaces goes after the lock.
    auto copy = data;
    const juce::SpinLock::ScopedLockType sl (textLock);
    std::swap (copy, valuePopupData);
}

void Content::setTextAtomically (juce::String& target, const juce::String& newText)
{
    // The copy is made before the lock and the old text, swapped into it, is freed after, so no
    // allocation or release happens while other threads spin.
    auto copy = newText;

    {
        const juce::SpinLock::ScopedLockType sl (textLock);
        target.swapWith (copy);
    }
}

//==============================================================================
void Content::dropScriptValues()
{
    for (auto* c : getComponentList())
        c->preRecompileCallback();

    suspendTimerCallback.reset();
    // Takes over the registrations and is declared before the lock, so the script values in them
    // are released after the lock has opened.
    juce::Array<KeyPressRegistration> released;
    const juce::SpinLock::ScopedLockType sl (keyPressLock);
    released.swapWith (keyPresses);
}

// Leaves the callbacks disabled. endInitialisation switches them on again after a compile, and
// rebuildComponentsFromValueTree puts back the state it found.
void Content::clearComponentCallbacks()
{
    for (auto* c : getComponentList())
    {
        c->resetCallbacks();
        c->clearRecordedChanges();
    }

    controlCallbacksEnabled = false;
}

// The components themselves stay in the list, so that onInit finds them again by name. The watcher
// goes before anything is cleared: tree writes during onInit would otherwise each be taken for a
// change of a finished interface.
void Content::prepareForRecompile()
{
    allowComponentCreation = true;
    replaceUpdateWatcher (false);
    clearComponentCallbacks();
    dropScriptValues();
}

// The counterpart of prepareForRecompile: from here on addComponent refuses, and changes to the
// tree are watched again.
void Content::endInitialisation()
{
    allowComponentCreation = false;
    controlCallbacksEnabled = true;
    replaceUpdateWatcher (true);
}

void Content::replaceUpdateWatcher (bool watchTheTree)
{
    // The watcher joins and leaves the tree's listeners, which a writer of a control's tree calls.
    const TreeWriteLock::Scope ordered (treeWriteLock.get());
    // The old watcher is removed before a new one is made, so that the tree never has two of them
    // and a change isn't reported twice.
    updateWatcher.reset();

    if (watchTheTree && contentPropertyTree.isValid())
        updateWatcher = std::make_unique<ValueTreeUpdateWatcher> (contentPropertyTree, this);
}

void Content::setUpdatesDelayed (bool shouldBeDelayed)
{
    // The watcher's flags are set by each tree write, some of them made without the script lock.
    const TreeWriteLock::Scope ordered (treeWriteLock.get());

    if (updateWatcher != nullptr)
        updateWatcher->setDelayed (shouldBeDelayed);
}

void Content::treeChanged()
{
    // The views follow a changed structure of the interface tree; changes before the notice
    // runs ask for no other.
    if (! rebuildRelay->rebuiltPending.exchange (true))
        tellViews ([] (RebuildRelay& r) {
            // The flag is taken back before the views are told, so a change made while they react
            // asks for a new notice. If a rebuild has cleared the flag meanwhile, this notice has
            // nothing left to say.
            if (r.rebuiltPending.exchange (false))
                r.tellRebuilt (true);
        },
                   true);
}

// Replaces the interface by a stored one. The components go after the swap because they belong to
// the old tree; with rebuildNow false the content stays empty until rebuildComponentsFromValueTree
// is called.
void Content::restoreInterfaceData (const juce::ValueTree& contentProperties, bool rebuildNow)
{
    {
        // A control's writer reads the tree's handle; the watcher joins the new tree in turn with it.
        const TreeWriteLock::Scope ordered (treeWriteLock.get());
        // The watcher has to leave the old tree while the handle still refers to it, and the new
        // one then joins the tree that has just been put in place.
        updateWatcher.reset();
        contentPropertyTree = contentProperties;
        updateWatcher = std::make_unique<ValueTreeUpdateWatcher> (contentPropertyTree, this);
    }

    clearComponentCallbacks();
    dropScriptValues();
    releaseAllComponents();

    if (rebuildNow)
        rebuildComponentsFromValueTree();
}

// Makes the components again from the tree and carries their values across. A call that comes in
// while a rebuild is running returns at once, since it would release components the outer one is
// still working with.
void Content::rebuildComponentsFromValueTree()
{
    if (rebuilding)
        return;

    const juce::ScopedValueSetter<bool> guard (rebuilding, true);
    // The views drop their wrappers on the message thread, never on the one that rebuilds.
    tellViews ([] (RebuildRelay& r) { r.tellRebuildState (true); });

    // Taken before the components are released, as the values live in them. Only controls saved in
    // presets are exported, so the others start with what their tree gives them.
    const auto values = exportAsValueTree();
    const bool wasInitialised = controlCallbacksEnabled.load();

    clearComponentCallbacks();
    releaseAllComponents();

    if (contentPropertyTree.isValid())
        createComponentsFromValueTree (contentPropertyTree);

    // Values return while the control callbacks are still disabled; the earlier state is put back
    // on the next line.
    restoreFromValueTree (values);
    controlCallbacksEnabled = wasInitialised;

    tellViews ([] (RebuildRelay& r) {
        r.tellRebuildState (false);
        // A structure notice that is still queued becomes pointless, because the views are told of
        // the full rebuild right here.
        r.rebuiltPending = false;
        r.tellRebuilt();
    });

    if (auto* p = getOwningProcessor())
        p->getDispatcher().setNumAttributes ((std::uint16_t) juce::jlimit (0, 0xffff, p->getNumParameters()));
}

// Lists a component before those nested in it, so that parents are made before their children. The
// root counts as level 0; what lies below the limit is reported and skipped, which also bounds the
// recursion.
void Content::collectComponentTrees (const juce::ValueTree& tree, int depth, juce::Array<juce::ValueTree>& found) const
{
    if (depth > ValueTreeReader::maxDepth)
    {
        reportScriptError ("The interface tree is nested too deeply: components below level " + juce::String (ValueTreeReader::maxDepth) + " are left out");
        return;
    }

    if (tree.hasType (ContentKeys::Component))
        found.add (tree);

    for (const auto& child : tree)
        collectComponentTrees (child, depth + 1, found);
}

void Content::createComponentsFromValueTree (const juce::ValueTree& root)
{
    // Listed first: a stored parent may move a tree while the components are made.
    juce::Array<juce::ValueTree> trees;

    {
        // The trees are read in turn with a control's writer on another thread, as they are written.
        const TreeWriteLock::Scope ordered (treeWriteLock.get());
        collectComponentTrees (root, 0, trees);
    }

    // The names so far, so that a duplicate is found without a search of the list per tree.
    std::unordered_set<std::string> names;

    for (const auto& c : getComponentList())
        names.insert (c->getName().toString().toStdString());

    for (const auto& tree : trees)
    {
        // Held in an optional so it can be given up before the creator runs and taken again
        // further down. The properties are copied out while it is held.
        std::optional<TreeWriteLock::Scope> reading (std::in_place, treeWriteLock.get());
        const auto idText = tree.getProperty (ContentKeys::id).toString();
        const auto creator = findCreator (tree.getProperty (ContentKeys::type).toString());
        const auto x = saturatingInt (tree.getProperty (ContentKeys::x)), y = saturatingInt (tree.getProperty (ContentKeys::y));
        reading.reset();

        // An entry without an id or with an unregistered type is passed over without a message.
        // Its children are entries of their own in the list and are still made.
        if (idText.isEmpty() || ! creator)
            continue;

        if (names.count (idText.toStdString()) > 0)
        {
            reportScriptError ("The interface tree holds the id " + idText + " twice: the second is left out");
            continue;
        }

        // Set only for the duration of the creator call, so that a component made later isn't
        // taken for one restored from this entry.
        treeBeingRestored = tree;
        auto* c = creator (*this, idText, x, y);
        treeBeingRestored = {};

        if (c != nullptr)
        {
            c->joinPropertyTree();
            names.insert (idText.toStdString());

            // A parent stored in the tree wins over the one its place in the tree gives.
            auto* stored = new juce::DynamicObject();
            // Owns the object from here on, so it is freed at the end of the loop body whatever
            // happens in between.
            const juce::var holder (stored);
            reading.emplace (treeWriteLock.get());
            const auto parent = tree.getParent();
            stored->setProperty (ContentKeys::parentComponent, parent.hasType (ContentKeys::Component) ? parent.getProperty (ContentKeys::id).toString() : juce::String());

            // Runs after parentComponent was set from the place in the tree, so a stored property
            // of that name overwrites it: an entry lying under "Panel1" whose own parentComponent
            // says "Panel2" ends up in "Panel2".
            for (int i = 0; i < tree.getNumProperties(); ++i)
                stored->setProperty (tree.getPropertyName (i), tree.getProperty (tree.getPropertyName (i)));

            // Released before the properties are applied, as applying them may write to the tree
            // and move this entry to another parent.
            reading.reset();

            addToComponentList (c);
            c->setPropertiesFromJSON (holder, false);
        }
    }
}

// Runs the function at once on the message thread, or posts it from elsewhere and when later is
// set. The posted call owns a share of the relay and gets only that, so it stays valid after the
// content has been deleted. The function must therefore not capture the content.
void Content::tellViews (std::function<void (RebuildRelay&)> f, bool later)
{
    if (! later && juce::MessageManager::existsAndIsCurrentThread())
    {
        f (*rebuildRelay);
        return;
    }

    juce::MessageManager::callAsync ([r = rebuildRelay, f = std::move (f)] {
        if (! r->gone.load())
            f (*r);
    });
}

// Answers a copy, so the listeners are called without the lock and may add or remove themselves
// meanwhile. Dead entries are removed from the end backwards, which keeps the indexes still to be
// visited valid.
juce::Array<juce::WeakReference<Content::RebuildListener>> Content::RebuildRelay::takeLiveListeners()
{
    const juce::ScopedLock sl (listenerLock);

    for (int i = listeners.size(); --i >= 0;)
        if (listeners.getReference (i).get() == nullptr)
            listeners.remove (i);

    return listeners;
}

void Content::RebuildRelay::tellRebuildState (bool isRebuilding)
{
    // The views are message-thread objects, checked here; only the content may go meanwhile.
    for (auto& l : takeLiveListeners())
        if (auto* v = l.get(); v != nullptr && ! gone.load())
            v->contentRebuildStateChanged (isRebuilding);
}

void Content::RebuildRelay::tellRebuilt (bool structureChanged)
{
    for (auto& l : takeLiveListeners())
        if (auto* v = l.get(); v != nullptr && ! gone.load())
        {
            if (structureChanged)
                v->contentStructureChanged();
            else
                v->contentWasRebuilt();
        }

    // The selected components are the old ones.
    const std::lock_guard<std::mutex> sl (goneLock);

    // Read under goneLock: the destructor sets it to null under the same lock, so the controller
    // can't be withdrawn halfway through this block.
    if (mainController != nullptr)
    {
        auto& selection = mainController->getScriptComponentSelection();
        selection.clear();
        selection.removeDeadListeners();
    }
}

//==============================================================================
juce::Identifier Content::getComponentName (int index) const
{
    return components.read ([index] (const ComponentView& l) -> juce::Identifier {
        if (auto* c = l[index])
            return c->getName();

        return {};
    });
}

// An index without a component answers 1, whereas getComponentDefaultValue answers 0 for it.
float Content::getComponentValue (int index) const
{
    return components.read ([index] (const ComponentView& l) {
        auto* c = l[index];
        return c != nullptr ? c->getValueAsFloat() : 1.0f;
    });
}

float Content::getComponentDefaultValue (int index) const
{
    return components.read ([index] (const ComponentView& l) {
        auto* c = l[index];
        return c != nullptr ? saturatingFloat ((double) c->getScriptObjectProperty (ContentKeys::defaultValue)) : 0.0f;
    });
}

void Content::setComponentValue (int index, float newValue, ValueSource source)
{
    // An audio thread works on the current list in place: it releases no component and so
    // never frees one. Other threads hold the control that took the value, not a copy of the
    // list, while its callbacks run, which may take the script lock.
    if (isAudioOrExportThread (mainController))
    {
        // The control is set and its callback run within one read of the list, which keeps the
        // component there for both.
        components.read ([&] (const ComponentView& l) { controlCallback (applyComponentValue (l, index, newValue), newValue, source); });
        return;
    }

    // The reference is counted inside the read, before another thread can release the list's own.
    // The callback then runs after the read has ended.
    const ScriptComponent::Ptr target =
        components.read ([&] (const ComponentView& l) { return ScriptComponent::Ptr (applyComponentValue (l, index, newValue)); });
    controlCallback (target.get(), newValue, source);
}

// Answers the component that really took the value, which for a linked control is the one it links
// to, so that controlCallback reports the right one. Null means there is no component at that
// index, and controlCallback ignores it.
Content::ScriptComponent* Content::applyComponentValue (const ComponentView& list, int index, float newValue)
{
    auto* target = list[index];

    if (target == nullptr)
        return nullptr;

    // A linked control moves the one it links to, found in the list only then.
    int place = index;
    const auto linked = target->getLinkedComponent();

    if (linked != nullptr)
    {
        target = linked.get();
        // Is -1 when the linked component is not in this list; clearRadioGroup then walks the
        // whole list instead of using the index.
        place = list.indexOf (linked.get());
    }

    {
        // Marks which component is being set from here and puts the previous mark back afterwards,
        // so nested calls keep theirs.
        const juce::ScopedValueSetter<const ScriptComponent*> applying (valueBeingApplied, target);
        target->setValue (newValue);
    }

    // Only switching a button on clears the others. Switching one off leaves the group alone, and
    // group 0 means that the button belongs to none.
    if (target->getObjectName() == ComponentTypeIds::ScriptButton && newValue > 0.5f && target->getRadioGroup() != 0)
        clearRadioGroup (list, *target, place);

    return target;
}

// A binary search, which needs the groups sorted by id; rebuildRadioGroups ensures that by filling
// them from a std::map.
const Content::RadioGroupTable::Group* Content::RadioGroupTable::find (int groupId) const noexcept
{
    const auto it = std::lower_bound (groups.begin(), groups.end(), groupId, [] (const auto& g, int id) { return g->id < id; });
    return it != groups.end() && (*it)->id == groupId ? it->get() : nullptr;
}

namespace
{
void clearIfInGroup (Content::ScriptComponent* other, const Content::ScriptComponent& target, int group)
{
    // Type and group are checked again even for members from the index, because a button may have
    // changed its group since the index was made. The button is only set to 0; controlCallback is
    // not called for it from here.
    if (other != nullptr && other != &target && other->getObjectName() == ComponentTypeIds::ScriptButton && other->getRadioGroup() == group)
        other->setValue (0);
}
} // namespace

// Without a member list each component is tested, which is slower but needs no index.
void Content::clearGroupMembers (const ComponentView& list, const ScriptComponent& target, int group, const std::vector<int>* members)
{
    if (members == nullptr)
    {
        for (const auto& other : list)
            clearIfInGroup (other.get(), target, group);
    }
    else
    {
        for (const auto i : *members)
            clearIfInGroup (list[i], target, group);
    }
}

// Turns off the other buttons of the target's group. With a current index, and no button switched
// on by another route, only the one that was on before needs clearing, however large the interface
// is.
void Content::clearRadioGroup (const ComponentView& list, ScriptComponent& target, int place)
{
    const int group = target.getRadioGroup();
    // Two checks: the membership count catches a change of groups, and the number of components
    // catches a list other than the one the index was built from.
    auto isCurrent = [&] (const RadioGroupIndex& r) {
        return r.table != nullptr && r.table->builtAt == radioMembership.load() && r.table->numComponents == list.size();
    };

    if (! isAudioOrExportThread (mainController) && ! radioGroups.read (isCurrent))
        rebuildRadioGroups (list);

    radioGroups.read ([&] (const RadioGroupIndex& r) {
        const auto* g = isCurrent (r) ? r.table->find (group) : nullptr;

        // Until the index is made again (never on an audio thread), the whole list is walked.
        if (g == nullptr || place < 0)
        {
            clearGroupMembers (list, target, group, nullptr);
            return;
        }

        // Read before the members are cleared. If the counter moves on during the walk, the older
        // number is stored, and the next click compares unequal and clears the full group again.
        const auto seen = turnOnsElsewhere.load();
        // Suppose the group has its buttons at places 2, 5 and 7 and 2 was the last one on. A
        // click on 5 stores 5 and gets 2 back, so only the button at 2 has to be cleared; another
        // click on 5 gets 5 back and clears nothing.
        const int previous = g->lastOn.exchange (place);

        if (g->exclusiveAt.load() != seen)
        {
            clearGroupMembers (list, target, group, &g->members);
            g->exclusiveAt.store (seen);
        }
        else if (previous != place)
        {
            clearIfInGroup (list[previous], target, group);
        }
    });
}

void Content::rebuildRadioGroups (const ComponentView& list)
{
    auto table = std::make_shared<RadioGroupTable>();
    // Taken before the list is scanned, so that a group changed during the scan leaves the new
    // table marked as outdated rather than wrongly current.
    table->builtAt = radioMembership.load();
    table->numComponents = list.size();
    std::map<int, std::vector<int>> byGroup;

    for (int i = 0; i < list.size(); ++i)
        if (auto* c = list[i]; c->getObjectName() == ComponentTypeIds::ScriptButton && c->getRadioGroup() != 0)
            byGroup[c->getRadioGroup()].push_back (i);

    // The map hands out its groups in ascending id, the order that RadioGroupTable::find relies
    // on.
    for (auto& [id, members] : byGroup)
    {
        auto g = std::make_unique<RadioGroupTable::Group>();
        g->id = id;
        g->members = std::move (members);
        table->groups.push_back (std::move (g));
    }

    // The table is complete before it is put in place, so a reader meets either the previous index
    // or the whole new one.
    radioGroups.change ([&] (RadioGroupIndex& r) { r.table = std::move (table); });
}

//==============================================================================
juce::ValueTree Content::exportAsValueTree() const
{
    juce::ValueTree v (ContentKeys::Content);

    for (auto* c : getComponentList())
        if (c->isSavedInPreset())
            v.addChild (c->exportAsValueTree(), -1, nullptr);

    return v;
}

Content::ComponentTreeIndex::ComponentTreeIndex (juce::ValueTree& t) : tree (t)
{
    // The index follows the tree as its listener; the destructor has to take it off again, or the
    // tree would call a deleted object.
    tree.addListener (this);
}

Content::ComponentTreeIndex::~ComponentTreeIndex()
{
    tree.removeListener (this);
}

// The map is built on the first search after it was marked as outdated and is then reused, so
// adding many components in a row doesn't walk the tree each time. With a repeated id the first
// entry in tree order is found.
juce::ValueTree Content::ComponentTreeIndex::find (const juce::String& id)
{
    const std::lock_guard<std::mutex> sl (lock);

    if (! current)
    {
        byId.clear();
        addBelow (tree, 0);
        current = true;
    }

    const auto it = byId.find (id);
    return it != byId.end() ? it->second : juce::ValueTree();
}

// Fills the map from the entries below t and answers false when an id was met twice. Levels beyond
// the limit are left out and don't count as a repeat.
bool Content::ComponentTreeIndex::addBelow (const juce::ValueTree& t, int depth)
{
    if (depth > ValueTreeReader::maxDepth)
        return true;

    bool unique = true;

    for (const auto& child : t)
    {
        // The insertion stands on the left of && so that it also runs once unique is false; the
        // other way round, entries after a first duplicate would be missing from the map. The
        // recursive call below is ordered for the same reason.
        if (child.hasType (ContentKeys::Component))
            unique = byId.emplace (child.getProperty (ContentKeys::id).toString(), child).second && unique;

        unique = addBelow (child, depth + 1) && unique;
    }

    return unique;
}

void Content::ComponentTreeIndex::invalidate()
{
    const std::lock_guard<std::mutex> sl (lock);
    current = false;
}

// Adds the new branch to the finished map in place of a fresh walk. An outdated map is left as it
// is, since the next search rebuilds it anyway.
void Content::ComponentTreeIndex::valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child)
{
    const std::lock_guard<std::mutex> sl (lock);

    if (! current)
        return;

    // The depth the child is read at, as a walk from the root counts it.
    int depth = 0;
    auto p = parent;

    // Counts the steps from the parent up to the root: a child added directly to the root gives 0,
    // one added to a component on the first level gives 1. addBelow counts the same way, so both
    // leave out the same levels.
    for (; p.isValid() && p != tree; p = p.getParent())
        ++depth;

    if (! p.isValid())
    {
        // The walk upwards did not meet the indexed tree, so the place of the child is unknown and
        // the map is built again on the next search.
        current = false;
        return;
    }

    if (depth > ValueTreeReader::maxDepth)
        return;

    // A new id takes its place whatever the order; one met before may now come later or sooner.
    auto unique = ! child.hasType (ContentKeys::Component) || byId.emplace (child.getProperty (ContentKeys::id).toString(), child).second;
    unique = addBelow (child, depth + 1) && unique;
    // After a repeated id, which of the two comes first can only be told by a walk in tree order,
    // so the map is given up and the next search makes it.
    current = unique;
}

// The map depends on ids alone; changes to other properties, such as a position, leave it valid.
void Content::ComponentTreeIndex::valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier& property)
{
    if (property == ContentKeys::id)
        invalidate();
}

Content::SavedEntries::SavedEntries (const juce::ValueTree& v) : values (v)
{
    // Keeps the positions in their order for each name, so that one pass here replaces a search
    // through all the entries for each component.
    for (int i = 0; i < values.getNumChildren(); ++i)
        byId[values.getChild (i).getProperty (ContentKeys::id).toString()].push_back (i);
}

// The first entry of that name, whatever its type.
juce::ValueTree Content::SavedEntries::findNamed (const juce::String& id) const
{
    const auto it = byId.find (id);
    return it != byId.end() ? values.getChild (it->second.front()) : juce::ValueTree();
}

// Name and type must both match: with a slider entry and a button entry both called "Gain", a
// button of that name gets the second. No match answers an invalid tree.
juce::ValueTree Content::SavedEntries::find (const ScriptComponent& c) const
{
    const auto it = byId.find (c.getName().toString());

    if (it == byId.end())
        return {};

    const auto typeText = c.getObjectName().toString();

    for (auto i : it->second)
        if (const auto child = values.getChild (i); child.getProperty (ContentKeys::type).toString() == typeText)
            return child;

    return {};
}

void Content::restoreFromValueTree (const juce::ValueTree& v)
{
    restoreComponents (SavedEntries (v));
}

void Content::restoreComponents (const SavedEntries& entries)
{
    for (auto* c : getComponentList())
    {
        if (! c->isSavedInPreset())
            continue;

        // An entry that names no type holds no value: the component keeps its own.
        if (const auto named = entries.findNamed (c->getName().toString());
            named.isValid() && named.getProperty (ContentKeys::type).toString().isEmpty())
            continue;

        // An entry of another type with the same name is not this component's value.
        if (const auto child = entries.find (*c); child.isValid())
            c->restoreFromValueTree (child);
        else
            c->resetValueToDefault();
    }
}

// Works in two passes: first all controls take their stored values, then each value is sent on to
// what the control drives. A callback run in the second pass that reads another control therefore
// already finds the restored value there.
void Content::restoreControlValuesFromPreset (const juce::ValueTree& values)
{
    // The components' properties are the script's: it sets them under its lock, so a restore
    // from the loading thread reads them under it too. The control callbacks take it anyway.
    std::optional<LockHelpers::SafeLock> scriptLock;

    // An audio or export thread must not wait for the script, so it goes on without the lock.
    if (mainController != nullptr && ! isAudioOrExportThread (mainController))
        scriptLock.emplace (*mainController, LockHelpers::Type::ScriptLock);

    const SavedEntries entries (values);
    restoreComponents (entries);

    auto* p = getOwningProcessor();
    const auto list = getComponentList();

    for (int i = 0; i < list.size(); ++i)
    {
        auto* c = list.getObjectPointer (i);

        if (! c->isSavedInPreset())
            continue;

        const auto child = entries.find (*c);
        juce::var v;

        // An entry whose value was left out when it was written holds none: the component keeps its own.
        if (child.isValid() && ! child.hasProperty (ContentKeys::value))
            continue;

        if (! child.isValid())
        {
            c->resetValueToDefault();
            v = c->getValue();
        }
        else
        {
            v = c->readStoredValue (child.getProperty (ContentKeys::value));
        }

        // Texts, objects and arrays would be lost in the conversion to float that the attribute
        // route makes, so they are set and reported directly.
        if (c->keepsTextValues() || v.isObject() || v.isArray())
        {
            c->setValue (v);
            controlCallback (c, v, ValueSource::Preset);
        }
        else if (p != nullptr)
        {
            // The position in the component list serves as the attribute index, so this list must
            // be in the same order as the processor's attributes.
            p->setAttribute (i, (float) (double) v, juce::sendNotificationAsync);
        }
        else
        {
            setComponentValue (i, (float) (double) v, ValueSource::Preset);
        }

        setMacroFromRestoredValue (*c);
    }
}

// Places the control's value within its own range and scales that to the macro's 0 to 127: a value
// of -25 in a range from -100 to 0 is 0.75 of the way and sets the macro to 95.25.
void Content::setMacroFromRestoredValue (ScriptComponent& component)
{
    const int macro = component.getMacroIndex();

    // Most controls have no macro: they skip the look-up of the chain's macros.
    if (macro < 0)
        return;

    auto* macros = mainController != nullptr ? dynamic_cast<MacroControlBroadcaster*> (mainController->getMainSynthChain()) : nullptr;
    auto* slot = macros != nullptr ? macros->getMacroControlData (macro) : nullptr;

    if (slot == nullptr)
        return;

    const double min = component.getScriptObjectProperty (ContentKeys::min);
    const double max = component.getScriptObjectProperty (ContentKeys::max);
    // With min equal to max this divides by zero and gives infinity or NaN, which the isfinite
    // test below turns into 0.
    const double normalised = ((double) component.getValue() - min) / (max - min);

    // An empty range places every value at its start.
    slot->setValue (127.0f * (float) (std::isfinite (normalised) ? juce::jlimit (0.0, 1.0, normalised) : 0.0));
}

//==============================================================================
void Content::controlCallback (ScriptComponent* component, const juce::var& newValue, ValueSource source)
{
    // From here a change passes through the possible destinations in a fixed order, and the first
    // one that claims it ends the method. Value listeners and the host come before that and don't
    // end it, so they are told of a change that a macro or a module takes as well.
    if (component == nullptr)
        return;

    const bool audioThread = isAudioOrExportThread (mainController);

    // A value listener may let the interface go while the component is still read here. An
    // audio thread takes no reference: it must never release the last one.
    const ComponentPtr keepAlive (! audioThread ? component : nullptr);

    component->notifyValueListeners();

    // The debug log records the front interface's controls; an audio thread's change is recorded
    // when the queue brings it back here.
    if (! audioThread && mainController != nullptr && mainController->getDebugLogger().isLogging())
        if (auto* front = dynamic_cast<JavascriptMidiProcessor*> (owner.get()); front != nullptr && front->isFront())
            mainController->getDebugLogger().logParameterChange (component->getName().toString(), newValue);

    // An audio thread's change reaches the host when the queue brings it back here; the host's
    // own change never goes back to it.
    if (source != ValueSource::Host && ! audioThread && component->isAutomatable())
        if (auto* connector = dynamic_cast<PluginParameterConnector*> (component))
            if (auto* hostParameter = connector->getConnectedParameter();
                hostParameter != nullptr && (bool) component->getScriptObjectProperty (ContentKeys::isPluginParameter))
                hostParameter->sendToHost (narrowedFloat (newValue), source);

    // A macro that drives its own control is not set again from it: the control's range is not the macro's.
    if (const int macro = component->getMacroIndex(); macro >= 0 && source != ValueSource::Macro && ! component->macroStarted.exchange (true))
    {
        // Setting the macro can lead back into this method for the same control. macroStarted is
        // then already set, so the inner call skips this block and goes on to the later
        // destinations instead of circling for ever.
        if (auto* macros = mainController != nullptr ? dynamic_cast<MacroControlBroadcaster*> (mainController->getMainSynthChain()) : nullptr)
            if (auto* slot = macros->getMacroControlData (macro))
                slot->setValue (juce::jlimit (0.0f, 127.0f, narrowedFloat (newValue)));

        component->macroStarted = false;
        return;
    }

    // Only -1 means no connection; the lower numbers stand for the special targets that
    // applyConnection handles. If the module can't be held, the change carries on to the steps
    // below.
    if (component->getConnectedParameterIndex() != -1)
    {
        // An audio thread takes no job, and host automation must reach the module within its
        // block: it tries the module without waiting. One being deleted meanwhile is not set; the
        // change goes to the message thread through the queue below, which finds it gone.
        if (const auto connected = component->holdConnectedProcessor (audioThread); connected.get() != nullptr)
        {
            applyConnection (*connected.get(), connected.getParameterIndex(), newValue);
            return;
        }
    }

    // A control with an automation slot stops here even when there is no automation model, so its
    // script callback isn't run.
    if (const int slot = component->getAutomationSlotIndex(); slot >= 0)
    {
        if (auto* model = mainController != nullptr ? mainController->getCustomAutomationModel() : nullptr)
            model->setCustomAutomationValue (slot, narrowedFloat (newValue));

        return;
    }

    // A control callback of the component's own takes precedence over the cable; with one set,
    // nothing is sent to the cable from here.
    if (! component->hasControlCallback() && component->hasGlobalCable())
    {
        component->sendToGlobalCable ((double) newValue);
        return;
    }

    // Neither the script nor a modulation target's value function runs on an audio thread: the
    // change goes to the message thread, which hands a script's share to the scripting thread.
    if (audioThread)
    {
        // The queue carries the place in the list, not a pointer, so no reference is counted or
        // released on this thread. The delivery calls this method again on the message thread,
        // where it gets past this point.
        audioThreadControls.push (getComponentIndex (component), (float) (double) newValue, source);
        return;
    }

    if (! component->hasControlCallback())
    {
        if (auto data = component->getModulationPopupData(); data != nullptr && data->valueFunction)
        {
            data->valueFunction ((double) newValue);
            return;
        }
    }

    auto* o = owner.get();

    if (o == nullptr)
        return;

    const bool ownCallback = component->hasControlCallback();
    auto* jp = o->getJavascriptProcessor();

    // Without a callback of its own the control depends on the script's shared one. If that is
    // missing or empty, nothing is queued for the scripting thread.
    if (! ownCallback && (jp == nullptr || jp->getSnippet (o->getControlCallbackIndex()) == nullptr || ! jp->getSnippet (o->getControlCallbackIndex())->isSnippetActive()))
        return;

    // On a thread other than the message thread the callback runs here and now, so the caller gets
    // back after the script has finished.
    if (mainController == nullptr || currentThread (mainController) != KT::MessageThread)
    {
        runControlCallbackFor (component, newValue);
        return;
    }

    // The task holds a counted reference and its own copy of the value, as the caller's may be
    // gone by the time the scripting thread gets to it.
    ComponentPtr c (component);
    auto value = newValue;

    JavascriptThreadPool::getOrCreate (*mainController)
        .addTask (JavascriptThreadPool::Task::HiPriorityCallbackExecution, jp, [c, value] (JavascriptProcessor* p) {
            // The content is asked for again when the task runs, because it may have been deleted
            // while the task waited.
            if (auto* owningContent = c->getContent())
                owningContent->runControlCallbackFor (c.get(), value);

            return p->getLastResult();
        });
}

// Picks the component's own callback if it has one, otherwise the shared one, which gets the
// component and the value as arguments.
void Content::runControlCallbackFor (ScriptComponent* component, const juce::var& newValue)
{
    auto* o = owner.get();
    auto* jp = o != nullptr ? o->getJavascriptProcessor() : nullptr;

    if (jp == nullptr)
        return;

    if (! component->hasControlCallback())
    {
        o->runOnControl (juce::var (component), newValue);
        return;
    }

    const LockHelpers::SafeLock sl (*mainController, LockHelpers::Type::ScriptLock);
    // Remembered and put back, so that a callback started from within another doesn't mark the
    // outer one as finished.
    const bool wasRunning = o->isCallbackRunning();
    o->setCallbackRunning (true);
    jp->setLastResult (component->runControlCallback (newValue));
    o->setCallbackRunning (wasRunning);
}

// Negative indexes name what is not an attribute. With -4 a value of 1 switches the module on and
// 0 bypasses it; -3 is the reverse. At exactly 0.5 neither of them bypasses.
void Content::applyConnection (Processor& module, int index, const juce::var& newValue)
{
    auto* p = &module;
    const float v = narrowedFloat (newValue);

    switch (index)
    {
        case -4: p->setBypassed (v < 0.5f, juce::sendNotificationAsync); break;
        case -3: p->setBypassed (v > 0.5f, juce::sendNotificationAsync); break;

        case -2:
            // A module that is not a modulator has no intensity, so the change is dropped for it.
            if (auto* m = dynamic_cast<Modulation*> (p))
                m->setIntensity (v);
            break;

        default:
            // Other negative numbers match no target and are ignored.
            if (index >= 0)
                p->setAttribute (index, v, juce::sendNotificationAsync);
            break;
    }
}

//==============================================================================
Content::AudioThreadControlQueue::AudioThreadControlQueue (Content& c)
    : LockfreeAsyncUpdater (c.getMainController()), content (c)
{
}

// Must neither allocate nor block, as an audio thread calls it. Where the change can't be queued
// it is counted, and the update is triggered all the same so that the loss gets reported.
bool Content::AudioThreadControlQueue::push (int componentIndex, float value, ValueSource source) noexcept
{
    if (componentIndex >= 0 && queue.push (PendingControlChange { componentIndex, value, source }))
    {
        triggerAsyncUpdate();
        return true;
    }

    numDropped.fetch_add (1);
    triggerAsyncUpdate();
    return false;
}

void Content::AudioThreadControlQueue::handleAsyncUpdate()
{
    // numDropped only ever grows, and the difference to the last report is what is new: with 5
    // dropped in total and 3 reported, the message says 2. It is compared with the loaded copy, so
    // drops that come in meanwhile wait for the next report.
    if (const int dropped = numDropped.load(); dropped != numReported)
    {
        content.reportScriptError (juce::String (dropped - numReported) + " control change(s) made on the audio thread were dropped: the queue was full");
        numReported = dropped;
    }

    PendingControlChange change;

    // The place is looked up only now. If no component is there any more the change is skipped;
    // otherwise the reference keeps it alive through the callback.
    while (queue.pop (change))
        if (const ComponentPtr c = content.getComponent (change.componentIndex))
            content.controlCallback (c.get(), change.value, change.source);
}

//==============================================================================
void Content::addRebuildListener (RebuildListener* l)
{
    const juce::ScopedLock sl (rebuildRelay->listenerLock);
    rebuildRelay->listeners.addIfNotAlreadyThere (l);
}

void Content::removeRebuildListener (RebuildListener* l)
{
    const juce::ScopedLock sl (rebuildRelay->listenerLock);
    rebuildRelay->listeners.removeAllInstancesOf (l);
}

bool Content::askViewsAboutDrag (int action, ScriptComponent* dragged, const juce::var& request, juce::var& answer)
{
    // Held through the call: a view that is being deleted waits here until it has answered.
    const juce::ScopedLock sl (rebuildRelay->listenerLock);

    for (auto& l : rebuildRelay->listeners)
    {
        // Set back for each view, so that what one view wrote before it declined isn't passed to
        // the next. The first view that accepts ends the search, and its answer is the result.
        answer = request;

        if (auto* r = l.get(); r != nullptr && r->handleComponentDrag (action, dragged, answer))
            return true;
    }

    return false;
}

void Content::addScreenshotListener (ScreenshotListener* l)
{
    const juce::ScopedLock sl (screenshotListenerLock);
    screenshotListeners.addIfNotAlreadyThere (l);
}

void Content::removeScreenshotListener (ScreenshotListener* l)
{
    {
        const juce::ScopedLock sl (screenshotListenerLock);
        screenshotListeners.removeAllInstancesOf (l);
    }

    // Waits outside the listener lock, so a call still under way can take that lock and finish.
    // Once this returns, the listener is no longer being called and may be deleted.
    screenshotCalls.waitUntilLeft (l, "screenshots and visual guides");
}

void Content::callScreenshotListeners (const std::function<void (ScreenshotListener&)>& f)
{
    callListedListeners (screenshotListenerLock, screenshotListeners, screenshotCalls, f);
}

// The script's own callback is told before the panels' timers are stopped or started again. The
// panels come from a copy of the list, so the callback and the timers can't upset the loop.
void Content::suspendStateChanged (bool isSuspended)
{
    if (auto callback = suspendTimerCallback.get())
        callback->callWithBool (isSuspended);

    for (auto* c : getComponentList())
        if (auto* panel = dynamic_cast<ScriptPanel*> (c))
            panel->suspendPanelTimers (isSuspended);
}
} // namespace norvo::ScriptingApi
