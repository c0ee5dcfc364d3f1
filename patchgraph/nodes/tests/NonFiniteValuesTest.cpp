#include "patchgraph/core/Parameter.h"
#include "patchgraph/core/ParameterRange.h"
#include "patchgraph/nodes/tests/NodeTestSupport.h"

#include <algorithm>
#include <cmath>
#include <limits>

// NaN or infinity, from a script's 20 * Math.log10 (0) or from a stored tree, must neither
// reach a node's state nor the network tree, and a state that audio made non-finite must not
// stay so.

namespace patchgraph::test
{
namespace
{
using NonFiniteTest = LibraryNetworkTest;

constexpr auto nan = std::numeric_limits<double>::quiet_NaN();
constexpr auto inf = std::numeric_limits<double>::infinity();

struct Case
{
    const char* path;
    const char* parameter;
    double defaultValue, validValue;
};

const Case cases[] = {
    { "dynamics.comp", "Threshhold", 0.0, -12.0 },
    { "dynamics.limiter", "Threshhold", 0.0, -6.0 },
    { "dynamics.gate", "Threshhold", 0.0, -40.0 },
    { "fx.phase_delay", "Frequency", 400.0, 1000.0 },
    { "fx.reverb", "Size", 0.5, 0.8 },
};

// Blocks of a loud sine; true when every sample of the last one is finite.
bool lastOfBlocksIsFinite (DspNetwork& n, int numBlocks, float nonFiniteAt = -1.0f)
{
    TestBlock b (2, 512);
    bool finite = true;

    for (int block = 0; block < numBlocks; ++block)
    {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 512; ++i)
                b.buffer.setSample (c, i, 0.9f * std::sin ((float) (block * 512 + i) * 0.05f));

        if (block == 0 && nonFiniteAt >= 0.0f)
        {
            b.buffer.setSample (0, (int) nonFiniteAt, (float) nan);
            b.buffer.setSample (1, (int) nonFiniteAt + 1, (float) inf);
        }

        auto d = b.data();
        n.process (d);
        finite = true;

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 512; ++i)
                finite = finite && std::isfinite (b.buffer.getSample (c, i));
    }

    return finite;
}
} // namespace

TEST_F (NonFiniteTest, NonFiniteValuesReachNeitherTheNodeNorTheTree)
{
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.path);
        auto* n = load (makeChain ("root", { makeNode (c.path, "node") }), false);
        auto* p = n->getNodeWithId ("node")->getParameterFromName (c.parameter);
        ASSERT_NE (p, nullptr);
        const auto tree = p->getTreeWithValue();

        for (const auto v : { nan, inf, -inf, 20.0 * std::log10 (0.0) })
        {
            p->setValueSync (v);
            p->setValueAsync (v);
            p->getDynamicParameter()->send (v);
            EXPECT_DOUBLE_EQ ((double) tree[NetworkKeys::Value], c.defaultValue);
            EXPECT_DOUBLE_EQ (p->getValue(), c.defaultValue);
        }

        EXPECT_TRUE (lastOfBlocksIsFinite (*n, 4));

        p->setValueSync (c.validValue);
        EXPECT_DOUBLE_EQ ((double) tree[NetworkKeys::Value], c.validValue);
        EXPECT_DOUBLE_EQ (p->getValue(), c.validValue);
    }
}

TEST_F (NonFiniteTest, AStoredNonFiniteValueRestoresAsTheNodesDefaultWithAnError)
{
    for (const auto& c : cases)
    {
        for (const auto& stored : { juce::var (nan), juce::var (-inf), juce::var ("inf") })
        {
            SCOPED_TRACE (juce::String (c.path) + " stored as " + stored.toString());
            auto node = makeNode (c.path, "node");
            juce::ValueTree parameters (NetworkKeys::Parameters);
            parameters.addChild (juce::ValueTree (NetworkKeys::Parameter, { { NetworkKeys::ID, c.parameter }, { NetworkKeys::Value, stored } }), -1, nullptr);
            node.addChild (parameters, -1, nullptr);

            const auto errorsBefore = consoleErrors (mc).size();
            auto* n = load (makeChain ("root", { node }), false);
            auto* p = n->getNodeWithId ("node")->getParameterFromName (c.parameter);
            ASSERT_NE (p, nullptr);

            EXPECT_DOUBLE_EQ ((double) p->getTreeWithValue()[NetworkKeys::Value], c.defaultValue);
            EXPECT_DOUBLE_EQ (p->getValue(), c.defaultValue);

            const auto errors = consoleErrors (mc);
            ASSERT_EQ (errors.size(), errorsBefore + 1);
            EXPECT_TRUE (errors[errors.size() - 1].startsWith (juce::String ("node.") + c.parameter)) << errors[errors.size() - 1];
            EXPECT_TRUE (lastOfBlocksIsFinite (*n, 4));
        }
    }
}

