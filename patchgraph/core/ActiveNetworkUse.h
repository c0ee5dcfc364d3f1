#pragma once

#include "patchgraph/core/DspNetwork.h"

#include <functional>
#include <optional>

namespace patchgraph
{
/** Marks, for the calling thread, a read of a holder's network lock it holds, so a call made
    inside that read (an owner's attribute from a render or a callback) does not take the read
    side again: a second read waits for a writer that itself waits for the first, for ever. */
class NetworkLockRead
{
public:
    /** Null marks nothing. */
    explicit NetworkLockRead (const norvo::SpinReadWriteLock* lockRead) noexcept;
    ~NetworkLockRead();

    NetworkLockRead (const NetworkLockRead&) = delete;
    NetworkLockRead& operator= (const NetworkLockRead&) = delete;

    /** Any thread, the audio thread too: walks this thread's marks, allocates nothing. */
    static bool isReadHere (const norvo::SpinReadWriteLock& l) noexcept;

private:
    const norvo::SpinReadWriteLock* lock;
    const NetworkLockRead* outer = nullptr;
};

/** The read side of a holder's lock for one call from outside its renders into its networks:
    waited for with mayWait, else tried once and never waited for (no access while a writer
    holds or waits for it). A thread that already reads the lock uses that read; one that writes
    it has access. Without a holder there is no lock to read, and so access. */
class HolderRead
{
public:
    HolderRead (DspNetwork::Holder* holder, bool mayWait) noexcept;

    HolderRead (const HolderRead&) = delete;
    HolderRead& operator= (const HolderRead&) = delete;

    bool hasAccess() const noexcept { return access; }

private:
    std::optional<norvo::SpinReadWriteLock::ReadScope> reader;
    std::optional<norvo::SpinReadWriteLock::TryReadScope> tryReader;
    std::optional<NetworkLockRead> mark;
    bool access = true;
};

/** A holder's active network for one call from outside its renders (an owner's attribute set
    or read), found and used under the read side of the holder's lock: clearAllNetworks, which
    resets it under the write side before the networks go, waits for the call, and a call after
    it finds no network. With mayWait false (the audio thread) the read side is tried once and
    never waited for: while a writer holds it there is no access and the call is skipped. A
    thread that already reads the lock uses that read. */
class ActiveNetworkUse
{
public:
    ActiveNetworkUse (DspNetwork::Holder& holder, bool mayWait) noexcept;

    ActiveNetworkUse (const ActiveNetworkUse&) = delete;
    ActiveNetworkUse& operator= (const ActiveNetworkUse&) = delete;

    /** False only when the try met a writer: the call must reach neither network nor anything
        in its place. */
    bool hasAccess() const noexcept { return read.hasAccess(); }

    /** The active network for the span of this use; null without one or without access. */
    DspNetwork* get() const noexcept { return network; }

private:
    HolderRead read;
    DspNetwork* network = nullptr;
};

/** Calls f for each network the holder lists, then, given embeddedToo, each embedded one, under
    the read side of the holder's lock (or the read this thread holds already), under whose write
    side the lists are added to and cleared on other threads. Not on the audio thread; f must
    neither write the lock nor keep a network past its call without a hold of its own. */
void forEachListedNetwork (DspNetwork::Holder& holder, const std::function<void (DspNetwork&)>& f, bool embeddedToo = false);

/** A holder's active network for a preparation, a reset or a walk of its nodes, found and used
    under the write side of the holder's lock, which the preparation and the reset take for
    themselves anyway: a clear waits for the call, and a call after it finds no network. As any
    writer, not on a thread that reads the lock (a read waits for none but its own writer). */
class ActiveNetworkWrite
{
public:
    explicit ActiveNetworkWrite (DspNetwork::Holder& holder) noexcept;

    ActiveNetworkWrite (const ActiveNetworkWrite&) = delete;
    ActiveNetworkWrite& operator= (const ActiveNetworkWrite&) = delete;

    /** The active network for the span of this write; null without one. */
    DspNetwork* get() const noexcept { return network; }

private:
    norvo::SpinReadWriteLock::WriteScope writer;
    DspNetwork* network = nullptr;
};
} // namespace patchgraph
