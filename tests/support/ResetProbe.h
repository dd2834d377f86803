#pragma once

// Whether this system's sockets report a peer's reset, once it has arrived,
// to a reader as an error (as Linux and Windows do) or as an orderly end of
// the stream (as wine does): asked of a plain socket pair, so that a test of
// our own code can pin the one outcome the system calls for.
bool ResetReadsAsAnError();
