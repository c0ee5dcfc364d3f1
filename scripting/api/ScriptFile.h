#pragma once

#include "norvoscript/ScriptingObject.h"

#include <atomic>
#include <memory>

namespace norvo::ScriptingObjects
{
/** "File": a script's object for one path of the file system, which need not exist. The path
    never changes: rename, move, copy and delete act on the file system and leave the object
    naming the old path. It reads and writes text, JSON, enciphered JSON (an obfuscation, no
    protection) and XML; audio files, MIDI files and zip archives have their own methods.
    Text files are UTF-8 with "\n" line ends and, like audio and MIDI files, go through a
    temporary file that replaces the target, so a failed write keeps the old file.

    Every method runs on the calling thread and blocks while the file system works; only show and
    the debugger's double-click hand their work to the message thread, and extractZipFile to the
    sample-loading thread. */
class ScriptFile : public ConstScriptingObject
{
public:
    enum Format
    {
        FullPath = 0,
        NoExtension,
        Extension,
        Filename
    };

    ScriptFile (Processor* owner, const juce::File& file);
    ~ScriptFile() override;

    juce::Identifier getObjectName() const override { return "File"; }
    juce::String getDebugValue() const override { return file.getFullPathName(); }

    const juce::File& getFile() const noexcept { return file; }

    /** The debugger's double-click reveals the file in the system's file browser: posted to the
        message thread from whichever thread the debugger asks on, and dropped when the object
        has gone by then. */
    void onDoubleClick (const juce::MouseEvent& e, juce::Component* componentToNotify) override;

    /** What shows a path in the system's file browser (the double-click and "show"); tests put
        a recorder in its place. Message thread. */
    using RevealFunction = std::function<void (const juce::File&)>;
    static void setRevealFunction (RevealFunction f);

    /** True when the file stands with no write permission for anyone, as setReadOnly leaves it:
        writes through a temporary file would replace it all the same, so they are refused. */
    static bool isMarkedReadOnly (const juce::File& f);

    /** False for a folder and for a file that is read-only or that this process may not write. */
    static bool mayReplace (const juce::File& f);

    /** The file object a value holds, or null. */
    static ScriptFile* fromVar (const juce::var& value);

    /** A new file object bound to this object's module. */
    juce::var makeFile (const juce::File& f) const;

    juce::String toString (int format) const;

    /** The file's UTF-8 text; empty when it cannot be read or is no UTF-8. */
    juce::String loadAsString() const;
    juce::String getHash() const;

    /** Names starting with "~" are names in this folder, never a home folder. */
    juce::File getChildFile (const juce::String& relativePath) const;
    juce::File getNonExistentSibling() const;

    /** Throw the script error for a target that stands already (for copy: a folder), which JUCE
        would delete first; and rename for a new name that is no plain file name. */
    bool rename (const juce::String& newName) const;
    bool move (const juce::var& target) const;
    bool copy (const juce::var& target) const;
    bool startAsProcess (const juce::String& parameters) const;

    bool writeString (const juce::String& text) const;
    bool writeObject (const juce::var& value) const;
    bool writeEncryptedObject (const juce::var& value, const juce::String& key) const;
    juce::var loadAsObject() const;
    juce::var loadEncryptedObject (const juce::String& key) const;
    juce::var loadFromXmlFile() const;
    bool writeAsXmlFile (const juce::var& value, const juce::String& rootTag) const;

    juce::String toReferenceString (const juce::String& folderType) const;
    juce::var getRedirectedFolder() const;

    // Audio and MIDI files (ScriptFile_Media.cpp).
    bool writeAudioFile (const juce::var& data, double sampleRate, int bitDepth) const;

    /** Throws the script error when the file is missing or no format reads it. */
    juce::var loadAsAudioFile() const;
    juce::var loadAudioMetadata() const;
    juce::var loadMidiMetadata() const;
    juce::var loadAsMidiFile (int trackIndex) const;

    /** Throws the script error for an event past tick 2^28 - 1, the last a MIDI file's delta
        times reach; the track of a longer bar count ends there. */
    bool writeMidiFile (const juce::var& events, const juce::var& timeSignature) const;

    // Zip archives (ScriptFile_Zip.cpp).
    int getNumZippedItems() const;

    /** Hands the extraction to the sample-loading thread; the callback gets the reports. */
    void extractZipFile (const juce::var& target, bool overwrite, const juce::var& callback);

private:
    const juce::File file;

    // Cleared as the object goes, on whichever thread lets go of it last: a posted reveal reads
    // this flag, never the object.
    std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>> (true);
};
} // namespace norvo::ScriptingObjects
