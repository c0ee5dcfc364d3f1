#include "engine/modules/control/MidiControllerAutomationHandler.h"

#include "engine/core/controller/CustomAutomationModel.h"
#include "engine/core/controller/KillStateHandler.h"
#include "engine/core/controller/MainController.h"
#include "engine/core/events/NorvoEvent.h"
#include "engine/core/identifiers/SharedIdentifiers.h"
#include "engine/core/processors/HeldModules.h"
#include "engine/core/processors/ModuleJobGate.h"
#include "engine/core/processors/ProcessorHelpers.h"
#include "engine/core/processors/ProcessorKeys.h"
#include "engine/modules/control/ControlKeys.h"
#include "engine/modules/control/MPEData.h"
#include "engine/modules/control/StoredNumbers.h"
#include "engine/modules/synths/MacroControlBroadcaster.h"

#include <algorithm>
#include <deque>
#include <functional>
#include <vector>

namespace norvo
{
namespace
{
CustomAutomationModel* getCustomDataModel (MainController* mc) noexcept
{
    auto* model = mc != nullptr ? mc->getCustomAutomationModel() : nullptr;
    return model != nullptr && model->isUsingCustomDataModel() ? model : nullptr;
}

bool containsLetter (const juce::String& text)
{
    for (auto c : text)
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))
            return true;

    return false;
}

MacroControlBroadcaster* getMacros (MainController& mc)
{
    return dynamic_cast<MacroControlBroadcaster*> (mc.getMainSynthChain());
}

// A "Controller" child whose numbers are numbers, with a usable skew and step.
juce::String checkStoredEntry (const juce::ValueTree& v)
{
    namespace k = ControlKeys;

    if (! v.hasType (k::Controller))
        return "a child of type \"" + v.getType().toString() + "\" is no learned controller";

    for (const auto& key : { k::Controller, k::MacroIndex, k::Start, k::End, k::FullStart, k::FullEnd, k::Skew, k::Interval })
        if (! StoredNumbers::isNumberOrMissing (v, key))
            return "\"" + key.toString() + "\" is not a number";

    if (StoredNumbers::read (v, k::Skew, 1.0) <= 0.0 || StoredNumbers::read (v, k::Interval, 0.0) < 0.0)
        return "the skew or the interval is out of range";

    const auto cc = StoredNumbers::read (v, k::Controller, 1.0);

    if (! (cc >= 0.0 && cc < 128.0))
        return "controller " + juce::String (cc) + " is outside 0 to 127";

    return {};
}
} // namespace

//==============================================================================
juce::ValueTree MidiControllerAutomationHandler::AutomationData::exportAsValueTree() const
{
    namespace k = ControlKeys;
    juce::ValueTree v (k::Controller);

    // Held while its names are read: a script's builder may delete the module on its thread.
    const ModuleJobGate::ScopedJob job (processor);
    auto* p = job.getModule();

    juce::String attributeName;

    if (auto* model = getCustomDataModel (mainController))
        attributeName = model->getCustomAutomationId (attribute);

    if (attributeName.isEmpty() && p != nullptr)
        attributeName = p->getIdentifierForParameterIndex (attribute).toString();

    v.setProperty (k::Controller, ccNumber, nullptr);
    v.setProperty (ProcessorKeys::Processor, p != nullptr ? p->getId() : juce::String(), nullptr);
    v.setProperty (k::MacroIndex, macroIndex, nullptr);
    v.setProperty (k::Start, parameterRange.start, nullptr);
    v.setProperty (k::End, parameterRange.end, nullptr);
    v.setProperty (k::FullStart, fullRange.start, nullptr);
    v.setProperty (k::FullEnd, fullRange.end, nullptr);
    v.setProperty (k::Skew, parameterRange.skew, nullptr);
    v.setProperty (k::Interval, parameterRange.interval, nullptr);
    v.setProperty (k::Converter, textConverter.toString(), nullptr);
    v.setProperty (k::Attribute, attributeName, nullptr);
    v.setProperty (k::Inverted, inverted, nullptr);
    return v;
}

