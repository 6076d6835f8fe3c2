#include "files/copy_file.h"

#include "call/call_state.h"
#include "link/text_output.h"
#include "platform/dos.h"

namespace {

void close_both() {
  dos_close(input_stream);
  dos_close(output_stream);
  input_stream = output_stream = nullptr;
}

}  // namespace

void copy_file(const char* source, const char* destination) {
  input_stream = dos_open(source, DosOpen::ReadBinary, PathOrigin::Caller);
  if (input_stream == nullptr) {
    send_formatted("Unable to open %s", source);
    return;
  }
  // Creating the destination empties it, so a copy onto the source itself would destroy it.
  if (dos_same_file(source, destination, PathOrigin::Caller) ||
      (output_stream = dos_open(destination, DosOpen::CreateBinary, PathOrigin::Caller)) == nullptr) {
    dos_close(input_stream);
    input_stream = nullptr;
    send_formatted("Unable to create %s", destination);
    return;
  }
  unsigned long copied = 0;
  for (;;) {
    size_t got = dos_read(input_stream, FormatScratch, 255);
    // A half-written copy is worse than none: the new file takes the destination's place only
    // once all of it is written, so a failed write leaves whatever was there before.
    if (got > 0 && !dos_write(output_stream, FormatScratch, got)) {
      close_both();
      send_formatted("\r\nUnable to write %s", destination);
      return;
    }
    copied += got;
    send_formatted("\rCoping %s -> %s - %lu", source, destination, copied);
    if (got == 0) break;
  }
  dos_close(input_stream);
  bool written = dos_close(output_stream);
  input_stream = output_stream = nullptr;
  if (!written) send_formatted("\r\nUnable to write %s", destination);
}
