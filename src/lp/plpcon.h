// Concurrent LP of the LP entry: LP methods race on copies of a model (the
// model itself or its presolved model) and the winner's result is taken
// over; and the learned choice between that race and the barrier alone.
#pragma once

#include <cstdint>

namespace tvk {

struct ConcurrentInstance;
struct Env;
struct Model;
struct WorkCounter;

// The start of the two-instance race of sifting; every member may be null.
struct ConcurrentStart {
  const int *basis;         // statuses of the columns, then of the rows
  double *primal;           // start values of columns, then rows (instance 0)
  double *dual;             // reduced costs, then row duals (instance 0)
  int normcount;            // dual norms of instance 0 (VDualNorm entries)
  const int *normlist;
  const double *normvalues;
};

// Solves model by the race that the plan choice gives for `method` and
// concmethod, or, with a start, by the race of dual against primal simplex
// from that start (deterministic). usermodel is the model the host sees
// (model itself when the call works on it). *winmethod (may be null)
// receives the winner's Method, or -1. 0 or an error code.
int concurrentlp(Model *usermodel, Model *model, int method, int concmethod, const ConcurrentStart *start,
                 int *winmethod, WorkCounter *timer);
// The body of one instance; always 1.
int concurrentlpworker(ConcurrentInstance *slot);

// 1 when the barrier alone is chosen over the race, else 0; 0 or 10001.
int learnedmethodchoice(Model *model, int *choice);
// Statistics of a vector: the largest absolute value over the mean
// absolute nonzero value, the share of repeats at 1e-12 among all n
// entries and the share of near-repeats (at 1e-8, not at 1e-12) among the
// nonzeros; either share may be null. 0 or 10001 (every output 0).
int valuestats(Env *env, const double *values, int64_t n, double *ratio, double *repeat, double *nearrepeat);

// The twelve features of the method choice, in feature-name order.
constexpr int LEARNED_FEATURES = 12;
extern const char *const learnedfeaturenames[LEARNED_FEATURES];
// Computes them for the model's problem data; 0 or 10001.
int learnedfeatures(Model *model, double *features);
// The score of the boosted trees for a feature vector: negative chooses
// the barrier alone.
double learnedscore(const double *features);

}  // namespace tvk
