/*
 * Holds the keyword tables of the MPS format. mpsboundcode returns a position in BNDNAME, so that
 * table must follow the order of MpsBound; lazyval and lazyname are paired by position too.
 */
#include "io/mps.h"

#include <cstring>

namespace tvk {

const char *const BNDNAME[MPS_NUMBOUNDS] = {"LO", "UP", "FX", "FR", "MI", "PL", "BV", "LI", "UI", "SC", "SI"};

int mpsboundcode(const char *type) {
  for (int k = 0; k < MPS_NUMBOUNDS; k++)
    if (std::strcmp(type, BNDNAME[k]) == 0) return k;
  return -1;
}

const int lazyval[MPS_NUMLAZY] = {1, 2, 3, -1};
const char *const lazyname[MPS_NUMLAZY] = {"LAZYCONS", "LAZYCONS 2", "LAZYCONS 3", "USERCUTS"};

const char MPS_MARKER[] = "'MARKER'";
const char MPS_INTORG[] = "'INTORG'";
const char MPS_INTEND[] = "'INTEND'";
const char MPS_SOSORG[] = "'SOSORG'";
const char MPS_SOSEND[] = "'SOSEND'";

const char MPS_RANGEPREFIX[] = "MPS_Rg";

}  // namespace tvk
