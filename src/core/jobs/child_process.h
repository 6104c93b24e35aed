#pragma once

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
// Kills the child at once and waits for it, silently: for owners that are going away.
void killChild(QProcess *process);
