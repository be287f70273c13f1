// Output handles of a server-side worker send their text to the client.
// This library connects to workers but does not serve as one, so no output
// handle of this kind is ever opened; the calls answer 10024.
#include "env/errors.h"
#include "runtime/gfile.h"

namespace tvk {

// Sets the client record's text position to 0.
int gfileremoteopen(Env *env, ClientRec *) {
  return unbuilt(env, "sending files to a remote client is not available in this build");
}

// Appends the text to the client record's 65536-byte buffer, first sending
// the buffered text as one char-array argument when both would not fit.
int gfileremotewrite(Env *env, ClientRec *, const char *, size_t) {
  return unbuilt(env, "sending files to a remote client is not available in this build");
}

// Sends the buffered text, then a single NUL character, then the
// connection's pending bytes.
int gfileremoteclose(Env *env, ClientRec *) {
  return unbuilt(env, "sending files to a remote client is not available in this build");
}

}  // namespace tvk
