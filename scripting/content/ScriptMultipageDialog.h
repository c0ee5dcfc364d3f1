#pragma once

#include "engine/core/threading/KeptCalls.h"
#include "engine/core/threading/LockedTarget.h"
#include "norvoscript/ScriptThreadQueue.h"
#include "scripting/content/ScriptComponent.h"
#include "ui/dialogs/core/DialogSystem.h"

#include <mutex>

namespace norvo::ScriptingApi
{
/** The component that shows a multi-page dialog over a dimmed backdrop. The script describes
    pages and elements, binds functions the dialog calls, shows, closes and navigates it, or
    points it to a data file with a finished description. The component owns the dialog state,
    which keeps the entered values across every rebuild of the dialogs on screen.

    Script methods run on the script's thread; they change the descriptions under the
    component's locks and only post work for the screen. Every view has its own Backdrop, which
    builds its dialog from copies on the message thread when a message arrives. Messages go out
    through the pooled UI timer, and of those sent between two ticks the last one wins.
*/
class Content::ScriptMultipageDialog : public Content::ScriptComponent
{
public:
    /** The veil a view shows around the dialog, and the dialog on it. Message thread. */
    class Backdrop : public juce::Component
    {
    public:
        enum class MessageType
        {
            Close = 0,
            Rebuild,
            Refresh
        };

        explicit Backdrop (ScriptMultipageDialog& owner);
        ~Backdrop() override;

        void mouseDown (const juce::MouseEvent&) override;
        void paint (juce::Graphics& g) override;
        void resized() override;

        void onMessage (MessageType m);

        /** Builds the dialog anew from the component's description. A failed load keeps the
            dialog shown and goes to the console. */
        void rebuild();

        multipage::DialogBase* getDialog() const noexcept { return dialog.get(); }

        /** The dialog's copy of an element description the script made, or undefined. */
        juce::var findCopyOf (const juce::var& element) const;

        bool closesOnClick() const noexcept { return closeOnClick; }
        juce::Colour getColour() const noexcept { return colour; }

    private:
        void closeDialog();

        bool closeOnClick = false;
        juce::Colour colour;
        juce::WeakReference<ScriptComponent> owner;
        std::unique_ptr<multipage::DialogBase> dialog;
        // Which copy the dialog got of each element object the script made.
        std::vector<std::pair<juce::var, juce::var>> copies;

        JUCE_DECLARE_WEAK_REFERENCEABLE (Backdrop)
    };

    using MessageType = Backdrop::MessageType;

    ScriptMultipageDialog (Content& owner, const juce::Identifier& name, int x, int y);
    ~ScriptMultipageDialog() override;

    juce::Identifier getObjectName() const override { return ComponentTypeIds::ScriptMultipageDialog; }
    juce::StringArray getOptionsFor (const juce::Identifier& id) const override;
    void deactivateDefaultProperties() override;
    void setScriptObjectPropertyWithChangeMessage (const juce::Identifier& id, const juce::var& newValue) override;
    void preRecompileCallback() override;
    void resetCallbacks() override;
    ScriptCreatedComponentWrapper* createComponentWrapper (ScriptContentComponent* view, int index) override;

    /** Refreshes the dialogs shown; with none shown it does nothing. */
    void sendRepaintMessage() override;

    /** The component has no value. */
    juce::var getValue() const override { return {}; }
    void setValue (const juce::var&) override {}

    /** A backdrop for a new view, listening to the messages; it builds its dialog at once
        while one is shown. Message thread. */
    std::unique_ptr<Backdrop> createBackdrop();

    /** The state, made on first use; null without an installed dialog system. */
    multipage::StateBase::Ptr getOrCreateState();

    /** 0 when nothing is shown (closed or reset), 1 shown, 2 shown and refreshed. */
    MessageType getLastMessage() const { return std::get<0> (messageBroadcaster.getLastValue()); }

    //==============================================================================
    // The script methods.
    void resetDialog();
    int addPage (bool modal);
    int add (int parentIndex, const juce::String& type, const juce::var& elementProperties);
    juce::String bindCallback (const juce::String& functionName, const juce::var& function, const juce::var& notification);
    void show (bool clearState);
    void cancel();
    void showModalPage (int index, const juce::var& modalState, const juce::var& finishFunction);
    bool navigate (int pageIndex, bool submit);
    void setElementProperty (int index, const juce::Identifier& propertyId, const juce::var& newValue);
    void setElementValue (int index, const juce::var& newValue);
    juce::var getElementProperty (int index, const juce::Identifier& propertyId) const;
    juce::var getState();
    void loadFromDataFile (const juce::var& file);

