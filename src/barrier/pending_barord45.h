// Stand-ins of this branch for barrier routines other branches build; the
// declarations are those of their own headers (barrier/cones.h).
#pragma once

#include "barrier/cones.h"