void MidiControllerAutomationHandler::AutomationData::restoreFromValueTree (const juce::ValueTree& v)
{
    namespace k = ControlKeys;
    namespace SN = StoredNumbers;

    problem = {};
    ccNumber = (int) SN::read (v, k::Controller, 1.0);

    const auto id = v.getProperty (ProcessorKeys::Processor).toString();
    auto* chain = mainController != nullptr ? mainController->getMainSynthChain() : nullptr;
    // Held while it is linked and its attributes are read: a builder may delete it meanwhile; its
    // deletion then unlinks it.
    const auto held = holdModuleWithId (chain, id);
    auto* p = held.getModule();
    setModule (p);

    // A missing or unknown slot number means no macro: the entry drives its module.
    const auto storedMacro = SN::read (v, k::MacroIndex, -1.0);
    macroIndex = storedMacro >= 0.0 && storedMacro < (double) MacroControlBroadcaster::numMacros ? (int) storedMacro : -1;

    const auto a = v.getProperty (k::Attribute, juce::String (attribute)).toString();

    if (containsLetter (a) && p != nullptr)
    {
        if (auto* model = getCustomDataModel (mainController))
        {
            if (const auto index = model->getCustomAutomationIndex (a); index != -1)
                attribute = index;
        }
        else
        {
            for (int i = 0; i < p->getNumAttributes(); ++i)
            {
                if (p->getIdentifierForParameterIndex (i).toString() == a)
                {
                    attribute = i;
                    break;
                }
            }
        }
    }
    else
    {
        attribute = a.getIntValue();
    }

    const auto start = SN::read (v, k::Start, 0.0);
    const auto end = SN::read (v, k::End, 0.0);
    const auto skew = SN::read (v, k::Skew, parameterRange.skew);
    const auto interval = SN::read (v, k::Interval, parameterRange.interval);

    auto converterResult = juce::Result::ok();
    textConverter = ValueToTextConverter::fromString (v.getProperty (k::Converter).toString(), converterResult);

    parameterRange = RangeMapping::makeRange (start, end, interval, skew);
    fullRange = RangeMapping::makeRange (SN::read (v, k::FullStart, start), SN::read (v, k::FullEnd, end), interval, skew);
    used = true;
    inverted = (bool) v.getProperty (k::Inverted, false);

    if (converterResult.failed())
        problem = converterResult.getErrorMessage();
    else if (p == nullptr)
        problem = "no module \"" + id + "\"";
    else if (! hasTarget())
        problem = "\"" + p->getId() + "\" has no attribute \"" + a + "\"";
}

void MidiControllerAutomationHandler::AutomationData::setModule (Processor* p)
{
    processor = p;
    module = p;
}

void MidiControllerAutomationHandler::AutomationData::clear()
{
    setModule (nullptr);
    attribute = -1;
    parameterRange = RangeMapping::makeRange (0.0, 1.0);
    fullRange = RangeMapping::makeRange (0.0, 1.0);
    macroIndex = -1;
    ccNumber = -1;
    inverted = false;
    used = false;
    textConverter = {};
    problem = {};
}

bool MidiControllerAutomationHandler::AutomationData::isSameConnection (const AutomationData& other) const
{
    bool same = false;
    ModuleJobGate::whileNoJobLooksUp ([&] { same = processor.get() == other.processor.get(); });
    return same && attribute == other.attribute;
}

bool MidiControllerAutomationHandler::AutomationData::hasTarget() const noexcept
{
    if (macroIndex != -1)
        return true;

    // Read on the audio thread too: the plain pointer, which stays whole while the entry is in the
    // table.
    auto* p = module;

    if (p == nullptr || attribute < 0)
        return false;

    if (auto* model = getCustomDataModel (mainController))
        return attribute < model->getNumCustomAutomationSlots();

    return attribute < p->getNumAttributes();
}

//==============================================================================
MidiControllerAutomationHandler::MidiControllerAutomationHandler (MainController& mc)
    : SafeChangeBroadcaster ("MIDI automation"), mainController (mc), mpeData (std::make_unique<MPEData> (mc))
{
    unlearnedData.mainController = &mc;
    learnCompleter = std::make_unique<LearnCompleter> (*this);
}

MidiControllerAutomationHandler::~MidiControllerAutomationHandler()
{
    // A listener's call reads the table and the MPE data, which go before the base.
    stopDeliveries();
}

