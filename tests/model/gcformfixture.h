// A working model built from a small public-API model, with one open
// translation of general constraints over it, for the tests of the MIP
// forms of the families: readers of the buffered rows, columns and SOS
// sets and of the defined-column records.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "gcfixture.h"
#include "model/gctranslate.h"
#include "model/pending.h"
#include "presolve/prepmodel.h"
#include "presolve/redlog.h"

struct GcForm : GcModel {
  tvk::PresolveModel *pm = nullptr;
  tvk::GcTranslate t{};
  bool opened = false;

  void TearDown() override {
    if (opened) tvk::gcclose(t);
    if (model()) tvk::freepresolvemodel(model()->env, &pm);
    GcModel::TearDown();
  }
  // Model parameters must be set before open().
  void setint(const char *name, int v) { ASSERT_EQ(TVKsetintparam(TVKgetenv(hm), name, v), 0); }
  void setdbl(const char *name, double v) { ASSERT_EQ(TVKsetdblparam(TVKgetenv(hm), name, v), 0); }
  void settype(int j, char c) { ASSERT_EQ(TVKsetcharattrelement(hm, "VType", j, c), 0); }
  // Builds the working model and opens the translation; every column's
  // locks are set to lock (the cases set what they test).
  void open(int lock = 0) {
    update();
    ASSERT_EQ(tvk::buildpresolvemodel(model(), nullptr, 1, nullptr, &pm), 0);
    ASSERT_EQ(tvk::gcopen(t, model()->env, model(), pm), 0);
    opened = true;
    ASSERT_EQ(tvk::gcscratch(t, pm->ncols + 1, pm->ncols + 1, std::max(2, pm->ncols)), 0);
    for (int j = 0; j < pm->ncols; j++) t.locks[j] = static_cast<uint8_t>(lock);
  }
  double lb(int j) const { return tvk::gclb(t, j); }
  double ub(int j) const { return tvk::gcub(t, j); }
  char type(int j) const { return tvk::gctype(t, j); }
  int newcols() const { return t.vars->count; }
  int nrows() const { return t.cons->count; }
  int nsos() const { return t.sos->count; }
  // Buffered row i as column -> coefficient.
  std::map<int, double> row(int i) const {
    std::map<int, double> r;
    for (int64_t p = t.cons->beg[i]; p < t.cons->beg[i + 1]; p++) r[t.cons->ind[p]] += t.cons->val[p];
    return r;
  }
  char sense(int i) const { return t.cons->sense[i]; }
  double rhs(int i) const { return t.cons->rhs[i]; }
  std::vector<int> sos(int i) const {
    return std::vector<int>(t.sos->members + t.sos->beg[i], t.sos->members + t.sos->beg[i + 1]);
  }
  int sostype(int i) const { return t.sos->types[i]; }
  // Defined-column records, newest first.
  std::vector<const tvk::RedRows *> defrecords() const {
    std::vector<const tvk::RedRows *> out;
    for (const tvk::ReductionRec *r = pm->loghead; r; r = r->next)
      if (r->type == tvk::RED_DEFVAR) out.push_back(static_cast<const tvk::RedRows *>(r->payload));
    return out;
  }
  // Whether the marks the families use are all clear again.
  bool marksclear() const {
    for (int j = 0; j < pm->ncols; j++)
      if (pm->marks[j] != 0) return false;
    return true;
  }
};
