#include "ui/dialogs/elements/FileElements.h"

#include "engine/core/identifiers/SharedIdentifiers.h"
#include "base/CheckedJson.h"
#include "base/ContainedPath.h"
#include "base/TextValidation.h"
#include "engine/resources/FileHandlerBase.h"
#include "ui/dialogs/core/DialogDescription.h"

namespace norvo::multipage::factory
{
namespace D = DialogKeys;

juce::Result getProductDataFolder (const juce::var& dialogProperties, bool withProject, juce::File& folder)
{
    folder = juce::File();

    if ((bool) dialogProperties.getProperty (D::UseGlobalAppData, false))
        return juce::Result::fail ("Settings and links are kept in the user's application-data folder only: \"UseGlobalAppData\" can't be used");

    const auto company = dialogProperties.getProperty (D::Company, {}).toString().trim();
    const auto project = dialogProperties.getProperty (D::ProjectName, {}).toString().trim();

    if (company.isEmpty())
        return juce::Result::fail ("The dialog's properties name no Company");

    if (withProject && project.isEmpty())
        return juce::Result::fail ("The dialog's properties name no ProjectName");

    return resolveProductFolder (juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory), company,
                                 withProject ? project : juce::String(), folder);
}

juce::Result resolveProductFolder (const juce::File& base, const juce::String& company, const juce::String& project, juce::File& folder)
{
    // The names come with the dialog: each is a folder inside the one before, never a path of its own.
    folder = base;

    for (const auto& name : { company, project })
    {
        if (name.isEmpty())
            continue;

        juce::File inside;

        if (auto r = ContainedPath::resolve (folder, name, inside); r.failed())
        {
            folder = juce::File();
            return r;
        }

        folder = inside;
    }

    return juce::Result::ok();
}

//==============================================================================
juce::Result PersistentSettings::getSettingFile (juce::File& file) const
{
    juce::File folder;

    if (auto r = getProductDataFolder (rootDialog.properties, (bool) infoObject.getProperty (D::UseProject, false), folder); r.failed())
        return r;

    // The name is the author's text: it names a file in the folder (or in a folder below it),
    // never one above it, an absolute one or one in the home folder.
    if (auto r = ContainedPath::resolve (folder, infoObject.getProperty (D::Filename, {}).toString(), file); r.failed())
        return r;

    // The extension is replaced in the text: JUCE reads a sibling's name that starts with "~" as
    // the home folder.
    const bool json = (bool) infoObject.getProperty (D::ParseJSON, false);
    const auto path = file.getFullPathName();
    file = juce::File (path.dropLastCharacters (file.getFileExtension().length()) + (json ? ".json" : ".xml"));

    if (const auto parent = file.getParentDirectory(); ! parent.isDirectory() && parent.createDirectory().failed())
        return juce::Result::fail ("Can't create the settings folder " + parent.getFullPathName());

    return juce::Result::ok();
}

void PersistentSettings::loadConstants()
{
    juce::File file;

    if (getSettingFile (file).failed())
        return;

    defaultValues.clear();

    for (const auto& item : getItemsAsStringArray (*this))
    {
        const auto name = item.upToFirstOccurrenceOf (":", false, false).trim();
        auto value = item.containsChar (':') ? item.fromFirstOccurrenceOf (":", false, false).trim() : juce::String();
        // One mark at each end: the marks inside the value are its own.
        if (value.startsWithChar ('"'))
            value = value.substring (1);

        if (value.endsWithChar ('"'))
            value = value.dropLastCharacters (1);

        if (name.isNotEmpty())
            defaultValues.set (name, value);
    }

    values = defaultValues;

    // A missing or unreadable file leaves the defaults.
    if ((bool) infoObject.getProperty (D::ParseJSON, false))
    {
        juce::var parsed;
        juce::String error;

        if (const auto text = loadTextFile (file); text.has_value() && parseCheckedJson (*text, parsed, error) == JsonFailure::none)
            if (auto* o = parsed.getDynamicObject())
                for (const auto& [name, value] : o->getProperties())
                    values.set (name, value);
    }
    else if (file.existsAsFile())
    {
        juce::String error;

        // A document with a parse error counts as unreadable, whatever part of it was read.
        if (auto xml = parseCheckedXmlFile (file, error); xml != nullptr && error.isEmpty())
        {
            if ((bool) infoObject.getProperty (D::UseChildState, false))
            {
                for (auto* child : xml->getChildIterator())
                    values.set (child->getTagName(), child->getStringAttribute ("value"));
            }
            else
            {
                for (int i = 0; i < xml->getNumAttributes(); ++i)
                    values.set (xml->getAttributeName (i), xml->getAttributeValue (i));
            }
        }
    }

    if (auto* s = rootDialog.getState())
        s->logMessage (FileOperation, "Loading constants from settings file " + file.getFullPathName());

    for (const auto& [name, value] : values)
        setConstant (name, value);
}

