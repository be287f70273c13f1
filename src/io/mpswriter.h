// State of one MPS write, shared by the section writers of mpswrite.cpp
// and mpswritegc.cpp (not for other folders).
#pragma once

#include <cstdint>

#include "io/writeutil.h"
#include "model/names.h"

namespace tvk {

struct Env;
struct GFile;
struct Model;
struct ProblemData;

constexpr double MPS_INF = 1e30;  // bounds at or beyond count as infinite
constexpr int MPS_GCTYPE_INDICATOR = 7;
constexpr int MPS_GCNAME = 1024;  // general- and nonlinear-constraint names

// Column-wise copy of constraint linear parts: entries beg[j] .. beg[j + 1]
// of column j, each with its owning constraint and coefficient.
struct MpsColumnTerms {
  int64_t *beg;
  int *owner;
  double *val;
};

// Indicator constraints, fetched once (per general constraint; only the
// entries of indicators are filled).
struct MpsIndicators {
  int32_t *types;  // every general constraint's type code
  int count;       // indicators among them
  int *binvar;
  int *binval;
  char *sense;
  double *rhs;
  MpsColumnTerms terms;  // owner: general-constraint index
};

// Objectives of a multi-objective model.
struct MpsObjectives {
  int count;
  int32_t *priority;
  double *weight;
  double *abstol;
  double *reltol;
  double *con;
  MpsColumnTerms terms;  // owner: objective index
  const char **rowname;  // the row of each objective in the file
  char *fallback;        // MPS_OBJNAME bytes per objective: names made up
};

constexpr int MPS_OBJNAME = 32;

struct MpsWriter {
  Model *model;
  Env *env;
  ProblemData *pd;
  GFile *file;
  bool nonames;  // every name is a default name
  bool mip;
  bool lazyused;  // some row has a non-zero Lazy value
  bool failed;    // an output call failed
  double sense;   // objective sense factor
  WriterNames saved;  // detached for the call, put back at its end
  int rescale;             // -1 keep; else the scalemodel mode that restores the scaling
  MpsColumnTerms quadlin;  // owner: quadratic index, then numqconstrs + bilinear index
  MpsIndicators ind;
  MpsObjectives obj;
  char col[VARNAME_MAX + 1];
  char col2[VARNAME_MAX + 1];
  char *row;  // row, quadratic and bilinear names; holds the longest one
  char gname[MPS_GCNAME];
  char num[32];
  char num2[32];
  char objname[16];  // the single objective's row

  // Records an output call's result.
  void put(int rc) {
    if (rc < 0) failed = true;
  }
};

// The name of objective row i (objname for a single objective).
const char *mpsobjrowname(MpsWriter &w, int i);
// Sections of mpswritegc.cpp.
int mpswritepwlobj(MpsWriter &w);
int mpswritegencons(MpsWriter &w);
int mpswritescenarios(MpsWriter &w);

}  // namespace tvk
