#pragma once
// The spy socket as the rest of the platform sees it.
#include <poll.h>

constexpr int spy_max_wait_fds = 9;

struct WaitAsk;
// The spies as a source of the waits, from the moment the socket is offered: the descriptors to
// watch (at most spy_max_wait_fds), and afterwards what poll reported on them: spies are let
// in, their keys join the local keyboard's, a spy that fell behind gets the picture whole once
// it has room again, a spy gone is dropped.
int spy_wait_fds(pollfd* fds, const WaitAsk& ask);
void spy_wait_result(const pollfd* fds, int count, const WaitAsk& ask);
// Where the console repaints: the spies get the picture when it has changed. Without force it
// happens at most once per repaint interval, and the spies are looked after then as well, since
// output that runs on leaves no wait to do it in.
void spy_refresh(bool force);
// One ring of the bell at every spy.
void spy_ring();
// As an external program starts and once it has ended. shown: its output reaches the local
// screen, which the spies are sent as always, and their keys go to it. Otherwise (a transfer's
// stream, a local call's program on the console's own terminal) the spies are told on the status
// row that a program runs, until it ends, and what they type meanwhile is dropped: held, it
// would run as commands once the program ended. Their hang-up works either way.
void spy_program_starts(bool shown);
void spy_program_ends();
// At every exit: the socket removed, if it is still ours. Safe from a signal handler.
void spy_shutdown();
// The socket's path while the node offers one; nullptr otherwise.
const char* spy_socket_path();
