// Typed reads of the reply slots a forwarded call left in the client's
// codec. Each answers false when the worker sent something else (another
// type, another element count, or no such value), so that a forwarder
// can refuse a reply that does not fit instead of reading past it.
#pragma once

#include <cstdint>

namespace tvk {

struct ClientRec;

bool replyint(ClientRec *c, int k, int32_t *out);
bool replydbl(ClientRec *c, int k, double *out);
bool replyint64(ClientRec *c, int k, int64_t *out);
// Reply values first to first + n - 1 as int32s into v.
bool replyints(ClientRec *c, int first, int n, int32_t *v);
// Reply value k as an array of the given array type code (ARG_CHARS,
// ARG_INTS, ARG_DOUBLES, ARG_INT64S; ARG_INT64S also accepts ARG_SIZES):
// its data (null for an empty array) and element count.
bool replyarray(ClientRec *c, int k, int32_t type, const void **data, int64_t *count);

}  // namespace tvk
