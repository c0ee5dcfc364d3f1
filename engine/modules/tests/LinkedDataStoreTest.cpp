#include "engine/core/modulation/ModulatorTypeIds.h"
#include "engine/modules/effects/EffectKeys.h"
#include "engine/modules/effects/filters/FilterEffectKeys.h"
#include "engine/modules/modulators/ControlModulator.h"
#include "engine/modules/modulators/LfoModulator.h"
#include "engine/modules/modulators/MacroModulator.h"
#include "engine/modules/modulators/ModulatorKeys.h"
#include "engine/modules/modulators/PitchwheelModulator.h"
#include "engine/modules/tests/ModulatorTestSupport.h"
#include "engine/modules/tests/StoredWhileLinked.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace norvo;
using namespace norvo::test;

namespace
{
class LinkedDataStoreTest : public ModulatorTest
{
protected:
    // A module the chain's factory makes, as a preset does; added to the chain unless fresh.
    static Processor* make (Chain& chain, const juce::Identifier& type, const juce::String& id, bool add)
    {
        auto* factory = chain.getFactoryType();
        auto* p = factory->createProcessor (factory->getProcessorTypeIndex (type), id);
        EXPECT_NE (p, nullptr) << type.toString();

        if (p != nullptr && add)
        {
            EXPECT_TRUE (chain.getHandler()->add (p, nullptr));
        }

        return p;
    }
};
} // namespace

// A module's table or slider pack is stored and restored on one thread while a script's thread
// links it to other modules' in turn, each of which lets its own go, so that the link lets the
// object before go last. What is stored is a lent object whole, and a new module restored from the
// last store has the object the module ends on.
TEST_F (LinkedDataStoreTest, ATableOrPackStoredAndRestoredWhileAScriptLinksItIsALentOneWhole)
{
    struct Case
    {
        const char* name;
        Chain& chain;
        const juce::Identifier& type;
        ComplexDataType dataType;
        int index;
        const juce::Identifier& key;
        int attributeToSet;
    };

    auto& gains = synth->getGainChain();
    auto& effects = synth->getEffectChain();
    namespace mk = ModulatorKeys;
    namespace fk = FilterEffectKeys;
    constexpr auto table = ComplexDataType::Table;
    constexpr auto pack = ComplexDataType::SliderPack;

    const Case cases[] = {
        { "random table", gains, ModulatorTypeIds::Random, table, 0, mk::RandomTableData, -1 },
        { "key table", gains, ModulatorTypeIds::KeyNumber, table, 0, mk::MidiTableData, -1 },
        { "table envelope attack", gains, ModulatorTypeIds::TableEnvelope, table, 0, mk::AttackTableData, -1 },
        { "table envelope release", gains, ModulatorTypeIds::TableEnvelope, table, 1, mk::ReleaseTableData, -1 },
        // The controller and pitch wheel modulators store their tables only when they use them.
        { "controller table", gains, ModulatorTypeIds::MidiController, table, 0, mk::ControllerTableData, ControlModulator::UseTable },
        { "pitch wheel table", gains, ModulatorTypeIds::PitchWheel, table, 0, mk::PitchwheelTableData, PitchwheelModulator::UseTable },
        { "macro table", gains, ModulatorTypeIds::MacroModulator, table, 0, mk::MacroTableData, MacroModulator::UseTable },
        { "harmonic filter A pack", effects, EffectTypeIds::HarmonicFilter, pack, 0, fk::LeftSliderPackData, -1 },
        { "harmonic filter B pack", effects, EffectTypeIds::HarmonicFilter, pack, 1, fk::RightSliderPackData, -1 },
    };

    constexpr int numLenders = 32;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto* module = make (c.chain, c.type, juce::String ("Stored ") + c.name, true);
        auto* data = dynamic_cast<ProcessorWithExternalData*> (module);
        ASSERT_NE (data, nullptr);

        if (c.attributeToSet >= 0)
            module->setAttribute (c.attributeToSet, 1.0f, juce::dontSendNotification);

        // Each case its own spare: the lenders listen to the spare's objects once they share them.
        auto* spare = addModulator<LfoModulator> (gains, ModulatorTypeIds::LFO, juce::String ("Spare ") + c.name);
        std::vector<ProcessorWithExternalData*> lenders;
        juce::StringArray lent;

        for (int i = 0; i < numLenders; ++i)
        {
            auto* lender = addModulator<LfoModulator> (gains, ModulatorTypeIds::LFO, juce::String (c.name) + juce::String (i));
            const auto level = 0.1f + 0.02f * (float) i;

            if (c.dataType == table)
                setTablePoints (*lender->getCustomTable(), { { 0.0f, level, 0.5f }, { 1.0f, level, 0.5f } });
            else
                lender->getStepPack()->setAllValuesTo (level, juce::dontSendNotification);

            lenders.push_back (lender);
            lent.add (storedTextOf (lender->getDataObject (c.dataType, 0)));
        }

        lent.add (storedTextOf (data->getDataObject (c.dataType, c.index)));

        const auto notLent = storeWhileLinked ({ *module, *data, c.dataType, c.index, c.key }, lenders, *spare, lent);
        EXPECT_TRUE (notLent.isEmpty()) << notLent.joinIntoString (" | ");

        const auto endsOn = storedTextOf (data->getDataObject (c.dataType, c.index));
        EXPECT_TRUE (lent.contains (endsOn)) << endsOn;

        const std::unique_ptr<Processor> fresh (make (c.chain, c.type, "Fresh", false));
        fresh->restoreFromValueTree (module->exportAsValueTree());
        EXPECT_EQ (storedTextOf (dynamic_cast<ProcessorWithExternalData&> (*fresh).getDataObject (c.dataType, c.index)), endsOn);
    }
}
