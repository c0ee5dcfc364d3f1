/*
 * Stores the values of all controls in an XML file in the user presets folder and restores them
 * from there. One file can hold entries for several modules, told apart by processor id, and
 * storing replaces only the entry of the content's own module. Files written or read are also kept
 * in a collection owned by the sample manager, which restoring looks in first. The last methods
 * give preset code the id, type and connected module of components.
 */
#include "engine/core/controller/SampleManager.h"
#include "engine/core/util/FileReplacing.h"
#include "base/TextValidation.h"
#include "base/ContainedPath.h"
#include "engine/resources/FileHandlerBase.h"
#include "engine/resources/ResourceHost.h"
#include "scripting/content/ContentKeys.h"
#include "scripting/content/ScriptComponent.h"

namespace norvo::ScriptingApi
{
namespace
{
// The project's own folder is preferred. Without a resource host, a file handler or a folder from
// it, the general user preset directory is used. A null controller also ends there, because the
// cast of a null pointer gives null.
juce::File userPresetFolder (MainController* mc)
{
    if (auto* resources = dynamic_cast<ResourceHost*> (mc))
        if (auto* handler = resources->getProjectFileHandler())
            if (auto folder = handler->getSubDirectory (FileHandlerBase::UserPresets); folder != juce::File())
                return folder;

    return getUserPresetDirectory();
}

// Written next to the target first, so a failed write leaves the old file whole.
juce::Result writePresetFile (const juce::ValueTree& preset, const juce::File& target)
{
    const auto xml = preset.createXml();
    juce::XmlElement::TextFormat format;
    format.lineWrapLength = 60;
    // The same line ending is passed again when the text is written, since replaceWithText would
    // otherwise turn line breaks into carriage return pairs.
    format.newLineChars = "\n";
    const auto text = xml->toString (format);

    if (! target.getParentDirectory().createDirectory())
        return juce::Result::fail ("Cannot create the folder " + target.getParentDirectory().getFullPathName());

    // The temporary file is deleted when this object goes out of scope, so a failed write leaves
    // no stray file beside the target.
    juce::TemporaryFile temp (target, FileReplacing::temporaryBeside (target));

    if (! temp.getFile().replaceWithText (text, false, false, "\n") || ! temp.overwriteTargetFileWithTemporary())
        return juce::Result::fail ("Cannot write " + target.getFullPathName());

    return juce::Result::ok();
}

// Preset names stay inside the user-presets folder: no absolute paths, no way up. A name that
// reads as a home path is a script's mistake, not a folder named "~".
juce::Result resolvePresetFile (MainController* mc, const juce::String& fileName, juce::File& target)
{
    // The target is filled in by the resolve call and may be used only when the result is ok.
    if (fileName.startsWithChar ('~') || ContainedPath::resolve (userPresetFolder (mc), fileName, target).failed())
        return juce::Result::fail (fileName + " is not a file name inside the user presets folder");

    return juce::Result::ok();
}

// The instance's collection holds each file it wrote or read under the name it was asked for.
void rememberPresetFile (juce::ValueTree& collection, const juce::String& fileName, const juce::ValueTree& preset)
{
    // A ValueTree is a shared handle and can have just one parent. The copy lets the caller keep
    // using its tree and keeps the file name property out of it.
    auto entry = preset.createCopy();
    entry.setProperty (ContentKeys::FileName, fileName, nullptr);

    // An entry with the same name is replaced at its old index, so the collection holds one entry
    // for each name and keeps its order.
    if (const auto existing = collection.getChildWithProperty (ContentKeys::FileName, fileName); existing.isValid())
    {
        const int index = collection.indexOf (existing);
        collection.removeChild (index, nullptr);
        collection.addChild (entry, index, nullptr);
        return;
    }

    collection.addChild (entry, -1, nullptr);
}
} // namespace

// Merges into an existing file. If it holds entries for A, B and C and this module is B, then B is
// removed at index 1 and the new entry inserted there, leaving A and C as they were. Failures are
// both reported to the console and returned.
juce::Result Content::storeAllControlsAsPreset (const juce::String& fileName)
{
    auto* p = getOwningProcessor();

    if (p == nullptr)
        return juce::Result::fail ("The interface has no module");

    juce::File target;

    if (const auto r = resolvePresetFile (mainController, fileName, target); r.failed())
    {
        reportScriptError (r.getErrorMessage());
        return r;
    }

    auto entry = exportAsValueTree();
    entry.setProperty (ContentKeys::Processor, p->getId(), nullptr);

    juce::ValueTree preset (ContentKeys::Preset);

    if (target.existsAsFile())
    {
        juce::String parseError;
        const auto xml = norvo::parseCheckedXmlFile (target, parseError);

        // An existing file that cannot be parsed stops the store, because going on would overwrite
        // whatever it holds with this module's entry alone.
        if (xml == nullptr)
        {
            const auto r = juce::Result::fail (target.getFullPathName() + " is not a valid .xml file");
            reportScriptError (r.getErrorMessage());
            return r;
        }

        preset = juce::ValueTree::fromXml (*xml);

        const auto existing = preset.getChildWithProperty (ContentKeys::Processor, p->getId());

        if (existing.isValid())
        {
            const int index = preset.indexOf (existing);
            preset.removeChild (index, nullptr);
            preset.addChild (entry, index, nullptr);
        }
        else
        {
            preset.addChild (entry, -1, nullptr);
        }
    }
    else
    {
        preset.addChild (entry, -1, nullptr);
    }

    // The collection is updated only after the file was written, so a failed store does not make a
    // later restore return values that are not on disk.
    const auto r = writePresetFile (preset, target);

    if (r.failed())
        reportScriptError (r.getErrorMessage());
    else if (mainController != nullptr)
        rememberPresetFile (mainController->getSampleManager().getControlPresets(), fileName, preset);

    return r;
}

// The file is read from disk just when the collection has no entry for this name; after that the
// entry in memory is used, even if the file changes.
void Content::restoreAllControlsFromPreset (const juce::String& fileName)
{
    auto* p = getOwningProcessor();

    if (p == nullptr || mainController == nullptr)
        return;

    auto& collection = mainController->getSampleManager().getControlPresets();

    // A file stored before this instance existed is read when it is first asked for.
    if (! collection.getChildWithProperty (ContentKeys::FileName, fileName).isValid())
    {
        // A bad name, a missing file or unreadable XML adds nothing to the collection, and all
        // three end in the same report below that the preset was not found.
        juce::File source;
        juce::String parseError;

        if (resolvePresetFile (mainController, fileName, source).wasOk() && source.existsAsFile())
            if (const auto xml = norvo::parseCheckedXmlFile (source, parseError))
                rememberPresetFile (collection, fileName, juce::ValueTree::fromXml (*xml));
    }

    juce::ValueTree entry;

    for (auto file : collection)
    {
        if (file.getProperty (ContentKeys::FileName).toString() != fileName)
            continue;

        if (auto found = file.getChildWithProperty (ContentKeys::Processor, p->getId()); found.isValid())
            entry = found;
    }

    // Nothing to restore changes nothing: the controls keep their values.
    if (! entry.isValid())
    {
        reportScriptError ("Preset ID not found");
        return;
    }

    restoreControlValuesFromPreset (entry);
}

// An index without a component gives an empty info, and a component without a connected module
// leaves the module id empty.
PresetComponentSource::ComponentInfo Content::getPresetComponentInfo (int index) const
{
    ComponentInfo info;

    if (auto* c = getComponent (index))
    {
        info.id = c->getName().toString();
        info.savedInPreset = c->isSavedInPreset();

        // The result is kept in a named local so that it stays held while the module's id is read.
        if (const auto held = c->holdConnectedProcessor(); held.get() != nullptr)
            info.connectedModuleId = held->getId();
    }

    return info;
}

// Gives undefined for an unknown id, and for an empty one without searching for it.
juce::var Content::getPresetComponentType (const juce::String& id) const
{
    auto* c = id.isNotEmpty() ? getComponentWithName (id) : nullptr;
    return c != nullptr ? c->getScriptObjectProperty (ContentKeys::type) : juce::var::undefined();
}

void Content::updateComponentsFromModuleConnections()
{
    for (auto* c : getComponentList())
        c->updateValueFromProcessorConnection();
}
} // namespace norvo::ScriptingApi
