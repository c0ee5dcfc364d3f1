#include "engine/core/processors/Chain.h"
#include "engine/core/processors/FactoryType.h"
#include "engine/modules/tests/SynthTestSupport.h"
#include "scripting/api/ScriptModuleCreators.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>

namespace norvo::test
{
namespace
{
// The trees every module type of the product stores, once from its defaults and once after a
// seeded set of attribute values, kept as files under tests/data/module-trees. A change to how
// modules declare, save or restore their attributes must leave these bytes alone. Run with
// BRINDLE_RECORD_MODULE_TREES=1 to write the files anew after a deliberate format change.
struct ProductTypesRegistered
{
    ProductTypesRegistered() { ScriptModuleCreators::registerProductTypes(); }
};

struct TypeKey
{
    juce::String chainId;
    juce::String type;

    bool operator< (const TypeKey& o) const { return chainId != o.chainId ? chainId < o.chainId : type < o.type; }
};

juce::File fixtureFolder()
{
    return juce::File (juce::SystemStats::getEnvironmentVariable ("BRINDLE_TEST_DATA", {})).getChildFile ("module-trees");
}

juce::String fileNameFor (const juce::String& chainId)
{
    return chainId.retainCharacters ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789") + ".xml";
}

// Values near each default, so that they stay inside the ranges a module accepts: a switch or
// a zero default flips between 0 and 1, anything else moves between half and all of its default.
void setSeededAttributes (Processor& p)
{
    juce::Random random (p.getType().toString().hashCode64());

    for (int i = 0; i < p.getNumParameters(); ++i)
    {
        const float d = p.getDefaultValue (i);
        const float u = random.nextFloat();
        const float v = d == 0.0f || d == 1.0f ? (u < 0.5f ? 0.0f : 1.0f) : d * (0.5f + 0.5f * u);
        p.setAttribute (i, v, juce::dontSendNotification);
    }
}

juce::ValueTree wrap (const juce::Identifier& type, const juce::ValueTree& child)
{
    juce::ValueTree v (type);
    v.appendChild (child, nullptr);
    return v;
}

class StoredModuleTreeTest : private ProductTypesRegistered,
                             public ::testing::Test
{
protected:
    StoredModuleTreeTest() { mc.prepareToPlay (44100.0, 512); }

    // Every type that a chain reachable from the master chain can create, under the id of that
    // chain: the master chain's own chains first, then those of each created module, until no new
    // chain turns up.
    std::map<TypeKey, std::pair<FactoryType*, int>> collectTypes()
    {
        std::map<TypeKey, std::pair<FactoryType*, int>> found;
        juce::Array<Processor*> toVisit { mc.chain.get() };

        while (! toVisit.isEmpty())
        {
            auto* root = toVisit.removeAndReturn (0);
            Processor::Iterator<Processor> it (root);

            while (auto* p = it.getNextProcessor())
            {
                auto* chain = dynamic_cast<Chain*> (p);
                auto* factory = chain != nullptr ? chain->getFactoryType() : nullptr;

                if (factory == nullptr)
                    continue;

                const auto& names = factory->getTypeNames();

                for (int i = 0; i < names.size(); ++i)
                {
                    TypeKey key { p->getId(), names[i].type.toString() };

                    if (found.count (key) != 0)
                        continue;

                    found[key] = { factory, i };

                    if (auto* created = factory->createProcessor (i, names[i].type.toString()))
                    {
                        created->setParentProcessor (p);
                        created->prepareToPlay (44100.0, 512);
                        keep.emplace_back (created);
                        toVisit.add (created);
                    }
                }
            }
        }

        return found;
    }

    std::unique_ptr<Processor> create (const std::pair<FactoryType*, int>& entry, const juce::String& type)
    {
        std::unique_ptr<Processor> p (entry.first->createProcessor (entry.second, type));

        if (p != nullptr)
        {
            p->setParentProcessor (entry.first->getOwner());
            p->prepareToPlay (44100.0, 512);
        }

        return p;
    }

    // One tree per chain id: for each type a "Module" child with its default and seeded trees.
    std::map<juce::String, juce::ValueTree> exportAll()
    {
        std::map<juce::String, juce::ValueTree> files;

        for (auto& [key, entry] : collectTypes())
        {
            auto& file = files[key.chainId];

            if (! file.isValid())
                file = juce::ValueTree ("ModuleTrees");

            juce::ValueTree module ("Module");
            module.setProperty ("Type", key.type, nullptr);

            if (auto p = create (entry, key.type))
            {
                auto seeded = create (entry, key.type);
                setSeededAttributes (*seeded);
                module.appendChild (wrap ("Defaults", p->exportAsValueTree()), nullptr);
                module.appendChild (wrap ("Seeded", seeded->exportAsValueTree()), nullptr);
            }

            file.appendChild (module, nullptr);
        }

        return files;
    }

    SynthTestController mc;
    std::vector<std::unique_ptr<Processor>> keep;
};

TEST_F (StoredModuleTreeTest, EveryModuleTypeStoresTheTreeItStoredBefore)
{
    ASSERT_TRUE (fixtureFolder().getParentDirectory().isDirectory()) << "BRINDLE_TEST_DATA names no folder";

    const auto files = exportAll();
    ASSERT_FALSE (files.empty());

    if (juce::SystemStats::getEnvironmentVariable ("BRINDLE_RECORD_MODULE_TREES", {}) == "1")
    {
        fixtureFolder().deleteRecursively();
        fixtureFolder().createDirectory();

        for (auto& [chainId, tree] : files)
            ASSERT_TRUE (fixtureFolder().getChildFile (fileNameFor (chainId)).replaceWithText (tree.toXmlString()));

        return;
    }

    for (auto& [chainId, tree] : files)
    {
        const auto stored = juce::ValueTree::fromXml (fixtureFolder().getChildFile (fileNameFor (chainId)).loadFileAsString());
        ASSERT_TRUE (stored.isValid()) << "no fixture for the chain " << chainId;

        for (const auto& module : tree)
        {
            const auto type = module["Type"].toString();
            const auto before = stored.getChildWithProperty ("Type", type);
            ASSERT_TRUE (before.isValid()) << chainId << ": " << type << " has no stored tree";

            for (const char* variant : { "Defaults", "Seeded" })
                EXPECT_EQ (module.getChildWithName (variant).toXmlString(), before.getChildWithName (variant).toXmlString())
                    << chainId << ": " << type << " (" << variant << ")";
        }

        EXPECT_EQ (tree.getNumChildren(), stored.getNumChildren()) << chainId << ": a type came or went";
    }
}
} // namespace
} // namespace norvo::test
