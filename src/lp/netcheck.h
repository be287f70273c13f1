// The pure-network test of the network simplex.
#pragma once

namespace tvk {

struct Model;

// Whether the model's LP is a pure network for the network simplex: 8 no
// rows or columns (or too many), 5 not two entries per column, 3 a row that
// is no equation, 4 a column without finite lower bound, 6 entries other
// than +1 and -1; otherwise 2 supplies out of balance, 1 or 0 supplies with
// and without a nonzero lower bound, 7 no supplies. Read-only.
int checknetworklp(Model *model);

}  // namespace tvk
