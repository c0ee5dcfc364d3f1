#include "panels/ExpansionEncodingWindow.h"

namespace norvo
{
ExpansionEncodingWindow::ExpansionEncodingWindow (ModalBaseWindow* window, ExpansionHandler& h, Expansion* currentExpansion)
    : DialogWindowWithBackgroundThread ("Encode Expansion", window), handler (h), current (currentExpansion)
{
    addComboBox ("expansion", {}, "Expansion to encode");
    refreshChoices();
    handler.addListener (this);
    addStandardComponents();
    showStatusMessage ("Press OK to encode the expansion");
}

ExpansionEncodingWindow::~ExpansionEncodingWindow()
{
    handler.removeListener (this);
}

void ExpansionEncodingWindow::refreshChoices()
{
    auto* box = getComboBoxComponent ("expansion");
    const auto previous = box->getText();
    box->clear (juce::dontSendNotification);

    int id = 1;

    for (const auto& name : handler.getExpansionNames())
        box->addItem (name, id++);

    box->addItem ("All expansions", allExpansionsId);

    const auto shown = previous.isNotEmpty() ? previous : (current != nullptr ? current->getName() : juce::String());

    if (shown.isNotEmpty())
        box->setText (shown, juce::dontSendNotification);
}

void ExpansionEncodingWindow::expansionListChanged (Expansion*)
{
    refreshChoices();
}

bool ExpansionEncodingWindow::canStartThread()
{
    if (getComboBoxComponent ("expansion")->getSelectedId() != 0)
        return true;

    showStatusMessage ("Choose the expansion to encode");
    return false;
}

juce::StringArray ExpansionEncodingWindow::getEncodedNames() const
{
    const std::lock_guard<std::mutex> sl (resultLock);
    return encoded;
}

juce::StringArray ExpansionEncodingWindow::getErrors() const
{
    const std::lock_guard<std::mutex> sl (resultLock);
    return errors;
}

void ExpansionEncodingWindow::prepareTask()
{
    chosen.clear();

    {
        const std::lock_guard<std::mutex> sl (resultLock);
        encoded.clear();
        errors.clear();
    }

    const auto* box = getComboBoxComponent ("expansion");
    const bool all = box->getSelectedId() == allExpansionsId;

    for (auto* e : handler.getListedExpansions())
        if (all || e->getName() == box->getText())
            chosen.add (e);
}

void ExpansionEncodingWindow::run()
{
    // Expansions live as long as the handler, which outlives this dialog; the weak references
    // only guard against an expansion unloaded and deleted with a handler being rebuilt.
    for (int i = 0; i < chosen.size() && ! threadShouldExit(); ++i)
    {
        auto* e = chosen[i].get();

        if (e == nullptr)
            continue;

        const auto name = e->getName();
        showStatusMessage ("Encoding " + name);

        const auto r = e->writeInfoFile();
        const std::lock_guard<std::mutex> sl (resultLock);

        if (r.failed())
            errors.add (name + ": " + r.getErrorMessage());
        else
            encoded.add (name);

        progress = (double) (i + 1) / (double) chosen.size();
    }
}

void ExpansionEncodingWindow::threadFinished()
{
    // A failure keeps the dialog open, so its reason stays readable.
    if (const auto failed = getErrors(); ! failed.isEmpty())
    {
        destroyWhenFinished = false;
        showStatusMessage ("Encoding failed: " + failed.joinIntoString ("; "));
    }
}
} // namespace norvo
