#include "ui/dialogs/tests/DialogShellFixture.h"
#include "ui/dialogs/tests/DialogTestPages.h"

namespace norvo::test
{
namespace
{
// Lists nested as deep as asked around one fixed-size text.
juce::var nestedLists (int depth)
{
    juce::String json = R"({"Type": "SimpleText", "ID": "leaf", "Text": "leaf", "Style": "width: 50px; height: 20px; margin: 0px; padding: 0px;"})";

    for (int i = 0; i < depth; ++i)
        json = R"({"Type": "List", "ID": "list)" + juce::String (i) + R"(", "Children": [)" + json + "]}";

    return juce::JSON::parse (R"({"Children": [)" + json + "]}");
}
} // namespace

// Each list's sheets once laid out every list inside it again, and the dialog hands its sheets to
// every container: a hundred nested lists took 28 s to show. Now they take a fraction of one,
// and the text in the middle sits inside every list around it.
TEST (NestedListTest, AHundredNestedListsShowTheirInnermostTextInsideEachOfThem)
{
    constexpr int depth = 100;
    ShownDialog d (nestedLists (depth));
    auto* leaf = d.find<multipage::Dialog::PageBase> ("leaf");
    ASSERT_NE (leaf, nullptr);

    const auto text = d.boundsOf (*leaf);
    EXPECT_FALSE (text.isEmpty());

    for (int i = 0; i < depth; ++i)
    {
        auto* list = d.find<multipage::factory::List> ("list" + juce::String (i));
        ASSERT_NE (list, nullptr) << i;
        EXPECT_TRUE (d.boundsOf (*list).contains (text)) << i;
    }
}

// One list object placed twice in each list above it, 24 levels deep, stands for 16 million
// elements: the page builds what its bound allows, says where it stopped, and the rest is left out.
TEST (NestedListTest, ASharedElementPlacedInManyListsBuildsNoMoreElementsThanAPageMayHold)
{
    auto shared = juce::JSON::parse (R"({"Type": "SimpleText", "Text": "leaf"})");

    for (int i = 0; i < 24; ++i)
    {
        auto* list = new juce::DynamicObject();
        list->setProperty ("Type", "List");
        list->setProperty ("Children", juce::Array<juce::var> { shared, shared });
        shared = juce::var (list);
    }

    auto* top = new juce::DynamicObject();
    top->setProperty ("Children", juce::Array<juce::var> { shared });
    const juce::var description (top);
    multipage::State::Ptr state (new multipage::State());
    state->reset (description);
    LogRecorder log (*state);
    multipage::Dialog dialog (description, *state);
    dialog.setSize (600, 400);
    dialog.refreshCurrentPage();

    int built = 0;
    std::function<void (juce::Component&)> count = [&] (juce::Component& c) {
        for (auto* child : c.getChildren())
        {
            built += dynamic_cast<multipage::Dialog::PageBase*> (child) != nullptr ? 1 : 0;
            count (*child);
        }
    };
    count (dialog);

    EXPECT_GT (built, 1000);
    EXPECT_LE (built, multipage::Dialog::maxElementsPerPage);
    EXPECT_TRUE (log.contains (multipage::ProgressMessage, "ERROR: The page would hold more than " + juce::String (multipage::Dialog::maxElementsPerPage)
                                                               + " elements: the rest are left out"));
    state->reset ({});
}

namespace
{
// The elements (pages, lists and texts alike) built inside the component.
int elementsIn (juce::Component& c)
{
    int n = 0;

    for (auto* child : c.getChildren())
        n += (dynamic_cast<multipage::Dialog::PageBase*> (child) != nullptr ? 1 : 0) + elementsIn (*child);

    return n;
}

// A list of n texts, each with its own id, on one page.
juce::var listOfTexts (int n)
{
    juce::Array<juce::var> texts;

    for (int i = 0; i < n; ++i)
        texts.add (juce::JSON::parse (R"({"Type": "SimpleText", "ID": "t)" + juce::String (i) + R"(", "Text": "t"})"));

    auto* list = new juce::DynamicObject();
    list->setProperty ("Type", "List");
    list->setProperty ("Children", texts);
    auto* top = new juce::DynamicObject();
    top->setProperty ("Children", juce::Array<juce::var> { juce::var (list) });
    return juce::var (top);
}
} // namespace

// A page holds as many elements as its bound, each of them built, and one more is left out with
// the reason; lists nest as deep as their bound, and the list one level deeper shows nothing.
TEST (NestedListTest, APageIsBuiltUpToItsBoundsAndStopsOnePastThem)
{
    // The list is an element too.
    constexpr int list = 1;
    const auto tooMany = "ERROR: The page would hold more than " + juce::String (multipage::Dialog::maxElementsPerPage) + " elements: the rest are left out";
    const auto tooDeep = "ERROR: Pages nest deeper than " + juce::String (multipage::factory::List::maxPageNesting) + " levels: the deeper ones are not shown";

    const struct
    {
        const char* what;
        juce::var description;
        int expectedElements;
        juce::String lastId;
        bool lastIsBuilt;
        juce::String error;
    } cases[] = {
        { "elements at the bound", listOfTexts (multipage::Dialog::maxElementsPerPage - list), multipage::Dialog::maxElementsPerPage, "t" + juce::String (multipage::Dialog::maxElementsPerPage - list - 1), true, {} },
        { "one element past it", listOfTexts (multipage::Dialog::maxElementsPerPage - list + 1), multipage::Dialog::maxElementsPerPage,
          "t" + juce::String (multipage::Dialog::maxElementsPerPage - list), false, tooMany },
        { "lists nested to the bound", nestedLists (multipage::factory::List::maxPageNesting - 1), multipage::factory::List::maxPageNesting, "leaf", true, {} },
        { "one list deeper", nestedLists (multipage::factory::List::maxPageNesting), multipage::factory::List::maxPageNesting, "leaf", false, tooDeep },
    };

    for (const auto& c : cases)
    {
        multipage::State::Ptr state (new multipage::State());
        state->reset (c.description);
        LogRecorder log (*state);
        multipage::Dialog dialog (c.description, *state);
        dialog.setSize (600, 400);
        dialog.refreshCurrentPage();

        EXPECT_EQ (elementsIn (dialog), c.expectedElements) << c.what;
        EXPECT_EQ (dialog.findPageBaseForID (c.lastId) != nullptr, c.lastIsBuilt) << c.what;
        EXPECT_EQ (log.count (multipage::ProgressMessage), c.error.isEmpty() ? 0 : 1) << c.what;

        if (c.error.isNotEmpty())
        {
            EXPECT_TRUE (log.contains (multipage::ProgressMessage, c.error)) << c.what;
        }

        state->reset ({});
    }
}
} // namespace norvo::test
