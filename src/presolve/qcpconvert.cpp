// Conversion of quadratic constraints for the mixed-integer search.
#include "presolve/qcpconvert.h"

#include "env/env.h"

namespace tvk {

namespace {

bool binarylike(const char *types, const double *lb, const double *ub, int j) {
  return types[j] != 'C' && lb[j] >= 0.0 && ub[j] <= 1.0;
}

}  // namespace

double qlinbigm(const Env *env) { return env->PreSOS1BigM < 0 ? 1000.0 : env->PreSOS1BigM; }

int qlinearizable(int n, const int *rows, const int *cols, const double *coefs, const char *types, const double *lb,
                  const double *ub, char sense, double bigm, int64_t *newcols, int64_t *newrows) {
  int all = 1;
  int64_t c = 0, r = 0;
  for (int k = 0; k < n; k++) {
    const int i = rows[k], j = cols[k];
    const bool bi = binarylike(types, lb, ub, i), bj = binarylike(types, lb, ub, j);
    if (bi && bj) {
      if (i == j) continue;
      c += 1;
      r += sense == '=' ? 2 : 1;
    } else if (bi || bj) {
      const int other = bi ? j : i;
      if (bigm < ub[other] - lb[other]) {
        c += 3;
        r += 4;
      } else {
        c += 1;
        r += sense == '=' ? 3 : coefs[k] >= 0.0 ? 1 : 2;
      }
    } else {
      all = 0;
      c += 1;
    }
  }
  if (newcols) *newcols = c;
  if (newrows) *newrows = r;
  return all;
}

int isnonlinearizableeq(const Env *env, int n, const int *rows, const int *cols, const double *coefs,
                        const char *types, const double *lb, const double *ub, char sense) {
  if (sense != '=' || n < 1) return 0;
  if (env->PreQLinearize == 0) return 1;
  return 1 - qlinearizable(n, rows, cols, coefs, types, lb, ub, sense, qlinbigm(env), nullptr, nullptr);
}

}  // namespace tvk
