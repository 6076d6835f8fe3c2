#pragma once
// The caller's link and the local keyboard: keys in, bytes out, the carrier watched.
#include <cstddef>
#include <cstdint>

// The local keyboard first, then the caller; may end the program when the carrier is gone.
bool key_ready();
// Only after key_ready said true.
uint8_t read_key();
// Every wait for a key: blocks with the processor given up, without a time limit, until the local
// keyboard or the caller has one, and reads it. Carrier loss meanwhile ends the program (code 200).
uint8_t wait_for_key();
// To the caller in a remote call, then always to the local screen.
void send_char(uint8_t b);
// The same for a run of bytes, exactly as send_char of each in turn, with the line and the screen
// each taking the whole run at once where nothing can fall between its bytes.
void send_run(const uint8_t* bytes, size_t size);
// What is queued for the caller goes to the line now, as far as it takes it, before work that
// may take a while; the sent bytes are the same, only sooner.
void send_queued_output();
// Returns once everything sent so far has gone to the line, however long the caller takes to
// take it in; the carrier's loss meanwhile is the immediate exit with code 200.
void send_all_queued();
// Returns only while the carrier is present; otherwise the immediate exit with code 200.
void check_carrier();
// Waits that long with the processor given up, and returns only while the carrier is present:
// its loss during the wait is the immediate exit with code 200. What the caller types meanwhile
// stays queued for read_key.
void pause_seconds(unsigned seconds);
