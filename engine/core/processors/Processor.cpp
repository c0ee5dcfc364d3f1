/*
 * Implements what modules share: indexed attributes, saving and restoring state, links through the
 * tree, and messages to listeners. Attributes are numbered with the declared ones first and the
 * appended ones after them, and tables of specs drive their limits, defaults and stored form.
 * Restoring goes down the tree recursively, matching stored children to internal chains, then to
 * existing members, then to newly created modules. Deletion relies on the marks, delete messages
 * and weak-reference clearing here working together with ModuleJobGate, whose lock decides whether
 * a job can still find the module.
 */
#include "engine/core/processors/Processor.h"
#include "engine/core/controller/WorkerMessageLock.h"

#include "engine/core/processors/Chain.h"
#include "engine/core/processors/FactoryType.h"
#include "engine/core/processors/ModuleJobGate.h"
#include "engine/core/processors/ProcessorKeys.h"
#include "base/TextValidation.h"

#include <functional>
#include <limits>
#include <vector>

namespace norvo
{

Processor::Processor (ProcessorModelHost* controller, const juce::String& newId)
    : ControlledObject (controller),
      dispatcher (controller->getProcessorHandler(), *this, dispatch::HashedName (newId))
{
    // These take positions 0 to 3 of the editor states, because the base constructor runs first;
    // states added by a subclass follow from 4.
    addEditorState (EditorStateKeys::Folded, false);
    addEditorState (EditorStateKeys::BodyShown, true);
    addEditorState (EditorStateKeys::Visible, true);
    addEditorState (EditorStateKeys::Solo, false);

    // Passes the id on to the dispatcher, so it can run only once the initialiser list has built
    // that.
    setId (newId);

    // The weak-reference holder is made now: made on first use, two threads taking the first
    // references at once would each make one, and the module would clear only one of them.
    juce::WeakReference<Processor> self (this);
}

// Runs after the subclass parts are gone, so only the base is still there for a job that is waited
// for here. A module that came through retire() has already been reported to
// moduleAboutToBeDeleted() and is reported again, so that call has to accept a module it has
// already let go of.
Processor::~Processor()
{
    auto& controllerHost = *getModelHost();
    controllerHost.checkAudioThreadGuard (ProcessorModelHost::IllegalAudioThreadOps::ProcessorDestructor);

    // A deleter that did not retire the module leaves at least its base whole for a running job.
    ModuleJobGate::waitForJobsOn (*this);

    // While the whole tree goes down the main chain's macro slots may already be gone.
    if (! controllerHost.isBeingDeleted() && controllerHost.getMainSynthChain() != this)
    {
        controllerHost.removeMacroConnectionsOf (this);

        // A module deleted without the gate: its entries go before its memory does.
        controllerHost.moduleAboutToBeDeleted (*this);
    }

    // Jobs read their weak reference under the same lock, so each finds either the module or null.
    // The gate's mutex is not recursive: destroying a module from code that already runs inside
    // the gate would lock up.
    ModuleJobGate::whileNoJobLooksUp ([this] { masterReference.clear(); });
}

//==============================================================================
float Processor::getDefaultValue (int index) const
{
    // An attribute without a spec, such as one added by addParameterName(), answers 1.
    const auto* spec = getAttributeSpec (index);
    return spec != nullptr ? spec->defaultValue : 1.0f;
}

const AttributeSpec* Processor::getAttributeSpec (int index) const noexcept
{
    return attributeSpecs[index];
}

float Processor::limitToRange (int index, float value) const
{
    const auto* spec = getAttributeSpec (index);

    if (spec == nullptr)
        return value;

    // NaN and infinity are caught before the spec limits the value and become the module's
    // default. An attribute without a spec has already returned its value unchanged above, finite
    // or not.
    return std::isfinite (value) ? spec->limit (value) : getDefaultValue (index);
}

Processor* Processor::getChildProcessor (int)
{
    return nullptr;
}

const Processor* Processor::getChildProcessor (int index) const
{
    return const_cast<Processor*> (this)->getChildProcessor (index);
}

// Appended attributes are numbered straight after the declared ones: with 5 declared names, index
// 7 is appended attribute 2. The other appended accessors subtract the same offset.
juce::Identifier Processor::getIdentifierForParameterIndex (int index) const
{
    return isAppendedIndex (index) ? appended->getAppendedId (index - parameterNames.size()) : parameterNames[index];
}

// Declared names are searched first, so one hides an appended attribute with the same id. With 5
// declared names, a match at appended position 2 answers 7; no match in either list answers -1.
int Processor::getParameterIndexForIdentifier (const juce::Identifier& parameterId) const
{
    if (const int declared = parameterNames.indexOf (parameterId); declared >= 0 || appended == nullptr)
        return declared;

    const int found = appended->findAppended (parameterId);
    return found >= 0 ? found + parameterNames.size() : -1;
}

int Processor::getNumParameters() const
{
    return parameterNames.size() + (appended != nullptr ? appended->getNumAppended() : 0);
}

// Only the address of the source is kept, so it must outlive its use by this module, and a module
// takes one source. Declared names added after this call would move the appended indices up.
void Processor::appendAttributes (AppendedAttributes& source)
{
    jassert (appended == nullptr);
    appended = &source;
}

float Processor::getAppendedAttribute (int index) const
{
    return isAppendedIndex (index) ? appended->getAppendedValue (index - parameterNames.size()) : 0.0f;
}

void Processor::setAppendedAttribute (int index, float newValue)
{
    if (isAppendedIndex (index))
        appended->setAppendedValue (index - parameterNames.size(), newValue);
}

void Processor::prepareToPlay (double newSampleRate, int newBlockSize)
{
    currentSampleRate = newSampleRate;
    currentBlockSize = newBlockSize;
}

//==============================================================================
bool Processor::isValidIdCharacter (juce::juce_wchar c) noexcept
{
    const bool asciiLetterOrDigit = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    return asciiLetterOrDigit || juce::String ("_-:#@$%").containsChar (c);
}

// An id such as "Gain 1" is kept as text, but its space leaves the identifier form null. An empty
// id gets a null identifier too, because the check starts from isNotEmpty().
void Processor::setId (const juce::String& text)
{
    // Malformed UTF-8 cannot be walked safely, so such an id is dropped.
    const auto newId = isValidUtf8 (text) ? text : juce::String();
    processorId = newId;

    bool allValid = newId.isNotEmpty();

    for (auto c : newId)
        allValid = allValid && isValidIdCharacter (c);

    // An id with other characters stays usable as text; only the identifier form needs the set.
    idAsIdentifier = allValid ? juce::Identifier (newId) : juce::Identifier();
    idHash = newId.hashCode();

    // The text, identifier and hash are set by now and the dispatcher learns the id before the
    // message goes out. The message is synchronous, so listeners run inside this call and must
    // find the new id everywhere.
    dispatcher.setId (dispatch::HashedName (newId));

    if (auto* nameSender = dispatcher.getSlotSender (dispatch::library::Processor::NameAndColour))
        nameSender->sendChangeMessage (0, dispatch::DispatchType::sendNotificationSync);
}

//==============================================================================
void Processor::setAttribute (int index, float newValue, juce::NotificationType n)
{
    // Stores the value before any message, so a listener that reads it back gets the new one. No
    // range is applied here: limitToRange() is a separate step.
    setInternalAttribute (index, newValue);

    if (n != juce::dontSendNotification)
        sendAttributeChangeMessage (index, toDispatchType (n));
}

void Processor::sendAttributeChangeMessage (int index, dispatch::DispatchType n)
{
    // The dispatcher takes 16-bit indices. Without this check index 65536 would wrap to 0 and
    // announce a change of the wrong attribute.
    if (juce::isPositiveAndBelow (index, 65536))
        dispatcher.sendAttributeChangeMessage ((juce::uint16) index, n);
}

void Processor::sendOtherChangeMessage (int slot, dispatch::DispatchType n)
{
    if (auto* other = dispatcher.getSlotSender (dispatch::library::Processor::Other))
        other->sendChangeMessage (slot, n);
}

void Processor::setNumAttributeSlots (int numAttributes)
{
    // Limited before the cast: 70000 becomes 65535 instead of wrapping to 4464, and a negative
    // count becomes 0.
    dispatcher.setNumAttributes ((juce::uint16) juce::jlimit (0, 65535, numAttributes));
}

Processor* Processor::fromDispatcher (dispatch::library::Processor* source) noexcept
{
    return source != nullptr ? dynamic_cast<Processor*> (&source->getOwner()) : nullptr;
}

void Processor::addParameterName (const juce::Identifier& parameterId, const juce::String& description)
{
    // Names, descriptions and specs are parallel lists read with one index. The null spec holds
    // the place, so that entries added later still line up.
    parameterNames.add (parameterId);
    parameterDescriptions.add (description);
    attributeSpecs.add (nullptr);
}

// Stores the addresses of the table's entries, not copies, so the table must outlive the module.
// getFirstIndexOf() later recognises the table by the address of its first entry, so an equal copy
// of it would not be found.
void Processor::addAttributes (AttributeTable table)
{
    for (const auto& spec : table)
    {
        jassert (spec.contains (spec.defaultValue));
        parameterNames.add (*spec.id);
        parameterDescriptions.add (spec.name);
        attributeSpecs.add (&spec);
    }
}

int Processor::getFirstIndexOf (AttributeTable table) const noexcept
{
    // If 4 attributes were declared before this table, its first entry is found at 4 and entry i
    // has index 4 + i. An empty or undeclared table gives -1, on which the callers do nothing.
    const int first = table.empty() ? -1 : attributeSpecs.indexOf (table.data());
    jassert (first >= 0 || table.empty());
    return first;
}

// Takes the defaults straight from the table rather than from getDefaultValue(), leaves attributes
// that are not saved as they are, and sends no change message itself.
void Processor::applyDeclaredDefaults (AttributeTable table)
{
    const int first = getFirstIndexOf (table);

    for (int i = 0; first >= 0 && i < (int) table.size(); ++i)
        if (table[(size_t) i].isSaved())
            setInternalAttribute (first + i, table[(size_t) i].defaultValue);
}

void Processor::exportAttributes (juce::ValueTree& v, AttributeTable table) const
{
    exportAttributes (v, table, getFirstIndexOf (table));
}

void Processor::exportAttributes (juce::ValueTree& v, AttributeTable table, int first) const
{
    // The outer loop runs over saved positions, so properties are written in that order and not in
    // table order. With positions 1, 0 and -1 the second entry is written first, then the first,
    // and the third never matches.
    for (int position = 0; first >= 0 && position < (int) table.size(); ++position)
    {
        for (int i = 0; i < (int) table.size(); ++i)
        {
            const auto& spec = table[(size_t) i];

            if (spec.savedPosition != position)
                continue;

            const float value = getAttribute (first + i);

            // An Integer attribute at 2.6 is stored as 3. A Switch is on only above 0.5, so
            // exactly 0.5 is stored as off.
            switch (spec.storedAs)
            {
                case StoredAs::Number: v.setProperty (spec.getStoredKey(), value, nullptr); break;
                case StoredAs::Integer: v.setProperty (spec.getStoredKey(), juce::roundToInt (value), nullptr); break;
                case StoredAs::Switch: v.setProperty (spec.getStoredKey(), value > 0.5f, nullptr); break;
            }
        }
    }
}

void Processor::restoreAttributes (const juce::ValueTree& v, AttributeTable table)
{
    restoreAttributes (v, table, getFirstIndexOf (table));
}

void Processor::restoreAttributes (const juce::ValueTree& v, AttributeTable table, int first)
{
    if (first < 0)
        return;

    std::vector<bool> done (table.size(), false);

    // An attribute whose meaning follows another one is read after it, wherever it is saved.
    const std::function<void (size_t)> restoreOnce = [&] (size_t i) {
        if (done[i])
            return;

        // Set before the dependency is followed, so two attributes that name each other end the
        // recursion instead of repeating it. If the entry at position 0 restores after the one at
        // position 2, the latter is read first and skipped when the loop below reaches it.
        done[i] = true;

        if (const auto* after = table[i].restoresAfter)
            for (size_t j = 0; j < table.size(); ++j)
                if (*table[j].id == *after && table[j].isSaved())
                    restoreOnce (j);

        restoreAttribute (v, table[i], first + (int) i);
    };

    for (int position = 0; position < (int) table.size(); ++position)
        for (size_t i = 0; i < table.size(); ++i)
            if (table[i].savedPosition == position)
                restoreOnce (i);
}

void Processor::restoreAttribute (const juce::ValueTree& v, const AttributeSpec& spec, int index)
{
    const auto* stored = v.getPropertyPointer (spec.getStoredKey());
    // A missing key becomes NaN, so it takes the same path to the default as a stored value that
    // is not finite.
    const double value = stored != nullptr ? (double) *stored : std::numeric_limits<double>::quiet_NaN();

    if (! std::isfinite (value))
    {
        // The module answers the default: for some it follows another attribute or the mode.
        setInternalAttribute (index, getDefaultValue (index));
        return;
    }

    // A stored switch is a boolean: anything but 0 is on.
    const float limited = spec.limit (value);
    setInternalAttribute (index, spec.storedAs == StoredAs::Switch ? (limited != 0.0f ? 1.0f : 0.0f) : limited);
}

void Processor::exportAppendedAttributes (juce::ValueTree& entries, const EntryKeys& keys) const
{
    for (int i = 0; appended != nullptr && i < appended->getNumAppended(); ++i)
    {
        juce::ValueTree entry (keys.entryType);
        entry.setProperty (keys.idProperty, appended->getStoredId (i).toString(), nullptr);
        entry.setProperty (keys.valueProperty, appended->getStoredValue (i), nullptr);
        entries.appendChild (entry, nullptr);
    }
}

// Entries are matched by stored id, so their order does not matter and unknown ids are ignored. An
// attribute without an entry, or whose entry has no value, keeps its current value; no default is
// applied as for declared attributes.
void Processor::restoreAppendedAttributes (const juce::ValueTree& entries, const EntryKeys& keys)
{
    for (const auto& entry : entries)
    {
        const auto* stored = entry.getPropertyPointer (keys.valueProperty);
        const auto entryId = entry.getProperty (keys.idProperty).toString();

        for (int i = 0; stored != nullptr && appended != nullptr && i < appended->getNumAppended(); ++i)
            if (appended->getStoredId (i).toString() == entryId)
                appended->restoreStoredValue (i, *stored);
    }
}

namespace
{
juce::Identifier repeatedKey (const juce::String& prefix, int index)
{
    return prefix + juce::String (index);
}
} // namespace

// The elements lie one after another from attribute 0, each with the fields of the table. With 4
// fields and 3 elements the keys end in 0 to 11, and index 6 is field 2 of element 1.
void Processor::exportRepeatedAttributes (juce::ValueTree& v, AttributeTable table, int numElements, const juce::String& keyPrefix) const
{
    for (int i = 0; i < numElements * (int) table.size(); ++i)
        v.setProperty (repeatedKey (keyPrefix, i), getAttribute (i), nullptr);
}

void Processor::restoreRepeatedAttributes (const juce::ValueTree& v, AttributeTable table, int numElements, const juce::String& keyPrefix)
{
    for (int i = 0; i < numElements * (int) table.size(); ++i)
    {
        const auto* stored = v.getPropertyPointer (repeatedKey (keyPrefix, i));
        // A missing key counts as 0, which the field's spec then limits; the declared default is
        // not used. With an empty table the loop does not run, so the remainder is never taken by
        // 0.
        setInternalAttribute (i, table[(size_t) i % table.size()].limit (stored != nullptr ? (double) *stored : 0.0));
    }
}

//==============================================================================
void Processor::setBypassed (bool shouldBeBypassed, juce::NotificationType n)
{
    storeBypassState (shouldBeBypassed, n);
}

void Processor::storeBypassState (bool shouldBeBypassed, juce::NotificationType n)
{
    // Setting the state it already has sends nothing. Otherwise the flag changes before the
    // dispatcher is told, so a listener that asks the module reads the new state.
    if (bypassed == shouldBeBypassed)
        return;

    bypassed = shouldBeBypassed;
    dispatcher.setBypassed (shouldBeBypassed, toDispatchType (n));
}

//==============================================================================
void Processor::setParentProcessor (Processor* newParent)
{
    // Children are linked to this module again whatever the new parent is. Passing null therefore
    // cuts only the link above this module and leaves its subtree connected.
    parentProcessor = newParent;

    for (int i = 0; i < getNumChildProcessors(); ++i)
        if (auto* c = getChildProcessor (i))
            c->setParentProcessor (this);
}

void Processor::setActiveInTree (bool shouldBeActive)
{
    activeInTree = shouldBeActive;

    for (int i = 0; i < getNumChildProcessors(); ++i)
        if (auto* c = getChildProcessor (i))
            c->setActiveInTree (shouldBeActive);
}

// Goes through the whole subtree because a job checks the mark of the module it looks up, not
// those of its ancestors.
void Processor::setMarkedForDeletion()
{
    markedForDeletion = true;

    for (int i = 0; i < getNumChildProcessors(); ++i)
        if (auto* c = getChildProcessor (i))
            c->setMarkedForDeletion();
}

//==============================================================================
void Processor::addEditorState (const juce::Identifier& stateId, bool initialValue)
{
    jassert (! editorStateIds.contains (stateId));
    editorStateIds.add (stateId);
    editorStateValues.add (initialValue);
}

bool Processor::getEditorState (int index) const
{
    // An unknown state id gives index -1, and the array answers false for an index outside its
    // range.
    return editorStateValues[index];
}

bool Processor::getEditorState (const juce::Identifier& stateId) const
{
    return getEditorState (editorStateIds.indexOf (stateId));
}

void Processor::setEditorState (int index, bool value)
{
    // juce::Array::set() appends when the index is past the end, which would add a value with no
    // id beside it. The check makes unknown states do nothing.
    if (juce::isPositiveAndBelow (index, editorStateValues.size()))
        editorStateValues.set (index, value);
}

void Processor::setEditorState (const juce::Identifier& stateId, bool value)
{
    setEditorState (editorStateIds.indexOf (stateId), value);
}

//==============================================================================
juce::ValueTree Processor::exportAsValueTree() const
{
    getModelHost()->checkAudioThreadGuard (ProcessorModelHost::IllegalAudioThreadOps::ValueTreeOperation);

    juce::ValueTree v (ProcessorKeys::Processor);
    v.setProperty (ProcessorKeys::Type, getType().toString(), nullptr);
    v.setProperty (ProcessorKeys::ID, getId(), nullptr);
    v.setProperty (ProcessorKeys::Bypassed, isBypassed(), nullptr);

    juce::ValueTree editorStates (ProcessorKeys::EditorStates);

    for (int i = 0; i < editorStateIds.size(); ++i)
        editorStates.setProperty (editorStateIds[i], editorStateValues[i], nullptr);

    v.addChild (editorStates, -1, nullptr);

    juce::ValueTree children (ProcessorKeys::ChildProcessors);

    // Children are written in getChildProcessor() order, since a restore may have to match
    // internal chains by their position.
    for (int i = 0; i < getNumChildProcessors(); ++i)
        if (auto* c = getChildProcessor (i))
            children.addChild (c->exportAsValueTree(), -1, nullptr);

    v.addChild (children, -1, nullptr);
    return v;
}

void Processor::restoreFromValueTree (const juce::ValueTree& v)
{
    getModelHost()->checkAudioThreadGuard (ProcessorModelHost::IllegalAudioThreadOps::ValueTreeOperation);

    // A tree without this property restores the module as not bypassed.
    setBypassed (v.getProperty (ProcessorKeys::Bypassed, false), juce::sendNotificationAsync);

    auto editorStates = v.getChildWithName (ProcessorKeys::EditorStates);

    if (editorStates.isValid())
    {
        // Goes by the states this module has: one missing from the tree keeps its current value,
        // and stored states the module does not know are ignored.
        for (int i = 0; i < editorStateIds.size(); ++i)
            if (auto* value = editorStates.getPropertyPointer (editorStateIds[i]))
                editorStateValues.set (i, static_cast<bool> (*value));
    }

    restoreChildProcessors (v.getChildWithName (ProcessorKeys::ChildProcessors));
}

// Relies on the internal chains being the first children. The id decides first and the position is
// the fallback: with 3 internal chains, a stored child at position 1 with an unknown id goes to
// chain 1, while one at position 3 gives null and is treated as a chain member.
Processor* Processor::findInternalChainFor (const juce::String& childId, int position)
{
    const int numInternalChains = getNumInternalChains();

    for (int i = 0; i < numInternalChains; ++i)
        if (auto* candidate = getChildProcessor (i); candidate != nullptr && candidate->getId() == childId)
            return candidate;

    return position < numInternalChains ? getChildProcessor (position) : nullptr;
}

namespace
{
// The member of the chain that a stored child is the state of: same id and type, and not yet
// restored by an earlier stored child, so a tree that names one id twice still creates both.
Processor* findMemberFor (Chain::Handler& handler, const juce::String& childId, const juce::String& typeText,
                          const juce::Array<Processor*>& alreadyRestored)
{
    for (int i = 0; i < handler.getNumProcessors(); ++i)
        if (auto* member = handler.getProcessor (i); member != nullptr && member->getId() == childId
                                                     && member->getType().toString() == typeText
                                                     && ! alreadyRestored.contains (member))
            return member;

    return nullptr;
}
} // namespace

// Adds and updates but removes nothing: members the tree does not name stay in the chain. In a
// module that is not a Chain, stored children that match no internal chain are skipped.
void Processor::restoreChildProcessors (const juce::ValueTree& childTrees)
{
    auto* chain = dynamic_cast<Chain*> (this);
    juce::Array<Processor*> restoredMembers;

    for (int position = 0; position < childTrees.getNumChildren(); ++position)
    {
        auto c = childTrees.getChild (position);
        const auto childId = c.getProperty (ProcessorKeys::ID).toString();

        if (auto* internalChain = findInternalChainFor (childId, position))
        {
            internalChain->restoreFromValueTree (c);
            continue;
        }

        if (chain == nullptr || chain->getFactoryType() == nullptr || chain->getHandler() == nullptr)
            continue;

        const auto typeText = c.getProperty (ProcessorKeys::Type).toString();

        // A member that is already there takes its state in place: restoring a module's own
        // export must not add its children a second time.
        if (auto* member = findMemberFor (*chain->getHandler(), childId, typeText, restoredMembers))
        {
            restoredMembers.add (member);
            member->restoreFromValueTree (c);
            continue;
        }

        auto* factory = chain->getFactoryType();
        // An empty type is not made into an Identifier, which must not be empty. It gets -1, as an
        // unknown type does; the factory answers null for that, and the child is reported and
        // skipped.
        const int typeIndex = typeText.isEmpty() ? -1 : factory->getProcessorTypeIndex (juce::Identifier (typeText));
        std::unique_ptr<Processor> p (factory->createProcessor (typeIndex, childId));

        if (p == nullptr)
        {
            getModelHost()->postConsoleMessage ("The Processor (" + typeText + ") " + childId
                                                    + " could not be generated. Skipping!",
                                                ProcessorModelHost::ConsoleLevel::Error, this);
            continue;
        }

        // The child joins the chain first, so it has its parent, preparation and in-tree flag
        // when its state arrives. A chain that refuses it leaves it with us.
        if (! chain->getHandler()->add (p.get(), nullptr))
            continue;

        restoredMembers.add (p.get());
        // The chain owns the module once add() has accepted it, so p must let go, or both would
        // delete it.
        p.release()->restoreFromValueTree (c);
    }
}

//==============================================================================
void Processor::addDeleteListener (DeleteListener* listener)
{
    for (auto& l : deleteListeners)
        if (l.get() == listener)
            return;

    deleteListeners.add (listener);
}

void Processor::removeDeleteListener (DeleteListener* listener)
{
    // Runs backwards because removing an entry moves the later ones down.
    for (int i = deleteListeners.size(); --i >= 0;)
        if (deleteListeners.getReference (i).get() == listener)
            deleteListeners.remove (i);
}

void Processor::sendDeleteMessage()
{
    // A listener told may take others off the list or put new ones on: the message goes to
    // those registered when it began that are still registered at their turn.
    const auto listeners = deleteListeners;

    // The listeners are views, which let go of the module when told: told on another thread (an
    // instance torn down on a host's thread), they are told under the message manager's lock, so
    // the message thread reads none of them meanwhile. A builder holds that lock already.
    std::optional<WorkerMessageLock> messageLock;

    if (! listeners.isEmpty() && juce::MessageManager::getInstanceWithoutCreating() != nullptr)
        messageLock.emplace();

    // The last registered is told first. With A, B and C registered, C hears first; if it takes A
    // off the list, B is still told and A is not, while a listener that is already gone reads as
    // null.
    for (int i = listeners.size(); --i >= 0;)
        if (auto* l = listeners.getReference (i).get(); l != nullptr && deleteListeners.contains (l))
            l->processorDeleted (this);
}

void Processor::detachWeakReferences() noexcept
{
    ModuleJobGate::whileNoJobLooksUp ([this] { clearWeakReferencesOfSubtree(); });
}

// Recurses by itself instead of through detachWeakReferences(), which would enter the gate again
// while it is held. The caller must be inside the gate already.
void Processor::clearWeakReferencesOfSubtree() noexcept
{
    masterReference.clear();

    for (int i = 0; i < getNumChildProcessors(); ++i)
        if (auto* child = getChildProcessor (i))
            child->clearWeakReferencesOfSubtree();
}

//==============================================================================
void Processor::addRebuildListener (RebuildListener* listener)
{
    for (auto& l : rebuildListeners)
        if (l.get() == listener)
            return;

    rebuildListeners.add (listener);
}

void Processor::removeRebuildListener (RebuildListener* listener)
{
    for (int i = rebuildListeners.size(); --i >= 0;)
        if (rebuildListeners.getReference (i).get() == listener)
            rebuildListeners.remove (i);
}

// A request is dropped when this module or an ancestor already has one pending, as that one
// reaches the topmost marked module's listeners. The pending call keeps the forceUpdate it was
// made with.
void Processor::sendRebuildMessage (bool forceUpdate)
{
    for (auto* p = this; p != nullptr; p = p->getParentProcessor())
        if (p->rebuildPending)
            return;

    rebuildPending = true;

    getModelHost()->dispatchOnMessageThread (this, [forceUpdate] (Dispatchable* d) {
        auto* p = static_cast<Processor*> (d);
        auto* topmost = p;

        // An ancestor may have been marked after this call was queued. If a child asks and then
        // its parent does, the child's call tells the parent's listeners and not its own.
        for (auto* a = p; a != nullptr; a = a->getParentProcessor())
            if (a->rebuildPending)
                topmost = a;

        // Listeners may remove themselves while they are told.
        auto listeners = topmost->rebuildListeners;

        for (auto& l : listeners)
            if (auto* listener = l.get())
                listener->rebuildRequested (forceUpdate);

        p->clearRebuildMarks();
        return Dispatchable::Status::Done;
    });
}

void Processor::clearRebuildMarks()
{
    // Stops at the first unmarked ancestor, so a marked module beyond a gap keeps its mark for its
    // own pending call to clear.
    for (auto* p = this; p != nullptr && p->rebuildPending; p = p->getParentProcessor())
        p->rebuildPending = false;
}

} // namespace norvo
