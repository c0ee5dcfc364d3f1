#include "engine/resources/ExpansionHandler.h"

#include "engine/core/controller/KillStateHandler.h"
#include "engine/core/controller/MainController.h"
#include "engine/core/controller/SampleManager.h"
#include "engine/core/controller/WeakListenerList.h"
#include "base/CheckedJson.h"
#include "base/ContainedPath.h"
#include "engine/resources/ExpansionKeys.h"
#include "engine/resources/PoolCollection.h"

#include <algorithm>
#include <array>
#include <cstdio>

namespace norvo
{
namespace
{
// The archive reader polls a thread for exit requests; reading a package's metadata, or
// extracting on a thread that is no JUCE thread, has none to ask.
struct UnstartedThread : public juce::Thread
{
    UnstartedThread() : juce::Thread ("Expansion package") {}
    void run() override {}
};

bool sameFolder (const juce::File& a, const juce::File& b)
{
    return a.getFullPathName().equalsIgnoreCase (b.getFullPathName());
}

bool isPlainFolderName (const juce::String& name)
{
    return name.isNotEmpty() && name != "." && name != ".." && ! name.containsAnyOf ("/\\:")
           && juce::File::createLegalFileName (name) == name;
}

struct Version
{
    explicit Version (juce::String text)
    {
        text = text.removeCharacters ("vV");
        const auto parts = juce::StringArray::fromTokens (text, ".", "");

        if (parts.size() == 3)
            for (int i = 0; i < 3; ++i)
                numbers[(size_t) i] = parts[i].initialSectionContainingOnly ("0123456789").getIntValue();
    }

