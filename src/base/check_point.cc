#include "base/check_point.h"

namespace unitlearn {

volatile std::sig_atomic_t g_event_pending = 0;
volatile std::sig_atomic_t g_break_requested = 0;
volatile std::sig_atomic_t g_pause_requested = 0;

namespace {

void default_service() {
  g_pause_requested = 0;
  g_event_pending = 0;
  if (g_break_requested) {
    g_break_requested = 0;
    throw BreakRequest{};
  }
}

EventService g_service = default_service;

}  // namespace

void set_event_service(EventService service) {
  g_service = service != nullptr ? service : default_service;
}

void service_pending_events() { g_service(); }

void request_break() {
  g_break_requested = 1;
  g_event_pending = 1;
}

void request_pause() {
  g_pause_requested = 1;
  g_event_pending = 1;
}

}  // namespace unitlearn
