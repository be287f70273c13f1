// Substitutions of one column by another found during the search
// (column = scale * other + offset), handed to the record's list.
#pragma once

namespace tvk {

struct MipWork;

int addvarsubst(MipWork *mip, int column, double scale, int other, double offset);

}  // namespace tvk
