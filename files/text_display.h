#pragma once
// Paged display of a text file on the caller's screen.

// Shows the text file open in input_stream, page by page while paging is on.
void show_text_file();
