#pragma once

#include <functional>

class QObject;

// Logout, shutdown and Ctrl+C send the termination, hang-up and interrupt signals. Their
// default ends the program at once, leaving its children running and its temporary files
// behind; instead `handler` is called from the event loop of `context`'s thread, so the
// program can stop its work and tidy up. A second signal ends the program at once.
void onTerminationSignals(QObject *context, std::function<void()> handler);
