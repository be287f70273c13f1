// A presolve working model built by hand from a small dense LP, in the
// linked or the compressed form, with the few edits the reduction-log and
// postsolve tests need (dead entries, removed rows and columns). Its arrays
// live in the fixture; only the maps and the log arena are taken through
// the environment, because the presolved-model build moves them into the
// presolve record.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "presolve/prepmodel.h"
#include "presolve/presolverec.h"
#include "presolve/redlog.h"
#include "runtime/malloc.h"

namespace tvktest {

struct HandLp {
  int m = 0, n = 0;
  std::vector<double> a;  // row-major m x n
  std::vector<double> rhs;
  std::string sense;      // '<', '>' or '=' per row
  std::vector<double> lb, ub, obj;
  double objcon = 0.0;  // the user's objective constant
  double at(int i, int j) const { return a[static_cast<size_t>(i) * n + j]; }
};

class HandModel {
 public:
  tvk::Env *env;
  tvk::PresolveModel pm{};
  std::vector<int32_t> rowcnt, colcnt, colflags;
  std::vector<double> lb, ub, obj, rhs, multlo, multhi, maxrel, minrel;
  std::vector<int32_t> maxinf, mininf;
  std::vector<char> sense;
  std::vector<tvk::PresolveNz> nodes;
  std::vector<tvk::PresolveNz *> rowhead, colhead;
  std::vector<int64_t> rowbeg, colbeg;
  std::vector<int32_t> rowlen, collen, rowind, colind;
  std::vector<double> rowval, colval;

  HandModel(tvk::Env *e, const HandLp &lp, bool compressed = false, int mode = 0) : env(e) {
    int m = lp.m, n = lp.n;
    rowcnt.assign(m, 0);
    colcnt.assign(n, 0);
    colflags.assign(n, 0);
    lb = lp.lb;
    ub = lp.ub;
    obj = lp.obj;
    rhs = lp.rhs;
    multlo.assign(n, 1.0);
    multhi.assign(n, 1.0);
    maxrel.assign(m, 0.0);
    minrel.assign(m, 0.0);
    maxinf.assign(m, 0);
    mininf.assign(m, 0);
    sense.assign(m, '<');
    std::vector<double> sign(m, 1.0);
    for (int i = 0; i < m; i++) {
      if (lp.sense[i] == '>') {
        sign[i] = -1.0;
        rhs[i] = -rhs[i];
      }
      sense[i] = lp.sense[i] == '=' ? '=' : '<';
    }
    int nz = 0;
    for (double v : lp.a) nz += v != 0.0;
    nodes.resize(static_cast<size_t>(nz));
    rowhead.assign(m, nullptr);
    colhead.assign(n, nullptr);
    // Nodes row by row; column lists in row order.
    std::vector<tvk::PresolveNz *> coltail(n, nullptr), rowtail(m, nullptr);
    int k = 0;
    for (int i = 0; i < m; i++)
      for (int j = 0; j < n; j++) {
        double v = lp.at(i, j) * sign[i];
        if (v == 0.0) continue;
        tvk::PresolveNz *z = &nodes[k++];
        *z = {v, i, j, nullptr, nullptr};
        (rowtail[i] ? rowtail[i]->nextinrow : rowhead[i]) = z;
        rowtail[i] = z;
        (coltail[j] ? coltail[j]->nextincol : colhead[j]) = z;
        coltail[j] = z;
        rowcnt[i]++;
        colcnt[j]++;
      }
    if (compressed) {
      rowbeg.assign(m + 1, 0);
      colbeg.assign(n + 1, 0);
      rowlen.assign(m, 0);
      collen.assign(n, 0);
      for (int i = 0; i < m; i++) {
        rowbeg[i + 1] = rowbeg[i];
        for (int j = 0; j < n; j++)
          if (lp.at(i, j) != 0.0) {
            rowind.push_back(j);
            rowval.push_back(lp.at(i, j) * sign[i]);
            rowbeg[i + 1]++;
            rowlen[i]++;
          }
      }
      for (int j = 0; j < n; j++) {
        colbeg[j + 1] = colbeg[j];
        for (int i = 0; i < m; i++)
          if (lp.at(i, j) != 0.0) {
            colind.push_back(i);
            colval.push_back(lp.at(i, j) * sign[i]);
            colbeg[j + 1]++;
            collen[j]++;
          }
      }
    }
    tvk::PresolveModel &p = pm;
    p.ncols = p.colcap = p.ncols0 = n;
    p.nrows = p.rowcap = p.nrows0 = m;
    p.mode = mode;
    p.compressed = compressed ? 1 : 0;
    p.rowcnt = rowcnt.data();
    p.colcnt = colcnt.data();
    p.colflags = colflags.data();
    p.lb = lb.data();
    p.ub = ub.data();
    p.obj = obj.data();
    p.rhs = rhs.data();
    p.sense = sense.data();
    p.multlo = multlo.data();
    p.multhi = multhi.data();
    p.maxrel = maxrel.data();
    p.minrel = minrel.data();
    p.maxinf = maxinf.data();
    p.mininf = mininf.data();
    p.rowhead = rowhead.data();
    p.colhead = colhead.data();
    p.nodes = nodes.data();
    p.nodecap = nz;
    p.nnz = nz;
    p.workscale = 1.0;
    p.intfeastol = 1e-5;
    if (compressed) {
      p.rowbeg = rowbeg.data();
      p.colbeg = colbeg.data();
      p.rowlen = rowlen.data();
      p.collen = collen.data();
      p.rowind = rowind.data();
      p.colind = colind.data();
      p.rowval = rowval.data();
      p.colval = colval.data();
      p.entrycap = static_cast<int64_t>(rowind.size());
    }
    p.logarena = tvk::arenanew(env, 256);
    for (int &v : p.verdict) v = -1;
  }
  ~HandModel() {
    tvk::arenafree(env, &pm.logarena);
    tvk::envfree(env, pm.colmap);
    tvk::envfree(env, pm.rowmap);
  }
  HandModel(const HandModel &) = delete;
  HandModel &operator=(const HandModel &) = delete;

