#pragma once
// The names of node message files, and the names under which one node holds a message it has
// taken: in the home directory too, but never a message name and never another node's.
#include <cstddef>

// "NODE<from>.<to>" with one or more digits on each side; anything else is not a message.
bool parse_message_name(const char* name, unsigned& from, unsigned& to);

// "zt", "a" for a message to all or "d" for one to this node alone, the sender in four digits,
// a slot digit, and this node's number as the extension. False when it does not fit 8.3.
bool make_claim_name(char* out, size_t size, unsigned from, bool for_all, char slot);
// A claim name of this node's own, as the search shows it ("ZTA00030.007").
bool parse_claim_name(const char* name, unsigned& from, bool& for_all);
// The node whose claim a name is, whichever node that is.
bool claim_owner(const char* name, unsigned& node);
// The search pattern for this node's claim names, without the directory.
void claim_pattern(char* out, size_t size);
