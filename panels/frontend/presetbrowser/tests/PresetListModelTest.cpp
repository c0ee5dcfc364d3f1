#include "panels/frontend/presetbrowser/tests/PresetBrowserTestSupport.h"

#include "engine/resources/PresetFileHelpers.h"

namespace norvo::test
{
namespace
{
using Model = PresetBrowserColumn::ColumnListModel;

juce::StringArray listedBelow (const Model& model, const juce::File& root)
{
    juce::StringArray paths;

    for (const auto& f : model.getListedFiles())
        paths.add (f.getRelativePathFrom (root).replaceCharacter ('\\', '/'));

    return paths;
}

class PresetListModelTest : public PresetBrowserTest
{
protected:
    Model& presetModel() { return browser->getColumn (PresetBrowserColumn::presetColumn)->getModel(); }

    void search (const juce::String& text) { browser->getSearchBar().getLabel().setText (text, juce::sendNotificationSync); }

    /** The rows once the listings on their way have arrived. */
    juce::StringArray listed (const Model& model)
    {
        EXPECT_TRUE (settle());
        return listedBelow (model, root);
    }
};
} // namespace

// A search matches the path below the root, case-insensitively and as one piece, sorted by path;
// only listed presets come out, and a folder starting with a dot is a bank like any other.
TEST_F (PresetListModelTest, SearchMatchesBelowTheRootAndListsOnlyVisiblePresetsSortedByPath)
{
    writePreset ("Drums/Kits/Acoustic.preset");
    writePreset ("Bass/DRUMS and bass/Sub.preset");
    writePreset ("Bass/Deep/drumsy Wobble.preset");
    writePreset ("Bass/Deep/Plain.preset");
    writePreset ("Bass/Deep/.drums hidden.preset");
    writePreset ("Bass/Deep/Loud drums.PRESET");
    writePreset ("Bass/Deep/drums.txt");
    writePreset (".Private/Stuff/Drums Only.preset");

    makeBrowser();

    const struct
    {
        const char* text;
        juce::StringArray expected;
    } cases[] = {
        { "drums",
          { ".Private/Stuff/Drums Only.preset", "Bass/Deep/drumsy Wobble.preset", "Bass/DRUMS and bass/Sub.preset",
            "Drums/Kits/Acoustic.preset" } },
        { "drums and", { "Bass/DRUMS and bass/Sub.preset" } },
        { "deep/p", { "Bass/Deep/Plain.preset" } },
        { "nothing like it", {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        search (c.text);
        EXPECT_EQ (listed (presetModel()), c.expected);
        EXPECT_EQ (presetModel().lastListingEmpty, c.expected.isEmpty());
        EXPECT_EQ (browser->getSearchWildcard(), "*" + juce::String (c.text) + "*");
    }

    // The dot-folder is a bank; a hidden preset file is never a row.
    search ({});
    EXPECT_EQ (listed (browser->getColumn (PresetBrowserColumn::bankColumn)->getModel()),
               juce::StringArray ({ ".Private", "Bass", "Drums" }));
    EXPECT_FALSE (browser->isFlatListMode());
    EXPECT_EQ (browser->getSearchWildcard(), "*");
}

// A root whose own path holds the search text lists only what matches below it.
TEST_F (PresetListModelTest, ASearchTextInTheRootsPathMatchesNothingByItself)
{
    const auto drumsRoot = home.folder.getChildFile ("My Drums Library");
    for (const auto* name : { "Keys/Soft/Felt.preset", "Keys/Hard/Drums Kit.preset" })
    {
        const auto f = drumsRoot.getChildFile (name);
        f.getParentDirectory().createDirectory();
        ASSERT_TRUE (f.replaceWithText ("<Preset/>"));
    }

    Model model (nullptr, PresetBrowserColumn::presetColumn, nullptr, drumsRoot);
    model.filterText = "drums";
    model.listNow();
    EXPECT_EQ (listedBelow (model, drumsRoot), juce::StringArray ({ "Keys/Hard/Drums Kit.preset" }));

    model.filterText = "library";
    model.listNow();
    EXPECT_TRUE (listedBelow (model, drumsRoot).isEmpty());
    EXPECT_TRUE (model.lastListingEmpty);
}

// Selected tags must all be held; the tag database follows the browser's root.
TEST_F (PresetListModelTest, EveryRequiredTagMustBeHeld)
{
    mc->handler->setPresetTags ({ "Pad", "Warm", "Dark" });
    writePreset ("B/C/PadOnly.preset", 0, "Pad");
    writePreset ("B/C/PadWarmDark.preset", 0, "Pad;Warm;Dark");
    writePreset ("B/C/WarmPad.preset", 0, "Warm;Pad");
    writePreset ("B/C/None.preset");

    makeBrowser();
    auto& tags = browser->getTagList();
    ASSERT_EQ (tags.getNumTags(), 3);

    tags.getTag (0)->mouseDown ({ juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 1.0f, 0, 0, 0, 0, tags.getTag (0), tags.getTag (0), juce::Time(), {}, juce::Time(), 1, false });
    EXPECT_EQ (listed (presetModel()), juce::StringArray ({ "B/C/PadOnly.preset", "B/C/PadWarmDark.preset", "B/C/WarmPad.preset" }));

    browser->getColumn (PresetBrowserColumn::presetColumn)->selectedTagsChanged ({ "Pad", "Warm" });
    EXPECT_EQ (listed (presetModel()), juce::StringArray ({ "B/C/PadWarmDark.preset", "B/C/WarmPad.preset" }));
    EXPECT_TRUE (browser->isFlatListMode());

    // A preset saved later joins the selection once the list changed.
    writePreset ("B/C/Later.preset", 0, "Warm;Pad");
    browser->presetListUpdated();
    EXPECT_EQ (listed (presetModel()),
               juce::StringArray ({ "B/C/Later.preset", "B/C/PadWarmDark.preset", "B/C/WarmPad.preset" }));
}

// Listings walk the disk on the background job: the rows stay until the result arrives, a later
// listing supersedes one still on its way, and the refresh finds a preset written meanwhile.
TEST_F (PresetListModelTest, ListingsArriveFromTheBackgroundAndTheLatestWins)
{
    for (int i = 0; i < 40; ++i)
        writePreset ("Bank" + juce::String (i % 4) + "/Cat" + juce::String (i % 5) + "/P" + juce::String (i) + ".preset");

    writePreset ("Pads/Warm/Lush Pad.preset");
    writePreset ("Pads/Warm/Pad Two.preset");
    makeBrowser();
    auto& presets = *browser->getColumn (PresetBrowserColumn::presetColumn);
    const auto before = presetModel().getListedFiles();

    search ("P1");
    EXPECT_TRUE (presets.isListing());
    EXPECT_EQ (presetModel().getListedFiles(), before);

    // Typed on before the first result came: only the last text counts.
    search ("pad");
    EXPECT_EQ (listed (presetModel()), juce::StringArray ({ "Pads/Warm/Lush Pad.preset", "Pads/Warm/Pad Two.preset" }));
    EXPECT_FALSE (presets.isListing());

    // The periodic refresh sees a preset saved by someone else.
    writePreset ("Bank0/Cat0/Pad Three.preset");
    presets.refreshList();
    EXPECT_EQ (presetModel().getListedFiles().size(), 2);
    EXPECT_EQ (listed (presetModel()),
               juce::StringArray ({ "Bank0/Cat0/Pad Three.preset", "Pads/Warm/Lush Pad.preset", "Pads/Warm/Pad Two.preset" }));

    // A new bank folder shows in the bank column after its refresh.
    root.getChildFile ("Zed").createDirectory();
    search ({});
    browser->getColumn (PresetBrowserColumn::bankColumn)->refreshList();
    EXPECT_EQ (listed (browser->getColumn (PresetBrowserColumn::bankColumn)->getModel()),
               juce::StringArray ({ "Bank0", "Bank1", "Bank2", "Bank3", "Pads", "Zed" }));
}

// A browser deleted while its listings are on their way goes quietly; the next one lists anew.
TEST_F (PresetListModelTest, ABrowserDeletedDuringAListingIsSafe)
{
    for (int i = 0; i < 600; ++i)
    {
        const auto f = root.getChildFile ("B" + juce::String (i % 10) + "/C" + juce::String (i % 7) + "/Preset " + juce::String (i) + ".preset");
        f.getParentDirectory().createDirectory();
        ASSERT_TRUE (f.replaceWithText ("<Preset/>"));
    }

    for (int round = 0; round < 5; ++round)
    {
        makeBrowser();
        search ("preset");
        ASSERT_TRUE (browser->getColumn (PresetBrowserColumn::presetColumn)->isListing());
        browser = nullptr;
        brindle::test::runMessageLoopFor (20);
    }

    makeBrowser();
    search ("preset 59");
    EXPECT_EQ (listed (presetModel()).size(), 11); // 59 and 590 to 599
}

// "RequiredExpansions" pieces are matched one by one against the installed expansions; blank
// pieces need nothing, and without expansions nothing is required.
TEST_F (PresetListModelTest, RequiredExpansionsNeedEveryNamedExpansion)
{
    const auto f = writePreset ("B/C/Needs.preset");
    auto xml = juce::parseXML (f);
    xml->setAttribute ("RequiredExpansions", "A; ;B");
    ASSERT_TRUE (writeXmlDocument (*xml, f).wasOk());

    const struct
    {
        std::optional<juce::StringArray> available;
        bool listed;
    } cases[] = {
        { juce::StringArray ({ "A", "B" }), true },
        { juce::StringArray ({ "B", "C", "A" }), true },
        { juce::StringArray ({ "A" }), false },
        { juce::StringArray ({ "a", "b" }), false },
        { juce::StringArray(), false },
        { std::nullopt, true },
    };

    for (const auto& c : cases)
        EXPECT_EQ (filterPresetFileList ({ f }, c.available).size(), c.listed ? 1 : 0)
            << (c.available.has_value() ? c.available->joinIntoString (",") : juce::String ("disabled"));

    // Folders always stay; other files never.
    const auto folder = root.getChildFile ("B");
    const auto other = root.getChildFile ("B/notes.txt");
    ASSERT_TRUE (other.replaceWithText ("x"));
    EXPECT_EQ (filterPresetFileList ({ folder, other }, std::nullopt), juce::Array<juce::File> ({ folder }));
}

TEST (PresetFavouriteKeyTest, KeysAreTheCleanedPathBelowTheRoot)
{
    const auto r = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("Root");
    const struct
    {
        const char* path;
        const char* key;
    } cases[] = {
        { "My Bank/Lead's/Big+Saw.preset", "MyBank_Lead_s_BigSaw" },
        { "Leads/Mono/Saw Lead.preset", "Leads_Mono_SawLead" },
        { "A/B/Rock & Roll!.preset", "A_B_RockRoll" },
        { "A/B/C.PRESET", "" },
        { "A/B/Caf\xc3\xa9.preset", "" },
        { "A/B/x.txt", "" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (Model::favouriteKeyForFile (r.getChildFile (juce::CharPointer_UTF8 (c.path))).toString(), c.key) << c.path;
}
} // namespace norvo::test
