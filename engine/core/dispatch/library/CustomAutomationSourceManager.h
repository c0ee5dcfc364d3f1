/*
 * Sets up a manager of float sources that joins the root only once its base is fully built, and
 * leaves it before any part of that base is destroyed.
 */
#pragma once

#include "engine/core/dispatch/SingleValueSource.h"
#include "engine/core/identifiers/SharedIdentifiers.h"

namespace norvo::dispatch::library
{
/** The source manager of the custom automation slots ("automation"). */
class CustomAutomationSourceManager final : public SingleValueSourceManager<float>
{
public:
    explicit CustomAutomationSourceManager (RootObject& rootObject)
        : SingleValueSourceManager<float> (rootObject, HashedName (NotificationKeys::automation))
    {
        addToRoot();
    }

    ~CustomAutomationSourceManager() override { removeFromRoot(); }
};
} // namespace norvo::dispatch::library
