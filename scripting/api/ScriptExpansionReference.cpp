/*
 * Serves a script's calls on one expansion that is held by a weak reference, so each method tests
 * the reference before it uses it. The constructor registers the script's function names, and
 * every lambda except the one for rebuildUserPresets forwards to the method of the same name. The
 * lists of pooled files are all built by getReferences, which removes duplicates; image and
 * audio-file lists reload their folder first. Data files are read and written through getDataFile,
 * which confines the path. When the expansion is gone, methods that call checkExpansion report a
 * script error, while the others quietly return their fallback.
 */
#include "scripting/api/ScriptExpansionReference.h"

#include "engine/resources/PresetFileHelpers.h"

#include "engine/core/util/CheckedClone.h"
#include "scripting/api/WholeWalk.h"
#include "engine/core/controller/LockHelpers.h"
#include "engine/core/controller/MainController.h"
#include "base/CheckedJson.h"
#include "base/ContainedPath.h"
#include "engine/core/util/ValueTreeConverters.h"
#include "engine/resources/PoolCollection.h"
#include "engine/sampler/ModulatorSampler.h"
#include "engine/sampler/ModulatorSamplerSoundPool.h"
#include "engine/resources/Expansion.h"
#include "engine/resources/ExpansionHandler.h"
#include "engine/resources/ResourceHost.h"
#include "engine/resources/UserPresetFileKeys.h"
#include "scripting/api/ScriptErrorReport.h"
#include "scripting/api/ScriptFile.h"

