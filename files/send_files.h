#pragma once

enum class SendMode { Send, Display };

// COPY (send) and TYPE (display) of the files that the specification matches.
void send_files(const char* specification, SendMode mode);
