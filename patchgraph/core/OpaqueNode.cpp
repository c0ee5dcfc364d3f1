#include "patchgraph/core/OpaqueNode.h"

#include "patchgraph/core/ExternalData.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <numeric>

namespace patchgraph
{
namespace
{
void* alignTo16 (void* p) noexcept
{
    return reinterpret_cast<void*> ((reinterpret_cast<std::uintptr_t> (p) + 15u) & ~std::uintptr_t (15u));
}
} // namespace

OpaqueNode::~OpaqueNode()
{
    destroyObject();
    parameters.clear();

    if (objectSize > inlineSize)
        std::free (heapBuffer);
}

bool OpaqueNode::isStoredInline() const noexcept
{
    const auto* p = static_cast<const unsigned char*> (objectPtr);
    return p >= inlineBuffer && p < inlineBuffer + sizeof (inlineBuffer);
}

void OpaqueNode::destroyObject()
{
    if (objectPtr == nullptr || destroyFunction == nullptr)
        return;

    // A display checks the type of its buffer's writer under the buffer's lock, and the object's
    // own part goes before the base that would leave the link: it leaves while the object is whole.
    constexpr auto displayBuffers = (size_t) plexo::ExternalData::DataType::DisplayBuffer;
    const auto firstDisplayBuffer = std::accumulate (numDataObjects.begin(), numDataObjects.begin() + displayBuffers, 0);

    for (int i = 0; i < numDataObjects[displayBuffers]; ++i)
        bindExternalData (plexo::ExternalData(), firstDisplayBuffer + i);

    destroyFunction (objectPtr);

    // The storage stays for a next object of the same size; the object's bytes go.
    std::memset (objectPtr, 0, objectSize);
    objectPtr = nullptr;
    innerObject = nullptr;
    destroyFunction = nullptr;
    parameters.clear();
    numParameters = 0;
}

void* OpaqueNode::allocate (size_t size)
{
    if (size == objectSize && (heapBuffer != nullptr || size <= inlineSize) && objectSize != 0)
        return size > inlineSize ? alignTo16 (heapBuffer) : alignTo16 (inlineBuffer);

    if (objectSize > inlineSize)
    {
        std::free (heapBuffer);
        heapBuffer = nullptr;
    }

    objectSize = size;

    if (size <= inlineSize)
        return alignTo16 (inlineBuffer);

    heapBuffer = std::calloc (1, size + 16);

    if (heapBuffer == nullptr)
        throw std::bad_alloc();

    return alignTo16 (heapBuffer);
}

void OpaqueNode::setParameterSpecs (ParameterSpecList& list)
{
    sortParameterSpecs (list);
    numParameters = list.size();
    parameters = list;
}
} // namespace patchgraph
