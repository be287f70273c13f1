// The product set of the MIP record, read by the BQP cuts: being built
// beside this code. The stand-ins below find no entries.
#pragma once

namespace tvk {

struct MipWork;
struct ProductSet;

// The record's product set, or null when it has none.
ProductSet *getmipproductset(MipWork *mip);
// The number of entries; 0 for a null set.
int getproductcount(const ProductSet *set);
// The fields of entry e: x_i x_j (sense) ck x_k + ci x_i + cj x_j + c0.
void getproductinfo(const ProductSet *set, int e, int *i, int *j, int *k, char *sense, double *ck, double *ci,
                    double *cj, double *c0);

}  // namespace tvk
