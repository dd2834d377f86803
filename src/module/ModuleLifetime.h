// What the module does when the loader attaches it to the game process and
// detaches it again; the system's entry point calls these two.
#pragma once

#include "platform/Module.h"

// Installs the connect redirection and starts the worker thread, without
// waiting for it and without any network or file work.
void ModuleAttach(platform::ModuleHandle module);

// Removes the redirection, then ends the proxy host; the hook object is kept
// for threads still inside the detour. otherThreadsEnded: the system has
// killed every other thread (a process exit on Windows): nothing is touched.
void ModuleDetach(bool otherThreadsEnded);
