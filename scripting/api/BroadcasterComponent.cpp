#include "scripting/api/BroadcasterComponent.h"

namespace norvo
{
BroadcasterComponent::~BroadcasterComponent() = default;
BroadcasterContent::~BroadcasterContent() = default;
} // namespace norvo
