// A symmetry record made by hand from orbit ids: every orbit of two or more
// columns gets the transpositions of its first member with each other
// member (kind-1 generators), which generate every permutation of the
// orbit; orbitstart and orbitcols list the orbits in order of their
// smallest column.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "symmetry/symmrec.h"

namespace tvk {

inline SymmetryRec *orbitrecord(Env *env, const std::vector<int32_t> &orbitof, int lbmode = 0) {
  int n = static_cast<int>(orbitof.size());
  std::map<int32_t, std::vector<int32_t>> byid;
  std::vector<int32_t> firstseen;
  for (int j = 0; j < n; j++) {
    if (!byid.count(orbitof[j])) firstseen.push_back(orbitof[j]);
    byid[orbitof[j]].push_back(j);
  }
  int ngens = 0;
  for (auto &[id, cols] : byid) ngens += static_cast<int>(cols.size()) - 1;
  SymmetryRec *rec = newsymmetryrec(env, ngens, ngens, 0, 2 * int64_t{ngens}, 0, n);
  if (!rec) return nullptr;
  int g = 0, pos = 0;
  for (int32_t id : firstseen) {
    const std::vector<int32_t> &cols = byid[id];
    int start = pos;
    for (int32_t j : cols) {
      rec->orbitstart[j] = start;
      rec->orbitcols[pos++] = j;
    }
    for (size_t k = 1; k < cols.size(); k++) {
      rec->kinds[g] = SYMM_INVOLUTION;
      rec->genbeg[g] = 2 * g;
      rec->entries[2 * g] = cols[0];
      rec->entries[2 * g + 1] = cols[k];
      g++;
    }
  }
  rec->genbeg[ngens] = 2 * ngens;
  rec->lbmode = lbmode;
  return rec;
}

}  // namespace tvk
