#pragma once

#include "engine/core/processors/AttributeSpec.h"
#include "engine/core/processors/ControlledObject.h"
#include "engine/core/processors/Dispatchable.h"
#include "engine/core/processors/ModuleJobGate.h"
#include "engine/core/processors/ProcessorModelHost.h"
#include "engine/core/processors/RestorableObject.h"
#include "engine/core/dispatch/library/ProcessorHandler.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <memory>
#include <optional>

namespace norvo
{

/** The base of every module: id, type, attributes with names and defaults, bypass, child
    modules, parent, in-tree flag, editor states, stored tree and a notification source.

    Modules are created by factory types, arranged in chains and saved as a tree of type
    "Processor". Attribute ids are registered in index order, each module type after those
    of its bases.
*/
class Processor : public ControlledObject,
                  public Dispatchable,
                  public dispatch::SourceOwner,
                  public RestorableObject
{
public:
    Processor (ProcessorModelHost* controller, const juce::String& id);
    ~Processor() override;

    //==============================================================================
    /** The editor body of the module; none unless a module has one. */
    virtual std::unique_ptr<juce::Component> createEditor() { return nullptr; }

    juce::ValueTree exportAsValueTree() const override;
    void restoreFromValueTree (const juce::ValueTree& v) override;

    /** The type id a factory creates the module by, stored as "Type". */
    virtual juce::Identifier getType() const = 0;
    virtual juce::String createDocumentation() const { return {}; }

    virtual float getAttribute (int index) const = 0;

    /** The value an attribute gets when the module is reset: the declared default, else 1. */
    virtual float getDefaultValue (int index) const;

    /** The declared attribute at an index; null for one a module names at run time. */
    const AttributeSpec* getAttributeSpec (int index) const noexcept;

    /** A value as a restore takes it: clamped to the declared range, the default when it is not
        finite; one a module names at run time as it is. Setters take their values through it,
        so a module holds what its preset brings back. */
    float limitToRange (int index, float value) const;

    virtual Processor* getChildProcessor (int index);
    virtual const Processor* getChildProcessor (int index) const;
    virtual int getNumChildProcessors() const { return 0; }

    virtual juce::String getDescription() const { return {}; }

    /** How many of the first children are the module's own chains. */
    virtual int getNumInternalChains() const { return 0; }

    /** The internal chain that the stored child at this position of "ChildProcessors" restores
        into: the one with its id, else the one at its position; null for a child module. */
    Processor* findInternalChainFor (const juce::String& childId, int position);

    /** True for sound generators, the modules that render voices. */
    virtual bool isSoundGenerator() const { return false; }

    virtual juce::Colour getColour() const { return juce::Colour (0xff888888); }

    /** The display name of the type. */
    virtual juce::String getName() const { return getType().toString(); }

    virtual void setBypassed (bool shouldBeBypassed, juce::NotificationType n = juce::sendNotification);

    /** Stores both values; derived modules then prepare their children and buffers. */
    virtual void prepareToPlay (double newSampleRate, int newBlockSize);

    virtual void voiceReset (int voiceIndex) {}

    virtual juce::Identifier getIdentifierForParameterIndex (int index) const;
    virtual int getParameterIndexForIdentifier (const juce::Identifier& id) const;
    virtual int getNumParameters() const;
    virtual int getNumAttributes() const { return getNumParameters(); }

    /** Attributes a module names at run time (a script's controls, a network's parameters). They
        follow every declared one; the source answers in its own index space from 0. */
    class AppendedAttributes
    {
    public:
        virtual ~AppendedAttributes() = default;

        virtual int getNumAppended() const = 0;
        virtual float getAppendedValue (int index) const = 0;
        virtual void setAppendedValue (int index, float newValue) = 0;
        virtual juce::Identifier getAppendedId (int index) const = 0;

        /** -1 for an id the source does not name. */
        virtual int findAppended (const juce::Identifier& id) const = 0;

        /** What a stored entry names and holds; a source whose entries keep data other than
            their value (a table's points) stores that instead. */
        virtual juce::Identifier getStoredId (int index) const { return getAppendedId (index); }
        virtual juce::var getStoredValue (int index) const { return getAppendedValue (index); }
        virtual void restoreStoredValue (int index, const juce::var& stored) { setAppendedValue (index, (float) (double) stored); }
    };

    virtual juce::Path getSymbol() const { return {}; }

    /** Stores an attribute without any notification. May run on any thread. */
    virtual void setInternalAttribute (int index, float newValue) = 0;

    //==============================================================================
    const juce::String& getId() const noexcept { return processorId; }

    /** The id as an identifier; empty when the id holds a character outside a-z, A-Z, 0-9 and
        "_-:#@$%".
    */
    const juce::Identifier& getIdAsIdentifier() const noexcept { return idAsIdentifier; }
    int getIdHash() const noexcept { return idHash; }

    /** Stores the text unchanged as the id and tells the "namecolour" sender at once. */
    void setId (const juce::String& newId);

    static bool isValidIdCharacter (juce::juce_wchar c) noexcept;

    //==============================================================================
    void setAttribute (int index, float newValue, juce::NotificationType n);

    /** Marks slot index % 32 of attribute sender 3 + index / 32. Any thread. */
    void sendAttributeChangeMessage (int index, dispatch::DispatchType n);

    /** Marks a slot of the "other" sender. Any thread. */
    void sendOtherChangeMessage (int slot, dispatch::DispatchType n = dispatch::DispatchType::sendNotificationAsync);

    /** The dispatch type with the number of a notification type. */
    static dispatch::DispatchType toDispatchType (juce::NotificationType n) noexcept { return (dispatch::DispatchType) (int) n; }

    /** The meaning of the slots of the "other" sender. Slot 0 listeners get every slot. */
    enum OtherChangeSlot
    {
        StructureChanged = 0,
        MacroChanged = 1,
        StateRestored = 2,
        Reserved = 3,
        ContentChanged = 4,
        numOtherChangeSlots
    };

    /** Sizes the attribute slots of the notification source; never lowers a count. */
    void setNumAttributeSlots (int numAttributes);

    dispatch::library::Processor& getDispatcher() noexcept { return dispatcher; }
    const dispatch::library::Processor& getDispatcher() const noexcept { return dispatcher; }

    /** Finds the module that owns a notification source. */
    static Processor* fromDispatcher (dispatch::library::Processor* source) noexcept;

    //==============================================================================
    bool isBypassed() const noexcept { return bypassed; }

    //==============================================================================
    /** Stores the parent and makes this module the parent of each of its children. */
    void setParentProcessor (Processor* newParent);
    Processor* getParentProcessor() const noexcept { return parentProcessor.get(); }

    /** Sets the in-tree flag here and on every child, in child order. */
    void setActiveInTree (bool shouldBeActive);
    bool isActiveInTree() const noexcept { return activeInTree; }

    /** Set by asynchronous removal on the module and its subtree; jobs for it no longer run. */
    void setMarkedForDeletion();
    bool isMarkedForDeletion() const noexcept { return markedForDeletion; }

    double getSampleRate() const noexcept { return currentSampleRate; }
    int getLargestBlockSize() const noexcept { return currentBlockSize; }

    //==============================================================================
    enum BaseEditorState
    {
        Folded = 0,
        BodyShown,
        Visible,
        Solo,
        numBaseEditorStates
    };

    bool getEditorState (int index) const;
    bool getEditorState (const juce::Identifier& stateId) const;
    void setEditorState (int index, bool value);
    void setEditorState (const juce::Identifier& stateId, bool value);
    int getNumEditorStates() const noexcept { return editorStateIds.size(); }
    juce::Identifier getEditorStateId (int index) const { return editorStateIds[index]; }

    //==============================================================================
    /** Written by the audio thread, read by displays without a lock. Effects and chains write
        the output levels; other modules use them for their own displays.
    */
    struct DisplayValues
    {
        std::atomic<float> inL { 0.0f };
        std::atomic<float> outL { 0.0f };
        std::atomic<float> inR { 0.0f };
        std::atomic<float> outR { 0.0f };

        void reset() noexcept { inL = outL = inR = outR = 0.0f; }
    };

    DisplayValues& getDisplayValues() noexcept { return displayValues; }
    const DisplayValues& getDisplayValues() const noexcept { return displayValues; }

    //==============================================================================
    /** Follows the bypass state of one module. */
    class BypassListener : public dispatch::ListenerOwner
    {
    public:
        explicit BypassListener (dispatch::RootObject& root);
        ~BypassListener() override;

        /** Registers on the module's bypass slot with the given delivery; one module at a time. */
        void listenTo (Processor* p, dispatch::DispatchType n);

        virtual void onBypassChange (Processor* p, bool bypassed) = 0;

        /** Stops the deliveries for good and returns once none runs on another thread. A class
            whose callback reads its own members calls it first in its destructor. */
        void leave();

    private:
        void unregister();

        dispatch::library::ProcessorHandler::BypassListener listener;
        juce::WeakReference<Processor> module;
    };

    /** Follows a set of attributes of one module. */
    class AttributeListener : public dispatch::ListenerOwner
    {
    public:
        explicit AttributeListener (dispatch::RootObject& root);
        ~AttributeListener() override;

        /** Registers for the attributes; indexes without a slot are skipped. */
        void listenTo (Processor* p, const juce::uint16* attributeIndexes, int count, dispatch::DispatchType n);

        virtual void onAttributeChange (Processor* p, juce::uint16 attributeIndex) = 0;

        /** As BypassListener::leave. */
        void leave();

    private:
        void unregister();

        dispatch::library::ProcessorHandler::AttributeListener listener;
        juce::WeakReference<Processor> module;
    };

    /** Follows one slot of a module's "other" sender (every slot with slot 0), asynchronously.
        Built and destroyed on the message thread.
    */
    class OtherListener : public dispatch::ListenerOwner
    {
    public:
        OtherListener (Processor* p, int slot);
        ~OtherListener() override;

        virtual void otherChange (Processor* p) = 0;

        /** As BypassListener::leave. */
        void leave();

    private:
        dispatch::library::ProcessorHandler::OtherChangeListener listener;
        juce::WeakReference<Processor> module;
    };

    //==============================================================================
    /** Told on the message thread when its module is about to be deleted. */
    class DeleteListener
    {
    public:
        virtual ~DeleteListener() = default;
        virtual void processorDeleted (Processor* deletedProcessor) = 0;

        JUCE_DECLARE_WEAK_REFERENCEABLE (DeleteListener)
    };

    /** Appends a listener unless it is registered already. */
    void addDeleteListener (DeleteListener* listener);

    /** Removes every entry of the listener; with null, the dangling entries. */
    void removeDeleteListener (DeleteListener* listener);

    /** Tells the live delete listeners, last registered first. Any thread but the audio thread:
        off the message thread it tells them under the message manager's lock. */
    void sendDeleteMessage();

    /** Clears every weak reference to this module and its children. Blocks read modules through
        weak references under the audio lock, so a deleter that clears them under it before the
        destructors start leaves no block holding a module being destroyed; jobs look them up in
        the module job gate, which the clearing enters. */
    void detachWeakReferences() noexcept;

    //==============================================================================
    /** Told on the message thread when the editors of a module's subtree need rebuilding. */
    class RebuildListener
    {
    public:
        virtual ~RebuildListener() = default;
        virtual void rebuildRequested (bool forceUpdate) = 0;

        JUCE_DECLARE_WEAK_REFERENCEABLE (RebuildListener)
    };

    void addRebuildListener (RebuildListener* listener);
    void removeRebuildListener (RebuildListener* listener);

    /** Queues one rebuild job for the topmost pending module of this branch. */
    void sendRebuildMessage (bool forceUpdate = false);

    bool isRebuildPending() const noexcept { return rebuildPending; }

    /** Clears the pending marks from this module upwards while they are set. */
    void clearRebuildMarks();

    //==============================================================================
    /** Collects the modules of type T at and below a root once, depth first, a module before
        its children; the children of every module are walked, whatever its type. Not on an
        audio thread. The iterator lock is held only while the list is built.

        Each module yielded is held as a job (ModuleJobGate) until the next step or the
        iterator's end: a builder deleting it on another thread meanwhile leaves it whole and
        its deletion then happens on this thread. A module being deleted is never yielded. So a
        caller keeps no module past the step, and does not wait inside it for a thread that may
        delete the module without retiring it.
    */
    template <class T = Processor>
    class Iterator
    {
    public:
        explicit Iterator (Processor* root)
        {
            if (root == nullptr)
                return;

            auto& host = *root->getModelHost();
            host.checkAudioThreadGuard (ProcessorModelHost::IllegalAudioThreadOps::IteratorCreation);

            ScopedModelLock lock (host, ProcessorModelHost::LockType::IteratorLock, true);
            addRecursive (list, root);
        }

        /** The next live module, held until the next call; null at the end. */
        T* getNextProcessor()
        {
            held.reset();

            while (index < list.size())
            {
                // The reference is read inside the gate, where its module's deleter clears it.
                held.emplace (list.getReference (index++));

                if (auto* p = dynamic_cast<T*> (held->getModule()))
                    return p;

                held.reset();
            }

            return nullptr;
        }

        /** How many modules were collected; some may have gone since. */
        int getNumProcessors() const noexcept { return list.size(); }

        static void addRecursive (juce::Array<juce::WeakReference<Processor>>& target, Processor* p)
        {
            if (p == nullptr)
                return;

            if (dynamic_cast<T*> (p) != nullptr)
                target.add (p);

            for (int i = 0; i < p->getNumChildProcessors(); ++i)
                addRecursive (target, p->getChildProcessor (i));
        }

    private:
        juce::Array<juce::WeakReference<Processor>> list;
        int index = 0;
        std::optional<ModuleJobGate::ScopedJob> held;

        JUCE_DECLARE_NON_COPYABLE (Iterator)
    };

protected:
    /** Registers the next attribute id; its index is the registration position. */
    void addParameterName (const juce::Identifier& parameterId, const juce::String& description = {});

    /** Registers a declared table after the attributes registered so far, so a base's come
        first; each entry's index is its registration position. Constructors only. */
    void addAttributes (AttributeTable table);

    /** Sets the saved attributes of a registered table to their declared defaults, so a new
        module holds what it declares. Constructors only. */
    void applyDeclaredDefaults (AttributeTable table);

    /** Writes the saved attributes of a registered table under their stored keys, in saved order. */
    void exportAttributes (juce::ValueTree& v, AttributeTable table) const;

    /** Reads them back in the same order, without notification: a missing key restores the
        default, a value outside the range is clamped and a non-finite one gives the default. */
    void restoreAttributes (const juce::ValueTree& v, AttributeTable table);

    /** The same for a table that stores attributes registered by another table, from that
        table's first index on. */
    void exportAttributes (juce::ValueTree& v, AttributeTable table, int firstIndex) const;
    void restoreAttributes (const juce::ValueTree& v, AttributeTable table, int firstIndex);

    /** Puts a run-time source after the attributes registered so far and every one registered
        later: ids, look-ups and counts then answer for it. The source outlives the module's
        attribute calls. Constructors only, once. */
    void appendAttributes (AppendedAttributes& source);

    /** True for an index the appended source answers. */
    bool isAppendedIndex (int index) const noexcept { return appended != nullptr && index >= parameterNames.size(); }

    /** An appended attribute by its index among all of the module's; 0 or nothing outside. */
    float getAppendedAttribute (int index) const;
    void setAppendedAttribute (int index, float newValue);

    /** The keys of a tree that stores the appended attributes as entries, one child each. */
    struct EntryKeys
    {
        const juce::Identifier& entryType;
        const juce::Identifier& idProperty;
        const juce::Identifier& valueProperty;
    };

    /** Adds an entry per appended attribute to the tree, in index order. */
    void exportAppendedAttributes (juce::ValueTree& entries, const EntryKeys& keys) const;

    /** Restores each entry whose id the source names; attributes without an entry keep their
        value. */
    void restoreAppendedAttributes (const juce::ValueTree& entries, const EntryKeys& keys);

    /** A table repeated once per element a module adds at run time (an equaliser's bands):
        element e's attribute i has the index e * table size + i and is stored under the prefix
        and that index. */
    void exportRepeatedAttributes (juce::ValueTree& v, AttributeTable table, int numElements, const juce::String& keyPrefix) const;

    /** Reads them back: a missing key reads as 0, as older files that lack it were read, a
        non-finite value gives the default and the rest is clamped to the range. */
    void restoreRepeatedAttributes (const juce::ValueTree& v, AttributeTable table, int numElements, const juce::String& keyPrefix);

    /** Appends an editor state after those of the bases. */
    void addEditorState (const juce::Identifier& stateId, bool initialValue);

    /** The notification half of setBypassed, for modules that override it. */
    void storeBypassState (bool shouldBeBypassed, juce::NotificationType n);

private:
    void restoreChildProcessors (const juce::ValueTree& childTrees);
    void clearWeakReferencesOfSubtree() noexcept;

    juce::String processorId;
    juce::Identifier idAsIdentifier;
    int idHash = 0;

    std::atomic<bool> bypassed { false };
    bool activeInTree = false;
    std::atomic<bool> markedForDeletion { false };
    bool rebuildPending = false;

    juce::WeakReference<Processor> parentProcessor;

    double currentSampleRate = -1.0;
    int currentBlockSize = -1;

    /** The first index of a registered table. */
    int getFirstIndexOf (AttributeTable table) const noexcept;

    void restoreAttribute (const juce::ValueTree& v, const AttributeSpec& spec, int index);

    juce::Array<juce::Identifier> parameterNames;
    juce::StringArray parameterDescriptions;
    juce::Array<const AttributeSpec*> attributeSpecs;
    AppendedAttributes* appended = nullptr;

    juce::Array<juce::Identifier> editorStateIds;
    juce::Array<bool> editorStateValues;

    DisplayValues displayValues;

    juce::Array<juce::WeakReference<DeleteListener>> deleteListeners;
    juce::Array<juce::WeakReference<RebuildListener>> rebuildListeners;

    dispatch::library::Processor dispatcher;

    // Cleared by the destructor inside the module job gate, and only there: a second clear by
    // the holder's own destructor would race with a job looking the module up.
    juce::WeakReference<Processor>::Master masterReference;
    friend class juce::WeakReference<Processor>;

    JUCE_DECLARE_NON_COPYABLE (Processor)
};

} // namespace norvo
