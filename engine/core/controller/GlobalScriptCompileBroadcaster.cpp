/*
 * Holds what script compilation shares: included files with their runtime errors, web view
 * records, a pending parameter link and the compile listeners. Files and web views are looked up
 * by path or id and made on first use, so later callers get the same counted object. Error and
 * link changes are stored first and then sent synchronously, so a receiver that reads the state
 * back finds the new value.
 */
#include "engine/core/controller/GlobalScriptCompileBroadcaster.h"

#include "engine/core/controller/WeakListenerList.h"
#include "engine/core/processors/Processor.h"

#include <mutex>

namespace norvo
{
ExternalScriptFile::ExternalScriptFile (const juce::String& fullPath) : path (fullPath)
{
    // A relative path is kept from juce::File, which expects an absolute one; the time then stays
    // 0, as it does for a missing file.
    if (path.isNotEmpty() && juce::File::isAbsolutePath (path))
    {
        const juce::File f (path);

        if (f.existsAsFile())
            lastModification = f.getLastModificationTime().toMilliseconds();
    }
}

void ExternalScriptFile::addRuntimeError (const RuntimeError& e)
{
    // Tested before the trim below, so a repeated error pushes no older one out.
    if (runtimeErrors.contains (e))
        return;

    // The oldest error sits at index 0: with 64 held, the 65th drops it and the count stays 64.
    if (runtimeErrors.size() >= maxRuntimeErrors)
        runtimeErrors.remove (0);

    runtimeErrors.add (e);
    runtimeErrorBroadcaster.sendMessage (juce::sendNotificationSync, &runtimeErrors);
}

void ExternalScriptFile::clearRuntimeErrors()
{
    if (runtimeErrors.isEmpty())
        return;

    runtimeErrors.clear();
    runtimeErrorBroadcaster.sendMessage (juce::sendNotificationSync, &runtimeErrors);
}

GlobalScriptCompileBroadcaster::~GlobalScriptCompileBroadcaster()
{
    includedFiles.clear();
}

void GlobalScriptCompileBroadcaster::setScriptLookAndFeel (juce::ReferenceCountedObject* newLaf)
{
    if (scriptLookAndFeel.get() != newLaf)
        scriptLookAndFeel = newLaf;
}

void GlobalScriptCompileBroadcaster::addGlobalScriptCompileListener (GlobalScriptCompileListener* l, bool first)
{
    WeakListenerList::addUnique (first ? firstListeners : listeners, l);
}

void GlobalScriptCompileBroadcaster::removeGlobalScriptCompileListener (GlobalScriptCompileListener* l)
{
    WeakListenerList::removeAll (firstListeners, l);
    WeakListenerList::removeAll (listeners, l);
}

void GlobalScriptCompileBroadcaster::setPendingParameterLink (ParameterLinkTarget* target)
{
    pendingParameterLink = target;
    pendingParameterLinkBroadcaster.sendMessage (juce::sendNotificationSync, target);
}

void GlobalScriptCompileBroadcaster::notifyScriptCompiled (Processor* compiledProcessor)
{
    if (! compileMessagesEnabled)
        return;

    // A listener may delete the compiled module: the ones after it hear no more of it.
    const juce::WeakReference<Processor> held (compiledProcessor);
    // A null processor does not count as gone, so the listeners still get that call.
    const auto isGone = [&] { return compiledProcessor != nullptr && held.get() == nullptr; };

    for (auto* list : { &firstListeners, &listeners })
        WeakListenerList::callAndDropGone (*list, [&] (GlobalScriptCompileListener& l) {
            if (! isGone())
                l.onScriptCompiled (compiledProcessor);
        });
}

ExternalScriptFile::Ptr GlobalScriptCompileBroadcaster::findOrAddExternalScriptFile (const juce::String& fullPath)
{
    // Paths match as exact text. After clearExternalScriptFiles, a holder of a Ptr keeps the old
    // object while the next lookup makes a new one.
    for (auto* f : includedFiles)
        if (f->getPath() == fullPath)
            return f;

    ExternalScriptFile::Ptr f = new ExternalScriptFile (fullPath);
    includedFiles.add (f);
    return f;
}

WebViewRecord::Ptr GlobalScriptCompileBroadcaster::getOrCreateWebView (const juce::Identifier& id, const WebViewMaker& make)
{
    // Views ask on the message thread, components while their script compiles on the scripting
    // thread: both must meet one record per id.
    static std::mutex webViewLock;
    const std::lock_guard<std::mutex> sl (webViewLock);

    for (auto& [key, record] : webViews)
        if (key == id)
            return record;

    // Runs under a lock that is not recursive, so make must not call back into this function. For
    // a known id make is not called.
    WebViewRecord::Ptr record = make ? make (webViewBaseFolder) : new WebViewRecord (webViewBaseFolder);
    webViews.emplace_back (id, record);
    return record;
}

juce::ReferenceCountedObjectPtr<juce::ReferenceCountedObject> GlobalScriptCompileBroadcaster::takeParkedObject()
{
    // This reference keeps the object alive while the member lets go, so the caller decides when
    // it ends.
    auto o = parkedObject;
    parkedObject = nullptr;
    return o;
}
} // namespace norvo
