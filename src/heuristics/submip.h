// Sub-MIPs: the environment of a model solved inside another solve, and
// the restricted copy of a MIP model for a box of column bounds.
#pragma once

#include <cstdint>

namespace tvk {

struct CutPool;
struct Env;
struct Model;
struct WorkCounter;

// Turns the environment copy of a derived model into that of an inner
// solve: every parameter back to its default, then tolerances no looser
// than the parent's, the parent's switches that must carry over, one
// thread, no output, a shifted seed, the node limit, a work cap of the
// counter's work plus budget, and a cutoff no higher than the given one.
// Restricted mode (or a parent already in it) marks the copy level 2, else
// level 1. The time and work limits of the copy survive the reset.
void setsubmipparams(Env *sub, Env *parent, int restricted, WorkCounter *counter, double nodelimit, double budget,
                     double cutoff);

// Puts the gap, stop, limit, improvement-start, no-relaxation, soft-limit
// and pool parameters of env back to their defaults, in a fixed order; the
// first failing reset ends it with its code.
int resetsublimits(Env *env);

// The sub-MIP of source for the box lb, ub: columns with ub - lb at most
// 1e-10 are fixed and move into right-hand sides and the objective
// constant; the others keep the box as their bounds. rowslackub (per row,
// or null) makes a row with a slack bound below 1e-10 an equality;
// extrarows adds the pool's relaxation cuts as rows; rowmask (per row, or
// null) leaves rows with 0 out. colmap gets the sub-MIP column of every
// source column, -1 for a fixed one. An infeasible box gives 0 with
// *submodel null. 0, 10001 or the code of a model-building call; the
// partly built model is freed on every failure.
int buildsubmip(Env *env, Model *source, const char *coltypes, const double *rowslackub, const CutPool *extrarows,
                const uint8_t *rowmask, Model **submodel, int32_t *colmap, const double *lb, const double *ub,
                WorkCounter *work);

}  // namespace tvk
