/*
 * Keeps one process-wide list of type and function pointer pairs, built on first use. Both
 * functions search it linearly while holding its mutex, so registering and looking up may run on
 * different threads.
 */
#include "engine/modules/ModuleCreatorTable.h"

#include <mutex>
#include <utility>
#include <vector>

namespace norvo::ModuleCreatorTable
{
namespace
{
struct Table
{
    std::mutex lock;
    std::vector<std::pair<juce::Identifier, Creator>> entries;
};

Table& getTable()
{
    static Table t;
    return t;
}
} // namespace

void setCreator (const juce::Identifier& type, Creator creator)
{
    auto& t = getTable();
    const std::lock_guard<std::mutex> sl (t.lock);

    for (auto& e : t.entries)
    {
        if (e.first == type)
        {
            // Registering a type again replaces its creator, so a type has one entry.
            e.second = creator;
            return;
        }
    }

    t.entries.emplace_back (type, creator);
}

Creator getCreator (const juce::Identifier& type)
{
    auto& t = getTable();
    const std::lock_guard<std::mutex> sl (t.lock);

    for (const auto& e : t.entries)
        if (e.first == type)
            return e.second;

    return nullptr;
}
} // namespace norvo::ModuleCreatorTable