// A stored value outside the stored range restores as the nearer end, with an error; one inside
// stays as it is.
TEST_F (NonFiniteTest, AStoredValueOutsideItsRangeRestoresAsTheNearerEnd)
{
    const struct
    {
        double stored, expected;
        bool reported;
    } values[] = { { 1.0e9, 20000.0, true }, { -5.0, 20.0, true }, { 1000.0, 1000.0, false } };

    for (const auto& v : values)
    {
        SCOPED_TRACE (v.stored);
        auto node = makeNode ("fx.phase_delay", "node");
        juce::ValueTree parameters (NetworkKeys::Parameters);
        parameters.addChild (juce::ValueTree (NetworkKeys::Parameter, { { NetworkKeys::ID, "Frequency" },
                                                                        { NetworkKeys::MinValue, 20.0 },
                                                                        { NetworkKeys::MaxValue, 20000.0 },
                                                                        { NetworkKeys::Value, v.stored } }),
                             -1, nullptr);
        node.addChild (parameters, -1, nullptr);

        const auto errorsBefore = consoleErrors (mc).size();
        auto* n = load (makeChain ("root", { node }), false);
        auto* p = n->getNodeWithId ("node")->getParameterFromName ("Frequency");
        ASSERT_NE (p, nullptr);

        EXPECT_DOUBLE_EQ ((double) p->getTreeWithValue()[NetworkKeys::Value], v.expected);
        EXPECT_DOUBLE_EQ (p->getValue(), v.expected);
        EXPECT_EQ (consoleErrors (mc).size(), errorsBefore + (v.reported ? 1 : 0));
    }
}

TEST_F (NonFiniteTest, ANodeWhoseStateWentNonFiniteRecovers)
{
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.path);
        auto* n = load (makeChain ("root", { makeNode (c.path, "node") }), false);
        setParameter (*n, "node", c.parameter, c.validValue);

        // The reverb's delay lines hold the bad samples for a while before they reach its
        // output, so the check looks at a block well after them.
        EXPECT_TRUE (lastOfBlocksIsFinite (*n, 12, 100.0f));
        setParameter (*n, "node", c.parameter, c.defaultValue);
        EXPECT_TRUE (lastOfBlocksIsFinite (*n, 2));
    }
}
} // namespace patchgraph::test

namespace patchgraph::test
{
namespace
{
struct RunSetting
{
    double sampleRate;
    int blockSize;
};

// The rate and block-size extremes and two ordinary pairs between them.
constexpr RunSetting runSettings[] = { { 8000.0, 1 }, { 44100.0, 512 }, { 96000.0, 7 }, { 768000.0, 128 } };

// One block of a loud sine in the given size; true when every output sample is finite.
bool blockIsFinite (DspNetwork& n, TestBlock& b, int blockSize, int& position)
{
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < blockSize; ++i)
            b.buffer.setSample (c, i, 0.9f * std::sin ((float) (position + i) * 0.05f));

    position += blockSize;
    BlockData d { b.buffer.getArrayOfWritePointers(), nullptr, blockSize, 0, 2 };
    n.process (d);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < blockSize; ++i)
            if (! std::isfinite (b.buffer.getSample (c, i)))
                return false;

    return true;
}

// Every node path of every namespace but the compiled networks', with whether it needs a
// polyphonic network.
std::vector<std::pair<juce::String, bool>> libraryNodes (DspNetwork& n)
{
    std::vector<std::pair<juce::String, bool>> paths;

    for (const auto& f : n.getFactories())
    {
        if (f->getId() == juce::Identifier ("project"))
            continue;

        for (const auto& e : f->getMonoEntries())
            paths.emplace_back (f->getId().toString() + "." + e.id.toString(), false);

        for (const auto& e : f->getPolyEntries())
        {
            const auto path = f->getId().toString() + "." + e.id.toString();

            if (std::none_of (paths.begin(), paths.end(), [&] (const auto& p) { return p.first == path; }))
                paths.emplace_back (path, true);
        }
    }

    return paths;
}
} // namespace

