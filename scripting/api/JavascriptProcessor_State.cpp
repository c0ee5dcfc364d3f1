#include "scripting/api/JavascriptProcessor.h"

#include "base/NumberLiteralText.h"

#include "engine/core/controller/KillStateHandler.h"
#include "engine/core/processors/Processor.h"
#include "patchgraph/core/ActiveNetworkUse.h"
#include "base/TextValidation.h"
#include "base/Base64Text.h"
#include "scripting/api/JavascriptThreadPool.h"
#include "scripting/api/ProcessorWithScriptingContent.h"
#include "scripting/api/ScriptProcessorKeys.h"
#include "scripting/api/ScriptedLookAndFeel.h"
#include "engine/resources/FileHandlerBase.h"
#include "engine/resources/ResourceHost.h"
#include "engine/resources/UserPresetHandler.h"

#include <cmath>
#include <mutex>

namespace norvo
{
namespace
{
std::mutex& embeddedSourceLock()
{
    static std::mutex m;
    return m;
}

// The module's data parts are made on first use, on whichever thread asks first (a script's
// network build), while a save on another thread asks whether they were. Recursive: one part
// makes the other.
std::recursive_mutex& partsMadeOnFirstUseLock()
{
    static std::recursive_mutex m;
    return m;
}

std::function<juce::String (const juce::String&)>& embeddedSource()
{
    static std::function<juce::String (const juce::String&)> source;
    return source;
}

// Numbers a 32-bit float cannot hold as a normal value read back as 0.
void sanitiseNumericProperties (juce::ValueTree v)
{
    for (const auto& id : ScriptProcessorKeys::getNumericInterfaceProperties())
    {
        if (! v.hasProperty (id))
            continue;

        const auto f = (float) doubleFromVar (v.getProperty (id));
        const double sanitised = std::isnormal (f) ? (double) f : 0.0;

        // The tree's own comparison takes values closer than an epsilon as equal, so a tiny
        // number would survive a plain set.
        if (doubleFromVar (v.getProperty (id)) != sanitised || ! v.getProperty (id).isDouble())
        {
            v.removeProperty (id, nullptr);
            v.setProperty (id, sanitised, nullptr);
        }
    }

    for (auto child : v)
        sanitiseNumericProperties (child);
}

// The script came from a connected file.
void tellContentListeners (JavascriptProcessor& jp)
{
    if (auto* p = dynamic_cast<Processor*> (&jp))
        p->sendOtherChangeMessage (Processor::ContentChanged, dispatch::DispatchType::sendNotificationAsync);
}

bool decodeCompressedScript (const juce::String& stored, juce::String& text)
{
    juce::MemoryBlock compressed;

    if (! Base64Text::decode (stored, compressed) || compressed.getSize() < 2
        || (juce::uint8) compressed[0] != 0x1f || (juce::uint8) compressed[1] != 0x8b)
        return false;

    juce::MemoryInputStream source (compressed, false);
    juce::GZIPDecompressorInputStream gzip (&source, false, juce::GZIPDecompressorInputStream::gzipFormat);
    juce::MemoryBlock plain;
    char buffer[4096];

    for (;;)
    {
        const int n = gzip.read (buffer, (int) sizeof (buffer));

        if (n <= 0)
            break;

        plain.append (buffer, (size_t) n);
    }

    if (! gzip.isExhausted() || plain.isEmpty()
        || ! juce::CharPointer_UTF8::isValidString ((const char*) plain.getData(), (int) plain.getSize()))
        return false;

    text = plain.toString();
    return true;
}
} // namespace

void JavascriptProcessor::setEmbeddedScriptSource (std::function<juce::String (const juce::String&)> source)
{
    const std::lock_guard<std::mutex> sl (embeddedSourceLock());
    embeddedSource() = std::move (source);
}

juce::Result JavascriptProcessor::loadExternalScript (const juce::String& reference, juce::String& text)
{
    const auto key = reference.replace (ScriptProcessorKeys::deviceWildcard, ScriptProcessorKeys::desktopDevice).replaceCharacter ('\\', '/');
    juce::String stored;

    {
        const std::lock_guard<std::mutex> sl (embeddedSourceLock());

        if (embeddedSource())
            stored = embeddedSource() (key);
    }

    if (! reference.endsWith (".cjs"))
    {
        text = stored;
        return juce::Result::ok();
    }

    if (! decodeCompressedScript (stored, text))
        return juce::Result::fail ("The compressed script " + reference + " is corrupt");

    return juce::Result::ok();
}

//==============================================================================
juce::Result JavascriptProcessor::readNetworkTrees (const juce::ValueTree& networkList, juce::Array<juce::ValueTree>& trees) const
{
    auto* resources = dynamic_cast<ResourceHost*> (mainController);

    for (auto child : networkList)
    {
        if (child.getNumChildren() > 0)
        {
            trees.add (child.createCopy());
            continue;
        }

        // A child without nodes names an embedded network.
        const auto id = child.getProperty (ScriptProcessorKeys::NetworkId).toString();
        auto* handler = resources != nullptr ? (resources->getCurrentExpansion() != nullptr ? resources->getCurrentExpansion()
                                                                                            : resources->getProjectFileHandler())
                                             : nullptr;
        auto embedded = handler != nullptr ? handler->getEmbeddedNetwork (id) : juce::ValueTree();

        if (! embedded.isValid())
            return juce::Result::fail ("The network " + id + " is not embedded in the plug-in");

        trees.add (embedded.createCopy());
    }

    return juce::Result::ok();
}

void JavascriptProcessor::restoreNetworks (const juce::Array<juce::ValueTree>& trees)
{
    clearAllNetworks();

    for (const auto& t : trees)
    {
        auto* n = new patchgraph::DspNetwork (dynamic_cast<Processor*> (this), t, isPolyphonicHolder(), getNetworkDataHolder());

        // Under the write side, as the resetter is set and its module detaches it on other threads.
        const norvo::SpinReadWriteLock::WriteScope ws (getNetworkLock());

        if (auto* r = getVoiceResetter(); r != nullptr && n->isPolyphonic())
            n->getOutermostNetwork()->getPolyHandler()->setVoiceResetter (r);

        addNetwork (n);
        setActiveNetwork (n);
    }
}

ProcessorWithDynamicExternalData& JavascriptProcessor::getExternalData()
{
    // Made on first use: the processor part is not reachable while this base is built.
    const std::lock_guard<std::recursive_mutex> sl (partsMadeOnFirstUseLock());

    if (externalData == nullptr)
        externalData = std::make_unique<ProcessorWithDynamicExternalData> (*dynamic_cast<Processor*> (this));

    return *externalData;
}

plexo::ExternalDataHolder* JavascriptProcessor::getNetworkDataHolder()
{
    const std::lock_guard<std::recursive_mutex> sl (partsMadeOnFirstUseLock());

    if (networkDataHolder == nullptr)
        networkDataHolder = std::make_unique<patchgraph::ModuleDataHolder> (getExternalData());

    return networkDataHolder.get();
}

CustomStateManager* JavascriptProcessor::getKeptCustomState() const
{
    auto* host = dynamic_cast<ResourceHost*> (mainController);
    auto* presets = host != nullptr ? host->getUserPresetHandler() : nullptr;
    return presets != nullptr ? presets->getCustomStateKeptBy (dynamic_cast<const Processor*> (this)) : nullptr;
}

void JavascriptProcessor::storeKeptCustomState (juce::ValueTree& contentValues) const
{
    if (auto* m = getKeptCustomState())
    {
        contentValues.removeChild (contentValues.getChildWithName (UserPresetStateManager::customJsonId), nullptr);
        contentValues.appendChild (m->exportAsValueTree(), nullptr);
    }
}

void JavascriptProcessor::restoreKeptCustomState (const juce::ValueTree& contentValues)
{
    if (auto* m = getKeptCustomState())
        if (const auto stored = contentValues.getChildWithName (UserPresetStateManager::customJsonId); stored.isValid())
            m->restoreFromValueTree (stored);
}

void JavascriptProcessor::saveContentAndScript (juce::ValueTree& v) const
{
    if (auto* owner = getContentOwner(); owner != nullptr && owner->getScriptingContent() != nullptr)
        v.addChild (owner->exportContent(), -1, nullptr);

    saveScript (v);
}

JavascriptProcessor::ScopedStateWrite::ScopedStateWrite (MainController* mc)
{
    if (mc == nullptr || isAudioOrExportThread (mc))
        return;

    // The look-and-feel objects the interface lets go of are swapped under the render lock. It
    // comes after the script lock, as everywhere: a script callback that restores a module holds
    // the script lock already, and a compilation or a restore that held the render lock while it
    // waited for the script lock would wait for that callback for good.
    lock.emplace (*mc, LockHelpers::Type::ScriptLock);

    // Inside a look-and-feel function this thread holds the read side, which keeps every writer
    // out already; the write side would wait for this thread itself.
    if (! ScriptingObjects::ScriptedLookAndFeel::ScopedFunctionCall::isActiveOnThisThread())
        renderLock.emplace (JavascriptThreadPool::getOrCreate (*mc).getLookAndFeelRenderLock());
}

bool JavascriptProcessor::restoreScriptAndContent (const juce::ValueTree& v)
{
    // The compilation the restore asks for reads the script and the values only once both stand.
    const ScopedStateWrite writing (mainController);

    if (auto r = restoreScript (v); r.failed())
    {
        if (auto* p = dynamic_cast<Processor*> (this); p != nullptr && p->getModelHost() != nullptr)
            p->getModelHost()->postConsoleMessage (r.getErrorMessage(), ProcessorModelHost::ConsoleLevel::Error, p);

        return false;
    }

    if (auto* owner = getContentOwner())
        owner->restoreContent (v);

    return true;
}

void JavascriptProcessor::saveScript (juce::ValueTree& v) const
{
    const auto* made = [this] {
        const std::lock_guard<std::recursive_mutex> sl (partsMadeOnFirstUseLock());
        return externalData.get();
    }();

    if (made != nullptr)
        made->saveComplexDataTypeAmounts (v);

    juce::ValueTree networkList (ScriptProcessorKeys::Networks);

    patchgraph::forEachListedNetwork (const_cast<JavascriptProcessor&> (*this),
                                      [&networkList] (patchgraph::DspNetwork& n) { networkList.addChild (n.getValueTree().createCopy(), -1, nullptr); });

    if (networkList.getNumChildren() > 0)
        v.addChild (networkList, -1, nullptr);

    {
        // Read in turn with a control's writer that went on without the script lock.
        const TreeWriteLock::Scope reading (getInterfaceTreeLock().get());
        v.addChild (uiData.createCopy(), -1, nullptr);
    }

    juce::String script;

    if (connectedFileReference.isNotEmpty())
        script = ScriptProcessorKeys::externalScriptMarker + connectedFileReference;
    else
        mergeCallbacksToScript (script);

    v.setProperty (ScriptProcessorKeys::Script, script, nullptr);
}

juce::Result JavascriptProcessor::restoreScript (const juce::ValueTree& v)
{
    const ScopedStateWrite writing (mainController);
    const auto script = v.getProperty (ScriptProcessorKeys::Script).toString();

    // The string functions below step by the lead bytes and would run past the end of a broken one.
    if (! isValidUtf8 (script))
        return juce::Result::fail ("The stored script is not valid UTF-8");

    const bool isExternal = script.startsWith (ScriptProcessorKeys::externalScriptMarker);
    const auto reference = script.fromFirstOccurrenceOf (ScriptProcessorKeys::externalScriptMarker, false, false);

    // Everything that can fail is worked out before the module changes.
    juce::StringArray parts;
    juce::String text = script;

    if (isExternal)
        if (auto r = loadExternalScript (reference, text); r.failed())
            return r;

    if (! isExternal || reference.isNotEmpty())
        if (auto r = splitScript (text, parts); r.failed())
            return r;

    int numDataObjects[(int) ComplexDataType::numDataTypes] {};

    for (int i = 0; i < (int) ComplexDataType::numDataTypes; ++i)
    {
        const auto stored = v.getProperty (ProcessorWithDynamicExternalData::getAmountKey ((ComplexDataType) i), 0);
        const auto countText = stored.toString().trim();
        const bool readable = ! stored.isString() || (countText.isNotEmpty() && countText.containsOnly ("0123456789"));
        const double n = doubleFromVar (stored);

        if (! readable || ! (n >= 0.0 && n <= ProcessorWithDynamicExternalData::maxObjectsPerType) || n != std::floor (n))
            return juce::Result::fail (ProcessorWithDynamicExternalData::getAmountKey ((ComplexDataType) i).toString() + " is not a count from 0 to "
                                       + juce::String (ProcessorWithDynamicExternalData::maxObjectsPerType));

        numDataObjects[i] = (int) n;
    }

    const auto storedNetworks = v.getChildWithName (ScriptProcessorKeys::Networks);
    juce::Array<juce::ValueTree> networkTrees;

    if (storedNetworks.isValid())
        if (auto r = readNetworkTrees (storedNetworks, networkTrees); r.failed())
            return r;

    for (int i = 0; i < (int) ComplexDataType::numDataTypes; ++i)
        for (int j = 0; j < numDataObjects[i]; ++j)
            getExternalData().getDataObject ((ComplexDataType) i, j);

    if (storedNetworks.isValid())
        restoreNetworks (networkTrees);

    if (auto direct = v.getChildWithName (ScriptProcessorKeys::ContentProperties); direct.isValid())
    {
        auto desktop = direct.createCopy();
        desktop.setProperty (ScriptProcessorKeys::DeviceType, ScriptProcessorKeys::desktopDevice, nullptr);
        sanitiseNumericProperties (desktop);

        {
            const TreeWriteLock::Scope ordered (getInterfaceTreeLock().get());
            uiData = juce::ValueTree (ScriptProcessorKeys::UIData);
            uiData.addChild (desktop, -1, nullptr);
        }

        restoreInterfaceData (desktop);
    }
    else if (auto stored = v.getChildWithName (ScriptProcessorKeys::UIData); stored.isValid())
    {
        // The interface's own copy: the giver's tree (a preset load's, released on the loading
        // thread while this script compiles on its own) keeps no reach into it or its listeners.
        auto own = stored.createCopy();
        sanitiseNumericProperties (own);
        juce::ValueTree desktop;

        {
            // A control's writer on another thread walks the listeners hung on this handle.
            const TreeWriteLock::Scope ordered (getInterfaceTreeLock().get());
            uiData = own;
            desktop = uiData.getChildWithProperty (ScriptProcessorKeys::DeviceType, ScriptProcessorKeys::desktopDevice);

            if (! desktop.isValid())
                desktop = uiData.getChild (0);
        }

        restoreInterfaceData (desktop);
    }

    // An inline script replaces the file it restores over, so saving no longer names that file.
    if (! isExternal)
        connectedFileReference.clear();
    else if (reference.isNotEmpty())
        connectedFileReference = reference;

    if (! parts.isEmpty())
        applySnippets (parts);

    if (isExternal && reference.isNotEmpty())
        tellContentListeners (*this);

    if (auto* p = dynamic_cast<Processor*> (this); p != nullptr && p->getParentProcessor() != nullptr)
    {
        if (! mainController->isBuildingModules())
        {
            compileScript();
        }
        else if (auto* owner = getContentOwner())
        {
            // The preset load compiles once the tree stands; it keeps its own copy of these values.
            owner->getRestoredContentValues() = v.getChildWithName (ScriptProcessorKeys::Content).createCopy();
            useStoredContentData = true;
        }
    }

    return juce::Result::ok();
}

std::shared_ptr<TreeWriteLock> JavascriptProcessor::getInterfaceTreeLock() const
{
    auto* owner = getContentOwner();
    auto* content = owner != nullptr ? owner->getScriptingContent() : nullptr;
    return content != nullptr ? content->getTreeWriteLock() : nullptr;
}

void JavascriptProcessor::restoreInterfaceData (const juce::ValueTree& contentProperties)
{
    auto* owner = getContentOwner();

    if (owner == nullptr || owner->getScriptingContent() == nullptr || ! contentProperties.isValid())
        return;

    owner->getScriptingContent()->restoreInterfaceData (contentProperties, ! mainController->isBuildingModules());

    if (auto* p = dynamic_cast<Processor*> (this))
        p->getDispatcher().setNumAttributes ((std::uint16_t) juce::jlimit (0, 0xffff, owner->getNumScriptParameters()));
}

juce::Result JavascriptProcessor::setConnectedFile (const juce::String& reference, bool compileAfterLoad)
{
    if (reference.isEmpty())
        return juce::Result::ok();

    const ScopedStateWrite writing (mainController);

    juce::String text;
    juce::StringArray parts;

    if (auto r = loadExternalScript (reference, text); r.failed())
        return r;

    if (auto r = splitScript (text, parts); r.failed())
        return r;

    connectedFileReference = reference;
    applySnippets (parts);

    if (compileAfterLoad)
        compileScript();

    tellContentListeners (*this);
    return juce::Result::ok();
}
} // namespace norvo