MPEListenerList& MidiControllerAutomationHandler::getMPEData()
{
    return *mpeData;
}

UserPresetStateManager& MidiControllerAutomationHandler::getMPEState()
{
    return *mpeData;
}

void MidiControllerAutomationHandler::setPendingTree (const juce::ValueTree& v)
{
    // The handler's own copy, made on the loading thread that reads the load's tree: an export
    // on another thread takes what it returns into its own tree, which would move the child out
    // of the load's tree under the loading thread.
    auto own = v.createCopy();
    const juce::ScopedLock sl (pendingLock);
    pendingTree = own;
}

juce::ValueTree MidiControllerAutomationHandler::getPendingTree() const
{
    const juce::ScopedLock sl (pendingLock);
    return pendingTree;
}

juce::ValueTree MidiControllerAutomationHandler::exportAsValueTree() const
{
    // Each export its own copy: a caller adds it to its tree, which takes it from an earlier one.
    if (auto held = getPendingTree(); held.isValid())
        return held.createCopy();

    juce::ValueTree v (UserPresetKeys::MidiAutomation);

    // The entries as last swapped in, in the table's order: a copy of the table itself would be
    // made under the audio lock, and a block (an export's) holds that lock for long.
    const auto entries = getPublished();

    // A module a script's builder is deleting on its thread is stored no more: its entry goes
    // with it.
    for (const auto& a : *entries)
        if (const ModuleJobGate::ScopedJob job (a.processor); a.used && job.getModule() != nullptr)
            v.addChild (a.exportAsValueTree(), -1, nullptr);

    return v;
}

void MidiControllerAutomationHandler::restoreFromValueTree (const juce::ValueTree& v)
{
    if (! v.hasType (UserPresetKeys::MidiAutomation))
        return;

    Table newTable;
    juce::StringArray report;

    // The modules named stay held until the new table is in: one deleted meanwhile tells only the
    // old table, so its entry would keep a pointer to it.
    std::deque<ModuleJobGate::ScopedJob> held;

    for (const auto& child : v)
    {
        if (const auto problem = checkStoredEntry (child); problem.isNotEmpty())
        {
            report.add ("skipped: " + problem);
            continue;
        }

        AutomationData a;
        a.mainController = &mainController;
        a.restoreFromValueTree (child);

        if (a.module != nullptr && held.emplace_back (a.processor).getModule() == nullptr)
            continue;

        auto& list = newTable[(size_t) a.ccNumber];

        if (std::any_of (list.begin(), list.end(), [&a] (const auto& other) { return other.isSameConnection (a); }))
        {
            report.add ("controller " + juce::String (a.ccNumber) + " is learned twice for one target, the second is skipped");
            continue;
        }

        if (a.problem.isNotEmpty())
            report.add ("controller " + juce::String (a.ccNumber) + " drives nothing: " + a.problem);

        list.add (a);
    }

    swapInTable (newTable);
    held.clear();

    for (const auto& line : report)
        mainController.postConsoleMessage ("MIDI automation: " + line, ProcessorModelHost::ConsoleLevel::Warning, nullptr);

    // The host's restore runs its loads as one: the listeners know the new table when it returns.
    if (mainController.getKillStateHandler().isStateRestoreInProgress())
        sendSynchronousChangeMessage();
    else
        sendAsynchronousChangeMessage();
}

void MidiControllerAutomationHandler::swapInTable (Table& newTable)
{
    bool active = false;

    for (const auto& list : newTable)
        for (const auto& a : list)
            active = active || a.used;

    auto entries = listInOrder (newTable);

    {
        // The audio thread reads the table without a lock, and only while it holds this one.
        ScopedModelLock sl (mainController, ProcessorModelHost::LockType::AudioLock, true);
        std::swap (automationData, newTable);
        ++tableGeneration;
        anyActive.store (active);
        publish (entries);
    }
}

MidiControllerAutomationHandler::Entries MidiControllerAutomationHandler::listInOrder (const Table& t)
{
    std::vector<AutomationData> list;

    for (const auto& entries : t)
        for (const auto& d : entries)
            list.push_back (d);

    return std::make_shared<const std::vector<AutomationData>> (std::move (list));
}

