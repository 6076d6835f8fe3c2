#include "platform/posix/fossil_link.h"

#include "platform/posix/fossil_serial.h"
#include "platform/posix/fossil_stream.h"
#include "platform/posix/fossil_telnet.h"
#include "platform/settings.h"

// The only place where the link kind decides anything.
const LinkBackend& link_backend() {
  switch (settings.link) {
    case LinkKind::Stdio:
    case LinkKind::Fd:
      return stream_link;
    case LinkKind::Telnet:
      return telnet_link;
    case LinkKind::Serial:
      return serial_link;
  }
  return stream_link;
}
