#include "ui/dialogs/core/Dialog.h"

#include "engine/core/updates/DelayedFunctionCaller.h"
#include "engine/core/identifiers/SharedIdentifiers.h"
#include "ui/dialogs/core/DialogDescription.h"
#include "ui/dialogs/core/PageBase.h"

#include <utility>

namespace norvo::multipage
{
namespace
{
constexpr int finishDelayMs = 600;
} // namespace

void Dialog::navigate (bool forward)
{
    // The host's callbacks may take the dialog away: the direction goes back only while it exists.
    struct Direction
    {
        juce::WeakReference<Dialog> dialog;
        bool previous;

        ~Direction()
        {
            if (auto* d = dialog.get())
                d->navigateForward = previous;
        }
    };

    const Direction direction { this, std::exchange (navigateForward, forward) };

    setCurrentErrorPage (nullptr);
    repaint();

    auto* s = state.get();

    if (s == nullptr)
        return;

    const int numPages = pages.size();
    const int newIndex = juce::jlimit (0, numPages, s->getCurrentPageIndex() + (forward ? 1 : -1));

    if (! forward)
        nextButton.setEnabled (true);

    prevButton.setEnabled (newIndex != 0);

    if (forward && currentPage != nullptr)
    {
        // The check runs scripts and the host's callback, which may take this page or the
        // dialog away: the move was worked out for this page, so it then stops.
        const juce::WeakReference<Dialog> self (this);
        const auto* checked = currentPage.get();
        const auto r = currentPage->check (s->getGlobalState());

        if (self == nullptr || currentPage.get() != checked || state.get() != s)
            return;

        if (r.failed())
        {
            if (auto* errorPage = getCurrentErrorPage())
                errorPage->setModalHelp (r.getErrorMessage());

            return;
        }

        const bool waitsForTask = callRecursive (currentPage.get(), [] (PageBase* p) { return p->hasPendingSubmitTask(); });

        if (waitsForTask)
        {
            // The state's completion step comes back here once its queue ran through.
            s->navigateOnFinish = true;
            nextButton.setEnabled (false);
            prevButton.setEnabled (false);
            return;
        }
    }

    if (newIndex == numPages)
    {
        // The host's "onFinish" may take the dialog away.
        const juce::WeakReference<Dialog> self (this);
        const juce::var args[] = { true, copyVarTree (s->getGlobalState()) };
        s->callEventCallback ("onFinish", juce::var::NativeFunctionArgs (juce::var(), args, 2));

        if (self == nullptr)
            return;

        if (finishCallback && ! suppressFinish)
            DelayedFunctionCaller::call (finishDelayMs, [weak = juce::WeakReference<Dialog> (this)] {
                // A host that took the dialog away meanwhile has finished with it already.
                if (auto* d = weak.get())
                    if (auto f = d->finishCallback)
                        f();
            });

        return;
    }

    s->setCurrentPageIndex (newIndex);
    refreshCurrentPage();
}

void Dialog::countButton (const juce::Identifier& id, int delta)
{
    if (id.isNull())
        return;

    if (const auto n = (numButtonsById[id] += delta); n <= 0)
        numButtonsById.erase (id);
}

int Dialog::getNumButtons (const juce::Identifier& id) const
{
    const auto it = numButtonsById.find (id);
    return it != numButtonsById.end() ? it->second : 0;
}

bool Dialog::refreshCurrentPage()
{
    const int numPages = pages.size();

    footer.setChildVisibility (prevButton, { true, numPages < 2, false });
    popup.reset();

    auto* s = state.get();

    if (s == nullptr || numPages == 0)
    {
        currentPage.reset();
        return false;
    }

    const int index = juce::jlimit (0, numPages - 1, s->getCurrentPageIndex());
    prevButton.setEnabled (index != 0);

    progressText = "Step " + juce::String (index + 1) + " / " + juce::String (numPages);
    totalProgressBar.setTextToDisplay (progressText);

    if (numPages >= 2)
        pageProgress = (double) index / (double) (numPages - 1);

    css.clearCache();
    s->logMessage (DialogEvent, "Goto page " + juce::String (index + 1));

    // The host's "onPageLoad" may take the dialog away.
    const juce::WeakReference<Dialog> self (this);
    const juce::var args[] = { index, copyVarTree (s->getGlobalState()) };
    s->callEventCallback ("onPageLoad", juce::var::NativeFunctionArgs (juce::var(), args, 2));

    if (self == nullptr)
        return false;

    if (pageLoadFunction)
        pageLoadFunction (index);

    if (self == nullptr)
        return false;

    auto& contentComponent = getContentComponent();
    currentPage.reset();
    elementBoundReported = false;
    currentPage = pages[index]->create (*this, contentComponent.getWidth());

    if (currentPage != nullptr)
    {
        content->addFlexItem (*currentPage);

        // An action of the page runs as it is built and may reach the host, which may take the
        // dialog away.
        currentPage->postInit();

        if (self == nullptr)
            return false;

        const juce::String nextText (s->getCurrentPageIndex() == numPages - 1 ? "Finish" : "Next");

        if (nextButton.getButtonText() != nextText)
            nextButton.setButtonText (nextText);

        if (pageBroadcaster.getNumListeners() > 0)
            pageBroadcaster.sendMessage (juce::sendNotificationSync, index);
    }
    else
    {
        // The frame still follows the page count: only the page itself is missing.
        const juce::String nextText (index == numPages - 1 ? "Finish" : "Next");

        if (nextButton.getButtonText() != nextText)
            nextButton.setButtonText (nextText);
    }

    applyStyleSheets();

    repaint();
    return currentPage != nullptr;
}

Dialog::PageBase* Dialog::getCurrentErrorPage() const
{
    return currentErrorPage.get();
}

void Dialog::setCurrentErrorPage (PageBase* page)
{
    if (page == currentErrorPage.get())
        return;

    if (page != nullptr && page->wrapsSingleChild)
        return;

    if (auto* previous = currentErrorPage.get())
        previous->setClass (".error", false);

    currentErrorPage = page;

    if (page != nullptr)
        page->setClass (".error", true);

    repaint();
}
} // namespace norvo::multipage
