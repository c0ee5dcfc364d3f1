#include "engine/core/controller/SharedUndoHistory.h"

#include <algorithm>
#include <mutex>
#include <utility>
#include <vector>

namespace norvo
{
namespace
{
struct SharedHistories
{
    std::mutex lock;
    std::vector<std::pair<const juce::UndoManager*, const MainController*>> entries;
};

SharedHistories& sharedHistories()
{
    static SharedHistories histories;
    return histories;
}
} // namespace

void SharedUndoHistory::share (const juce::UndoManager& history, const MainController& owner)
{
    auto& h = sharedHistories();
    const std::lock_guard<std::mutex> sl (h.lock);
    h.entries.emplace_back (&history, &owner);
}

void SharedUndoHistory::unshare (const juce::UndoManager& history)
{
    auto& h = sharedHistories();
    const std::lock_guard<std::mutex> sl (h.lock);
    h.entries.erase (std::remove_if (h.entries.begin(), h.entries.end(), [&] (const auto& e) { return e.first == &history; }), h.entries.end());
}

const MainController* SharedUndoHistory::getOwner (const juce::UndoManager* history)
{
    if (history == nullptr)
        return nullptr;

    auto& h = sharedHistories();
    const std::lock_guard<std::mutex> sl (h.lock);
    const auto found = std::find_if (h.entries.begin(), h.entries.end(), [history] (const auto& e) { return e.first == history; });
    return found != h.entries.end() ? found->second : nullptr;
}
} // namespace norvo
