#pragma once

#include "engine/resources/ExpansionHandler.h"
#include "ui/toolkit/dialogs/DialogWindowWithBackgroundThread.h"

#include <mutex>

namespace norvo
{
/** The dialog of the expansion bar's "Encode": one expansion, or all of them, written into the
    form the handler reads them back from (each one's info file, with the properties the edit
    popup changed). It follows the handler's list while it is open. Message thread, except the
    task. */
class ExpansionEncodingWindow : public DialogWindowWithBackgroundThread, public ExpansionHandler::Listener
{
public:
    static constexpr int allExpansionsId = 9000000;

    ExpansionEncodingWindow (ModalBaseWindow* window, ExpansionHandler& handler, Expansion* current);
    ~ExpansionEncodingWindow() override;

    void expansionListChanged (Expansion* current) override;

    /** The expansions the task wrote, in order, and the ones that failed with their reasons, as
        far as the task got: any thread, also while it runs. */
    juce::StringArray getEncodedNames() const;
    juce::StringArray getErrors() const;

protected:
    bool canStartThread() override;
    void prepareTask() override;
    void run() override;
    void threadFinished() override;

private:
    void refreshChoices();

    ExpansionHandler& handler;
    juce::WeakReference<Expansion> current;
    juce::Array<juce::WeakReference<Expansion>> chosen;
    // The worker adds to the lists while the message thread reads them.
    mutable std::mutex resultLock;
    juce::StringArray encoded, errors;
};
} // namespace norvo
