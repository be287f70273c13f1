// Substitutions of one column by another found during the search
// (column = scale * master + offset), kept in the MIP record for the next
// restart: at most one master per column.
#pragma once

namespace tvk {

struct MipWork;

// Records column = scale * master + offset. A column that already has a
// master keeps it; between two binaries whose master is still free the
// substitution is recorded the other way round (master = scale * column +
// offset, exact for binaries). substcount counts the usable ones: both
// columns model columns (not the trailing auxiliary one) and the
// substituted column in no SOS, or with offset 0 in no SOS of type 2.
// *recorded (when given) is 1 when anything was recorded. 0 or 10001.
int addvarsubst(MipWork *mip, int column, double scale, int master, double offset, int *recorded = nullptr);

// The master of column (or -1) with its scale and offset.
int getvarsubst(const MipWork *mip, int column, double *scale, double *offset);

}  // namespace tvk