// Every parameter of every node, sent a value a script or a forum preset could hold, at the
// rate and block-size extremes: the output stays finite, and it is finite again from the first
// block after a sound value.
TEST_F (NonFiniteTest, EveryNodeRendersFiniteAudioForEveryHostileParameterValue)
{
    auto* probe = load (makeChain ("probe", {}), false);
    juce::StringArray failures, covered;

    for (const auto& [path, polyphonic] : libraryNodes (*probe))
    {
        for (const auto& setting : runSettings)
        {
            auto* n = load (makeChain ("root", { makeNode (path, "node") }), polyphonic, setting.sampleRate);
            auto* node = n->getNodeWithId ("node");
            covered.addIfNotAlreadyThere (path);

            if (node == nullptr)
            {
                failures.add (path + " cannot be built");
                break;
            }

            n->prepareToPlay (setting.sampleRate, (double) setting.blockSize);
            TestBlock b (2, setting.blockSize);
            int position = 0;
            const auto where = "@" + juce::String (setting.sampleRate) + "/" + juce::String (setting.blockSize);

            for (int i = 0; i < node->getNumParameters(); ++i)
            {
                auto* p = node->getParameterFromIndex (i);
                const auto tree = p->getTreeWithValue();
                const auto sound = p->getValue();
                const double values[] = { nan, inf, -inf, 1e38, -1e38, 1e47, -1e47, 1e308, -1e308, 1e-310, -1e-310,
                                          (double) tree[Keys::MinValue], (double) tree[Keys::MaxValue] };

                for (const auto v : values)
                {
                    const auto name = path + "." + p->getId() + "=" + juce::String (v) + where;

                    if (p->getDynamicParameter() != nullptr)
                        p->getDynamicParameter()->send (v);

                    p->setValueAsync (v);
                    p->setValueSync (v);

                    if (! blockIsFinite (*n, b, setting.blockSize, position))
                        failures.add (name + " gives non-finite audio");

                    p->setValueSync (sound);
                    p->setValueAsync (sound);
                    blockIsFinite (*n, b, setting.blockSize, position);

                    if (! blockIsFinite (*n, b, setting.blockSize, position))
                        failures.add (name + " stays non-finite after " + juce::String (sound));
                }
            }
        }
    }

    EXPECT_TRUE (failures.isEmpty()) << failures.size() << " failures:\n"
                                     << failures.joinIntoString ("\n");

    // The listing must reach the nodes that were found to keep or make non-finite audio.
    for (const auto* path : { "core.fm", "core.phasor_fm", "core.oscillator", "core.smoother", "math.pow", "math.sqrt", "math.map",
                              "math.add", "math.clip", "math.intensity", "fx.phase_delay", "dynamics.limiter", "jdsp.jchorus" })
        EXPECT_TRUE (covered.contains (path)) << path;
}
} // namespace patchgraph::test

