#pragma once

#include "ui/dialogs/core/DialogSystem.h"

#include <map>
#include <vector>

namespace norvo::test
{
class TestDialog;

/** The test stand-in for a dialog state: values, page index, bound functions and assets, and
    counts of how often it was reset and stopped. Its lock guards everything but the dialogs'
    own list, which the message thread keeps. */
class TestDialogState : public multipage::StateBase
{
public:
    void reset (const juce::var& description) override;
    void stopAndDetach() override;
    juce::var getGlobalState() const override;
    void setGlobalState (const juce::var& newState) override;
    int getCurrentPageIndex() const override;
    void setCurrentPageIndex (int newIndex) override;
    void bindFunction (const juce::String& name, BoundFunction f) override;
    juce::Array<juce::Component::SafePointer<multipage::DialogBase>> getDialogs() const override;
    juce::var getShownDescription() const override;
    bool getAssetText (const juce::String& assetId, juce::String& text) const override;
    void setRootDirectory (const juce::File& folder) override { rootDirectory = folder; }

    /** Calls the function bound to the name; false when none is. A list, not a juce::Array, so
        that a text and a number written at the call stay two values. */
    bool callBound (const juce::String& name, const std::vector<juce::var>& args);
    bool hasBound (const juce::String& name) const;

    void attach (TestDialog& d);
    void detach (TestDialog& d);

    int numResets = 0, numStops = 0;
    juce::File rootDirectory;

private:
    mutable juce::CriticalSection lock;
    juce::var globalState;
    int currentPage = 0;
    std::map<juce::String, BoundFunction> functions;
    std::map<juce::String, juce::String> assets;
    juce::Array<juce::Component::SafePointer<multipage::DialogBase>> dialogs;
    juce::var shownDescription;
};

/** The test stand-in for a dialog: it keeps its description and records what it is asked to
    do. Its page count is the number of its description's "Children". */
class TestDialog : public multipage::DialogBase
{
public:
    TestDialog (const juce::var& description, TestDialogState& state, const juce::StringArray& pageTypes);
    ~TestDialog() override;

    juce::var getDescription() const override { return description; }
    juce::String getStyleSheetName() const override;
    juce::String getStyle() const override;
    juce::Rectangle<int> getDialogBounds() const override;
    void setStyleSheetCollection (const simple_css::StyleSheet::Collection& c) override { collection = c; }
    void setFinishFunction (std::function<void()> f) override { finishFunction = std::move (f); }
    void setPageLoadFunction (std::function<void (int)> f) override { pageLoadFunction = std::move (f); }
    void navigate (bool forward) override;
    bool refreshCurrentPage() override;
    bool showModalPage (const ModalPage& page) override;
    void elementChanged (const juce::var& element, const juce::Identifier& propertyId) override;
    void elementValueChanged (const juce::var& element) override;

    /** What the user's last step does: the dialog finishes. */
    void finish();

    juce::var description;
    juce::ReferenceCountedObjectPtr<TestDialogState> state;
    juce::StringArray pageTypes;
    simple_css::StyleSheet::Collection collection;
    std::function<void()> finishFunction;
    std::function<void (int)> pageLoadFunction;
    juce::Array<int> shownPages;
    juce::Array<ModalPage> modalPages;
    juce::StringArray changes;
    bool detached = false;
};

/** The dialog system the tests install: it makes test states and test dialogs, reads and
    writes data files as the base does (one description chunk, through the codec's zstd
    compressor), and knows a few page types and property ids. */
class TestDialogSystem : public multipage::DialogSystem
{
public:
    multipage::StateBase::Ptr createState() override { return new TestDialogState(); }
    std::unique_ptr<multipage::DialogBase> createDialog (const juce::var& description, multipage::StateBase& state) override;
    juce::StringArray getPageTypes() const override { return { "List", "SimpleText", "Button", "TextInput" }; }
    juce::StringArray getPropertyIds() const override { return { "Type", "ID", "Text", "Code", "Children", "Class", "Style", "Visibility", "Value" }; }

    int numDialogsCreated = 0;

    /** Installs a new system for the scope and takes it out again. */
    struct Installed
    {
        Installed() : system (std::make_shared<TestDialogSystem>()) { multipage::DialogSystem::install (system); }
        ~Installed() { multipage::DialogSystem::install (nullptr); }

        std::shared_ptr<TestDialogSystem> system;
    };
};
} // namespace norvo::test
