#pragma once

#include "engine/core/processors/RestorableObject.h"
#include "engine/core/threading/BoundedQueue.h"
#include "engine/core/threading/PublishedNamedList.h"
#include "engine/core/updates/LambdaBroadcaster.h"
#include "engine/core/updates/ListenerCalls.h"
#include "engine/core/updates/LockfreeAsyncUpdater.h"
#include "engine/core/updates/UpdateDispatcher.h"
#include "scripting/api/BroadcasterComponent.h"
#include "scripting/api/ScriptErrorReport.h"
#include "scripting/api/PresetComponentSource.h"
#include "scripting/api/modulation/MatrixTargetComponent.h"
#include "scripting/api/ProcessorWithScriptingContent.h"
#include "scripting/content/ValueTreeUpdateWatcher.h"
#include "norvoscript/ScriptingObject.h"
#include "norvoscript/WeakCallbackHolder.h"
#include "norvoscript/SharedCallbackSlot.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace norvo
{
/** What takes part in screenshots of an interface: the interface view draws the visual guides
    and renders the screenshot; a shader prepares the buffer that stands for it in the picture.
    "createScreenshot" calls prepare, wait and make on the thread that runs the script, which
    may hold the script lock the message thread waits for: none of them may wait for the
    message thread without a time limit. */
class ScreenshotListener
{
public:
    virtual ~ScreenshotListener() = default;

    virtual void guidesChanged() = 0;

    /** Renders the interface's area into the image file. */
    virtual void makeScreenshot (const juce::File&, juce::Rectangle<float>) {}

    /** Asked before a screenshot is rendered. */
    virtual void prepareScreenshot() {}

    /** Waits until what prepareScreenshot() asked for is ready; the milliseconds waited. */
    virtual int waitUntilScreenshotReady() { return 0; }

private:
    JUCE_DECLARE_WEAK_REFERENCEABLE (ScreenshotListener)
};

namespace ScriptingApi
{
/** "Content": the interface of a script module. Its script builds the components in onInit,
    finds and arranges them, stores and restores control presets and asks for text input.
    Script methods run on the script's thread and take no lock of their own; the broadcasters
    deliver on the message thread. The component list is published: an add or a rebuild
    publishes a new list in one step, while other threads (the host's audio thread among them)
    read the one that is current without waiting, and a released component goes only once no
    thread reads it. A name is found through the list's index, not a search of it.
*/
class Content : public ScriptingObject,
                public juce::DynamicObject,
                public BroadcasterContent,
                public RestorableObject,
                public ValueTreeUpdateWatcher::Listener,
                public ProcessorWithScriptingContent::ContentObject,
                public PresetComponentSource,
                public MatrixTargetComponent::Finder
{
public:
    class ScriptComponent;
    class ScriptSlider;
    class ScriptButton;
    class ScriptComboBox;
    class ScriptLabel;
    class ScriptImage;
    class ScriptedViewport;
    class ScriptPanel;
    class ComplexDataScriptComponent;
    class ScriptTable;
    class ScriptSliderPack;
    class ScriptAudioWaveform;
    class ScriptMultipageDialog;
    class ScriptWebView;
    class ScriptFloatingTile;
    using ComponentPtr = juce::ReferenceCountedObjectPtr<ScriptComponent>;
    using ComponentList = juce::ReferenceCountedArray<ScriptComponent>;

    /** A modal text-input request, shown by the interface view on the message thread. */
    class TextInputDataBase : public juce::ReferenceCountedObject
    {
    public:
        using Ptr = juce::ReferenceCountedObjectPtr<TextInputDataBase>;

        explicit TextInputDataBase (const juce::String& parentComponentName) : parentComponent (parentComponentName) {}

        virtual void show (juce::Component* parent) = 0;

        /** Ends a request that a newer one replaces: its callback hears false. */
        virtual void cancel() = 0;

        bool done = false;
        juce::String parentComponent;
    };

    /** The interface views of a content. */
    class RebuildListener
    {
    public:
        virtual ~RebuildListener() = default;

        virtual void contentWasRebuilt() = 0;

        /** The interface's structure changed (components moved, renamed, added or removed), told
            on the message thread after the change. A script's thread may change it without
            pause, and these come as fast, so a view may put its rebuild off and answer several
            with one. */
        virtual void contentStructureChanged() { contentWasRebuilt(); }

        /** A rebuild of the components starts (true) or ends (false). Message thread. */
        virtual void contentRebuildStateChanged (bool isRebuilding) { juce::ignoreUnused (isRebuilding); }

        /** 0 starts a drag, 2 redraws the drag image, 3 writes the drag target's id into the answer. */
        virtual bool handleComponentDrag (int action, ScriptComponent* dragged, juce::var& answer) { return false; }

    private:
        JUCE_DECLARE_WEAK_REFERENCEABLE (RebuildListener)
    };

    /** Makes the component of a type ("ScriptSlider", ...). The component types install theirs;
        a type without a creator cannot be added. */
    using ComponentCreator = std::function<ScriptComponent*(Content& content, const juce::Identifier& name, int x, int y)>;
    static void setComponentCreator (const juce::Identifier& typeName, ComponentCreator creator);

    /** Gives every script module its content from now on, with the built-in component types. */
    static void installFactory();

    /** Installs the creators of the sliders, buttons, combo boxes and labels. */
    static void registerComponentTypes();

    /** Installs the creators of the tables, slider packs and audio waveforms. */
    static void registerComplexDataComponentTypes();

    /** Installs the creators of the web views and floating tiles. */
    static void registerWebViewAndFloatingTileTypes();

    struct VisualGuide
    {
        juce::Rectangle<float> area;
        juce::Colour colour;
        int kind = 0;
    };

    struct KeyPressRegistration
    {
        int keyCode = 0;
        int modifiers = 0;
        int character = 0;
        juce::var callback;
    };

    explicit Content (ProcessorWithScriptingContent* owner);
    ~Content() override;

    //==============================================================================
    /** Adds a component of the type, or moves the one of that name and returns it when it has
        that type. Null after onInit. */
    ScriptComponent* addComponent (const juce::Identifier& typeName, const juce::Identifier& name, int x, int y);

    /** A label of 20 pixels' height right above the component, as wide as it, with the text. */
    ScriptComponent* addCaptionLabel (const juce::Identifier& labelName, const juce::String& text, ScriptComponent& target);

    /** The interface's size, held to what a screen shows (0 to maxScreenPixels). */
    void setWidth (int newWidth);
    void setHeight (int newHeight);

    /** The stored value of the last added component, when the owner's saved values hold one. */
    void restoreSavedValue (const juce::Identifier& name);

    ScriptComponent* getComponent (int index) const;
    ScriptComponent* getComponentWithName (const juce::Identifier& name) const;

    /** The modulation matrix's look-up of its targets' components. */
    juce::var findMatrixTargetComponent (const juce::String& id) const override;

    /** The components in order, kept alive while the copy lives. Not on an audio thread. */
    ComponentList getComponentList() const;

    int getNumPresetComponents() const override { return getNumComponents(); }
    ComponentInfo getPresetComponentInfo (int index) const override;
    juce::var getPresetComponentType (const juce::String& id) const override;
    void updateComponentsFromModuleConnections() override;

    /** The component's position in the list, -1 when it is not there. Any thread. */
    int getComponentIndex (const ScriptComponent* c) const;

    ProcessorWithScriptingContent* getOwner() const noexcept { return owner.get(); }

    /** Carries the components' value messages and deferred control callbacks to the message thread. */
    UpdateDispatcher& getUpdateDispatcher() noexcept { return updateDispatcher; }
    MainController* getMainController() const noexcept { return mainController; }
    Processor* getProcessor() const { return getOwningProcessor(); }

    /** A key press from a description ("shift + A") or an object with "keyCode", "shift",
        "cmd", "ctrl", "alt" and "character"; the error names what is wrong. */
    static juce::KeyPress parseKeyPressDescription (const juce::var& description, juce::String& error);

    /** Silent API errors keep their results; their texts go to the console. Pass the parts of
        the text rather than a joined one: on the audio thread they are copied without allocating. */
    template <typename... Parts>
    void reportScriptError (const Parts&... parts) const
    {
        const ReportPart list[] = { ReportPart (parts)... };
        reportScriptPartsTo (mainController, getOwningProcessor(), list, sizeof...(Parts));
    }

    //==============================================================================
    // What the script module asks of its content.
    juce::var getScriptObject() override { return juce::var (this); }
    void dropScriptValues() override;
    void prepareForRecompile() override;
    void endInitialisation() override;
    juce::ValueTree exportValues() const override { return exportAsValueTree(); }
    void restoreValues (const juce::ValueTree& values) override { restoreFromValueTree (values); }
    void restoreControlValuesFromPreset (const juce::ValueTree& values) override;
    void restoreInterfaceData (const juce::ValueTree& contentProperties, bool rebuildNow) override;
    std::shared_ptr<TreeWriteLock> getTreeWriteLock() const override { return treeWriteLock; }
    void rebuildComponentsFromValueTree() override;
    void setUpdatesDelayed (bool shouldBeDelayed) override;
    int getNumComponents() const override;
    juce::Identifier getComponentName (int index) const override;
    float getComponentValue (int index) const override;
    float getComponentDefaultValue (int index) const override;
    /** Any thread, the audio thread too: a number allocates nothing, and the callback that
        needs the script is queued there. */
    void setComponentValue (int index, float newValue, ValueSource source) override;

    /** The "Content" tree of every component saved in presets, in component order. */
    juce::ValueTree exportAsValueTree() const override;
    void restoreFromValueTree (const juce::ValueTree& v) override;

    void treeChanged() override;

    /** Resets every component's callbacks and disables the control callbacks. */
    void clearComponentCallbacks();

    //==============================================================================
    /** A component's value changed: the host (unless the value is its own), the module it
        drives, its own callback or the module's onControl hear it. Any thread; from an audio
        thread it is queued with its source. */
    void controlCallback (ScriptComponent* component, const juce::var& newValue, ValueSource source);

    //==============================================================================
    /** Any thread. A removal waits for a drag request that is in the listener. */
    void addRebuildListener (RebuildListener* l);
    void removeRebuildListener (RebuildListener* l);

    /** A script's drag request: the views are asked in turn, each with a copy of the request,
        until one takes it (its answer is left in answer). The calling script's thread. */
    bool askViewsAboutDrag (int action, ScriptComponent* dragged, const juce::var& request, juce::var& answer);
    /** The views add and remove themselves on the message thread while the script calls them
        on its own: a listener is called only while it is listed, and its removal returns once
        no call on another thread is inside it. */
    void addScreenshotListener (ScreenshotListener* l);
    void removeScreenshotListener (ScreenshotListener* l);
    void callScreenshotListeners (const std::function<void (ScreenshotListener&)>& f);

    /** The front end's key handling asks here first. Message thread. */
    bool handleKeyPress (const juce::KeyPress& k);
    /** Whether the script registered any key of the interface. Any thread. */
    bool hasKeyPressCallbacks() const;

    /** Writes the saved controls under the module's id into a file of the user-presets folder;
        a name that leads out of it is refused. */
    juce::Result storeAllControlsAsPreset (const juce::String& fileName);

    /** Restores the controls from the instance's stored control presets. */
    void restoreAllControlsFromPreset (const juce::String& fileName);

    /** The suspend handling of the module tells the script whether its timers stopped. */
    void suspendStateChanged (bool isSuspended) override;

    //==============================================================================
    // What a script broadcaster works with.
    juce::Array<juce::var> getBroadcasterComponents() const override;
    juce::var findBroadcasterComponent (const juce::String& id) const override;
    LambdaBroadcaster<int, int>& getSizeBroadcaster() override { return interfaceSizeBroadcaster; }
    int getContentWidth() const override { return width; }
    int getContentHeight() const override { return height; }

    //==============================================================================
    LambdaBroadcaster<TextInputDataBase::Ptr> textInputBroadcaster;
    LambdaBroadcaster<int, int> interfaceSizeBroadcaster;

    juce::Array<VisualGuide> visualGuides;
    // The script registers keys on its thread; the views look them up on the message thread.
    juce::Array<KeyPressRegistration> keyPresses;
    mutable juce::SpinLock keyPressLock;

    std::atomic<bool> controlCallbacksEnabled { false };
    bool allowComponentCreation = true;

    /** The popup style the script set; the views read it as they rebuild. Any thread. */
    juce::var getValuePopupData() const;
    void setValuePopupData (const juce::var& data);

    /** Hands the panel to the popup list; closing the others first clears their popup state.
        The script's thread and the message thread (a view's popup). */
    void addPanelPopup (ScriptPanel* panel, bool closeOthers);
    /** The panel leaves the popup list, as what holds it in its place lets go of it. */
    void leavePopupList (const ScriptPanel& panel);
    // The list counts its panels: another thread may let go of one while a show walks the list.
    juce::CriticalSection popupLock;
    juce::ReferenceCountedArray<ScriptPanel> popupPanels;
    bool useHighResolutionForPanels = false;
    juce::ValueTree contentPropertyTree;
    // Orders the controls' writes of their trees: a writer that went on without the script
    // lock (it holds a later engine lock) meets one under it here. Taken after the script lock,
    // held over one write and what the tree's listeners do in it; shared with the broadcasters
    // whose listeners join the trees.
    const std::shared_ptr<TreeWriteLock> treeWriteLock = std::make_shared<TreeWriteLock>();

    int width = 600;
    int height = 50;
    juce::Colour colour { 0xFF777777 };

    /** Replaced in one exchange: readers on other threads see the old or the new text. */
    juce::String getName() const;
    juce::String getTooltip() const;

    /** The current text-input request (null before the first). */
    TextInputDataBase::Ptr currentTextInput;

private:
    friend class ScriptComponent;
    struct Methods;

    struct PendingControlChange
    {
        int componentIndex = -1;
        float value = 0.0f;
        ValueSource source = ValueSource::Script;
    };

    // Takes control changes made on an audio thread to the message thread.
    class AudioThreadControlQueue : public LockfreeAsyncUpdater
    {
    public:
        explicit AudioThreadControlQueue (Content& c);
        ~AudioThreadControlQueue() override { cancelAndWait(); }

        bool push (int componentIndex, float value, ValueSource source) noexcept;
        void handleAsyncUpdate() override;

        int getNumDropped() const noexcept { return numDropped.load(); }

    private:
        Content& content;
        BoundedQueue<PendingControlChange> queue { 512 };
        std::atomic<int> numDropped { 0 };
        int numReported = 0;
    };

    /** The views and what the content tells them on the message thread. A posted notice holds
        this, not the content, which may go on a script's thread meanwhile: it is marked gone
        first in its destructor, and a notice tells nothing from then on. */
    struct RebuildRelay
    {
        // The listeners that live, taken under their lock. Message thread.
        juce::Array<juce::WeakReference<RebuildListener>> takeLiveListeners();
        // A rebuild starts or ends. Message thread.
        void tellRebuildState (bool isRebuilding);
        // The components were made anew, or the structure changed (a notice that may come again
        // as fast as a script changes it): the views rebuild, the selection (the old ones) clears.
        void tellRebuilt (bool structureChanged = false);

        // A view is added and removed on the message thread and asked about drags on a script's
        // thread; the lock is held while a view is asked, never while one is told of a rebuild
        // (that may wait for the script lock).
        juce::CriticalSection listenerLock;
        juce::Array<juce::WeakReference<RebuildListener>> listeners;
        // Taken by the content's destructor: the content's controller is used under it only.
        std::mutex goneLock;
        MainController* mainController = nullptr;
        std::atomic<bool> gone { false }, rebuiltPending { false };
    };

    // Runs f on the message thread while the content lives: at once when the caller is there
    // (unless later is asked for), else posted.
    void tellViews (std::function<void (RebuildRelay&)> f, bool later = false);

    void runControlCallbackFor (ScriptComponent* component, const juce::var& newValue);
    // One component per "Component" tree, parents before their children.
    void createComponentsFromValueTree (const juce::ValueTree& root);
    /** Drops the structure watcher and, when asked, watches the tree again; under treeWriteLock. */
    void replaceUpdateWatcher (bool watchTheTree);
    void collectComponentTrees (const juce::ValueTree& tree, int depth, juce::Array<juce::ValueTree>& found) const;
    /** The component trees of contentPropertyTree by id, the first of each in the order a walk
        of the tree meets them, as deep as a walk reads: entries added one by one join it, any
        other change has it gathered again on the next look-up. Adding components one by one
        searched the whole tree for each. */
    class ComponentTreeIndex : private juce::ValueTree::Listener
    {
    public:
        explicit ComponentTreeIndex (juce::ValueTree& tree);
        ~ComponentTreeIndex() override;

        juce::ValueTree find (const juce::String& id);

    private:
        struct Hash
        {
            size_t operator() (const juce::String& s) const noexcept { return (size_t) s.hash(); }
        };

        // False when an id below t was there already, so the order of the two is not known here.
        bool addBelow (const juce::ValueTree& t, int depth);
        void invalidate();

        void valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child) override;
        void valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int) override { invalidate(); }
        void valueTreeChildOrderChanged (juce::ValueTree&, int, int) override { invalidate(); }
        void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier& property) override;
        void valueTreeRedirected (juce::ValueTree&) override { invalidate(); }

        juce::ValueTree& tree;
        std::mutex lock;
        std::unordered_map<juce::String, juce::ValueTree, Hash> byId;
        bool current = false;
    };

    ComponentTreeIndex componentTrees { contentPropertyTree };

    /** The saved entries of a restore by their id, gathered once: each component finds its own
        without a search through all of them. */
    class SavedEntries
    {
    public:
        explicit SavedEntries (const juce::ValueTree& values);

        /** The first entry of the id, whatever its type. */
        juce::ValueTree findNamed (const juce::String& id) const;

        /** The first entry with the component's name and type. */
        juce::ValueTree find (const ScriptComponent& c) const;

    private:
        struct Hash
        {
            size_t operator() (const juce::String& s) const noexcept { return (size_t) s.hash(); }
        };

        juce::ValueTree values;
        std::unordered_map<juce::String, std::vector<int>, Hash> byId;
    };

    /** Gives every component saved in a preset its entry, or its default where it has none. */
    void restoreComponents (const SavedEntries& entries);
    // The index comes from the same hold as the module.
    void applyConnection (Processor& module, int index, const juce::var& newValue);

    /** A restored control bound to a macro sets the macro to its place in its range. */
    void setMacroFromRestoredValue (ScriptComponent& component);
    void setTextAtomically (juce::String& target, const juce::String& newText);
    void registerMethods();
    NorvoJavascriptEngine* getEngine() const;

    // Swaps in a list without any component; those only the old list held go after it.
    void releaseAllComponents();
    void addToComponentList (ScriptComponent* c);
    // Sets the control's value (a linked control's in its place) and clears the rest of its radio
    // group; answers the control that took the value.
    ScriptComponent* applyComponentValue (const PublishedNamedList<ScriptComponent>::View& list, int index, float newValue);

    /** A button's radio group changed, or a button of a group was turned on other than through
        the content: the index of groups, or what it knows of who is on, is out of date. Any thread. */
    void radioGroupsChanged() noexcept { ++radioMembership; }
    void radioButtonTurnedOn() noexcept { ++turnOnsElsewhere; }
    // The button whose value applyComponentValue sets on this thread, which tracks it itself.
    inline static thread_local const ScriptComponent* valueBeingApplied = nullptr;

    // The buttons of each radio group by their place in the list, so that turning one on costs
    // in proportion to its group; made again off the audio thread once the list or a group
    // changed. Each group remembers the button last turned on, so that a run of turn-ons
    // clears one button each, and walks the group only after a turn-on it did not see.
    struct RadioGroupTable
    {
        struct Group
        {
            int id = 0;
            std::vector<int> members;
            mutable std::atomic<int> lastOn { -1 };
            mutable std::atomic<std::uint64_t> exclusiveAt { 0 };
        };

        std::uint64_t builtAt = 0;
        int numComponents = 0;
        std::vector<std::unique_ptr<Group>> groups; // by id

        const Group* find (int groupId) const noexcept;
    };

    struct RadioGroupIndex
    {
        std::shared_ptr<const RadioGroupTable> table;
    };

    void clearRadioGroup (const PublishedNamedList<ScriptComponent>::View& list, ScriptComponent& target, int place);
    void rebuildRadioGroups (const PublishedNamedList<ScriptComponent>::View& list);
    void clearGroupMembers (const PublishedNamedList<ScriptComponent>::View& list, const ScriptComponent& target, int group,
                            const std::vector<int>* members);

    PublishedSnapshot<RadioGroupIndex> radioGroups;
    std::atomic<std::uint64_t> radioMembership { 1 }, turnOnsElsewhere { 1 };

    juce::WeakReference<ProcessorWithScriptingContent> owner;
    MainController* mainController = nullptr;
    UpdateDispatcher updateDispatcher;

    SharedCallbackSlot suspendTimerCallback;
    juce::CriticalSection screenshotListenerLock;
    juce::Array<ScreenshotListener*> screenshotListeners;
    ListenerCalls screenshotCalls;
    const std::shared_ptr<RebuildRelay> rebuildRelay = std::make_shared<RebuildRelay>();
    std::unique_ptr<ValueTreeUpdateWatcher> updateWatcher;
    PublishedNamedList<ScriptComponent> components;
    bool rebuilding = false;
    // The stored tree of the component being made from it, so that it need not be searched for.
    juce::ValueTree treeBeingRestored;

    mutable juce::SpinLock textLock;
    juce::String name, tooltip;
    juce::var valuePopupData;

    AudioThreadControlQueue audioThreadControls { *this };

    JUCE_DECLARE_WEAK_REFERENCEABLE (Content)
};
} // namespace ScriptingApi
} // namespace norvo
