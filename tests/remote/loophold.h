// Test hooks of the loopback worker's optimize-type runs (loopopt.cpp).
// They are process-wide: a test sets them before the optimize it is about
// and clears them after it (HoldGuard does both).
//
// A hold makes a run wait at the callbacks of one where code, after the
// event of that callback has gone to the client, until the client's
// requests of the given commands have all arrived during the run; it then
// applies those that callback takes. That pins a request the client makes
// in answer to an event to a known point of the worker's solve, whatever
// the timing. A hold may wait for a callback of another where code to
// have streamed its event first (the event the client answers).
//
// The worker also notes every request it applied (or failed to apply)
// through the callback API, with the where code and the call's status.
#pragma once

#include <string>
#include <vector>

namespace loopsrv {

struct AppliedRequest {
  int cmd = 0;
  int where = -1;   // where code of the worker's callback that applied it
  int status = 0;   // what the callback call returned
  std::string detail;  // 31: "name=value"; 80: the values; 62: the objective number
};

struct Hold {
  int where = -1;  // where code of the callbacks that wait, -1 for none
  int after = -1;  // they wait only once a callback of this where code has streamed its event; -1: from the start
  std::vector<int> commands;
};

// Holds every later run as given, at most 10 seconds per callback; a hold
// without commands or where code ends it.
void holdruns(const Hold &hold);
std::vector<AppliedRequest> appliedrequests();
void clearappliedrequests();

// Sets a hold for its scope and starts the scope with an empty record of
// applied requests.
struct HoldGuard {
  explicit HoldGuard(const Hold &hold) {
    clearappliedrequests();
    holdruns(hold);
  }
  ~HoldGuard() { holdruns(Hold{}); }
  HoldGuard(const HoldGuard &) = delete;
  HoldGuard &operator=(const HoldGuard &) = delete;
};

}  // namespace loopsrv
