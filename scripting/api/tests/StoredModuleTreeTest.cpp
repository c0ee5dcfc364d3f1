#include "engine/core/processors/Chain.h"
#include "engine/core/processors/FactoryType.h"
#include "engine/modules/tests/SynthTestSupport.h"
#include "scripting/api/ScriptModuleCreators.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <set>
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

    bool operator<(const TypeKey& o) const { return chainId != o.chainId ? chainId < o.chainId : type < o.type; }
};

juce::File fixtureFolder()
{
    return juce::File (juce::SystemStats::getEnvironmentVariable ("BRINDLE_TEST_DATA", {})).getChildFile ("module-trees");
}

juce::String fileNameFor (const juce::String& chainId)
{
    return chainId.retainCharacters ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789") + ".xml";
}

// Values near each attribute's value in a new module, so that they stay inside the ranges a module
// accepts: a switch or a zero flips between 0 and 1, anything else moves between half and all of it.
void setSeededAttributes (Processor& p)
{
    juce::Random random (p.getType().toString().hashCode64());

    for (int i = 0; i < p.getNumParameters(); ++i)
    {
        const float d = p.getAttribute (i);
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

    // What a fresh module of the type stores after restoring the tree.
    juce::String restored (const std::pair<FactoryType*, int>& entry, const juce::String& type, const juce::ValueTree& tree)
    {
        auto p = create (entry, type);
        p->restoreFromValueTree (tree);
        return p->exportAsValueTree().toXmlString();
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

// Each type once, with the first chain that creates it.
std::map<juce::String, std::pair<FactoryType*, int>> onePerType (const std::map<TypeKey, std::pair<FactoryType*, int>>& all)
{
    std::map<juce::String, std::pair<FactoryType*, int>> types;

    for (auto& [key, entry] : all)
        types.emplace (key.type, entry);

    return types;
}

// The same properties in the same order and the same children; numbers may differ in the last
// bits a conversion between decibels and gain leaves.
void expectSameTree (const juce::ValueTree& a, const juce::ValueTree& b, const juce::String& context)
{
    ASSERT_EQ (a.getType(), b.getType()) << context;
    ASSERT_EQ (a.getNumProperties(), b.getNumProperties()) << context << ": " << a.getType().toString();

    for (int i = 0; i < a.getNumProperties(); ++i)
    {
        const auto name = a.getPropertyName (i);
        ASSERT_EQ (name, b.getPropertyName (i)) << context;
        const auto x = a[name].toString(), y = b[name].toString();

        if (x != y)
        {
            EXPECT_NEAR (x.getDoubleValue(), y.getDoubleValue(), 1.0e-5 * juce::jmax (1.0, std::abs (y.getDoubleValue())))
                << context << ": " << name.toString() << " " << x << " / " << y;
        }
    }

    ASSERT_EQ (a.getNumChildren(), b.getNumChildren()) << context << ": " << a.getType().toString();

    for (int i = 0; i < a.getNumChildren(); ++i)
        expectSameTree (a.getChild (i), b.getChild (i), context);
}

// A value as the table stores it.
juce::var storedForm (const AttributeSpec& spec, float v)
{
    switch (spec.storedAs)
    {
        case StoredAs::Integer: return juce::roundToInt (v);
        case StoredAs::Switch: return v > 0.5f;
        case StoredAs::Number: break;
    }

    return v;
}

TEST_F (StoredModuleTreeTest, EveryAttributeHasAUniqueIdAndEveryDeclaredDefaultLiesInsideItsRange)
{
    for (auto& [type, entry] : onePerType (collectTypes()))
    {
        auto p = create (entry, type);
        ASSERT_NE (p, nullptr) << type;
        std::set<juce::String> ids;

        for (int i = 0; i < p->getNumParameters(); ++i)
        {
            const auto id = p->getIdentifierForParameterIndex (i).toString();
            EXPECT_TRUE (id.isEmpty() || ids.insert (id).second) << type << ": attribute " << i << " repeats the id " << id;

            if (const auto* spec = p->getAttributeSpec (i))
            {
                EXPECT_LE (spec->minimum, spec->maximum) << type << "." << spec->id->toString();
                EXPECT_TRUE (spec->contains (spec->defaultValue)) << type << "." << spec->id->toString();
                EXPECT_TRUE (spec->contains (p->getDefaultValue (i))) << type << "." << spec->id->toString();
            }
        }
    }
}

// What a module type declares as an attribute's default is what a new module of it holds, so a
// reset, the interface's double-click and a preset without the value all agree with a fresh one.
TEST_F (StoredModuleTreeTest, ANewModuleHoldsTheDefaultItDeclaresForEveryAttribute)
{
    // Every chain, as a module's defaults may follow the chain's mode.
    for (auto& [key, entry] : collectTypes())
    {
        const auto type = key.chainId + ": " + key.type;
        auto p = create (entry, key.type);
        ASSERT_NE (p, nullptr) << type;

        for (int i = 0; i < p->getNumParameters(); ++i)
        {
            const auto* spec = p->getAttributeSpec (i);

            if (spec != nullptr && spec->isSaved())
            {
                // Values shown in other units than they are kept in may differ in the last bits.
                const float expected = p->getDefaultValue (i);
                EXPECT_NEAR (p->getAttribute (i), expected, 1.0e-5f * juce::jmax (1.0f, std::abs (expected))) << type << "." << spec->id->toString();
            }
        }
    }
}

// Any float a script or a host sets, and any number a stored tree holds as text, is taken by
// every attribute of every module without an undefined cast (the sanitizer build sees those): a
// valid value set afterwards holds again, and what a tree restores is a finite number.
TEST_F (StoredModuleTreeTest, EveryAttributeTakesAnyFloatAndAnyStoredNumber)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float values[] = { std::numeric_limits<float>::quiet_NaN(), inf, -inf, std::numeric_limits<float>::max(),
                             -std::numeric_limits<float>::max(), 2147483648.0f, -2147483904.0f, -0.0f };

    for (auto& [type, entry] : onePerType (collectTypes()))
    {
        auto p = create (entry, type);
        ASSERT_NE (p, nullptr) << type;

        for (int i = 0; i < p->getNumParameters(); ++i)
        {
            const auto before = p->getAttribute (i);

            for (const auto v : values)
            {
                p->setAttribute (i, v, juce::dontSendNotification);
                p->setAttribute (i, before, juce::dontSendNotification);
                EXPECT_NEAR (p->getAttribute (i), before, 1.0e-5f * juce::jmax (1.0f, std::abs (before))) << type << " attribute " << i << " after " << v;
            }
        }

        for (const auto v : values)
        {
            auto tree = p->exportAsValueTree();

            for (int i = 0; i < p->getNumParameters(); ++i)
                if (const auto id = p->getIdentifierForParameterIndex (i); id.isValid() && tree.hasProperty (id))
                    tree.setProperty (id, juce::String (v), nullptr);

            p->restoreFromValueTree (tree);

            for (int i = 0; i < p->getNumParameters(); ++i)
                EXPECT_TRUE (std::isfinite (p->getAttribute (i))) << type << " attribute " << i << " restored as " << v;
        }
    }
}

// What modules stored before their attributes moved onto tables keeps loading: each stored tree
// restores into a new module of its type, which then holds and stores the same values.
TEST_F (StoredModuleTreeTest, TreesStoredBeforeTheTablesRestoreToTheSameTree)
{
    ASSERT_TRUE (fixtureFolder().getParentDirectory().isDirectory()) << "BRINDLE_TEST_DATA names no folder";

    // A stored value away from the default, as an older preset holds it.
    const struct
    {
        const char* type;
        const char* key;
        int index;
        float value;
    } moved[] = { { "SynthGroup", "UnisonoVoiceAmount", 7, 5.0f } };

    for (auto& [key, entry] : collectTypes())
    {
        const auto* c = std::find_if (std::begin (moved), std::end (moved), [&] (const auto& m) { return key.type == m.type; });
        const auto stored = juce::ValueTree::fromXml (fixtureFolder().getChildFile (fileNameFor (key.chainId)).loadFileAsString());
        const auto module = stored.getChildWithProperty ("Type", key.type);
        ASSERT_TRUE (module.isValid()) << key.chainId << ": " << key.type;

        for (const char* variant : { "Defaults", "Seeded" })
        {
            const auto tree = module.getChildWithName (variant).getChild (0);
            expectSameTree (juce::ValueTree::fromXml (restored (entry, key.type, tree)), tree, key.chainId + ": " + key.type + " (" + variant + ")");

            if (c == std::end (moved))
                continue;

            auto older = tree.createCopy();
            older.setProperty (c->key, c->value, nullptr);
            auto fresh = create (entry, key.type);
            fresh->restoreFromValueTree (older);
            EXPECT_EQ (fresh->getAttribute (c->index), c->value) << key.chainId << ": " << key.type << "." << c->key;
        }
    }
}

TEST_F (StoredModuleTreeTest, ATreeWithValuesFromAcrossTheRangesRestoresToTheSameTree)
{
    for (auto& [type, entry] : onePerType (collectTypes()))
    {
        auto p = create (entry, type);
        juce::Random random (type.hashCode64());

        for (int i = 0; i < p->getNumParameters(); ++i)
        {
            if (const auto* spec = p->getAttributeSpec (i); spec != nullptr && spec->isSaved())
            {
                const auto v = spec->minimum + random.nextFloat() * (spec->maximum - spec->minimum);
                p->setAttribute (i, (float) (double) storedForm (*spec, v), juce::dontSendNotification);
            }
        }

        const auto tree = p->exportAsValueTree();
        expectSameTree (juce::ValueTree::fromXml (restored (entry, type, tree)), tree, type);
    }
}

TEST_F (StoredModuleTreeTest, ARestoredValueOutsideItsRangeIsClampedAndANonFiniteOneRestoresTheDefault)
{
    constexpr auto nan = std::numeric_limits<double>::quiet_NaN();
    constexpr auto inf = std::numeric_limits<double>::infinity();

    for (auto& [type, entry] : onePerType (collectTypes()))
    {
        const auto defaults = create (entry, type);
        const auto tree = defaults->exportAsValueTree();

        for (int i = 0; i < defaults->getNumParameters(); ++i)
        {
            const auto* spec = defaults->getAttributeSpec (i);

            if (spec == nullptr || ! spec->isSaved())
                continue;

            // The module's default, which may follow its mode, stands in for a value it cannot use.
            const double span = (double) spec->maximum - spec->minimum + 1.0;
            const float fallback = defaults->getDefaultValue (i);
            const std::pair<double, float> cases[] = { { spec->maximum + span, spec->maximum },
                                                       { spec->minimum - span, spec->minimum },
                                                       { nan, fallback },
                                                       { inf, fallback },
                                                       { -inf, fallback } };

            for (const auto& [stored, expected] : cases)
            {
                auto bad = tree.createCopy();
                bad.setProperty (spec->getStoredKey(), stored, nullptr);
                auto good = tree.createCopy();
                good.setProperty (spec->getStoredKey(), storedForm (*spec, expected), nullptr);

                EXPECT_EQ (restored (entry, type, bad), restored (entry, type, good))
                    << type << "." << spec->id->toString() << " stored as " << stored;
            }
        }
    }
}
// A setter takes what a restore takes: a module set outside its ranges stores a tree that brings
// a new module back to the same state.
TEST_F (StoredModuleTreeTest, AValueSetOutsideItsRangeComesBackTheSameFromTheStoredTree)
{
    for (auto& [type, entry] : onePerType (collectTypes()))
    {
        const auto probe = create (entry, type);

        for (int i = 0; i < probe->getNumParameters(); ++i)
        {
            const auto* spec = probe->getAttributeSpec (i);

            if (spec == nullptr || ! spec->isSaved())
                continue;

            const double span = (double) spec->maximum - spec->minimum + 1.0;
            const std::pair<const char*, float> cases[] = { { "below the minimum", (float) (spec->minimum - span) },
                                                            { "above the maximum", (float) (spec->maximum + span) },
                                                            { "NaN", std::numeric_limits<float>::quiet_NaN() } };

            for (const auto& [what, value] : cases)
            {
                auto p = create (entry, type);
                p->setAttribute (i, value, juce::dontSendNotification);
                const auto tree = p->exportAsValueTree();

                expectSameTree (juce::ValueTree::fromXml (restored (entry, type, tree)), tree,
                                type + "." + spec->id->toString() + " set " + what);
            }
        }
    }
}
} // namespace
} // namespace norvo::test
