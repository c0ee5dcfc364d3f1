#include "scripting/api/ScriptFile.h"

#include "base/SaturatingCast.h"
#include "scripting/api/WholeWalk.h"
#include "engine/core/util/CheckedClone.h"
#include "engine/core/controller/MainController.h"
#include "base/CheckedJson.h"
#include "base/TextValidation.h"
#include "engine/core/util/ValueTreeConverters.h"
#include "engine/resources/PoolHelpers.h"
#include "engine/resources/ResourceHost.h"
#include "scripting/api/ScriptBackgroundTask.h"
#include "base/TextCipher.h"

#include <juce_cryptography/juce_cryptography.h>
#include <juce_events/juce_events.h>

#include <cstring>
#include <sys/stat.h>

namespace norvo::ScriptingObjects
{
namespace
{
ScriptFile& self (ApiClass& c) { return static_cast<ScriptFile&> (c); }

juce::File fileOf (const juce::var& v)
{
    auto* f = ScriptFile::fromVar (v);
    return f != nullptr ? f->getFile() : juce::File();
}

// Files come from anywhere: read through the checked reader.
juce::var parsedOrVoid (const juce::String& text)
{
    juce::var result;
    juce::String error;
    return parseCheckedJson (text, result, error, JsonLimits::forData()) == JsonFailure::none ? result : juce::var();
}

bool replaceWithText (const juce::File& f, const juce::String& text)
{
    return ScriptFile::mayReplace (f) && f.replaceWithText (text, false, false, "\n");
}

// JUCE's move deletes what stands at the target first: a file or an empty folder of the user's
// would go without a word.
bool moveOnto (const juce::File& from, const juce::File& to, const char* method)
{
    if (to.getFullPathName() == from.getFullPathName())
        return true;

    if (to.exists() || to.isSymbolicLink())
        throw juce::String (juce::String (method) + ": " + to.getFullPathName() + " already exists");

    return from.moveFileTo (to);
}

ScriptFile::RevealFunction& revealFunction()
{
    static ScriptFile::RevealFunction f = [] (const juce::File& file) { file.revealToUser(); };
    return f;
}

void reveal (const juce::File& f)
{
    if (auto& r = revealFunction())
        r (f);
}
} // namespace

ScriptFile::ScriptFile (Processor* owner, const juce::File& f) : ConstScriptingObject (owner, 4), file (f)
{
    using A = const juce::var*;

    addConstant ("FullPath", (int) FullPath);
    addConstant ("NoExtension", (int) NoExtension);
    addConstant ("Extension", (int) Extension);
    addConstant ("Filename", (int) Filename);

    addFunction ("getParentDirectory", 0, [] (ApiClass& c, A) -> juce::var { return self (c).makeFile (self (c).file.getParentDirectory()); });
    addFunction ("getChildFile", 1, [] (ApiClass& c, A a) -> juce::var { return self (c).makeFile (self (c).getChildFile (a[0].toString())); });
    addFunction ("createDirectory", 1, [] (ApiClass& c, A a) -> juce::var {
        const auto child = self (c).getChildFile (a[0].toString());

        if (! child.isDirectory())
            child.createDirectory();

        return self (c).makeFile (child);
    });
    addFunction ("getSize", 0, [] (ApiClass& c, A) -> juce::var { return self (c).file.getSize(); });
    addFunction ("getHash", 0, [] (ApiClass& c, A) -> juce::var { return self (c).getHash(); });
    addFunction ("toString", 1, [] (ApiClass& c, A a) -> juce::var { return self (c).toString (saturatingInt (a[0])); });
    addFunction ("isFile", 0, [] (ApiClass& c, A) -> juce::var { return self (c).file.existsAsFile(); });
    addFunction ("getBytesFreeOnVolume", 0, [] (ApiClass& c, A) -> juce::var { return self (c).file.getBytesFreeOnVolume(); });
    addFunction ("setExecutePermission", 1, [] (ApiClass& c, A a) -> juce::var { return self (c).file.setExecutePermission ((bool) a[0]); });
    addFunction ("startAsProcess", 1, [] (ApiClass& c, A a) -> juce::var { return self (c).startAsProcess (a[0].toString()); });
    addFunction ("isDirectory", 0, [] (ApiClass& c, A) -> juce::var { return self (c).file.isDirectory(); });
    addFunction ("deleteFileOrDirectory", 0, [] (ApiClass& c, A) -> juce::var {
        const auto& own = self (c).file;

        if (own.isDirectory())
            return own.deleteRecursively();

        return own.existsAsFile() && own.deleteFile();
    });
    addFunction ("hasWriteAccess", 0, [] (ApiClass& c, A) -> juce::var { return self (c).file.hasWriteAccess(); });
    addFunction ("writeObject", 1, [] (ApiClass& c, A a) -> juce::var { return self (c).writeObject (a[0]); });
    addFunction ("writeString", 1, [] (ApiClass& c, A a) -> juce::var { return self (c).writeString (a[0].toString()); });
    addFunction ("writeEncryptedObject", 2, [] (ApiClass& c, A a) -> juce::var { return self (c).writeEncryptedObject (a[0], a[1].toString()); });
    addFunction ("writeAudioFile", 3, [] (ApiClass& c, A a) -> juce::var { return self (c).writeAudioFile (a[0], (double) a[1], saturatingInt (a[2])); });
    addFunction ("loadAsString", 0, [] (ApiClass& c, A) -> juce::var { return self (c).loadAsString(); });
    addFunction ("loadAsObject", 0, [] (ApiClass& c, A) -> juce::var { return self (c).loadAsObject(); });
    addFunction ("loadAsAudioFile", 0, [] (ApiClass& c, A) -> juce::var { return self (c).loadAsAudioFile(); });
    addFunction ("loadEncryptedObject", 1, [] (ApiClass& c, A a) -> juce::var { return self (c).loadEncryptedObject (a[0].toString()); });
    addFunction ("loadMidiMetadata", 0, [] (ApiClass& c, A) -> juce::var { return self (c).loadMidiMetadata(); });
    addFunction ("loadAudioMetadata", 0, [] (ApiClass& c, A) -> juce::var { return self (c).loadAudioMetadata(); });
    addFunction ("rename", 1, [] (ApiClass& c, A a) -> juce::var { return self (c).rename (a[0].toString()); });
    addFunction ("move", 1, [] (ApiClass& c, A a) -> juce::var { return self (c).move (a[0]); });
    addFunction ("copy", 1, [] (ApiClass& c, A a) -> juce::var { return self (c).copy (a[0]); });
    addFunction ("show", 0, [] (ApiClass& c, A) -> juce::var {
        juce::MessageManager::callAsync ([f = self (c).file] { reveal (f); });
        return {};
    });
    addFunction ("isChildOf", 2, [] (ApiClass& c, A a) -> juce::var {
        const auto other = fileOf (a[0]);

        if (other == juce::File())
            return false;

        const auto& own = self (c).file;

        if ((bool) a[1])
            return own.isAChildOf (other);

        return own.getParentDirectory().getFullPathName().equalsIgnoreCase (other.getFullPathName());
    });
    addFunction ("isSameFileAs", 1, [] (ApiClass& c, A a) -> juce::var {
        const auto other = fileOf (a[0]);
        return other != juce::File() && self (c).file.getFullPathName().equalsIgnoreCase (other.getFullPathName());
    });
    addFunction ("getNonExistentSibling", 0, [] (ApiClass& c, A) -> juce::var { return self (c).makeFile (self (c).getNonExistentSibling()); });
    addFunction ("extractZipFile", 3, [] (ApiClass& c, A a) -> juce::var {
        self (c).extractZipFile (a[0], (bool) a[1], a[2]);
        return {};
    });
    addFunction ("getNumZippedItems", 0, [] (ApiClass& c, A) -> juce::var { return self (c).getNumZippedItems(); });
    addFunction ("setReadOnly", 2, [] (ApiClass& c, A a) -> juce::var {
        self (c).file.setReadOnly ((bool) a[0], (bool) a[1]);
        return {};
    });
    addFunction ("toReferenceString", 1, [] (ApiClass& c, A a) -> juce::var { return self (c).toReferenceString (a[0].toString()); });
    addFunction ("getRelativePathFrom", 1, [] (ApiClass& c, A a) -> juce::var {
        const auto other = fileOf (a[0]);
        return other != juce::File() ? self (c).file.getRelativePathFrom (other).replaceCharacter ('\\', '/') : juce::String();
    });
    addFunction ("loadFromXmlFile", 0, [] (ApiClass& c, A) -> juce::var { return self (c).loadFromXmlFile(); });
    addFunction ("writeAsXmlFile", 2, [] (ApiClass& c, A a) -> juce::var { return self (c).writeAsXmlFile (a[0], a[1].toString()); });
    addFunction ("loadAsMidiFile", 1, [] (ApiClass& c, A a) -> juce::var { return self (c).loadAsMidiFile (saturatingInt (a[0])); });
    addFunction ("writeMidiFile", 2, [] (ApiClass& c, A a) -> juce::var { return self (c).writeMidiFile (a[0], a[1]); });
    addFunction ("getRedirectedFolder", 0, [] (ApiClass& c, A) -> juce::var { return self (c).getRedirectedFolder(); });
}

ScriptFile::~ScriptFile()
{
    alive->store (false);
}

bool ScriptFile::isMarkedReadOnly (const juce::File& f)
{
    struct stat info;
    return ::stat (f.getFullPathName().toRawUTF8(), &info) == 0 && (info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

bool ScriptFile::mayReplace (const juce::File& f)
{
    return f != juce::File() && ! f.isDirectory() && ! isMarkedReadOnly (f) && ! (f.exists() && ! f.hasWriteAccess());
}

ScriptFile* ScriptFile::fromVar (const juce::var& value)
{
    return dynamic_cast<ScriptFile*> (value.getObject());
}

juce::var ScriptFile::makeFile (const juce::File& f) const
{
    return juce::var (new ScriptFile (getOwningProcessor(), f));
}

juce::String ScriptFile::toString (int format) const
{
    switch (format)
    {
        case FullPath: return file.getFullPathName();
        case NoExtension: return file.getFileNameWithoutExtension();
        case Extension: return file.getFileExtension();
        case Filename: return file.getFileName();
        default: return {};
    }
}

// Checked before it becomes a string: a malformed sequence would let the string's readers
// walk past its end.
juce::String ScriptFile::loadAsString() const
{
    juce::MemoryBlock data;

    if (! file.existsAsFile() || ! file.loadFileAsData (data) || ! isValidUtf8 (data.getData(), data.getSize()))
        return {};

    auto* bytes = static_cast<const char*> (data.getData());
    const auto skip = data.getSize() >= 3 && std::memcmp (bytes, "\xef\xbb\xbf", 3) == 0 ? 3 : 0;
    return juce::String::fromUTF8 (bytes + skip, (int) (data.getSize() - (size_t) skip));
}

juce::File ScriptFile::getChildFile (const juce::String& relativePath) const
{
    // JUCE reads a leading "~" as a home folder, or for "~name" leaves a path of the working folder.
    if (relativePath.startsWithChar ('~'))
        return juce::File (file.getFullPathName() + (file.getFullPathName().endsWithChar ('/') ? "" : "/") + relativePath);

    return file.getChildFile (relativePath);
}

juce::File ScriptFile::getNonExistentSibling() const
{
    if (! file.exists() || ! file.getFileName().startsWithChar ('~'))
        return file.getNonexistentSibling (false);

    // JUCE tries its names through getChildFile, which reads a leading "~" as a home folder.
    const auto stem = file.getFileNameWithoutExtension();
    const auto padding = juce::CharacterFunctions::isDigit (stem.getLastCharacter()) ? "_" : "";
    auto folder = file.getParentDirectory().getFullPathName();

    if (! folder.endsWithChar ('/'))
        folder << "/";

    for (int number = 2;; ++number)
        if (const juce::File f (folder + stem + padding + juce::String (number) + file.getFileExtension()); ! f.exists())
            return f;
}

bool ScriptFile::copy (const juce::var& target) const
{
    const auto to = fileOf (target);

    if (to == juce::File())
        return false;

    if (to.isDirectory() && to.getFullPathName() != file.getFullPathName())
        throw juce::String ("copy: " + to.getFullPathName() + " is a folder");

    // JUCE deletes the target before it finds that a folder cannot be copied as a file.
    return file.existsAsFile() && mayReplace (to) && file.copyFileTo (to);
}

bool ScriptFile::rename (const juce::String& newName) const
{
    if (newName.isEmpty() || newName.containsChar ('/') || newName == "." || newName == "..")
        throw juce::String ("rename: \"" + newName + "\" is no file name");

    // Built from the path text: JUCE reads a name that starts with "~" as a home folder.
    auto folder = file.getParentDirectory().getFullPathName();

    if (! folder.endsWithChar ('/'))
        folder << "/";

    return moveOnto (file, juce::File (folder + juce::File (folder + newName).getFileNameWithoutExtension() + file.getFileExtension()), "rename");
}

bool ScriptFile::move (const juce::var& target) const
{
    const auto to = fileOf (target);
    return to != juce::File() && moveOnto (file, to, "move");
}

juce::String ScriptFile::getHash() const
{
    juce::FileInputStream in (file);

    if (! in.openedOk())
        return juce::String::repeatedString ("0", 64);

    return juce::SHA256 (in).toHexString();
}

// The program gets its parameters as an argument list: nothing of them reaches a shell.
bool ScriptFile::startAsProcess (const juce::String& parameters) const
{
    if (! file.exists())
        return false;

    auto arguments = ScriptBackgroundTask::splitArguments (parameters);
    arguments.insert (0, file.getFullPathName());

    juce::ChildProcess process;
    return process.start (arguments, 0);
}

bool ScriptFile::writeString (const juce::String& text) const
{
    return replaceWithText (file, text);
}

bool ScriptFile::writeObject (const juce::var& value) const
{
    // members another thread writes are checked and written from one copy taken in their order
    const auto written = forWholeWalk (value);
    throwIfNotCloneable (written, "the object");
    return replaceWithText (file, juce::JSON::toString (written, false, 15));
}

bool ScriptFile::writeEncryptedObject (const juce::var& value, const juce::String& key) const
{
    const auto written = forWholeWalk (value);
    throwIfNotCloneable (written, "the object");
    return replaceWithText (file, TextCipher::encrypt (juce::JSON::toString (written, true, 15), key));
}

juce::var ScriptFile::loadAsObject() const
{
    return parsedOrVoid (loadAsString());
}

juce::var ScriptFile::loadEncryptedObject (const juce::String& key) const
{
    return parsedOrVoid (TextCipher::decrypt (loadAsString(), key));
}

juce::var ScriptFile::loadFromXmlFile() const
{
    juce::String error;
    auto xml = parseCheckedXmlFile (file, error);

    if (xml == nullptr)
        return {};

    juce::var result (new juce::DynamicObject());
    valueTreeToVar (result, juce::ValueTree::fromXml (*xml));
    return result;
}

bool ScriptFile::writeAsXmlFile (const juce::var& value, const juce::String& rootTag) const
{
    if (! juce::XmlElement::isValidXmlName (rootTag))
        return false;

    auto xml = valueTreeFromVar (forWholeWalk (value), rootTag).createXml();
    juce::XmlElement::TextFormat format;
    format.lineWrapLength = 60;
    format.newLineChars = "\n";
    return xml != nullptr && replaceWithText (file, xml->toString (format));
}

juce::String ScriptFile::toReferenceString (const juce::String& folderType) const
{
    const auto name = folderType.endsWithChar ('/') ? folderType : folderType + "/";
    auto* p = getOwningProcessor();
    auto* host = p != nullptr ? dynamic_cast<ResourceHost*> (p->getMainController()) : nullptr;

    for (int t = 0; t < FileHandlerBase::numSubDirectories; ++t)
    {
        auto folder = FileHandlerBase::getSubDirectoryName ((FileHandlerBase::SubDirectoryType) t);

        if (! folder.endsWithChar ('/'))
            folder << "/";

        if (folder == name)
            return host != nullptr ? PoolHelpers::Reference (*host, file.getFullPathName(), (FileHandlerBase::SubDirectoryType) t).reference : juce::String();
    }

    return {};
}

// The folder a "LinkOSX" file inside this one names, when that is an existing folder.
juce::var ScriptFile::getRedirectedFolder() const
{
    const auto link = file.getChildFile (FileHandlerBase::linkFileName);

    if (file.isDirectory() && link.existsAsFile())
    {
        const auto path = ScriptFile (nullptr, link).loadAsString().trim();
        const auto target = FileHandlerBase::looksLikeAbsolutePath (path) ? FileHandlerBase::fileFromAbsolutePath (path) : juce::File();

        if (target.isDirectory() && ! target.getFullPathName().equalsIgnoreCase (file.getFullPathName()))
            return makeFile (target);
    }

    return juce::var (const_cast<ScriptFile*> (this));
}

void ScriptFile::setRevealFunction (RevealFunction f)
{
    revealFunction() = std::move (f);
}

void ScriptFile::onDoubleClick (const juce::MouseEvent&, juce::Component*)
{
    juce::MessageManager::callAsync ([f = file, a = alive] {
        if (a->load())
            reveal (f);
    });
}
} // namespace norvo::ScriptingObjects
