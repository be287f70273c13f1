// Stand-ins for routines the barrier entry calls before they exist.
#include "barrier/pending_barentry46.h"

#include "env/errors.h"
#include "model/model.h"

namespace tvk {

int mapconedualsol(Model *dual, Model *) {
  return unbuilt(dual->env, "mapping the solution of a dual cone problem to its primal");
}

int mapqpdualsol(Model *dual, Model *) { return unbuilt(dual->env, "mapping the solution of a dual QP to its primal"); }

}  // namespace tvk