namespace norvo
{
namespace
{
// The cast is unchecked: it holds because the constructor below registers these lambdas on a
// ScriptExpansionReference, which is then the object they are called with.
ScriptExpansionReference& self (ApiClass& c) { return static_cast<ScriptExpansionReference&> (c); }
using A = const juce::var*;
} // namespace

// The number given to addFunction is the count of arguments the script passes, and a lambda reads
// no element of its argument array beyond that count. A method without a result returns an empty
// var, which the script sees as undefined.
ScriptExpansionReference::ScriptExpansionReference (Processor* owner, Expansion* e) : ConstScriptingObject (owner, 0), expansion (e)
{
    addFunction ("getSampleMapList", 0, [] (ApiClass& c, A) -> juce::var { return self (c).getSampleMapList(); });
    addFunction ("getImageList", 0, [] (ApiClass& c, A) -> juce::var { return self (c).getImageList(); });
    addFunction ("getAudioFileList", 0, [] (ApiClass& c, A) -> juce::var { return self (c).getAudioFileList(); });
    addFunction ("getMidiFileList", 0, [] (ApiClass& c, A) -> juce::var { return self (c).getMidiFileList(); });
    addFunction ("getDataFileList", 0, [] (ApiClass& c, A) -> juce::var { return self (c).getDataFileList(); });
    addFunction ("getUserPresetList", 0, [] (ApiClass& c, A) -> juce::var { return self (c).getUserPresetList(); });
    addFunction ("getProperties", 0, [] (ApiClass& c, A) -> juce::var { return self (c).getProperties(); });
    addFunction ("loadDataFile", 1, [] (ApiClass& c, A a) -> juce::var { return self (c).loadDataFile (a[0].toString()); });
    addFunction ("writeDataFile", 2, [] (ApiClass& c, A a) -> juce::var { return self (c).writeDataFile (a[0].toString(), a[1]); });
    addFunction ("getRootFolder", 0, [] (ApiClass& c, A) -> juce::var { return self (c).getRootFolder(); });
    addFunction ("getExpansionType", 0, [] (ApiClass& c, A) -> juce::var { return self (c).getExpansionType(); });
    addFunction ("getWildcardReference", 1, [] (ApiClass& c, A a) -> juce::var { return self (c).getWildcardReference (a[0].toString()); });
    addFunction ("setSampleFolder", 1, [] (ApiClass& c, A a) -> juce::var { return self (c).setSampleFolder (a[0]); });
    addFunction ("getSampleFolder", 0, [] (ApiClass& c, A) -> juce::var { return self (c).getSampleFolder(); });
    addFunction ("rebuildUserPresets", 0, [] (ApiClass&, A) -> juce::var { return false; });
    addFunction ("setAllowDuplicateSamples", 1, [] (ApiClass& c, A a) -> juce::var { self (c).setAllowDuplicateSamples ((bool) a[0]); return {}; });
    addFunction ("unloadExpansion", 0, [] (ApiClass& c, A) -> juce::var { self (c).unloadExpansion(); return {}; });
}

// Tests and reports in one step, for methods whose empty answer could be mistaken for an empty
// expansion. The caller still has to return its own fallback, because the report does not replace
// the return.
bool ScriptExpansionReference::checkExpansion() const
{
    if (expansion != nullptr)
        return true;

    reportScriptError (getOwningProcessor(), "Expansion was deleted");
    return false;
}

// Collects in a fixed order: the references in first, then the loaded pool entries, then the
// embedded items. A missing expansion, pool collection or pool gives an empty array rather than an
// error, so a caller that wants one calls checkExpansion beforehand.
juce::Array<juce::var> ScriptExpansionReference::getReferences (FileHandlerBase::SubDirectoryType type, bool withEmbeddedItems,
                                                                const juce::Array<PoolHelpers::Reference>& first) const
{
    juce::Array<juce::var> result;
    auto* pools = expansion != nullptr ? expansion->getPoolCollection() : nullptr;
    auto* pool = pools != nullptr ? pools->getPoolForType (type) : nullptr;

    if (pool == nullptr)
        return result;

    // Hash codes already in the result. An item that was just reloaded from its folder is usually
    // also a pool entry, and would appear twice without this list.
    juce::Array<juce::int64> listed;

    const auto add = [&] (const PoolHelpers::Reference& ref) {
        // Identity is the hash code, not the text, and the first occurrence wins, so an item named
        // in both first and the pool keeps its place from first.
        if (ref.mode != PoolHelpers::Reference::Invalid && ! listed.contains (ref.hashCode))
        {
            listed.add (ref.hashCode);
            result.add (ref.reference);
        }
    };

    for (const auto& ref : first)
        add (ref);

    // Another thread may drop an entry meanwhile: a gone index answers an invalid reference.
    for (int i = 0; i < pool->getNumLoadedFiles(); ++i)
        add (pool->getReference (i));

    if (withEmbeddedItems)
        for (const auto& ref : pool->getDataProvider().collectEmbeddedReferences())
            add (ref);

    return result;
}

juce::var ScriptExpansionReference::getSampleMapList() const
{
    if (! checkExpansion())
        return {};

    // Embedded sample maps are left out here, so the list holds what the pool has loaded.
    auto result = getReferences (FileHandlerBase::SampleMaps, false);

    for (auto& r : result)
    {
        const auto text = r.toString();
        // The search ignores case and takes the first match: "Keys/Piano.XML" becomes
        // "Keys/Piano". A reference without the extension stays as it is.
        const int xml = text.indexOfIgnoreCase (".xml");
        r = xml >= 0 ? text.substring (0, xml) : text;
    }

    return result;
}

juce::var ScriptExpansionReference::getImageList() const
{
    if (! checkExpansion())
        return {};

    // The reload runs while the arguments are evaluated, so it is done before getReferences walks
    // the pool. Its references are passed on as well and lead the list, even if another thread
    // drops their pool entries in between.
    return getReferences (FileHandlerBase::Images, true, expansion->reloadPoolFromFolder (FileHandlerBase::Images));
}

juce::var ScriptExpansionReference::getAudioFileList() const
{
    if (! checkExpansion())
        return {};

    return getReferences (FileHandlerBase::AudioFiles, false, expansion->reloadPoolFromFolder (FileHandlerBase::AudioFiles));
}

juce::var ScriptExpansionReference::getMidiFileList() const
{
    return checkExpansion() ? juce::var (getReferences (FileHandlerBase::MidiFiles, false)) : juce::var();
}

juce::var ScriptExpansionReference::getDataFileList() const
{
    return checkExpansion() ? juce::var (getReferences (FileHandlerBase::AdditionalSourceCode, true)) : juce::var();
}

juce::var ScriptExpansionReference::getUserPresetList() const
{
    if (! checkExpansion())
        return {};

    // Read from the folder on each call, with no pool in between, so presets saved or deleted
    // since the last call are taken into account.
    juce::Array<juce::var> result;

    for (const auto& name : listUserPresetNames (expansion->getSubDirectory (FileHandlerBase::UserPresets)))
        result.add (name);

    return result;
}

// Fills a new object on each call. A missing expansion gives undefined without a script error,
// unlike the list methods above.
juce::var ScriptExpansionReference::getProperties() const
{
    if (expansion == nullptr)
        return {};

    juce::var result (new juce::DynamicObject());
    valueTreeToVar (result, expansion->getPropertyTree());
    return result;
}

// The single gate between a script's path and the disk. The file stays empty when the expansion is
// gone or the path is refused, so callers test one value for both cases.
juce::File ScriptExpansionReference::getDataFile (const juce::String& relativePath) const
{
    juce::File file;

    if (expansion != nullptr)
        ContainedPath::resolve (expansion->getSubDirectory (FileHandlerBase::AdditionalSourceCode), relativePath, file);

    return file;
}

juce::var ScriptExpansionReference::loadDataFile (const juce::String& relativePath) const
{
    const auto file = getDataFile (relativePath);

    // An empty File does not exist as a file either, so this test also covers a refused path and a
    // missing expansion.
    if (! file.existsAsFile())
        return {};

    juce::var parsed;
    juce::String error;
    // The script's own data, read within the limits of such data.
    return parseCheckedJson (file.loadFileAsString(), parsed, error, JsonLimits::forData()) == JsonFailure::none ? parsed : juce::var();
}

bool ScriptExpansionReference::writeDataFile (const juce::String& relativePath, const juce::var& given)
{
    // the dialog's values, which another thread writes, are walked in a copy taken in their order
    const auto data = forWholeWalk (given);
    // Checked before the path is resolved, so data that cannot be written leaves no new folder and
    // no temporary file behind.
    throwIfNotCloneable (data, "the data");
    const auto file = getDataFile (relativePath);

    // The parent folder has to exist before the temporary file is written, because
    // juce::TemporaryFile places that file beside its target. This also lets a script write to a
    // subfolder that is not there yet.
    if (file == juce::File() || ! file.getParentDirectory().createDirectory().wasOk())
        return false;

    // The whole text goes to the temporary file first and replaces the target in one step, so a
    // failed write leaves the former data file intact. The destructor removes a leftover temporary
    // file.
    const juce::TemporaryFile temp (file);
    // Multi-line JSON with up to 15 decimal places. Line ends are made "\n" on every platform, so
    // the same data gives the same bytes.
    const auto text = juce::JSON::toString (data, false, 15).replace ("\r\n", "\n");

    return temp.getFile().replaceWithText (text, false, false, "\n") && temp.overwriteTargetFileWithTemporary();
}

juce::var ScriptExpansionReference::getRootFolder() const
{
    if (! checkExpansion())
        return {};

    return new ScriptingObjects::ScriptFile (getOwningProcessor(), expansion->getRootFolder());
}

// The -1 stands for a deleted expansion, which lets a script tell it from the type of an existing
// one.
int ScriptExpansionReference::getExpansionType() const
{
    return expansion != nullptr ? expansion->getExpansionType() : -1;
}

// Joins the two texts and does not look for the file, so a reference to a resource that does not
// exist is built just the same.
juce::String ScriptExpansionReference::getWildcardReference (const juce::String& relativePath) const
{
    return expansion != nullptr ? expansion->getWildcard() + relativePath : juce::String();
}

bool ScriptExpansionReference::setSampleFolder (const juce::var& folder)
{
    // A var that holds no object gives a null pointer here, and dynamic_cast passes null through,
    // so numbers, texts and undefined end at the quiet false below.
    auto* f = dynamic_cast<ScriptingObjects::ScriptFile*> (folder.getObject());

    if (expansion == nullptr || f == nullptr)
        return false;

    // Without an existing directory there is nothing to point the link at.
    if (! f->getFile().isDirectory())
    {
        reportScriptError (getOwningProcessor(), f->getFile().getFullPathName(), " is not an existing directory");
        return false;
    }

    // Choosing the present folder again returns false, as nothing changes, and neither rewrites
    // the link nor rebuilds the table.
    if (f->getFile() == expansion->getSubDirectory (FileHandlerBase::Samples))
        return false;

    if (expansion->linkSampleFolder (f->getFile()).failed())
        return false;

    // Comes after the link is written, because the table of subfolders still reflects the folder
    // used before. A failed link returns earlier and leaves the table alone.
    expansion->rebuildSubDirectoryTable();
    return true;
}

juce::var ScriptExpansionReference::getSampleFolder() const
{
    if (expansion == nullptr)
        return {};

    return new ScriptingObjects::ScriptFile (getOwningProcessor(), expansion->getSubDirectory (FileHandlerBase::Samples));
}

// Does nothing, without a report, when any link of the chain is missing: the expansion, its pools,
// a sample pool of the expected class, the owner or its main controller.
void ScriptExpansionReference::setAllowDuplicateSamples (bool shouldAllow)
{
    auto* pools = expansion != nullptr ? expansion->getPoolCollection() : nullptr;
    auto* pool = pools != nullptr ? dynamic_cast<ModulatorSamplerSoundPool*> (pools->getPoolForType (FileHandlerBase::Samples)) : nullptr;
    auto* owner = getOwningProcessor();
    auto* mc = owner != nullptr ? owner->getMainController() : nullptr;

    if (pool != nullptr && mc != nullptr)
        ModulatorSampler::setAllowDuplicateSamples (*mc, *pool, shouldAllow);
}

void ScriptExpansionReference::unloadExpansion()
{
    auto* owner = getOwningProcessor();
    // The handler is reached through the main controller, which need not be a ResourceHost; if it
    // is not one, the call has no effect.
    auto* host = owner != nullptr ? dynamic_cast<ResourceHost*> (owner->getMainController()) : nullptr;

    if (auto* handler = host != nullptr ? host->getExpansionHandler() : nullptr; handler != nullptr && expansion != nullptr)
        handler->unloadExpansion (expansion.get());
}
} // namespace norvo
