#include "platform/posix/program_hooks.h"

#include "platform/console.h"
#include "platform/posix/clock.h"

namespace {

ProgramHooks hooks{};
bool unpainted = false;
long long unpainted_since_ms = 0;

}  // namespace

void dos_set_program_hooks(const ProgramHooks& given) { hooks = given; }

void program_output_draw(const uint8_t* bytes, size_t size) {
  if (hooks.draw == nullptr || size == 0) return;
  hooks.draw(bytes, size);
  if (!unpainted) unpainted_since_ms = monotonic_ms();
  unpainted = true;
}

void program_output_end() {
  if (hooks.drawn != nullptr) hooks.drawn();
}

bool program_output_unpainted() { return unpainted; }

long long program_output_unpainted_since_ms() { return unpainted_since_ms; }

void program_output_repaint() {
  unpainted = false;
  console_refresh(true);
}

void program_ended_badly(const char* command, const ProgramEnd& end) {
  if (hooks.ended_badly != nullptr) hooks.ended_badly(command, end);
}
