/*
 * Answers all three checks as if no multitasker ran; releases return at once.
 */
#include "platform/multitasker.h"

bool mt_desqview_present() { return false; }
bool mt_int2f_vector_null() { return true; }
bool mt_windows_enhanced_present() { return false; }
void mt_release_windows() {}
void mt_release_desqview() {}
