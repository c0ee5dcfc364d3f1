#pragma once

#include "norvoscript/ApiClass.h"
#include "norvoscript/ScriptingObject.h"

namespace norvo::ScriptingApi
{
/** "FileSystem": script File objects for the product's folders and the user's standard ones,
    directory searches, the system's file and folder choosers, pool references resolved to files
    and RSA of short texts with keys the script brings. Reading and writing is the File objects'
    work. The choosers open on the message thread and answer on the scripting thread; every
    other method works on the calling script's thread. */
class FileSystem : public ApiClass,
                   public ScriptingObject
{
public:
    enum Location
    {
        AudioFiles = 0,
        Expansions,
        Samples,
        UserPresets,
        AppData,
        UserHome,
        Documents,
        Desktop,
        Downloads,
        Applications,
        Temp,
        numLocations
    };

    explicit FileSystem (Processor* owner);
    ~FileSystem() override;

    juce::Identifier getObjectName() const override;

    /** The folder of a location; an empty File for a number that names none. */
    juce::File getFolderOf (int location) const;

    juce::var getFolder (int location) const;

    /** Hidden files and ".DS_Store" are left out. */
    juce::var findFiles (const juce::var& directory, const juce::String& wildcard, bool recursive) const;
    static juce::String descriptionOfSizeInBytes (juce::int64 bytes);
    void browse (const juce::var& start, bool forSaving, const juce::String& wildcard, const juce::var& callback);
    void browseForDirectory (const juce::var& start, const juce::var& callback);
    juce::var fromAbsolutePath (const juce::String& path) const;
    juce::var fromReferenceString (const juce::String& reference, const juce::var& location) const;
    juce::int64 getBytesFreeOnVolume (const juce::var& location) const;

    /** The key is two hexadecimal numbers with a "," between; the text's UTF-8 bytes, first byte
        least significant, must stay below the key's modulus, else the result is "" and the
        refusal is reported. */
    juce::String encryptWithRSA (const juce::String& text, const juce::String& privateKey) const;
    static juce::String decryptWithRSA (const juce::String& encrypted, const juce::String& publicKey);
    juce::var findFileSystemRoots() const;

private:
    juce::File resolveStart (const juce::var& start) const;
    void openChooser (const juce::var& start, bool forSaving, bool directories, const juce::String& wildcard, const juce::var& callback);
    juce::var makeFile (const juce::File& f) const;
};
} // namespace norvo::ScriptingApi