  // Marks entry (i, j) dead in both forms and lowers the counts.
  void killentry(int i, int j) {
    for (tvk::PresolveNz *z = colhead[j]; z; z = z->nextincol)
      if (z->row == i && z->col == j) {
        z->col = -1;
        rowcnt[i]--;
        colcnt[j]--;
      }
    if (!pm.compressed) return;
    for (int64_t k = colbeg[j]; k < colbeg[j] + collen[j]; k++)
      if (colind[k] == i) colind[k] = -1;
    for (int64_t k = rowbeg[i]; k < rowbeg[i] + rowlen[i]; k++)
      if (rowind[k] == j) rowind[k] = -1;
  }
  // Removes column j (its entries die) with count code `code`.
  void removecol(int j, int code) {
    for (int i = 0; i < pm.nrows; i++) killentry(i, j);
    colcnt[j] = code;
  }
  // Removes row i (its entries die) with count code `code`.
  void removerow(int i, int code) {
    for (int j = 0; j < pm.ncols; j++) killentry(i, j);
    rowcnt[i] = code;
  }
  // A presolve record over the current log and maps, for the walks alone:
  // kept columns and rows numbered in order, removed ones carry their codes.
  struct Rec {
    tvk::PresolveRec rec{};
    std::vector<int32_t> colmap, rowmap;
  };
  Rec walkrec() const {
    Rec r;
    int kc = 0, kr = 0;
    for (int j = 0; j < pm.ncols; j++) r.colmap.push_back(colcnt[j] >= 0 ? kc++ : colcnt[j]);
    for (int i = 0; i < pm.nrows; i++) r.rowmap.push_back(rowcnt[i] >= 0 ? kr++ : rowcnt[i]);
    r.rec.mapcols = r.rec.origcols = pm.ncols;
    r.rec.maprows = r.rec.origrows = pm.nrows;
    r.rec.keptcols = r.rec.precols = r.rec.totalcols = kc;
    r.rec.prerows = kr;
    r.rec.colmap = r.colmap.data();
    r.rec.rowmap = r.rowmap.data();
    r.rec.head = pm.loghead;
    r.rec.infinity = 1e30;
    r.rec.nred = -1;
    r.rec.maxexprlen = pm.maxexprlen;
    return r;
  }
};

}  // namespace tvktest
