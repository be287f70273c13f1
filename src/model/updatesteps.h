// Steps of the model update that remove deleted elements, bring the SOS,
// quadratic-constraint, bilinear and cone blocks up to date, refresh the
// derived counts, and keep the name and tag storage compact and the tags
// unique.
//
// Every step either completes or leaves the problem data as it found it:
// the fallible work (allocations, validations) comes before the first
// change, so a failed update never leaves indices past the end.
#pragma once

#include <cstdint>

namespace tvk {

struct ArraySet;
struct Env;
struct Model;

// Room of a deletion step: the index map and the renumbered stores (the
// scenario right-hand sides for constraints; the objectives, scenario
// bounds and objectives for variables) when built beforehand.
struct DeleteRoom {
  int32_t *map = nullptr;
  int maplen = 0;
  ArraySet *sets[4] = {nullptr, nullptr, nullptr, nullptr};
  bool built = false;
};

// Removes the constraints flagged for deletion (per-constraint bit 0x1)
// from the problem data and from everything that refers to rows by index;
// the kept rows keep their order. 0 or 10001. With room (reservedeletion)
// the step allocates nothing.
int deletequeuedconstrs(Model *model, DeleteRoom *room = nullptr);
// The same for variables (per-variable bit 0x1): columns, the quadratic
// objective, SOS, general, nonlinear, quadratic, bilinear and cone
// constraints, the multi-objective and scenario stores, MIP starts and the
// piecewise-linear objective. 0, 10001, 10029 (a bilinear product variable
// or a variable a general constraint needs is deleted) or the code of the
// general, nonlinear or piecewise-linear store. room as for the
// constraints.
int deletequeuedvars(Model *model, DeleteRoom *room = nullptr);
// The room of a deletion step, made before the update changes anything:
// the index map over the n variables (vars) or constraints the model will
// have after the additions and, with sets, the renumbered copies of the
// multi-objective and scenario stores (only valid when nothing changes
// those stores before the step). 0 or 10001.
int reservedeletion(Model *model, bool vars, int n, bool sets, DeleteRoom *room);
void freedeleteroom(Env *env, DeleteRoom *room);
// The check deletequeuedvars makes before it changes anything, for a
// caller that wants to refuse the whole update before its first step.
// 0, 10001 or 10029.
int checkqueuedvardeletions(Model *model);

// Orders the members of every SOS whose weights go both up and down by
// decreasing weight (equal weights by decreasing position) and warns once
// about duplicate weights; marks the weights checked. 0 or 10001.
int checksosweights(Model *model);
// Applies the queued changes, deletions and additions of quadratic
// constraints; 0 or 10001. Frees the sub-record in every case.
int applyqconstrchanges(Model *model);
// Appends the queued bilinear constraints; 0 or 10001. Frees the sub-record.
int appendqueuedbilinear(Model *model);
// Applies the queued cone deletions and additions; 0 or 10001. Frees the
// sub-record.
int applyconechanges(Model *model);
// The room of the three steps above, made before the update changes
// anything, so that the steps allocate nothing. 0 or 10001.
int reserveqconstrchanges(Model *model);
int reservebilinear(Model *model);
int reservecones(Model *model);

// Recounts the nonzeros (and with typeschanged the integer and binary
// counts) and refreshes the attribute index: rebuilt with rowschanged,
// else its result attributes unbound unless basisdecision is 2. 0 or the
// index's error (the old index stays then).
int finishupdate(Model *model, int rowschanged, int basisdecision, int typeschanged);
// Rebuild the name (tag) storage with only the strings in use; 0 or 10001,
// nothing changed on failure.
int compactnames(Model *model);
int compacttags(Model *model);
// No two constraints, variables or quadratic constraints may share a tag;
// 0, 10003 with "%s tags need to be unique." or 10001. On success the
// problem data's count of tagged elements is the number of non-empty tags.
int checktags(Env *env, Model *model);
// The check of one tag array of count elements; counter grows by the
// non-empty tags seen.
int checktaglist(Env *env, char **tags, int count, const char *kind, int64_t *counter);

}  // namespace tvk
