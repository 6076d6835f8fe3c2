#pragma once
// Sending files to the caller through a transfer program, or showing them.

enum class SendMode { Send, Display };

// COPY (send) and TYPE (display) of the files that the file pattern matches.
void send_files(const char* file_spec, SendMode mode);
