// A nonlinear-constraint addition replayed from a recorded or received
// call: the decoded arguments become a record queued on the model.
#pragma once

namespace tvk {

struct Model;

// args points at the decoded elements in call order: the name (a string,
// or null without one), the type (int32), the sense (char), the resultant
// and argument columns (int32); then for an expression the node count
// (int32) and the opcode, parent (int32 arrays) and data (double array);
// for POLY the coefficient count (int32) and the coefficients; for EXPA,
// LOGA, POW and SIGNPOW the parameter a (double); nothing more for the
// other function types. The record joins the model's pending additions.
// 0, 10003 for a type other than 6 or 9..19 (or what the record refuses),
// 10001; nothing is queued on failure.
int replaynlconstr(Model *model, const void *const *args);

}  // namespace tvk