namespace patchgraph::test
{
namespace
{
// Numbers a hand-edited or corrupted network file can hold.
constexpr double hostileNumbers[] = { nan, inf, -inf, 1e-310, 1e308, -1e308 };

// Rows of stored fields that take the hostile number. The last puts the whole range onto it, so
// that the value the range is clamped to is the number itself.
const std::vector<juce::Identifier> storedFieldRows[] = {
    { Keys::Value },
    { Keys::MinValue },
    { Keys::MaxValue },
    { Keys::SkewFactor },
    { Keys::StepSize },
    { Keys::Value, Keys::MinValue, Keys::MaxValue, Keys::SkewFactor, Keys::StepSize },
};

constexpr RunSetting restoreSettings[] = { { 8000.0, 1 }, { 44100.0, 512 }, { 96000.0, 7 } };

// A network tree as a plug-in state stores it (binary, which keeps every double as it was) or as
// a network file does (XML text), read back.
juce::ValueTree storedAndReadBack (const juce::ValueTree& tree, bool asXml)
{
    if (asXml)
        return juce::ValueTree::fromXml (*juce::parseXML (tree.createXml()->toString()));

    juce::MemoryOutputStream out;
    tree.writeToStream (out);
    return juce::ValueTree::readFromData (out.getData(), out.getDataSize());
}

// Four blocks of a loud sine from a silent first sample, after a preparation for the setting; true
// when every sample is finite.
bool rendersFinite (DspNetwork& n, const RunSetting& setting)
{
    n.prepareToPlay (setting.sampleRate, (double) setting.blockSize);
    TestBlock b (2, setting.blockSize);
    int position = 0;
    bool finite = true;

    for (int block = 0; block < 4; ++block)
        finite = blockIsFinite (n, b, setting.blockSize, position) && finite;

    return finite;
}
} // namespace

// A stored network whose parameter values or ranges hold NaN, infinities, a subnormal or the ends
// of the double range restores into nodes that render finite audio at every rate and block size.
// dynamics.comp and jdsp.jcompressor run every case at every setting from both stored forms; the
// other nodes take the settings and forms in turn, which keeps the table short.
TEST_F (NonFiniteTest, ANodeRestoredWithHostileNumbersInItsParametersRendersFiniteAudio)
{
    auto* probe = load (makeChain ("probe", {}), false);
    const auto paths = libraryNodes (*probe);
    const juce::StringArray everyCase { "dynamics.comp", "jdsp.jcompressor" };
    juce::StringArray failures, covered;
    int turn = 0;

    for (const auto& [path, polyphonic] : paths)
    {
        auto& holder = polyphonic ? polyHolder : monoHolder;
        holder.clearAllNetworks();

        // Stored at work: every parameter at the centre of its range.
        auto* working = load (makeChain ("root", { makeNode (path, "node") }), polyphonic);
        auto* node = working->getNodeWithId ("node");

        if (node == nullptr)
            continue;

        for (int i = 0; i < node->getNumParameters(); ++i)
        {
            auto* p = node->getParameterFromIndex (i);
            p->setValueSync (readRangeFromTree (p->getTreeWithValue(), RangeKeySet::NetworkKeys).convertFrom0to1 (0.5));
        }

        const auto stored = working->getValueTree().createCopy();
        const auto numParameters = node->getNumParameters();
        const auto all = everyCase.contains (path);
        covered.add (path);

        for (int i = 0; i < numParameters; ++i)
        {
            for (const auto& row : storedFieldRows)
            {
                for (const auto number : hostileNumbers)
                {
                    auto tree = stored.createCopy();
                    auto parameter = tree.getChild (0).getChildWithName (Keys::Nodes).getChild (0).getChildWithName (Keys::Parameters).getChild (i);
                    juce::String fields;

                    for (const auto& field : row)
                    {
                        parameter.setProperty (field, number, nullptr);
                        fields << field.toString() << " ";
                    }

                    for (const auto asXml : { false, true })
                    {
                        if (! all && asXml != (turn % 2 == 1))
                            continue;

                        const auto readBack = storedAndReadBack (tree, asXml);

                        for (size_t s = 0; s < std::size (restoreSettings); ++s)
                        {
                            if (! all && s != (size_t) turn % std::size (restoreSettings))
                                continue;

                            const auto& setting = restoreSettings[s];

                            // As a state is restored: the networks before it go first.
                            holder.clearAllNetworks();
                            auto* n = load (readBack.getChild (0).createCopy(), polyphonic, setting.sampleRate);

                            if (! rendersFinite (*n, setting))
                                failures.add (path + "." + parameter[Keys::ID].toString() + " " + fields + "= " + juce::String (number)
                                              + (asXml ? " (XML)" : "") + " @" + juce::String (setting.sampleRate) + "/" + juce::String (setting.blockSize));
                        }
                    }

                    ++turn;
                }
            }
        }

        holder.clearAllNetworks();
    }

    EXPECT_TRUE (failures.isEmpty()) << failures.size() << " failures:\n"
                                     << failures.joinIntoString ("\n");

    for (const auto& path : everyCase)
        EXPECT_TRUE (covered.contains (path)) << path;
}
} // namespace patchgraph::test

