/*
 * Gives scripts access to folders, file lists, file choosers and path lookups, and transforms
 * short texts with RSA keys. The constructor registers each function with a lambda that converts
 * the script's arguments and forwards them to the method of the same name. Location numbers are
 * turned into folders by getFolderOf, and files go back to the script as ScriptFile objects. The
 * choosers answer later through a callback; the other calls answer at once and give undefined, an
 * empty list or an empty string for input they can't use.
 */
#include "scripting/api/ScriptingApiFileSystem.h"

#include "base/SaturatingCast.h"
#include "engine/core/controller/MainController.h"
#include "engine/resources/FileHandlerBase.h"
#include "engine/resources/PoolHelpers.h"
#include "engine/resources/ResourceHost.h"
#include "scripting/api/JavascriptProcessor.h"
#include "scripting/api/ScriptErrorReport.h"
#include "scripting/api/ScriptFile.h"
#include "norvoscript/WeakCallbackHolder.h"
#include "engine/core/processors/ModuleJobGate.h"

#include <juce_cryptography/juce_cryptography.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace norvo::ScriptingApi
{
namespace
{
// The cast is unchecked. It holds because the lambdas that use it are registered by FileSystem's
// own constructor.
FileSystem& self (ApiClass& c) { return static_cast<FileSystem&> (c); }

ResourceHost* getHost (Processor* owner)
{
    return owner != nullptr ? dynamic_cast<ResourceHost*> (owner->getMainController()) : nullptr;
}

// "e,n": the exponent and the modulus, hexadecimal.
juce::BigInteger getModulus (const juce::String& key)
{
    // Without a comma this part is empty and the number is zero, which isUsableKey refuses. The
    // key "11,ca1" has the exponent 17 and the modulus 3233.
    juce::BigInteger n;
    n.parseString (key.fromFirstOccurrenceOf (",", false, false).trim(), 16);
    return n;
}

juce::BigInteger getExponent (const juce::String& key)
{
    juce::BigInteger e;
    e.parseString (key.upToFirstOccurrenceOf (",", false, false).trim(), 16);
    return e;
}

bool isUsableKey (const juce::String& key)
{
    // Both parts must be present and not zero, since the transform raises to the one and takes the
    // remainder by the other.
    return key.containsChar (',') && ! getExponent (key).isZero() && ! getModulus (key).isZero();
}

// The transform's time grows with the cube of the key's length: past the longest keys in use it
// would hold the script's thread for minutes or hours.
constexpr int maxKeyBits = 4096;

bool isTooLong (const juce::String& key)
{
    // getHighestBit counts from 0: a number of 4096 bits gives 4095 and passes, one of 4097 bits
    // gives 4096 and is refused. Both parts are tested, as each adds to the time the transform
    // takes.
    return getExponent (key).getHighestBit() >= maxKeyBits || getModulus (key).getHighestBit() >= maxKeyBits;
}
} // namespace

FileSystem::FileSystem (Processor* owner) : ApiClass (numLocations), ScriptingObject (owner)
{
    // A location needs a constant here and a case in getFolderOf: without the first a script can't
    // name it, without the second it has no folder.
    addConstant ("Samples", (int) Samples);
    addConstant ("Expansions", (int) Expansions);
    addConstant ("AudioFiles", (int) AudioFiles);
    addConstant ("UserPresets", (int) UserPresets);
    addConstant ("AppData", (int) AppData);
    addConstant ("UserHome", (int) UserHome);
    addConstant ("Documents", (int) Documents);
    addConstant ("Desktop", (int) Desktop);
    addConstant ("Downloads", (int) Downloads);
    addConstant ("Applications", (int) Applications);
    addConstant ("Temp", (int) Temp);

    using A = const juce::var*;
    // The number after each name is the count of arguments and has to cover the highest index its
    // lambda reads: browse reads a[3] and so takes 4.
    addFunction ("getFolder", 1, [] (ApiClass& c, A a) -> juce::var { return self (c).getFolder (saturatingInt (a[0], -1)); });
    addFunction ("findFiles", 3, [] (ApiClass& c, A a) -> juce::var { return self (c).findFiles (a[0], a[1].toString(), (bool) a[2]); });
    addFunction ("descriptionOfSizeInBytes", 1, [] (ApiClass&, A a) -> juce::var { return descriptionOfSizeInBytes (saturatingInt64 (a[0])); });
    addFunction ("browse", 4, [] (ApiClass& c, A a) -> juce::var { self (c).browse (a[0], (bool) a[1], a[2].toString(), a[3]); return {}; });
    addFunction ("browseForDirectory", 2, [] (ApiClass& c, A a) -> juce::var { self (c).browseForDirectory (a[0], a[1]); return {}; });
    addFunction ("fromAbsolutePath", 1, [] (ApiClass& c, A a) -> juce::var { return self (c).fromAbsolutePath (a[0].toString()); });
    addFunction ("fromReferenceString", 2, [] (ApiClass& c, A a) -> juce::var { return self (c).fromReferenceString (a[0].toString(), a[1]); });
    addFunction ("getBytesFreeOnVolume", 1, [] (ApiClass& c, A a) -> juce::var { return self (c).getBytesFreeOnVolume (a[0]); });
    addFunction ("encryptWithRSA", 2, [] (ApiClass& c, A a) -> juce::var { return self (c).encryptWithRSA (a[0].toString(), a[1].toString()); });
    addFunction ("decryptWithRSA", 2, [] (ApiClass&, A a) -> juce::var { return decryptWithRSA (a[0].toString(), a[1].toString()); });
    addFunction ("findFileSystemRoots", 0, [] (ApiClass& c, A) -> juce::var { return self (c).findFileSystemRoots(); });
    // The product brings no example assets.
    addFunction ("loadExampleAssets", 0, [] (ApiClass&, A) -> juce::var { return {}; });
}

FileSystem::~FileSystem() = default;

juce::Identifier FileSystem::getObjectName() const
{
    static const juce::Identifier name ("FileSystem");
    return name;
}

juce::var FileSystem::makeFile (const juce::File& f) const
{
    // The returned var holds the new object by reference count, so nobody has to delete it.
    return juce::var (new ScriptingObjects::ScriptFile (getOwningProcessor(), f));
}

// Doesn't test whether the folder exists, and gives an empty File for a number that is no location
// or when the host or project it needs is missing. Callers decide what that means.
juce::File FileSystem::getFolderOf (int location) const
{
    using F = juce::File;
    auto* host = getHost (getOwningProcessor());

    switch (location)
    {
        case Samples:
        {
            auto* project = host != nullptr ? host->getProjectFileHandler() : nullptr;
            return project != nullptr ? project->getSubDirectory (FileHandlerBase::Samples) : F();
        }
        case Expansions:
            return host != nullptr ? host->getExpansionFolder() : F();
        case AudioFiles:
            return getGlobalAudioFilesFolder();
        case UserPresets:
            return getUserPresetDirectory();
        case AppData:
            return getAppDataDirectory();
        case UserHome:
            return F::getSpecialLocation (F::userHomeDirectory);
        case Documents:
            return F::getSpecialLocation (F::userDocumentsDirectory);
        case Desktop:
            return F::getSpecialLocation (F::userDesktopDirectory);
        case Downloads:
            // JUCE has no special location for downloads, so the path is built from the home
            // folder and may name a folder that isn't there.
            return F::getSpecialLocation (F::userHomeDirectory).getChildFile ("Downloads");
        case Applications:
            return F::getSpecialLocation (F::globalApplicationsDirectory);
        case Temp:
            return F::getSpecialLocation (F::tempDirectory);
        default:
            return {};
    }
}

juce::var FileSystem::getFolder (int location) const
{
    const auto folder = getFolderOf (location);
    // An empty File is no directory either, so an unknown location and a folder that doesn't exist
    // both give undefined.
    return folder.isDirectory() ? makeFile (folder) : juce::var::undefined();
}

juce::var FileSystem::findFiles (const juce::var& directory, const juce::String& wildcard, bool recursive) const
{
    juce::Array<juce::var> list;
    auto* dir = ScriptingObjects::ScriptFile::fromVar (directory);

    // An argument that is no File, or a File that is no folder, gives an empty array, so a script
    // can loop over the result without a test.
    if (dir == nullptr || ! dir->getFile().isDirectory())
        return list;

    const auto what = juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles;

    // Links are followed, but noCycles keeps a link to a parent folder from being walked again and
    // again. The entries come in the order the file system gives them and are not sorted.
    for (const auto& entry : juce::RangedDirectoryIterator (dir->getFile(), recursive, wildcard, what, juce::File::FollowSymlinks::noCycles))
        if (entry.getFile().getFileName() != ".DS_Store")
            list.add (makeFile (entry.getFile()));

    return list;
}

juce::String FileSystem::descriptionOfSizeInBytes (juce::int64 bytes)
{
    return juce::File::descriptionOfSizeInBytes (bytes);
}

// Lets the choosers and getBytesFreeOnVolume take either a File or a location number.
juce::File FileSystem::resolveStart (const juce::var& start) const
{
    if (auto* f = ScriptingObjects::ScriptFile::fromVar (start))
        return f->getFile();

    // A string is not read as a path and gives an empty File; a script has to turn it into a File
    // with fromAbsolutePath first. A bool is no location number either.
    return start.isInt() || start.isInt64() || start.isDouble() ? getFolderOf (saturatingInt (start, -1)) : juce::File();
}

void FileSystem::browse (const juce::var& start, bool forSaving, const juce::String& wildcard, const juce::var& callback)
{
    openChooser (start, forSaving, false, wildcard, callback);
}

void FileSystem::browseForDirectory (const juce::var& start, const juce::var& callback)
{
    openChooser (start, false, true, {}, callback);
}

// The chooser lives on the message thread until the user answers; a cancelled one calls nothing.
void FileSystem::openChooser (const juce::var& start, bool forSaving, bool directories, const juce::String& wildcard, const juce::var& callback)
{
    auto* jp = dynamic_cast<JavascriptProcessor*> (getOwningProcessor());
    WeakCallbackHolder holder (getOwningProcessor(), jp != nullptr ? jp->getScriptEngine() : nullptr, callback, 1);
    holder.markHighPriority();
    // A function written directly in the call may have no other owner once browse returns. The
    // counted reference keeps it alive until the user has answered.
    holder.keepCountedReference();

    // Resolved on the calling thread, so the message carries a plain File and no script value.
    const auto folder = resolveStart (start);
    const juce::String title = directories ? "Browse for directory" : (forSaving ? "Save file" : "Open file");

    juce::MessageManager::callAsync ([owner = juce::WeakReference<Processor> (getOwningProcessor()), holder, folder, title, wildcard, forSaving, directories]() mutable {
        // launchAsync returns at once, and the chooser has to live until the user answers. Its own
        // callback holds a share of it, so it outlasts this lambda; a local object would take the
        // dialog down with it.
        auto chooser = std::make_shared<juce::FileChooser> (title, folder, wildcard);
        int flags = directories ? juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories
                                : (forSaving ? juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles | juce::FileBrowserComponent::warnAboutOverwriting
                                             : juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles);

        chooser->launchAsync (flags, [chooser, owner, holder] (const juce::FileChooser& fc) mutable {
            const auto chosen = fc.getResult();

            // JUCE gives an empty File when the dialog was cancelled.
            if (chosen == juce::File())
                return;

            // The module may go on another thread meanwhile: the job keeps it whole for the call.
            const ModuleJobGate::ScopedJob job (owner);

            // Without a module the answer is dropped, since the ScriptFile needs an owner and the
            // callback belongs to that module's script.
            if (auto* p = job.getModule())
                holder.callWithSingleArgument (juce::var (new ScriptingObjects::ScriptFile (p, chosen)));
        });
    });
}

juce::var FileSystem::fromAbsolutePath (const juce::String& path) const
{
    // juce::File expects a full path, so a bare name such as "a.wav" is refused here. A path that
    // passes needn't exist.
    if (! path.startsWithChar ('~') && ! path.startsWithChar ('/'))
        return juce::var::undefined();

    return makeFile (juce::File (path));
}

juce::var FileSystem::fromReferenceString (const juce::String& reference, const juce::var& location) const
{
    auto* host = getHost (getOwningProcessor());

    if (host == nullptr)
        return juce::var::undefined();

    // Stays at this value, which is no real folder type, when the location is missing or isn't one
    // of the three below. The reference is then resolved without a folder of its own.
    auto type = FileHandlerBase::numSubDirectories;

    if (location.isInt() || location.isInt64() || location.isDouble())
    {
        switch (saturatingInt (location, -1))
        {
            case AudioFiles: type = FileHandlerBase::AudioFiles; break;
            case Samples: type = FileHandlerBase::Samples; break;
            case UserPresets: type = FileHandlerBase::UserPresets; break;
            default: break;
        }
    }

    const PoolHelpers::Reference ref (*host, reference, type);

    // An absolute reference is used as the script wrote it, while the expansion and project modes
    // use the file the Reference worked out. Other modes have no file to return. Whether the file
    // exists isn't tested.
    switch (ref.mode)
    {
        case PoolHelpers::Reference::AbsoluteFile:
            return makeFile (juce::File (reference));
        case PoolHelpers::Reference::ExpansionFile:
        case PoolHelpers::Reference::ProjectSampleFile:
            return makeFile (ref.file);
        default:
            return juce::var::undefined();
    }
}

juce::int64 FileSystem::getBytesFreeOnVolume (const juce::var& location) const
{
    return resolveStart (location).getBytesFreeOnVolume();
}

juce::String FileSystem::encryptWithRSA (const juce::String& text, const juce::String& privateKey) const
{
    // Comes before the length test, so a key that can't be read and an empty text give an empty
    // string without a message.
    if (! isUsableKey (privateKey) || text.isEmpty())
        return {};

    if (isTooLong (privateKey))
    {
        reportScriptError (getOwningProcessor(), "The key is longer than ", maxKeyBits, " bits");
        return {};
    }

    // The bytes are the UTF-8 text without its terminator, and the first byte becomes the lowest
    // of the number: "Hi" (hex 48, 69) becomes hex 6948. decryptWithRSA relies on the same order.
    const juce::MemoryBlock bytes (text.toRawUTF8(), text.getNumBytesAsUTF8());
    juce::BigInteger value;
    value.loadFromMemoryBlock (bytes);

    // The key transforms one number below its modulus; a larger one would be cut into pieces
    // that come back in the wrong order.
    if (value.compareAbsolute (getModulus (privateKey)) >= 0)
    {
        reportScriptError (getOwningProcessor(), "The text is too long for the key: its bytes must stay below the key's modulus");
        return {};
    }

    // With the key "11,ca1" the text "A" is 65, and 65 to the power of 17 leaves 2790 when divided
    // by 3233, returned as "ae6". Decrypting that with the matching key "ac1,ca1" gives 65 and so
    // "A" again.
    juce::RSAKey (privateKey).applyToValue (value);
    return value.toString (16);
}

juce::String FileSystem::decryptWithRSA (const juce::String& encrypted, const juce::String& publicKey)
{
    // This method is static and has no processor to report to, so all unusable input gives an
    // empty string. Spaces around the digits are allowed, others are not.
    if (! isUsableKey (publicKey) || isTooLong (publicKey) || ! encrypted.trim().containsOnly ("0123456789abcdefABCDEF") || encrypted.trim().isEmpty())
        return {};

    juce::BigInteger value;
    value.parseString (encrypted.trim(), 16);

    // encryptWithRSA returns a remainder below the modulus, so a number that reaches the modulus
    // can't have been made with this key pair.
    if (value.isZero() || value.compareAbsolute (getModulus (publicKey)) >= 0)
        return {};

    juce::RSAKey (publicKey).applyToValue (value);
    auto bytes = value.toMemoryBlock();
    auto size = bytes.getSize();

    // The lowest byte comes first, so zero bytes from the number's high end stand last. They are
    // no part of the text and are cut off.
    while (size > 0 && bytes[size - 1] == 0)
        --size;

    const auto* data = static_cast<const char*> (bytes.getData());
    // A key that doesn't match usually leaves bytes that are no valid UTF-8; they give an empty
    // string and not garbled text.
    return juce::CharPointer_UTF8::isValidString (data, (int) size) ? juce::String::fromUTF8 (data, (int) size) : juce::String();
}

juce::var FileSystem::findFileSystemRoots() const
{
    // The file system has the single root "/", returned in an array so that scripts can loop over
    // it.
    return juce::Array<juce::var> { makeFile (juce::File ("/")) };
}
} // namespace norvo::ScriptingApi