void MidiControllerAutomationHandler::publish (Entries& entries)
{
    const juce::SpinLock::ScopedLockType sl (publishedLock);
    std::swap (published, entries);
}

MidiControllerAutomationHandler::Entries MidiControllerAutomationHandler::getPublished() const
{
    const juce::SpinLock::ScopedLockType sl (publishedLock);
    return published;
}

void MidiControllerAutomationHandler::clear()
{
    Table empty;
    swapInTable (empty);
    learning.store (false);
    unlearnedData.clear();
    sendAsynchronousChangeMessage();
}

void MidiControllerAutomationHandler::setUnlearnedData (Processor* p, int attribute, const AutomationData::Range& range,
                                                        const ValueToTextConverter& converter)
{
    learning.store (false);
    unlearnedData.clear();
    unlearnedData.setModule (p);
    unlearnedData.attribute = attribute;
    unlearnedData.parameterRange = range;
    unlearnedData.fullRange = range;
    unlearnedData.textConverter = converter;
    learnedController.store (-1);
    learning.store (p != nullptr && attribute >= 0);
}

void MidiControllerAutomationHandler::deactivateMidiLearning()
{
    learning.store (false);
    learnCompleter->cancelPendingUpdate();
    unlearnedData.clear();
}

int MidiControllerAutomationHandler::getMidiControllerNumber (const Processor* p, int attribute) const
{
    // Compared by the plain pointer, never read through it.
    for (const auto& a : *getPublished())
        if (a.used && p != nullptr && a.module == p && a.attribute == attribute && a.macroIndex == -1)
            return a.ccNumber;

    return -1;
}

bool MidiControllerAutomationHandler::isLearning (const Processor* p, int attribute) const
{
    if (! learning.load() || unlearnedData.attribute != attribute)
        return false;

    bool same = false;
    ModuleJobGate::whileNoJobLooksUp ([&] { same = unlearnedData.processor.get() == p; });
    return same;
}

void MidiControllerAutomationHandler::removeEntriesOf (const Processor& root)
{
    std::vector<const Processor*> subtree;
    std::function<void (const Processor&)> collect = [&] (const Processor& p) {
        subtree.push_back (&p);

        for (int i = 0; i < p.getNumChildProcessors(); ++i)
            if (auto* c = p.getChildProcessor (i))
                collect (*c);
    };
    collect (root);

    const auto namesTheSubtree = [&subtree] (const AutomationData& a) {
        return std::find (subtree.begin(), subtree.end(), a.module) != subtree.end();
    };

    // Every module that goes asks: most name no entry, and then the table is not copied.
    {
        ScopedModelLock sl (mainController, ProcessorModelHost::LockType::AudioLock, true);
        bool any = false;

        for (const auto& list : automationData)
            for (const auto& a : list)
                any = any || namesTheSubtree (a);

        if (! any)
            return;
    }

    // Compared by the plain pointer: the module's weak reference may be cleared on another thread.
    const bool removed = changeTable ([&namesTheSubtree] (Table& t) {
        bool any = false;

        for (auto& list : t)
            for (int i = list.size(); --i >= 0;)
                if (namesTheSubtree (list.getReference (i)))
                {
                    list.remove (i);
                    any = true;
                }

        return any;
    });

    if (removed)
        sendAsynchronousChangeMessage();
}

bool MidiControllerAutomationHandler::removeMidiControlledParameter (const Processor* p, int attribute)
{
    const bool removed = changeTable ([p, attribute] (Table& t) {
        bool any = false;

        // A copy of the table, taken outside the audio lock: its modules are compared inside the
        // module gate.
        ModuleJobGate::whileNoJobLooksUp ([&] {
            for (auto& list : t)
            {
                for (int i = list.size(); --i >= 0;)
                {
                    const auto& a = list.getReference (i);

                    if (a.processor.get() == p && a.attribute == attribute && a.macroIndex == -1)
                    {
                        list.remove (i);
                        any = true;
                    }
                }
            }
        });

        return any;
    });

    if (removed)
        sendAsynchronousChangeMessage();

    return removed;
}

