/*
 * Takes dialog requests to the message thread, keeps track of the boxes that open without an
 * editor, and turns the web-view resource tree into WebViewData. The three dialog methods go
 * through callLater, and each looks for the editor only when its queued function runs, so an
 * editor opened or closed in between is taken into account. Boxes shown on the desktop are held in
 * desktopBoxes by safe pointers until closeDesktopBoxes deletes those still open.
 * createWebViewData shares none of this and reports skipped entries through startupErrors.
 */
#include "frontend/ExternalFileKeys.h"
#include "frontend/FrontendEditor.h"
#include "frontend/FrontendProcessor.h"
#include "engine/core/controller/MessageThreadCalls.h"
#include "engine/core/util/ThreadChecks.h"
#include "ui/dialogs/MessageBoxWindow.h"

namespace norvo
{
namespace
{
// Runs f on the message thread after the caller returned, while the processor exists: a box
// must not replace the dialog whose button is still being handled.
void callLater (FrontendProcessor& p, std::function<void (FrontendProcessor&)> f)
{
    // Without a message loop there is no editor either: the answer is Cancel, given at once.
    if (juce::MessageManager::getInstanceWithoutCreating() == nullptr)
    {
        // This runs inside the caller's own call, so the functions passed in test for the message
        // manager again to recognise this case.
        f (p);
        return;
    }

    callOnMessageThreadLater (p, [f = std::move (f)] (MainController& mc) { f (static_cast<FrontendProcessor&> (mc)); });
}

ModalBaseWindow* findEditorWindow (FrontendProcessor& p)
{
    // Null stands both for no open editor and for an editor that is not a ModalBaseWindow; callers
    // treat the two alike.
    return dynamic_cast<ModalBaseWindow*> (p.getActiveEditor());
}
} // namespace

void FrontendProcessor::showOkCancelWindow (const juce::String& title, const juce::String& text, int iconType,
                                            OkCancelCallback onAnswer)
{
    callLater (*this, [title, text, iconType, onAnswer = std::move (onAnswer)] (FrontendProcessor& p) {
        if (juce::MessageManager::getInstanceWithoutCreating() == nullptr)
        {
            // The answer arrives before showOkCancelWindow returns, so a caller must be ready for
            // it by then.
            if (onAnswer)
                onAnswer (false);
        }
        else if (auto* w = findEditorWindow (p))
        {
            MessageBoxWindow::show (*w, title, text, iconType, true, onAnswer);
        }
        else
        {
            p.keepDesktopBox (MessageBoxWindow::showOnDesktop (&p, title, text, iconType, true, onAnswer));
        }
    });
}

void FrontendProcessor::showMessageWindow (const juce::String& title, const juce::String& text, int iconType)
{
    callLater (*this, [title, text, iconType] (FrontendProcessor& p) {
        // A plain message has no answer to deliver, so it is simply dropped.
        if (juce::MessageManager::getInstanceWithoutCreating() == nullptr)
            return;

        if (auto* w = findEditorWindow (p))
            MessageBoxWindow::show (*w, title, text, iconType, false, {});
        else
            p.keepDesktopBox (MessageBoxWindow::showOnDesktop (&p, title, text, iconType, false, {}));
    });
}

void FrontendProcessor::keepDesktopBox (juce::Component* box)
{
    // A safe pointer turns null once its box is deleted. Clearing those out here keeps the list
    // from growing: with two entries, one of them closed, adding a box leaves two, not three.
    std::erase_if (desktopBoxes, [] (const auto& b) { return b == nullptr; });
    desktopBoxes.emplace_back (box);
}

void FrontendProcessor::closeDesktopBoxes()
{
    // The list is emptied before any box is deleted, so nothing that runs during deletion finds
    // the old entries in the member.
    auto boxes = std::move (desktopBoxes);
    desktopBoxes.clear();
    std::erase_if (boxes, [] (const auto& b) { return b == nullptr; });

    if (boxes.empty())
        return;

    // Captures copies of the safe pointers and not the processor, so a queued call can run after
    // the instance is gone. A box closed in the meantime yields null, and deleting null does
    // nothing.
    auto close = [boxes] {
        for (const auto& b : boxes)
            delete b.getComponent();
    };

    // Off the message thread the boxes go later; their answers are dropped either way.
    if (isMessageThreadOrLocked())
        close();
    else if (juce::MessageManager::getInstanceWithoutCreating() != nullptr)
        juce::MessageManager::callAsync (close);
}

void FrontendProcessor::chooseDirectory (const juce::String& title, DirectoryCallback onChosen)
{
    callLater (*this, [title, onChosen = std::move (onChosen)] (FrontendProcessor& p) {
        // Without an editor the callback gets an empty File, the same answer as for a cancelled
        // chooser.
        if (findEditorWindow (p) == nullptr)
        {
            if (onChosen)
                onChosen ({});

            return;
        }

        // The chooser lives in its own callback until it answers.
        auto chooser = std::make_shared<juce::FileChooser> (title, juce::File::getSpecialLocation (juce::File::userHomeDirectory),
                                                            juce::String(), false);
        chooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories,
                              [chooser, onChosen] (const juce::FileChooser& fc) {
                                  // A cancelled chooser has an empty result, which is no
                                  // directory, so onChosen receives an empty File.
                                  if (onChosen)
                                      onChosen (fc.getResult().isDirectory() ? fc.getResult() : juce::File());
                              });
    });
}

void FrontendProcessor::createWebViewData (const juce::ValueTree& resources)
{
    namespace Keys = ExternalFileKeys;

    for (const auto& child : resources)
    {
        if (child[Keys::ID].toString().isEmpty())
        {
            startupErrors.add ("A web-view resource entry without an ID was skipped");
            continue;
        }

        // Comes before the type check, so an entry of another type still gets its data object,
        // with its settings left untouched.
        auto data = WebViewData::getOrCreate (*this, child[Keys::ID].toString());

        if (! child.hasType (Keys::WebViewResources))
            continue;

        data->serverMode = WebViewData::serveResourcesOnly;

        if (data->rootDirectory.isDirectory())
            data->rootDirectory = data->rootDirectory.getChildFile (child[Keys::RelativePath].toString());

        // The "/" applies only when the property is absent; an empty one stays empty.
        data->indexFile = child.getProperty (Keys::IndexFile, "/").toString();

        for (const auto& r : child)
        {
            WebViewData::Resource resource;
            resource.mimeType = r[Keys::MimeType].toString();

            // Null when the property holds no binary data; the resource is then still added, with
            // no bytes.
            if (const auto* bytes = r[Keys::ResourceData].getBinaryData())
                resource.data = *bytes;

            data->addResource (r[Keys::ResourcePath].toString(), std::move (resource));
        }
    }
}
} // namespace norvo
