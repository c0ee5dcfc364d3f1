#pragma once

#include "engine/core/controller/NeuralNetworkHolder.h"
#include "engine/core/threading/SpinReadWriteLock.h"

namespace norvo
{
/** The side of a registered network that runs its model: instances with a state of their own,
    one value in and out per inference. A node runs a private clone with one instance per
    channel (and voice). The instances are read under the lock: the audio thread tries its read
    side once per block, whoever changes the model holds its write side. A registered network
    that is not one of these cannot be run; a node connected to it passes its signal. */
class NeuralNetworkModel
{
public:
    virtual ~NeuralNetworkModel() = default;

    /** A new network of the same id whose count instances copy this one's first instance; the
        single-instance flag carries over. Not on the audio thread. */
    virtual NeuralNetworkHolder::Network::Ptr clone (int numInstances) const = 0;

    /** Set for a model that holds all channels in one instance. */
    virtual bool isSingleInstance() const = 0;

    virtual int getNumInstances() const = 0;

    /** Audio thread, with the lock's read side held: one inference of the instance, in place.
        An instance without a built model leaves the value. */
    virtual void process (int instance, float& value) noexcept = 0;

    /** Clears the state of the instance; -1 clears every instance. */
    virtual void reset (int instance) noexcept = 0;

    SpinReadWriteLock& getLock() const noexcept { return lock; }

    /** The runnable side of a registered network, or null. */
    static NeuralNetworkModel* of (NeuralNetworkHolder::Network* n) { return dynamic_cast<NeuralNetworkModel*> (n); }

private:
    mutable SpinReadWriteLock lock;
};
} // namespace norvo
