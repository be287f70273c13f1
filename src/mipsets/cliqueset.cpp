#include "env/errors.h"
#include "mip/mipwork.h"
#include "mipsets/mipsets.h"

namespace tvk {

int newcliquetable(CliqueTable **table, MipWork *mip, int, int64_t) {
  *table = nullptr;
  return unbuilt(mipenv(mip), "clique tables");
}

void freecliquetable(Env *env, CliqueTable **table) {
  if (*table) unbuilt(env, "clique tables");
}

int extractcliques(CliqueTable *, MipWork *mip, WorkCounter *) {
  return unbuilt(mipenv(mip), "cliques of the rows");
}

int findonoffbins(MipWork *mip, int32_t *, int32_t *) { return unbuilt(mipenv(mip), "partner literals of columns"); }

}  // namespace tvk