MidiControllerAutomationHandler::LearnCompleter::LearnCompleter (MidiControllerAutomationHandler& h)
    : LockfreeAsyncUpdater (&h.mainController), handler (h)
{
}

void MidiControllerAutomationHandler::LearnCompleter::handleAsyncUpdate()
{
    const int cc = handler.learnedController.exchange (-1);
    auto entry = handler.unlearnedData;
    handler.unlearnedData.clear();

    // Looked up as a job on it: a module being deleted elsewhere learns nothing, and one found
    // stays whole until its entry is in the table, which its deletion then empties.
    const ModuleJobGate::ScopedJob job (entry.processor);

    if (! juce::isPositiveAndBelow (cc, 128) || job.getModule() == nullptr)
        return;

    // A target learns one controller: a new one replaces what drove it before.
    entry.ccNumber = cc;
    entry.used = true;

    handler.changeTable ([&entry, cc] (Table& t) {
        for (auto& list : t)
            for (int i = list.size(); --i >= 0;)
                if (list.getReference (i).isSameConnection (entry))
                    list.remove (i);

        t[(size_t) cc].add (entry);
        return true;
    });

    // The controller that taught the target moves it at once, as every later move of it does.
    handler.applyControllerValue (entry, handler.learnedValue.load());
    handler.sendAsynchronousChangeMessage();
}

MidiControllerAutomationHandler::AutomationData MidiControllerAutomationHandler::getDataFromIndex (int n) const
{
    const auto entries = getPublished();
    return juce::isPositiveAndBelow (n, (int) entries->size()) ? (*entries)[(size_t) n] : AutomationData();
}

std::vector<MidiControllerAutomationHandler::AutomationData> MidiControllerAutomationHandler::getEntries() const
{
    return *getPublished();
}

int MidiControllerAutomationHandler::getNumEntries() const
{
    return (int) getPublished()->size();
}

void MidiControllerAutomationHandler::setControllerNumberNames (const juce::String& label, const juce::StringArray& names)
{
    const juce::ScopedLock sl (learnMenuLock);
    controllerNameLabel = label;
    controllerNames = names;
}

juce::String MidiControllerAutomationHandler::getControllerNameLabel() const
{
    const juce::ScopedLock sl (learnMenuLock);
    return controllerNameLabel;
}

juce::StringArray MidiControllerAutomationHandler::getControllerNames() const
{
    const juce::ScopedLock sl (learnMenuLock);
    return controllerNames;
}

void MidiControllerAutomationHandler::setPopupControllers (const juce::BigInteger& numbers)
{
    const juce::ScopedLock sl (learnMenuLock);
    popupControllers = numbers;
}

juce::BigInteger MidiControllerAutomationHandler::getPopupControllers() const
{
    const juce::ScopedLock sl (learnMenuLock);
    return popupControllers;
}

bool MidiControllerAutomationHandler::editEntry (int n, const AutomationData* expected,
                                                 const std::function<void (juce::Array<AutomationData>&, int)>& edit)
{
    if (n < 0)
        return false;

    return changeTable ([n, expected, &edit] (Table& t) {
        int i = n;

        for (auto& list : t)
        {
            if (i < list.size())
            {
                if (const auto& a = list.getReference (i);
                    expected != nullptr && (a.ccNumber != expected->ccNumber || ! a.isSameConnection (*expected)))
                    return false;

                edit (list, i);
                return true;
            }

            i -= list.size();
        }

        return false;
    });
}

bool MidiControllerAutomationHandler::changeTable (const std::function<bool (Table&)>& change)
{
    Table newTable;

    for (;;)
    {
        juce::uint64 generation = 0;

        {
            ScopedModelLock sl (mainController, ProcessorModelHost::LockType::AudioLock, true);
            newTable = automationData;
            generation = tableGeneration;
        }

        if (! change (newTable))
            return false;

        bool active = false;

        for (const auto& list : newTable)
            for (const auto& a : list)
                active = active || a.used;

        auto entries = listInOrder (newTable);

        {
            ScopedModelLock sl (mainController, ProcessorModelHost::LockType::AudioLock, true);

            if (generation == tableGeneration)
            {
                std::swap (automationData, newTable);
                ++tableGeneration;
                anyActive.store (active);
                publish (entries);
                return true;
            }
        }
    }
}

