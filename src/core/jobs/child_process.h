#pragma once

#include <atomic>
#include <memory>

class QProcess;

// The rules every child process of the program follows, written once: it dies with the
// program, it gets a grace time to stop before it is killed, and whoever owns it kills it and
// waits for it before going away.

// How long a child may take to stop after the termination signal before it is killed.
constexpr int KILL_GRACE_MS = 3000;

// Should the program itself be killed, the child goes with it rather than run on unseen. Call
// before starting the process.
void dieWithParent(QProcess *process);
// Sends the termination signal, and kills the child if it still runs after the grace time.
void stopChild(QProcess *process);
// How long a killed child is waited for. One stuck in the kernel (reading from a stalled network
// mount) ends only when the kernel lets it, and the program never waits for that.
constexpr int KILL_WAIT_MS = 500;

// Kills the child at once and waits a moment for it, silently: for owners that are going away.
// True when it has ended. Else the object is taken from its owner, which must not delete it,
// and deletes itself once the child ends.
bool killChild(QProcess *process);
// Waits for a started child on a thread without an event loop, up to `timeoutMs` and while
// *stop stays false. True when it ended by itself. Else it is killed; one that even then doesn't
// end is left to the kernel, and `process` is then empty.
bool waitForChild(std::unique_ptr<QProcess> &process,
                  int timeoutMs,
                  const std::atomic<bool> *stop = nullptr);
