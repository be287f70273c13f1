/*
 * Presents an empty product set; getproductinfo writes none of its outputs, so loop by the count.
 */
#include "mip/pending_productset.h"

namespace tvk {

ProductSet *getmipproductset(MipWork *) { return nullptr; }

int getproductcount(const ProductSet *) { return 0; }

void getproductinfo(const ProductSet *, int, int *, int *, int *, char *, double *, double *, double *, double *) {}

}  // namespace tvk
