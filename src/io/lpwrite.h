// State of one LP write, shared by the section writers of lpwrite.cpp and
// lpwritegc.cpp (not for other folders).
#pragma once

#include <cstddef>
#include <cstdint>

#include "io/lp.h"
#include "io/writeutil.h"
#include "model/names.h"

namespace tvk {

struct Env;
struct GFile;
struct Model;
struct ProblemData;

constexpr double LP_INF = 1e30;  // bounds at or beyond count as infinite
constexpr int LP_GCTYPE_INDICATOR = 7;
constexpr int LP_NAMEBUF = 512;  // row, quadratic, general and other label names

// Buffered output with the line length the breaking rules count.
struct LpOut {
  GFile *file = nullptr;
  char *buf = nullptr;
  size_t n = 0;
  bool failed = false;
  int linelen = 0;

  void put(const char *s, size_t len);
  void put(const char *s);
  void printf(const char *fmt, ...) __attribute__((format(printf, 2, 3)));
  // Before the token: a line end and two blanks when the line holds 3 or
  // more characters and the token would make it reach 76.
  void token(const char *s, int indent = 2);
  void tokenf(const char *fmt, ...) __attribute__((format(printf, 2, 3)));
  void flush();
};

struct LpWriter {
  Model *model;
  Env *env;
  ProblemData *pd;
  LpOut out;
  bool nonames;  // every name is a default name
  bool lazyused;
  double sense;  // objective sense factor
  int rescale;   // -1 keep; else the scalemodel mode that restores the scaling
  WriterNames saved;  // detached for the call, put back at its end
  int32_t *gctypes;  // per general constraint
  // Column names as written, in one block.
  char **col;
  char *colblock;
  char name[LP_NAMEBUF];
  char num[128];
  char num2[128];
  bool wroteconstant;
};

// Number texts into the writer's buffers.
inline const char *lpval(LpWriter &w, double v) {
  lpvaluestr(w.num, v);
  return w.num;
}

// A term " sign coef name" with the empty parts left out.
void lpterm(LpWriter &w, const char *sign, const char *coef, const char *name);

// Sections of lpwritegc.cpp.
int lpwritegencons(LpWriter &w);
int lpwritescenarios(LpWriter &w);

}  // namespace tvk
