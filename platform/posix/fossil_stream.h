#pragma once
// The stdio and fd:N links: the caller's bytes as they come, on the descriptors the BBS hands us.
// The serial and telnet links are byte streams as well and take from here what they share.
#include "platform/posix/fossil_link.h"

extern const LinkBackend stream_link;

int stream_inherited_fds(int fds[2]);  // descriptors 0 and 1, or the one that ZOLT_LINK names
bool stream_line_path(uint8_t port, std::string& path);  // none: the line is inherited
// The inherited descriptors as the link's ends; false with a reason when they can't be used.
bool stream_take_ends(LinkEnds& ends, char* reason, size_t reason_size);
bool stream_open(uint8_t port, LinkEnds& ends, char* reason, size_t reason_size);
long stream_read(const LinkEnds& ends, uint8_t* data, size_t room, bool& more);
void stream_write(const uint8_t* bytes, size_t size);
void stream_finish_output();
bool stream_carrier_up(const LinkEnds& ends);
// The program is given the link's own descriptors; only hang-ups are watched meanwhile.
ChildStreams stream_child_begin(const LinkEnds& ends);
int stream_child_wait_fds(const LinkEnds& ends, pollfd* fds);
void stream_child_wait_result(const LinkEnds& ends, const pollfd* fds, int count);
void stream_child_end(const LinkEnds& ends);
