/*
 * Lets a script list, choose and install the expansions of the instance's expansion handler, and
 * passes that handler's events on to script functions. The object listens to the handler from its
 * construction to its destruction; each setter wraps a script function in a holder that a later
 * event looks up. Installing a package adds a second listener, InstallState, which turns the
 * start, the timer's ticks and the end into status objects numbered 0, 1 and 2. The handler is
 * looked up anew for each request, and without one the queries give undefined, false or an empty
 * list.
 */
#include "scripting/api/ScriptExpansionHandler.h"

#include "base/SaturatingCast.h"

#include "engine/core/controller/MainController.h"
#include "engine/resources/ResourceHost.h"
#include "scripting/api/ScriptErrorReport.h"
#include "scripting/api/ScriptExpansionReference.h"
#include "scripting/api/ScriptFile.h"
#include "scripting/api/ScriptObjectEngine.h"
#include "scripting/api/ScriptingApiFileSystem.h"
#include "scripting/api/ModuleHandler.h"

namespace norvo
{
namespace
{
ScriptExpansionHandler& self (ApiClass& c) { return static_cast<ScriptExpansionHandler&> (c); }

using A = const juce::var*;

// The property names a script reads from the object made in createStateObject. ExpansionKey has a
// C++ name of its own because Expansion is a type here.
const juce::Identifier Status ("Status"), Progress ("Progress"), TotalProgress ("TotalProgress"), SourceFile ("SourceFile"),
    TargetFolder ("TargetFolder"), SampleFolder ("SampleFolder"), ExpansionKey ("Expansion");

// Gives an empty File for a value that is no file object. Callers test with isFileObject first, so
// they can tell a wrong argument from an empty path.
juce::File fileOf (const juce::var& v)
{
    auto* f = dynamic_cast<ScriptingObjects::ScriptFile*> (v.getObject());
    return f != nullptr ? f->getFile() : juce::File();
}

bool isFileObject (const juce::var& v)
{
    return dynamic_cast<ScriptingObjects::ScriptFile*> (v.getObject()) != nullptr;
}
} // namespace

ScriptExpansionHandler::ScriptExpansionHandler (Processor* owner)
    : ConstScriptingObject (owner, 2),
      ControlledObject (owner != nullptr ? owner->getMainController() : nullptr)
{
    addConstant ("FileBased", (int) Expansion::FileBased);
    addConstant ("Intermediate", 1);

    addFunction ("setErrorFunction", 1, [] (ApiClass& c, A a) -> juce::var { self (c).setErrorFunction (a[0]); return {}; });
    addFunction ("setErrorMessage", 1, [] (ApiClass& c, A a) -> juce::var { self (c).setErrorMessage (a[0].toString()); return {}; });
    addFunction ("getExpansionList", 0, [] (ApiClass& c, A) -> juce::var { return self (c).getExpansionList(); });
    addFunction ("getExpansion", 1, [] (ApiClass& c, A a) -> juce::var { return self (c).getExpansion (a[0].toString()); });
    addFunction ("setExpansionCallback", 1, [] (ApiClass& c, A a) -> juce::var { ApiHelpers::registering<ScriptExpansionHandler> (c, "setExpansionCallback").setExpansionCallback (a[0]); return {}; });
    addFunction ("setCurrentExpansion", 1, [] (ApiClass& c, A a) -> juce::var { return self (c).setCurrentExpansion (a[0]); });
    addFunction ("setInstallFullDynamics", 1, [] (ApiClass& c, A a) -> juce::var { self (c).setInstallFullDynamics ((bool) a[0]); return {}; });
    addFunction ("refreshExpansions", 0, [] (ApiClass& c, A) -> juce::var { return self (c).refreshExpansions(); });
    addFunction ("installExpansionFromPackage", 2, [] (ApiClass& c, A a) -> juce::var { return self (c).installExpansionFromPackage (a[0], a[1]); });
    addFunction ("setAllowedExpansionTypes", 1, [] (ApiClass& c, A a) -> juce::var { self (c).setAllowedExpansionTypes (a[0]); return {}; });
    addFunction ("getCurrentExpansion", 0, [] (ApiClass& c, A) -> juce::var { return self (c).getCurrentExpansion(); });
    addFunction ("setInstallCallback", 1, [] (ApiClass& c, A a) -> juce::var { ApiHelpers::registering<ScriptExpansionHandler> (c, "setInstallCallback").setInstallCallback (a[0]); return {}; });
    addFunction ("getExpansionForInstallPackage", 1, [] (ApiClass& c, A a) -> juce::var { return self (c).getExpansionForInstallPackage (a[0]); });

    // Listed once the constants and functions are in place. Without a handler the object still
    // works for the script but gets no events.
    if (auto* h = getHandler())
        h->addListener (this);
}

ScriptExpansionHandler::~ScriptExpansionHandler()
{
    if (auto* h = getHandler())
        h->removeListener (this);

    // Ended here while the other members still exist: the state's destructor asks this object for
    // the handler, and a report still under way uses installCallback.
    installState.reset();
}

juce::Identifier ScriptExpansionHandler::getObjectName() const
{
    static const juce::Identifier name ("ExpansionHandler");
    return name;
}

ExpansionHandler* ScriptExpansionHandler::getHandler() const
{
    // The cast gives null both for a missing controller and for one that is no ResourceHost, so
    // callers have a single null to test. The const_cast lets const queries reach
    // getMainController.
    auto* host = dynamic_cast<ResourceHost*> (const_cast<ScriptExpansionHandler*> (this)->getMainController());
    return host != nullptr ? host->getExpansionHandler() : nullptr;
}

juce::var ScriptExpansionHandler::createReference (Expansion* e) const
{
    // Each call makes a new reference object, so two references to the same expansion are distinct
    // objects to the script. No expansion becomes undefined.
    return e != nullptr ? juce::var (new ScriptExpansionReference (getOwningProcessor(), e)) : juce::var::undefined();
}

juce::var ScriptExpansionHandler::createFile (const juce::File& f) const
{
    return juce::var (new ScriptingObjects::ScriptFile (getOwningProcessor(), f));
}

std::unique_ptr<WeakCallbackHolder> ScriptExpansionHandler::createHolder (const juce::var& function, int numArguments) const
{
    auto* p = getOwningProcessor();
    auto holder = std::make_unique<WeakCallbackHolder> (p, ScriptingObjects::getScriptEngineOf (p), function, numArguments);
    // Null for an empty holder, which the setters take as "change nothing": passing a value that
    // makes no callable holder leaves the earlier function in place.
    return holder->isEmpty() ? nullptr : std::move (holder);
}

//==============================================================================
void ScriptExpansionHandler::setErrorFunction (const juce::var& function)
{
    // Two arguments, the message and the critical flag, in the order logMessage passes them.
    if (auto h = createHolder (function, 2))
    {
        h->markHighPriority();
        errorFunction.set (std::move (h));
    }
}

void ScriptExpansionHandler::setErrorMessage (const juce::String& message)
{
    // Takes the same way as messages about packages, so the text goes to the script's error
    // function and is dropped when none is set.
    logMessage (message, false);
}

void ScriptExpansionHandler::setExpansionCallback (const juce::var& function)
{
    // The holder is set up in full before it goes into the slot, since an event may fetch it from
    // there as soon as it is set.
    if (auto h = createHolder (function, 1))
    {
        h->keepCountedReference();
        h->registerAsSource (this, "onExpansionLoad");
        h->markHighPriority();
        expansionCallback.set (std::move (h));
    }
}

void ScriptExpansionHandler::setInstallCallback (const juce::var& function)
{
    if (auto h = createHolder (function, 1))
    {
        h->keepCountedReference();
        h->registerAsSource (this, "onExpansionInstall");
        installCallback.set (std::move (h));
    }
}

juce::var ScriptExpansionHandler::getExpansionList() const
{
    juce::Array<juce::var> list;

    // A handler that is missing or not enabled gives an empty array rather than undefined, so the
    // script can loop over the result without a test.
    if (auto* h = getHandler(); h != nullptr && h->isEnabled())
        for (auto* e : h->getListedExpansions())
            list.add (createReference (e));

    return list;
}

juce::var ScriptExpansionHandler::getExpansion (const juce::String& name) const
{
    if (auto* h = getHandler())
        for (auto* e : h->getListedExpansions())
            if (e->getName() == name)
                return createReference (e);

    return juce::var::undefined();
}

juce::var ScriptExpansionHandler::getCurrentExpansion() const
{
    auto* h = getHandler();
    return createReference (h != nullptr ? h->getCurrentExpansion() : nullptr);
}

bool ScriptExpansionHandler::setCurrentExpansion (const juce::var& nameOrExpansion)
{
    auto* h = getHandler();

    if (h == nullptr)
        return false;

    if (nameOrExpansion.isString())
        return h->setCurrentExpansionByName (nameOrExpansion.toString());

    // A reference is reduced to its expansion's name, so both kinds of argument go through the
    // same lookup. One whose expansion is gone falls through to the error below.
    if (auto* r = dynamic_cast<ScriptExpansionReference*> (nameOrExpansion.getObject()); r != nullptr && r->getExpansion() != nullptr)
        return h->setCurrentExpansionByName (r->getExpansion()->getName());

    reportScriptError (getOwningProcessor(), "can't find expansion");
    return false;
}

void ScriptExpansionHandler::setInstallFullDynamics (bool shouldInstallFullDynamics)
{
    if (auto* h = getHandler())
        h->setInstallFullDynamics (shouldInstallFullDynamics);
}

bool ScriptExpansionHandler::refreshExpansions()
{
    auto* h = getHandler();
    return h != nullptr && h->scanForExpansions();
}

void ScriptExpansionHandler::setAllowedExpansionTypes (const juce::var& types)
{
    // Anything but an array is reported and leaves the allowed types as they were. An empty array
    // is passed on as an empty list.
    auto* list = types.getArray();

    if (list == nullptr)
    {
        reportScriptError (getOwningProcessor(), "Argument must be an array");
        return;
    }

    juce::Array<int> numbers;

    // A number past the int range is its nearest end; NaN names no type.
    for (const auto& t : *list)
        numbers.add (saturatingInt (t, -1));

    if (auto* h = getHandler())
        h->setAllowedExpansionTypes (numbers);
}

// Resolves the argument in one of two ways: a file object is used as it is, even without a host,
// and an integer is taken as one of the FileSystem constants. Other values, a double included,
// give an empty File, which installExpansionFromPackage reports as a missing directory.
juce::File ScriptExpansionHandler::getSampleFolder (const juce::var& folder) const
{
    if (isFileObject (folder))
        return fileOf (folder);

    auto* host = dynamic_cast<ResourceHost*> (const_cast<ScriptExpansionHandler*> (this)->getMainController());

    if (host == nullptr || ! (folder.isInt() || folder.isInt64()))
        return {};

    switch (saturatingInt (folder))
    {
        case ScriptingApi::FileSystem::Samples:
        {
            auto* project = host->getProjectFileHandler();
            // Without a project the result is the same empty File as for an unknown constant.
            return project != nullptr ? project->getSubDirectory (FileHandlerBase::Samples) : juce::File();
        }
        case ScriptingApi::FileSystem::Expansions: return host->getExpansionFolder();
        default: return {};
    }
}

// Both arguments are checked before anything is listed or started, so a refused call leaves an
// earlier InstallState untouched. A missing handler returns false without a script error.
bool ScriptExpansionHandler::installExpansionFromPackage (const juce::var& packageFile, const juce::var& sampleFolder)
{
    if (! isFileObject (packageFile))
    {
        reportScriptError (getOwningProcessor(), "argument is not a file");
        return false;
    }

    const auto samples = getSampleFolder (sampleFolder);

    // Installed anyway, the samples would be extracted to nowhere and the expansion point at it.
    if (samples == juce::File() || ! samples.isDirectory())
    {
        reportScriptError (getOwningProcessor(), "The sample directory does not exist");
        return false;
    }

    auto* h = getHandler();

    if (h == nullptr)
        return false;

    // Without an install function no state is made, so nothing ticks during the installation.
    if (installCallback.getCallable() != nullptr)
    {
        auto state = std::make_unique<InstallState> (*this);
        // Listed before the installation is asked for, or the start event that records the folders
        // and starts the timer would be missed. The assignment below then ends an earlier state,
        // whose destructor takes it off the handler's list.
        h->addListener (state.get());
        installState = std::move (state);
    }

    return h->installFromResourceFile (fileOf (packageFile), samples);
}

// Works out the folder the package would be installed to and looks for an expansion rooted there.
// Undefined therefore also means that the package is readable but has no expansion yet.
juce::var ScriptExpansionHandler::getExpansionForInstallPackage (const juce::var& packageFile)
{
    if (! isFileObject (packageFile))
    {
        reportScriptError (getOwningProcessor(), "getExpansionForInstallPackage requires a file as parameter");
        return juce::var::undefined();
    }

    auto* h = getHandler();

    if (h == nullptr)
        return juce::var::undefined();

    const auto target = h->getTargetFolderForPackage (fileOf (packageFile));

    if (target == juce::File())
    {
        // Goes to the script's error function and not out as a script error, because the argument
        // was of the right kind and the trouble lies in the package.
        logMessage ("Can't read metadata of package", false);
        return juce::var::undefined();
    }

    return createReference (h->getExpansionForRootFolder (target));
}

//==============================================================================
void ScriptExpansionHandler::expansionPackLoaded (Expansion* currentExpansion)
{
    if (const auto callback = expansionCallback.getCallable())
    {
        // A null expansion reaches the function as undefined, so the script can tell that none is
        // current.
        const auto reference = createReference (currentExpansion);
        callback->call (&reference, 1);
    }
}

void ScriptExpansionHandler::logMessage (const juce::String& message, bool isCritical)
{
    // Without an error function the message is dropped here.
    if (const auto callback = errorFunction.getCallable())
    {
        const juce::var arguments[2] = { message, isCritical };
        callback->call (arguments, 2);
    }
}

//==============================================================================
ScriptExpansionHandler::InstallState::InstallState (ScriptExpansionHandler& o)
    : SimpleTimer (o.getMainController() != nullptr ? o.getMainController()->getEngineUpdater() : nullptr, false),
      owner (o)
{
}

ScriptExpansionHandler::InstallState::~InstallState()
{
    // The state goes on the script's thread: the installation's call inside it ends first, as
    // its start starts the tick, then a tick inside it.
    if (auto* h = owner.getHandler())
        h->removeListener (this);

    // After the removal, so no further start event can set the timer going again once it has been
    // left.
    leave();
}

void ScriptExpansionHandler::InstallState::expansionInstallStarted (const juce::File& targetRoot, const juce::File& package, const juce::File& samples)
{
    {
        const juce::ScopedLock sl (stateLock);
        targetFolder = targetRoot;
        sourceFile = package;
        sampleFolder = samples;
        // Cleared so that the reports of a new installation do not carry the expansion of the one
        // before.
        installed = nullptr;
    }

    // Sent before the timer starts, so the script hears status 0 before the first 1. It also
    // replaces a 2 left from an earlier installation, which would make report swallow the ticks.
    report (0);
    start();
}

void ScriptExpansionHandler::InstallState::timerCallback()
{
    // Limits the ticks to one report per 300 ms, counted from the last report of any status: after
    // a start at 10000, a tick at 10200 is silent and one at 10300 reports.
    if (juce::Time::getMillisecondCounter() - lastReport.load() >= 300)
        report (1);
}

void ScriptExpansionHandler::InstallState::expansionInstalled (Expansion* e)
{
    // Stopped before the final report. A tick that still gets through is turned away in report
    // once the status is 2.
    stop();

    {
        const juce::ScopedLock sl (stateLock);

        // Keeps just the expansion whose root is the folder recorded at the start. For null or
        // another root the script still gets status 2, with an undefined expansion.
        if (e != nullptr && e->getRootFolder() == targetFolder)
            installed = e;
    }

    report (2);
}

// Changes the status under stateLock but calls the script function after releasing it, so a slow
// or waiting script does not hold up the events that need the lock.
void ScriptExpansionHandler::InstallState::report (int newStatus)
{
    {
        const juce::ScopedLock sl (stateLock);

        // A tick that comes after the installation ended says nothing more.
        if (newStatus == 1 && status == 2)
            return;

        status = newStatus;
        lastReport.store (juce::Time::getMillisecondCounter());
    }

    const auto state = createStateObject();
    if (const auto callback = owner.installCallback.get())
        callback->callWithSingleArgument (state);
}

juce::var ScriptExpansionHandler::InstallState::createStateObject()
{
    // One hold for all fields, so the status, the three files and the expansion come from the same
    // moment. The progress figures are asked of the handler and are 0.0 without one.
    const juce::ScopedLock sl (stateLock);
    auto* h = owner.getHandler();
    auto* o = new juce::DynamicObject();

    o->setProperty (Status, status);
    o->setProperty (Progress, h != nullptr ? h->getExtractionProgress() : 0.0);
    o->setProperty (TotalProgress, h != nullptr ? h->getInstallProgress() : 0.0);
    o->setProperty (SourceFile, owner.createFile (sourceFile));
    o->setProperty (TargetFolder, owner.createFile (targetFolder));
    o->setProperty (SampleFolder, owner.createFile (sampleFolder));
    o->setProperty (ExpansionKey, owner.createReference (installed.get()));
    // The var takes the reference count of the new object, which has no other owner until here.
    return juce::var (o);
}
} // namespace norvo