namespace patchgraph::test
{
namespace
{
// Blocks of a loud sine; the first holds NaN in channel 0 and infinity in channel 1 at the given
// sample. True when every block after the first is finite throughout.
bool recoversFromABadSampleAt (DspNetwork& n, int badSample, int numBlocks)
{
    constexpr int blockSize = 512;
    TestBlock b (2, blockSize);
    bool finite = true;

    for (int block = 0; block < numBlocks; ++block)
    {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < blockSize; ++i)
                b.buffer.setSample (c, i, 0.9f * std::sin ((float) (block * blockSize + i) * 0.05f));

        if (block == 0 && badSample >= 0)
        {
            b.buffer.setSample (0, badSample, (float) nan);
            b.buffer.setSample (1, badSample, (float) inf);
        }

        auto d = b.data();
        n.process (d);

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < blockSize; ++i)
                finite = finite && (block == 0 || std::isfinite (b.buffer.getSample (c, i)));
    }

    return finite;
}
} // namespace

// One NaN or infinite input sample, wherever it falls in its block, leaves no filter, effect or
// analyser node giving non-finite audio in any block after it: a state that holds it back for
// later poisons the blocks it reaches. The row without a
// bad sample is the control.
TEST_F (NonFiniteTest, EveryFilterEffectAndAnalyserRecoversFromOneBadInputSample)
{
    auto* probe = load (makeChain ("probe", {}), false);
    juce::StringArray failures;
    int numNodes = 0;

    for (const auto& [path, polyphonic] : libraryNodes (*probe))
    {
        if (! (path.startsWith ("filters.") || path.startsWith ("fx.") || path.startsWith ("analyse.")))
            continue;

        ++numNodes;

        for (const auto badSample : { -1, 0, 255, 510, 511 })
        {
            auto* n = load (makeChain ("root", { makeNode (path, "node") }), polyphonic);

            if (n->getNodeWithId ("node") == nullptr)
            {
                failures.add (path + " cannot be built");
                break;
            }

            if (! recoversFromABadSampleAt (*n, badSample, 40))
                failures.add (path + " with a bad sample at " + juce::String (badSample));
        }
    }

    EXPECT_GT (numNodes, 10);
    EXPECT_TRUE (failures.isEmpty()) << failures.joinIntoString ("\n");
}
} // namespace patchgraph::test

namespace patchgraph::test
{
// A host or a script preparing at a rate that is no finite number of a sane size leaves the
// network as it was prepared: the effects neither size their buffers from it nor render
// non-finite audio. 96000 is the control row.
TEST_F (NonFiniteTest, ARateThatIsNoSaneNumberLeavesTheEffectsAsPrepared)
{
    for (const auto* path : { "fx.reverb", "fx.haas", "fx.phase_delay", "filters.svf", "fx.bitcrush" })
    {
        for (const auto rate : { 96000.0, inf, 1e300, 1e39 })
        {
            SCOPED_TRACE (juce::String (path) + " @" + juce::String (rate));
            auto* n = load (makeChain ("root", { makeNode (path, "node") }), false);
            n->prepareToPlay (rate, 512.0);

            EXPECT_EQ (n->getPreparedSampleRate(), rate <= ProcessSpecs::maxSampleRate ? rate : 44100.0);
            EXPECT_TRUE (lastOfBlocksIsFinite (*n, 3, 100.0f));
            EXPECT_TRUE (lastOfBlocksIsFinite (*n, 12));
        }
    }
}
} // namespace patchgraph::test

namespace patchgraph::test
{
// Every library node prepared at the highest rate a network takes renders finite audio.
TEST_F (NonFiniteTest, EveryNodeRendersFiniteAudioAtTheHighestRate)
{
    auto* probe = load (makeChain ("probe", {}), false);
    juce::StringArray failures;

    for (const auto& [path, polyphonic] : libraryNodes (*probe))
    {
        auto* n = load (makeChain ("root", { makeNode (path, "node") }), polyphonic, ProcessSpecs::maxSampleRate);

        if (n->getNodeWithId ("node") == nullptr)
            continue;

        if (! lastOfBlocksIsFinite (*n, 4))
            failures.add (path);
    }

    EXPECT_TRUE (failures.isEmpty()) << failures.joinIntoString ("\n");
}
} // namespace patchgraph::test
