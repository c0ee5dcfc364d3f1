#pragma once

#include "engine/core/identifiers/SharedIdentifiers.h"
#include "tests/support/MessageLoop.h"
#include "ui/dialogs/core/PageBase.h"

namespace norvo::test
{
/** A page whose check answers what its description's "Error" says (ok when empty), and which
    starts as most page types do. */
class CheckedPage : public multipage::Dialog::PageBase
{
public:
    CheckedPage (multipage::Dialog& d, int width, const juce::var& description) : PageBase (d, width, description)
    {
        setSize (juce::jmax (1, width), 40);
    }

    void postInit() override
    {
        init();
        ++numStarts;
    }

    juce::Result checkGlobalState (juce::var) override
    {
        const auto error = infoObject.getProperty ("Error", {}).toString();
        return error.isEmpty() ? juce::Result::ok() : juce::Result::fail (error);
    }

    int numStarts = 0;
};

inline multipage::Dialog::CreatorFunction checkedPageCreator()
{
    return [] (multipage::Dialog& d, int w, const juce::var& v) -> multipage::Dialog::PageBase* { return new CheckedPage (d, w, v); };
}

/** A description with one page per entry of pageErrors (an empty text: a page whose check
    passes), each of a registered type. */
inline juce::var describePages (const juce::StringArray& pageErrors, const juce::String& type = "List")
{
    namespace D = multipage::DialogKeys;
    auto root = new juce::DynamicObject();
    juce::Array<juce::var> children;

    for (int i = 0; i < pageErrors.size(); ++i)
    {
        auto page = new juce::DynamicObject();
        page->setProperty (D::Type, type);
        page->setProperty (D::ID, "page" + juce::String (i));

        if (pageErrors[i].isNotEmpty())
            page->setProperty ("Error", pageErrors[i]);

        children.add (juce::var (page));
    }

    auto properties = new juce::DynamicObject();
    properties->setProperty (D::Header, "Set-up");
    root->setProperty (D::Properties, juce::var (properties));
    root->setProperty (D::Children, children);
    return juce::var (root);
}

/** Gives every page of the dialog the checked page's creator. */
inline void useCheckedPages (multipage::Dialog& d)
{
    for (auto* info : d.pages)
        info->pageCreator = checkedPageCreator();
}

/** The log of a state, kept as it arrives. */
struct LogRecorder
{
    explicit LogRecorder (multipage::State& s)
    {
        s.eventLogger.addListener (
            *this, [] (LogRecorder& r, multipage::MessageType t, const juce::String& text) {
                r.messages.push_back ({ t, text });
            },
            false);
    }

    bool contains (multipage::MessageType t, const juce::String& text) const
    {
        for (const auto& [type, message] : messages)
            if (type == t && message == text)
                return true;

        return false;
    }

    int count (multipage::MessageType t) const
    {
        int n = 0;

        for (const auto& m : messages)
            n += m.first == t ? 1 : 0;

        return n;
    }

    std::vector<std::pair<multipage::MessageType, juce::String>> messages;

    JUCE_DECLARE_WEAK_REFERENCEABLE (LogRecorder)
};
} // namespace norvo::test
