#pragma once

#include "norvoscript/NorvoJavascriptEngine.h"

#include <unordered_map>
#include <vector>

namespace norvo
{
/** An interpreter object that can keep script values alive in a reference cycle. A check run
    walks every value the scripts hold and reports the first cycle as a readable path. */
class NorvoJavascriptEngine::CyclicReferenceCheckBase
{
public:
    /** What runs a check: it shows the progress and tells the walk to stop early. */
    struct Reporter
    {
        virtual ~Reporter() = default;
        virtual void showStatusMessage (const juce::String& message) = 0;
        virtual void setProgress (double progress) = 0;
        virtual bool threadShouldExit() const = 0;
    };

    /** One link from a parent value to a child value. */
    struct ReferenceLink
    {
        ReferenceLink() = default;
        ReferenceLink (const juce::var& p, const juce::var& c, const juce::Identifier& pId, const juce::Identifier& cId);

        bool isEmpty() const noexcept { return parent.isVoid() && child.isVoid() && parentId.isNull() && childId.isNull(); }
        bool isSameLink (const ReferenceLink& other) const;

        juce::var parent, child;
        juce::Identifier parentId, childId;
        juce::String description;
    };

    struct CheckState
    {
        explicit CheckState (Reporter& r) : reporter (r) {}

        // The links may be the last to hold a deep chain, when the engine went during the check.
        ~CheckState();

        /** Lets go of every link; a chain only they held goes level by level. */
        void dropLinks();

        Reporter& reporter;
        juce::Array<ReferenceLink> links;
        // the indexes of the links, in list order, by the value they lead to
        std::unordered_map<const void*, std::vector<int>> linksByChild;
        juce::String cycleDescription;
        int numVisited = 0;
        int depth = 0;
        int recordCounter = 0;
        bool overflow = false;
    };

    static constexpr int maxDepth = 200;

    virtual ~CyclicReferenceCheckBase() = default;

    /** Clears what the object remembers from an earlier check. */
    virtual void prepareCycleCheck() = 0;

    /** Walks the values the object holds; false stops the whole check. */
    virtual bool checkOwnReferences (CheckState& state, const juce::Identifier& id) = 0;

    /** Visits a value and what it refers to; false when a cycle was found or the run must stop. */
    static bool checkValue (CheckState& state, const juce::var& value, const juce::Identifier& id);

    /** Records a link; false when it closes a cycle. */
    static bool recordReference (const juce::var& parent, const juce::Identifier& parentId, const juce::var& child,
                                 const juce::Identifier& childId, CheckState& state);

    static bool mayHoldReferences (const juce::var& value);
    static juce::Identifier makeChildId (const juce::Identifier& parentId, const juce::String& childName, bool isProperty);
};
} // namespace norvo
