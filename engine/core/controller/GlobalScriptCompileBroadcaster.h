#pragma once

#include "engine/core/controller/WebViewRecord.h"
#include "engine/core/updates/LambdaBroadcaster.h"

#include <juce_data_structures/juce_data_structures.h>

#include <functional>
#include <utility>
#include <vector>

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

    /** An error a script module ran into while it ran code of this file. */
    struct RuntimeError
    {
        bool operator== (const RuntimeError& other) const
        {
            return processorId == other.processorId && errorMessage == other.errorMessage && lineNumber == other.lineNumber;
        }

        juce::String processorId;
        juce::String errorMessage;
        int lineNumber = -1;
    };

    using RuntimeErrorList = juce::Array<RuntimeError, juce::DummyCriticalSection, 0>;

    explicit ExternalScriptFile (const juce::String& fullPath);

    const juce::String& getPath() const noexcept { return path; }
    juce::int64 getLastModification() const noexcept { return lastModification; }

    // The outcome of the last compilation that included the file. Message thread.
    void setResult (const juce::Result& r) { result = r; }
    const juce::Result& getResult() const noexcept { return result; }

    // Message thread. The list is sent to the listeners after each change; an error it holds
    // already is not added or sent again, and it keeps the newest errors only.
    void addRuntimeError (const RuntimeError& e);
    void clearRuntimeErrors();
    const RuntimeErrorList& getRuntimeErrors() const noexcept { return runtimeErrors; }
    LambdaBroadcaster<RuntimeErrorList*>& getRuntimeErrorBroadcaster() noexcept { return runtimeErrorBroadcaster; }

    static constexpr int maxRuntimeErrors = 64;

private:
    juce::int64 lastModification = 0;
    LambdaBroadcaster<RuntimeErrorList*> runtimeErrorBroadcaster;
    RuntimeErrorList runtimeErrors;
    juce::Result result = juce::Result::ok();
    juce::String path;

    JUCE_DECLARE_WEAK_REFERENCEABLE (ExternalScriptFile)
};

/** A script component that waits to be linked to a network parameter: the next knob clicked in a
    network view hands it its parameter. Message thread. */
class ParameterLinkTarget
{
public:
    virtual ~ParameterLinkTarget() = default;

    struct Parameter
    {
        juce::String processorId, parameterId;
        juce::Range<double> range;
        double skew = 1.0;
        double value = 0.0;
    };

    virtual void linkToParameter (const Parameter& p) = 0;

    JUCE_DECLARE_WEAK_REFERENCEABLE (ParameterLinkTarget)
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

    using WebViewMaker = std::function<WebViewRecord*(const juce::String& baseFolder)>;

    // Any thread. The record of a page id, made on first use (a plain record without a
    // maker); records stay for the instance's life, so every view of a page meets the same one.
    WebViewRecord::Ptr getOrCreateWebView (const juce::Identifier& id, const WebViewMaker& make = {});
    int getNumWebViews() const noexcept { return (int) webViews.size(); }
    void setWebViewBaseFolder (const juce::String& folder) { webViewBaseFolder = folder; }

    // Message thread. The component waiting for a parameter link, or none; each change is announced.
    void setPendingParameterLink (ParameterLinkTarget* target);
    ParameterLinkTarget* getPendingParameterLink() const { return pendingParameterLink.get(); }
    LambdaBroadcaster<ParameterLinkTarget*> pendingParameterLinkBroadcaster;

    // An object whose last reference the preset clear hands to the message thread.
    void setParkedObject (juce::ReferenceCountedObject* o) { parkedObject = o; }
    juce::ReferenceCountedObjectPtr<juce::ReferenceCountedObject> takeParkedObject();

private:
    using ListenerList = juce::Array<juce::WeakReference<GlobalScriptCompileListener>>;

    juce::WeakReference<ParameterLinkTarget> pendingParameterLink;
    juce::String webViewBaseFolder;
    std::vector<std::pair<juce::Identifier, WebViewRecord::Ptr>> webViews;
    juce::ReferenceCountedObjectPtr<juce::ReferenceCountedObject> scriptLookAndFeel;
    juce::ReferenceCountedObjectPtr<juce::ReferenceCountedObject> parkedObject;
    bool compileMessagesEnabled = true;
    juce::ReferenceCountedArray<ExternalScriptFile> includedFiles;
    ListenerList firstListeners;
    ListenerList listeners;
};
} // namespace norvo