juce::Result PersistentSettings::checkGlobalState (juce::var globalState)
{
    juce::File file;

    if (auto r = getSettingFile (file); r.failed())
        return juce::Result::fail ("Can't write setting file: " + r.getErrorMessage());

    auto* s = rootDialog.getState();

    if (values.isEmpty())
    {
        if (s != nullptr)
            s->logMessage (FileOperation, "Skip writing empty setting file to " + file.getFullPathName());

        return juce::Result::ok();
    }

    const auto filename = infoObject.getProperty (D::Filename, {}).toString();
    const auto current = s != nullptr ? s->getGlobalState() : globalState;

    juce::NamedValueSet updated;

    for (const auto& [name, value] : values)
    {
        const auto newValue = current.getProperty (name, {});

        if (s != nullptr)
            s->logMessage (FileOperation, "change setting " + name.toString() + " in file " + filename + ": " + value.toString() + " -> " + newValue.toString());

        updated.set (name, newValue);
    }

    values = std::move (updated);

    bool written = false;

    if ((bool) infoObject.getProperty (D::ParseJSON, false))
    {
        auto* o = new juce::DynamicObject();

        for (const auto& [name, value] : values)
            o->setProperty (name, value);

        written = file.replaceWithText (juce::JSON::toString (copyVarTree (juce::var (o)), true, 15), false, false, "\n");
    }
    else
    {
        auto rootName = id.toString();

        if (! juce::XmlElement::isValidXmlName (rootName))
            rootName = "Settings";

        juce::XmlElement root (rootName);
        const bool childState = (bool) infoObject.getProperty (D::UseChildState, false);

        for (const auto& [name, value] : values)
        {
            if (! juce::XmlElement::isValidXmlName (name.toString()))
                return juce::Result::fail ("Can't write setting file " + file.getFullPathName() + ": \"" + name.toString() + "\" is no XML name");

            if (childState)
                root.createNewChildElement (name.toString())->setAttribute ("value", value.toString());
            else
                root.setAttribute (name, value.toString());
        }

        // The dependency's writer ends lines with "\r\n" unless told otherwise.
        juce::XmlElement::TextFormat format;
        format.newLineChars = "\n";
        written = root.writeTo (file, format);
    }

    if (! written)
        return juce::Result::fail ("Can't write setting file " + file.getFullPathName());

    return juce::Result::ok();
}

//==============================================================================
juce::String AppDataFileWriter::getDescription() const
{
    return "writeAppDataFile(" + infoObject.getProperty (D::ID, {}).toString() + ")";
}

juce::Result AppDataFileWriter::onAction()
{
    auto* s = rootDialog.getState();

    if (s == nullptr)
        return juce::Result::fail ("The dialog has no state");

    auto text = getValueFromStateObject().toString();

    if (text.isNotEmpty())
        text = expandStateVariables (s->loadText (text, true), *s).trim();

    if (text.isEmpty())
        return juce::Result::fail ("No link file target");

    if (const auto kind = infoObject.getProperty (D::Target, {}).toString(); kind != "LinkFile")
        return juce::Result::fail ("Unknown app-data file \"" + kind + "\": only \"LinkFile\" is written");

    juce::File folder;

    if (auto r = getProductDataFolder (rootDialog.properties, true, folder); r.failed())
        return r;

    const auto target = FileHandlerBase::fileFromAbsolutePath (text);

    if (target == juce::File())
        return juce::Result::fail ("The link file target " + text + " is no absolute path");

    const auto link = folder.getChildFile (FileHandlerBase::linkFileName);
    const bool existed = link.existsAsFile();

    if (auto r = FileHandlerBase::writeLinkFile (folder, target); r.failed())
        return r;

    if (! existed)
        s->addWrittenFile (link);

    return juce::Result::ok();
}

//==============================================================================
bool FileAction::isSafeToDelete (const juce::File& f)
{
    if (f == juce::File() || f.getFullPathName() == "/" || f.getParentDirectory() == f)
        return false;

    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    return f != home && ! home.isAChildOf (f);
}

