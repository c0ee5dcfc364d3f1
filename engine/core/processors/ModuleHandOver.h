#pragma once

#include <memory>

namespace norvo
{
class Processor;
class ProcessorModelHost;

/** A module taken out of its tree on a thread that may hold what the message thread waits for
    (a script's builder under the script lock): its views hear of its deletion on the message
    thread, and it stays whole until then. */
struct ModuleHandOver
{
    /** Off the audio thread, before the module leaves its tree: marks it and its subtree for
        deletion and clears the audio thread's links to them, as a retire does, but deletes
        nothing. From then on jobs, look-ups and the audio thread find it gone. */
    static void unlink (Processor& module);

    /** Takes a module that is out of its tree to the message thread: there its delete listeners
        are told, its weak references cleared and it is retired. A pending call the host drops
        unrun still retires it. */
    static void endOnMessageThread (ProcessorModelHost& host, std::unique_ptr<Processor> module);

    /** Tells the delete listeners of a module that goes and of each module in its subtree, its
        own first: a view of a child holds that child as long as a view of the module holds it. */
    static void tellDeletion (Processor& module);
};
} // namespace norvo
