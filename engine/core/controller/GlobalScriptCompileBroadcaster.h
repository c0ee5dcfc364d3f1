#pragma once

#include <juce_data_structures/juce_data_structures.h>

namespace norvo
{
class Processor;

/** Told on the message thread that a script module compiled. */
class GlobalScriptCompileListener
{
public:
    virtual ~GlobalScriptCompileListener() = default;
    virtual void onScriptCompiled (Processor* compiledProcessor) = 0;

private:
    JUCE_DECLARE_WEAK_REFERENCEABLE (GlobalScriptCompileListener)
};

/** A script file that scripts include, shared by every script module that includes it. */
class ExternalScriptFile : public juce::ReferenceCountedObject
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<ExternalScriptFile>;

    explicit ExternalScriptFile (const juce::String& fullPath);

    const juce::String& getPath() const noexcept { return path; }
    juce::int64 getLastModification() const noexcept { return lastModification; }

    // The outcome of the last compilation that included the file. Message thread.
    void setResult (const juce::Result& r) { result = r; }
    const juce::Result& getResult() const noexcept { return result; }

private:
    juce::int64 lastModification = 0;
    juce::Result result = juce::Result::ok();
    juce::String path;

    JUCE_DECLARE_WEAK_REFERENCEABLE (ExternalScriptFile)
};

/** The state that script compilation shares per instance, and the compile notification. */
class GlobalScriptCompileBroadcaster
{
public:
    GlobalScriptCompileBroadcaster() = default;
    virtual ~GlobalScriptCompileBroadcaster();

    virtual void setScriptLookAndFeel (juce::ReferenceCountedObject* newLaf);
    juce::ReferenceCountedObject* getScriptLookAndFeel() const noexcept { return scriptLookAndFeel.get(); }

    // Message thread. First listeners hear every compile before the others.
    void addGlobalScriptCompileListener (GlobalScriptCompileListener* l, bool first = false);
    void removeGlobalScriptCompileListener (GlobalScriptCompileListener* l);

    // Message thread, once a script module compiled.
    void notifyScriptCompiled (Processor* compiledProcessor);

    void setEnableCompileAllScriptsOnPresetLoad (bool shouldBeEnabled) noexcept { compileMessagesEnabled = shouldBeEnabled; }
    bool isCompileMessageEnabled() const noexcept { return compileMessagesEnabled; }

    ExternalScriptFile::Ptr findOrAddExternalScriptFile (const juce::String& fullPath);
    int getNumExternalScriptFiles() const noexcept { return includedFiles.size(); }
    void clearExternalScriptFiles() { includedFiles.clear(); }

    // An object whose last reference the preset clear hands to the message thread.
    void setParkedObject (juce::ReferenceCountedObject* o) { parkedObject = o; }
    juce::ReferenceCountedObjectPtr<juce::ReferenceCountedObject> takeParkedObject();

private:
    using ListenerList = juce::Array<juce::WeakReference<GlobalScriptCompileListener>>;

    juce::ReferenceCountedObjectPtr<juce::ReferenceCountedObject> scriptLookAndFeel;
    juce::ReferenceCountedObjectPtr<juce::ReferenceCountedObject> parkedObject;
    bool compileMessagesEnabled = true;
    juce::ReferenceCountedArray<ExternalScriptFile> includedFiles;
    ListenerList firstListeners;
    ListenerList listeners;
};
} // namespace norvo