juce::Result FileAction::onAction()
{
    static const juce::StringArray operations { "CheckIfExists", "DeleteFile", "CopyFile", "MoveFile", "LoadAsString", "LoadAsObject", "WriteString",
                                                "WriteObject" };

    const auto operation = infoObject.getProperty (D::ActionType, {}).toString();
    const int code = operations.indexOf (operation);
    auto* s = rootDialog.getState();

    if (code < 0 || s == nullptr)
        return juce::Result::ok();

    const bool simulate = (bool) infoObject.getProperty (D::SimulateFileAction, false);
    const auto target = expandStateVariables (infoObject.getProperty (D::Target, {}).toString(), *s);
    const auto source = expandStateVariables (infoObject.getProperty (D::Source, {}).toString(), *s);
    const auto sourceFile = FileHandlerBase::fileFromAbsolutePath (source);
    const auto targetFile = FileHandlerBase::fileFromAbsolutePath (target);

    // Logs the operation; false while simulating.
    const auto logAction = [&] (const juce::String& detail) {
        juce::String line (simulate ? "SIMULATE " : "PERFORM ");
        line << "File Action: " << operation;

        if (source.isNotEmpty())
            line << ", Source: " << source;

        if (target.isNotEmpty())
            line << ", Target: " << target;

        if (detail.isNotEmpty())
            line << " - " << detail;

        s->logMessage (ActionEvent, line);
        return ! simulate;
    };

    const auto setValue = [&] (const juce::var& v) {
        s->writeValue (s->getGlobalState(), juce::Identifier (target), v);
    };

    const auto missingSource = [&] { return juce::Result::fail ("Can't find source file " + (source.isEmpty() ? juce::String ("(none)") : source)); };

    switch (code)
    {
        case 0:
        {
            const bool exists = sourceFile.exists();

            if (logAction (exists ? "File exists" : "File doesn't exist") && target.isNotEmpty())
                setValue (exists);

            return juce::Result::ok();
        }
        case 1:
        {
            if (! logAction ("File to delete: " + targetFile.getFullPathName()))
                return juce::Result::ok();

            // A target made of variables may expand to almost nothing.
            if (! isSafeToDelete (targetFile))
                return juce::Result::fail ("Refusing to delete \"" + target + "\"");

            if (targetFile.exists() && ! targetFile.deleteRecursively())
                return juce::Result::fail ("Couldn't delete " + targetFile.getFullPathName());

            return juce::Result::ok();
        }
        case 2:
        case 3:
        {
            if (! logAction ({}) || source.isEmpty() || target.isEmpty())
                return juce::Result::ok();

            if (! sourceFile.existsAsFile())
                return missingSource();

            if (targetFile == juce::File())
                return juce::Result::fail ("Couldn't copy file");

            const bool done = code == 2 ? sourceFile.copyFileTo (targetFile) : sourceFile.moveFileTo (targetFile);
            return done ? juce::Result::ok() : juce::Result::fail ("Couldn't copy file");
        }
        case 4:
        case 5:
        {
            const bool exists = sourceFile.existsAsFile();
            const auto loaded = exists ? loadTextFile (sourceFile) : std::optional<juce::String> (juce::String());
            const auto content = loaded.value_or (juce::String());
            juce::var parsed;
            juce::String parseError;
            auto parseResult = juce::Result::ok();

            if (code == 5 && parseCheckedJson (content, parsed, parseError) != JsonFailure::none)
                parseResult = juce::Result::fail (parseError);

            if (! logAction (code == 4 ? content : juce::JSON::toString (parsed, true, 15)) || target.isEmpty())
                return juce::Result::ok();

            if (! exists)
                return missingSource();

            if (! loaded.has_value())
                return juce::Result::fail ("Can't read " + sourceFile.getFullPathName() + " as UTF-8 text");

            if (parseResult.failed())
                return juce::Result::fail ("Can't parse " + sourceFile.getFullPathName() + " as JSON: " + parseResult.getErrorMessage());

            setValue (code == 4 ? juce::var (content) : parsed);
            return juce::Result::ok();
        }
        default:
        {
            if (! logAction ({}) || source.isEmpty())
                return juce::Result::ok();

            const auto text = code == 6 ? source : juce::JSON::toString (juce::var (source));

            if (targetFile == juce::File() || ! targetFile.replaceWithText (text, false, false, "\n"))
                return juce::Result::fail ("Couldn't write file");

            return juce::Result::ok();
        }
    }
}
} // namespace norvo::multipage::factory