    std::array<int, 3> numbers {};
};
} // namespace

ExpansionHandler::ExpansionHandler (MainController& c, ResourceHost& h) : mc (c), host (h) {}

ExpansionHandler::~ExpansionHandler()
{
    notifier.close();

    // The packs go outside the list lock: a pack's pools wait for an event told on the message
    // thread, whose listener may look a pack up.
    juce::OwnedArray<Expansion> unloaded, uninitialised, listed;

    {
        const juce::ScopedLock sl (listLock);
        currentExpansion = nullptr;
        unloaded.swapWith (unloadedExpansions);
        uninitialised.swapWith (uninitialisedExpansions);
        listed.swapWith (expansionList);
    }

    unloaded.clear();
    uninitialised.clear();
    listed.clear();
}

juce::File ExpansionHandler::getExpansionFolder()
{
    const juce::ScopedLock sl (listLock);

    if (expansionFolder.isDirectory())
        return expansionFolder;

    auto* project = host.getProjectFileHandler();

    if (project == nullptr)
        return {};

    auto f = project->getRootFolder().getChildFile (ExpansionKeys::expansionsFolderName);

    if (! f.isDirectory())
        f.createDirectory();

    const auto link = f.getChildFile (FileHandlerBase::linkFileName);

    if (link.existsAsFile())
        f = FileHandlerBase::fileFromAbsolutePath (FileHandlerBase::readLinkFile (link));

    expansionFolder = f;
    return f;
}

bool ExpansionHandler::isExpansionFolder (const juce::File& folder)
{
    return folder.getChildFile (ExpansionKeys::infoFileName).existsAsFile()
           || folder.getChildFile (ExpansionKeys::packedInfoFileName).existsAsFile()
           || folder.getChildFile (ExpansionKeys::packedProjectFileName).existsAsFile();
}

bool ExpansionHandler::scanForExpansions()
{
    bool added = false;

    // In the order of their paths, so that of two folders with one name the same one is listed everywhere.
    auto folders = getExpansionFolder().findChildFiles (juce::File::findDirectories, false, "*");
    std::sort (folders.begin(), folders.end(), [] (const juce::File& a, const juce::File& b) {
        return a.getFullPathName().compare (b.getFullPathName()) < 0;
    });

    for (const auto& folder : folders)
    {
        if (getExpansionForRootFolder (folder) != nullptr || ! isExpansionFolder (folder))
            continue;

        // A failed folder keeps its one entry; the scan tries it again in place.
        Expansion* failed = nullptr;

        for (auto* e : getFailedExpansions())
            if (sameFolder (e->getRootFolder(), folder))
                failed = e;

        if (failed != nullptr)
        {
            added = retryFailedExpansion (*failed) || added;
            continue;
        }

        auto* e = createExpansionForFile (folder);

        const juce::ScopedLock sl (listLock);

        if (e != nullptr && ! uninitialisedExpansions.contains (e))
        {
            expansionList.add (e);
            added = true;
        }
    }

    if (added)
    {
        sortList();
        notifier.raise (Event::ListChanged);
        notifier.post();

        if (juce::MessageManager::existsAndIsCurrentThread())
            notifier.deliver();
    }

    return added;
}

// Initialisation loads pools, whose loaders ask this handler for names: it runs outside the
// list lock, which only guards the moves.
bool ExpansionHandler::retryFailedExpansion (Expansion& e)
{
    const auto r = checkAllowedExpansionType (e.initialise(), e);
    const juce::ScopedLock sl (listLock);
    const auto index = uninitialisedExpansions.indexOf (&e);

    if (index < 0)
        return false;

    if (r.failed())
    {
        for (auto& p : initialisationErrors)
            if (p.first.get() == &e)
                p.second = r.getErrorMessage();

        return false;
    }

    initialisationErrors.removeIf ([&e] (const auto& p) { return p.first.get() == &e; });
    expansionList.add (uninitialisedExpansions.removeAndReturn (index));
    return true;
}

std::unique_ptr<Expansion> ExpansionHandler::makeInitialisedExpansion (const juce::File& folder, juce::Result& result)
{
    result = juce::Result::fail ("This product makes no expansions");

    if (createExpansion == nullptr)
        return nullptr;

    auto created = createExpansion (folder);

    if (created == nullptr)
    {
        result = juce::Result::fail ("No expansion can be made for " + folder.getFullPathName());
        return nullptr;
    }

    result = checkAllowedExpansionType (created->initialise(), *created);
    return created;
}

Expansion* ExpansionHandler::createExpansionForFile (const juce::File& folder)
{
    auto r = juce::Result::ok();
    auto created = makeInitialisedExpansion (folder, r);

    if (created == nullptr)
        return nullptr;

    if (r.wasOk())
        return created.release();

    auto* e = created.get();

    {
        const juce::ScopedLock sl (listLock);
        initialisationErrors.add ({ e, r.getErrorMessage() });
        uninitialisedExpansions.add (created.release());
    }

    sendLogMessage (r.getErrorMessage(), false);
    return e;
}

juce::Result ExpansionHandler::createExpansionForFolder (const juce::File& folder)
{
    if (getExpansionForRootFolder (folder) != nullptr)
        return juce::Result::ok();

    if (! folder.isDirectory())
        return juce::Result::fail ("The folder " + folder.getFullPathName() + " does not exist");

    const auto before = folder.findChildFiles (juce::File::findFilesAndDirectories, false, "*");
    auto r = juce::Result::ok();
    auto created = makeInitialisedExpansion (folder, r);

    if (r.failed())
    {
        // The expansion writes its info file when it goes, so it goes before the clean-up.
        created.reset();

        for (const auto& f : folder.findChildFiles (juce::File::findFilesAndDirectories, false, "*"))
            if (! before.contains (f))
                f.deleteRecursively();

        return r;
    }

    {
        const juce::ScopedLock sl (listLock);
        expansionList.add (created.release());
    }

    sortList();
    notifier.raise (Event::ListChanged);
    notifier.post();
    return juce::Result::ok();
}

juce::Result ExpansionHandler::checkAllowedExpansionType (juce::Result r, const Expansion& e) const
{
    if (r.failed())
        return r;

    if (! allowedTypes.contains (e.getExpansionType()))
        return juce::Result::fail ("Trying to load a " + Expansion::getExpansionTypeName (e.getExpansionType()) + " expansion");

    // Two of one name would share every "{EXP::" reference and every cached resource.
    const auto name = e.getName();
    const juce::ScopedLock sl (listLock);

    for (const auto* other : expansionList)
        if (other != &e && other->getName() == name)
            return juce::Result::fail ("An expansion named \"" + name + "\" is already listed from " + other->getRootFolder().getFullPathName());

    return r;
}

void ExpansionHandler::setAllowedExpansionTypes (juce::Array<int> types)
{
    allowedTypes = std::move (types);
    applyAllowedExpansionTypes();
}

juce::Array<int> ExpansionHandler::getAllowedExpansionTypes() const
{
    return allowedTypes;
}

void ExpansionHandler::applyAllowedExpansionTypes()
{
    bool removed = false, moved = false;

    for (auto* e : getListedExpansions())
    {
        const auto r = checkAllowedExpansionType (e->initialise(), *e);

        if (r.wasOk())
            continue;

        const juce::ScopedLock sl (listLock);
        const auto index = expansionList.indexOf (e);

        if (index < 0)
            continue;

        if (! std::any_of (initialisationErrors.begin(), initialisationErrors.end(), [e] (const auto& p) { return p.first.get() == e; }))
            initialisationErrors.add ({ e, r.getErrorMessage() });

        uninitialisedExpansions.add (expansionList.removeAndReturn (index));
        removed = true;
    }

    for (auto* e : getFailedExpansions())
    {
        if (retryFailedExpansion (*e))
            moved = true;
        else
            sendLogMessage (getInitialisationError (e), false);
    }

    if (moved)
    {
        sortList();
        notifier.raise (Event::ListChanged);
        notifier.post();
    }

    if (moved || removed)
        setCurrentExpansion (nullptr, juce::sendNotificationAsync);
}

void ExpansionHandler::sortList()
{
    const juce::ScopedLock sl (listLock);
    std::stable_sort (expansionList.begin(), expansionList.end(), [] (const Expansion* a, const Expansion* b) {
        return a->getName().compare (b->getName()) < 0;
    });
}

bool ExpansionHandler::isNewerVersion (const juce::String& version, const juce::String& than)
{
    return Version (version).numbers > Version (than).numbers;
}

void ExpansionHandler::setCurrentExpansion (Expansion* e, juce::NotificationType n)
{
    {
        const juce::ScopedLock sl (listLock);

        if (e == currentExpansion.get())
            return;
    }

    if (e != nullptr)
    {
        const auto v = e->getProperty (ExpansionKeys::NorvoVersion);

        if (isNewerVersion (v, ExpansionKeys::playerVersion))
            sendLogMessage ("The expansion " + e->getName() + " was made with NORVO version " + v
                                + " but the player was compiled with the NORVO version " + ExpansionKeys::playerVersion
                                + ". Please upgrade the player to ensure full compatibility.",
                            false);
    }

    {
        const juce::ScopedLock sl (listLock);
        currentExpansion = e;
    }

    notifier.raise (Event::CurrentChanged);

    if (n == juce::sendNotificationSync)
        notifier.deliver();
    else if (n == juce::sendNotificationAsync)
        notifier.post();
}

bool ExpansionHandler::unloadExpansion (Expansion* e)
{
    bool wasCurrent;

    {
        const juce::ScopedLock sl (listLock);
        const int index = expansionList.indexOf (e);

        if (e == nullptr || index < 0)
            return false;

        unloadedExpansions.add (expansionList.removeAndReturn (index));
        wasCurrent = currentExpansion.get() == e;
    }

    if (wasCurrent)
        setCurrentExpansion (nullptr, juce::MessageManager::existsAndIsCurrentThread() ? juce::sendNotificationSync : juce::sendNotificationAsync);

    return true;
}

bool ExpansionHandler::setCurrentExpansionByName (const juce::String& name)
{
    bool wasCurrent = false;
    Expansion* match = nullptr;

    {
        const juce::ScopedLock sl (listLock);
        wasCurrent = currentExpansion.get() != nullptr;
        currentExpansion = nullptr;

        for (auto* e : expansionList)
            if (match == nullptr && e->getName() == name)
                match = e;
    }

    if (wasCurrent && name.isEmpty())
    {
        notifier.raise (Event::CurrentChanged);
        notifier.post();
        return true;
    }

    if (match == nullptr)
        return false;

    setCurrentExpansion (match, juce::sendNotificationAsync);
    return true;
}

Expansion* ExpansionHandler::getCurrentExpansion() const
{
    const juce::ScopedLock sl (listLock);
    return currentExpansion.get();
}

Expansion* ExpansionHandler::getExpansionForWildcardReference (const juce::String& reference) const
{
    if (! expansionsEnabled || ! reference.startsWith ("{EXP::"))
        return nullptr;

    // The expansion whose whole wildcard the reference starts with: a file name may hold "}" as
    // well as a name. Of two that fit, the longer name is the one meant.
    const auto firstLine = reference.upToFirstOccurrenceOf ("\n", false, false);
    const juce::ScopedLock sl (listLock);
    Expansion* found = nullptr;

    for (auto* e : expansionList)
        if (firstLine.startsWith (e->getWildcard()) && (found == nullptr || e->getName().length() > found->getName().length()))
            found = e;

    return found;
}

Expansion* ExpansionHandler::getExpansionForRootFolder (const juce::File& root) const
{
    const juce::ScopedLock sl (listLock);

    for (auto* e : expansionList)
        if (sameFolder (e->getRootFolder(), root))
            return e;

    return nullptr;
}

juce::Array<Expansion*> ExpansionHandler::getListedExpansions() const
{
    const juce::ScopedLock sl (listLock);
    return juce::Array<Expansion*> (expansionList.begin(), expansionList.size());
}

juce::Array<Expansion*> ExpansionHandler::getFailedExpansions() const
{
    const juce::ScopedLock sl (listLock);
    return juce::Array<Expansion*> (uninitialisedExpansions.begin(), uninitialisedExpansions.size());
}

juce::String ExpansionHandler::getInitialisationError (const Expansion* e) const
{
    const juce::ScopedLock sl (listLock);

    for (const auto& p : initialisationErrors)
        if (p.first.get() == e)
            return p.second;

    return {};
}

juce::StringArray ExpansionHandler::getExpansionNames() const
{
    juce::StringArray names;

    for (auto* e : getListedExpansions())
        names.add (e->getName());

    return names;
}

juce::StringArray ExpansionHandler::getNamesOfExpansionsInUse() const
{
    juce::StringArray names;

    for (auto* e : getListedExpansions())
    {
        bool used = false;

        if (auto* pools = e->getPoolCollection())
            for (int t = 0; t < FileHandlerBase::numSubDirectories && ! used; ++t)
                if (auto* pool = pools->getPoolForType ((FileHandlerBase::SubDirectoryType) t))
                    used = pool->getNumLoadedFiles() > 0;

        if (used)
            names.add (e->getName());
    }

    return names;
}

juce::var ExpansionHandler::createNameList (const juce::Array<Expansion*>& expansions)
{
    juce::Array<juce::var> names;

    for (auto* e : expansions)
        names.add (e != nullptr ? e->getName() : juce::String());

    return names;
}

juce::File ExpansionHandler::getTargetFolderForPackage (const juce::File& package)
{
    juce::FileInputStream in (package);

    if (! in.openedOk())
        return {};

    UnstartedThread thread;
    vexa::VexaArchiver reader (nullptr, thread);

    if (reader.readFlag (in) != vexa::VexaArchiver::BeginMetadata)
        return {};

    juce::String text;

    if (! vexa::VexaArchiver::readText (in, text) || reader.readFlag (in) != vexa::VexaArchiver::EndMetadata)
        return {};

    juce::var metadata;
    juce::String error;

    if (parseCheckedJson (text, metadata, error) != JsonFailure::none)
        return {};

    const auto name = metadata.getProperty (ExpansionKeys::NxiName, {}).toString();

    // The name becomes a folder below the expansions folder: nothing that leads elsewhere.
    juce::File target;

    if (! isPlainFolderName (name) || ContainedPath::resolve (getExpansionFolder(), name, target).failed())
        return {};

    return target;
}

bool ExpansionHandler::installFromResourceFile (const juce::File& package, const juce::File& sampleFolder)
{
    const auto target = getTargetFolderForPackage (package);

    if (target == juce::File())
        return false;

    mc.getKillStateHandler().deferToThread (
        mc.getMainSynthChain(),
        [this, target, package, sampleFolder] (Processor*) {
            runInstallation (target, package, sampleFolder);
            return SafeFunctionCall::Status::OK;
        },
        MainController::KillStateHandler::TargetThread::SampleLoadingThread);

    return true;
}

void ExpansionHandler::runInstallation (const juce::File& target, const juce::File& package, const juce::File& sampleFolder)
{
    const auto samples = target.getChildFile ("Samples");
    samples.createDirectory();

    auto* project = host.getProjectFileHandler();
    const auto projectSamples = project != nullptr ? project->getSubDirectory (FileHandlerBase::Samples) : juce::File();

    if (! sameFolder (sampleFolder, getExpansionFolder()) && ! sameFolder (sampleFolder, projectSamples))
        FileHandlerBase::writeLinkFile (samples, sampleFolder);
    else
        samples.getChildFile (FileHandlerBase::linkFileName).deleteFile();

    callListeners ([&] (Listener& l) { l.expansionInstallStarted (target, package, sampleFolder); });

    UnstartedThread fallback;
    auto* current = juce::Thread::getCurrentThread();
    vexa::VexaArchiver archiver (this, current != nullptr ? *current : fallback);

    std::atomic<double> partProgress { 0.0 };
    vexa::VexaArchiver::ExtractionRequest r;
    r.overwriteMode = vexa::VexaArchiver::ForceOverwrite;
    r.supportFullDynamics = installFullDynamics;
    r.sourceFile = package;
    r.targetDirectory = sampleFolder;
    r.progress = &extractionProgress;
    r.partProgress = &partProgress;
    r.totalProgress = &installProgress;

    const auto header = sampleFolder.getChildFile (ExpansionKeys::packageHeaderFileName);

    // Only a complete extraction replaces the metadata: a failed one keeps the old "info.nxi".
    if (! archiver.extractSampleData (r))
        sendLogMessage ("The expansion package " + package.getFileName() + " could not be installed", true);
    else if (! header.existsAsFile()
             || std::rename (header.getFullPathName().toRawUTF8(),
                             target.getChildFile (ExpansionKeys::packedInfoFileName).getFullPathName().toRawUTF8())
                    != 0)
        sendLogMessage ("Can't override expansion metadata file", false);
    else
        scanForExpansions();

    applyAllowedExpansionTypes();

    auto* installed = getExpansionForRootFolder (target);

    if (installed != nullptr)
        installed->initialise();

    callListeners ([installed] (Listener& l) { l.expansionInstalled (installed); });
}

void ExpansionHandler::reportStatus (const juce::String& status)
{
    // Shown as the instance's loading message while the installation runs.
    mc.getSampleManager().setCurrentPreloadMessage (status);
    sendLogMessage (status, false);
}

void ExpansionHandler::reportError (const juce::String& error)
{
    sendLogMessage (error, true);
}

void ExpansionHandler::sendLogMessage (const juce::String& text, bool critical)
{
    callListeners ([&] (Listener& l) { l.logMessage (text, critical); });
}

void ExpansionHandler::addListener (Listener* l)
{
    const juce::ScopedLock sl (listenerLock);
    WeakListenerList::addUnique (listeners, l);
}

void ExpansionHandler::removeListener (Listener* l)
{
    {
        const juce::ScopedLock sl (listenerLock);
        WeakListenerList::removeAll (listeners, l);
    }

    listenerCalls.waitUntilLeft (l, "ExpansionHandler");
}

template <typename F>
void ExpansionHandler::callListeners (F&& f)
{
    callListenersOutsideLock (listenerLock, listeners, listenerCalls, std::forward<F> (f), [] { return true; });
}

void ExpansionHandler::Notifier::raise (Event e)
{
    auto current = pending.load();

    while ((int) e > current && ! pending.compare_exchange_weak (current, (int) e))
    {
    }
}

void ExpansionHandler::Notifier::deliver()
{
    const auto event = (Event) pending.exchange ((int) Event::None);

    if (event == Event::None)
        return;

    auto* current = handler.getCurrentExpansion();

    handler.callListeners ([event, current] (Listener& l) {
        if (event == Event::CurrentChanged)
            l.expansionPackLoaded (current);
        else
            l.expansionListChanged (current);
    });
}
} // namespace norvo
