#pragma once

// Shows the text file open in input_stream, page by page while paging is on.
void show_text_file();