    /** The description a shown dialog is built from, with the state's assets, as a data file:
        written over the file, or answered as Base64 without one. Any thread: it reads no
        dialog and waits for no other thread. */
    juce::String exportAsMonolith (const juce::var& target);

    void setOnFinishCallback (const juce::var& function);
    void setOnPageLoadCallback (const juce::var& function);

    /** What a view builds its dialog from, with a copy of every page and element (the first of
        each pair the script's object, the second the copy). Fails when the data file does not
        load. The views call it on the message thread, the export on the caller's; the descriptions
        are read under their lock. */
    juce::Result createDescription (juce::var& description, std::vector<std::pair<juce::var, juce::var>>& copies) const;

private:
    // A script function the dialog calls by name: 2 at once under the script lock, 3 as a
    // scripting task, 4 as a high-priority scripting task. A call at once from the message
    // thread that cannot have the lock soon is kept in the dialog's calls.
    struct ValueCallback
    {
        juce::String id;
        std::shared_ptr<WeakCallbackHolder> holder;
        int mode = 3;
        std::shared_ptr<KeptCalls> kept;
        // The holder's module, looked up as a job where the call runs: a builder may delete it meanwhile.
        juce::WeakReference<Processor> module;

        juce::var operator() (const juce::var::NativeFunctionArgs& args) const;
    };

    std::shared_ptr<WeakCallbackHolder> makeHolder (const juce::var& function, int numArguments, const char* sourceName);
    void onMessage (MessageType m);
    // The message's visibility, written under the script lock had within the wait, then a close's
    // stop and finish; false when the lock was not had.
    bool applyMessage (MessageType m, int waitMs);
    void sendMessage (MessageType m);
    juce::var getElement (int index) const;
    // Runs the function on the message thread with every backdrop that still shows.
    void forEachBackdrop (std::function<void (Backdrop&)> f);
    void registerDialogMethods();
    static juce::var namesAsObject (const juce::StringArray& names);
    void report (const juce::String& text) const;

    // The descriptions the script builds; the rebuild copies them under the lock.
    mutable std::mutex descriptionLock;
    juce::Array<juce::var> pages, modalPages, elements;

    mutable std::mutex callbackLock;
    std::vector<ValueCallback> boundCallbacks;
    const std::shared_ptr<KeptCalls> keptCalls = KeptCalls::create();
    std::shared_ptr<WeakCallbackHolder> modalFinishCallback, finishCallback, pageLoadCallback;

    mutable juce::SpinLock fileLock;
    juce::String dataFile;

    mutable std::mutex backdropLock;
    juce::Array<juce::WeakReference<Backdrop>> backdrops;

    // The engine whose run was handed the state's values last: C++ writes into them outside a
    // run, and the runs of the dialog's own scripts, stand in its change scope, opened and closed
    // under its value list's lock. Shared with the state's scope and the values, as both may
    // outlive the component; the controller, which tells the audio thread, until it goes.
    struct ValuesEngine
    {
        std::mutex lock;
        ScriptThreadQueue engine;
        MainController* controller = nullptr;
    };

    // Notes the engine of the script run that calls; nothing outside a run of it.
    void noteValuesEngine();

    // Whether the script's threads go between the message thread's messages for the values.
    static bool ordersValues (ValuesEngine& link);

    // New values for the state, which order the script's reads and writes of their members.
    juce::var makeValues() const;

    std::shared_ptr<ValuesEngine> valuesEngine = std::make_shared<ValuesEngine>();
    std::mutex stateLock;
    multipage::StateBase::Ptr dialogState;
    LambdaBroadcaster<MessageType> messageBroadcaster;
    // What the jobs posted to the message thread find the component through; cleared first
    // when the component goes, which may be on the script's thread.
    LockedTarget<ScriptMultipageDialog> messageThreadTarget { *this };
};

/** Installs the creator of the multi-page dialog component. */
void registerMultipageDialogType();
} // namespace norvo::ScriptingApi