bool MidiControllerAutomationHandler::setEntryRange (int n, const AutomationData::Range& newRange, const AutomationData* expected)
{
    return editEntry (n, expected, [&newRange] (auto& list, int i) { list.getReference (i).parameterRange = newRange; });
}

bool MidiControllerAutomationHandler::setEntryInverted (int n, bool shouldBeInverted, const AutomationData* expected)
{
    return editEntry (n, expected, [shouldBeInverted] (auto& list, int i) { list.getReference (i).inverted = shouldBeInverted; });
}

bool MidiControllerAutomationHandler::setEntryConverter (int n, const ValueToTextConverter& newConverter, const AutomationData* expected)
{
    return editEntry (n, expected, [&newConverter] (auto& list, int i) { list.getReference (i).textConverter = newConverter; });
}

bool MidiControllerAutomationHandler::removeEntry (int n, const AutomationData* expected)
{
    if (! editEntry (n, expected, [] (auto& list, int i) { list.remove (i); }))
        return false;

    sendAsynchronousChangeMessage();
    return true;
}

bool MidiControllerAutomationHandler::isForwardingToHost() const noexcept
{
    return hostForwardingSuspendedOn.load() != juce::Thread::getCurrentThreadId();
}

MidiControllerAutomationHandler::ScopedHostForwardingSuspender::ScopedHostForwardingSuspender (MidiControllerAutomationHandler& h) noexcept
    : owner (h)
{
    // A nested scope of the same thread finds the flag cleared already and leaves it so.
    juce::Thread::ThreadID expected = nullptr;
    cleared = owner.hostForwardingSuspendedOn.compare_exchange_strong (expected, juce::Thread::getCurrentThreadId());
}

MidiControllerAutomationHandler::ScopedHostForwardingSuspender::~ScopedHostForwardingSuspender()
{
    if (cleared)
        owner.hostForwardingSuspendedOn.store (nullptr);
}

// The audio thread for a learned controller, the message thread for the one that ends a learn.
void MidiControllerAutomationHandler::applyControllerValue (AutomationData& a, int value)
{
    auto* p = a.module;

    if (p == nullptr)
        return;

    // What the controller sets is the player's, not the host's: the host does not hear it.
    const ScopedHostForwardingSuspender notForTheHost (*this);
    auto proportion = (double) value / 127.0;

    if (a.inverted)
        proportion = 1.0 - proportion;

    if (a.macroIndex == -1)
    {
        const auto y = (float) RangeMapping::fromNormalised (a.parameterRange, proportion);

        if (y != a.lastValue || std::isnan (y) || std::isnan (a.lastValue))
        {
            if (auto* model = getCustomDataModel (&mainController))
                model->setCustomAutomationValue (a.attribute, y);
            else
                p->setAttribute (a.attribute, y, juce::sendNotificationAsync);

            a.lastValue = y;
        }
    }
    else if (auto* macros = getMacros (mainController))
    {
        if (auto* slot = macros->getMacroControlData (a.macroIndex))
        {
            slot->setValue ((float) value);
            macros->sendMacroChangeMessage();
        }
    }
}

// Audio thread.
bool MidiControllerAutomationHandler::applyControllerEvent (const NorvoEvent& e)
{
    if (! e.isController())
        return false;

    const int number = e.getControllerNumber();

    if (! juce::isPositiveAndBelow (number, 128))
        return false;

    // The first controller in learn mode is taken for the waiting target, on the message thread.
    if (bool expected = true; learning.compare_exchange_strong (expected, false))
    {
        learnedValue.store (e.getControllerValue());
        learnedController.store (number);
        learnCompleter->triggerAsyncUpdate();
        return true;
    }

    if (! anyActive.load())
        return false;

    const int value = e.getControllerValue();
    bool consumed = false;

    for (auto& a : automationData[(size_t) number])
    {
        if (! a.used || a.module == nullptr || ! a.hasTarget())
            continue;

        applyControllerValue (a, value);
        consumed = consumed || consumeAutomatedControllers.load();
    }

    return consumed;
}
} // namespace norvo
