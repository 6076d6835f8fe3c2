#pragma once
// The host's stand-in for the multitaskers' installation checks and time-slice releases.

bool mt_desqview_present();
bool mt_int2f_vector_null();
bool mt_windows_enhanced_present();
void mt_release_windows();
void mt_release_desqview();
