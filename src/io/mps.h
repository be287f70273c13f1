// Definitions of the MPS file format shared by the MPS reader and writer:
// line and field sizes, the fixed-layout columns, the bound codes, the
// lazy-constraint groups, the marker keywords and the special values.
#pragma once

namespace tvk {

// A physical line holds at most MPS_LINELEN - 1 characters; a field or a
// name at most MPS_NAMELEN - 1.
constexpr int MPS_LINELEN = 2000;
constexpr int MPS_NAMELEN = 500;
constexpr int MPS_MAXFIELDS = 6;

// Fixed layout, 1-based inclusive columns of the fields of a data line.
constexpr int MPS_TYPECOL = 2;        // 2-3: row or bound type
constexpr int MPS_NAME1COL = 5;       // 5-12: column or set name
constexpr int MPS_NAME1END = 12;
constexpr int MPS_NAME2COL = 15;      // 15-22: row name (column name in BOUNDS)
constexpr int MPS_NAME2END = 22;
constexpr int MPS_VALUE1COL = 25;     // 25-: first value
constexpr int MPS_NAME3COL = 40;      // 40-47: second row name
constexpr int MPS_NAME3END = 47;
constexpr int MPS_VALUE2COL = 50;     // 50-: second value

// Bound codes of the BOUNDS section, in the order of BNDNAME.
enum MpsBound : int {
  MPS_BND_LO = 0,
  MPS_BND_UP,
  MPS_BND_FX,
  MPS_BND_FR,
  MPS_BND_MI,
  MPS_BND_PL,
  MPS_BND_BV,
  MPS_BND_LI,
  MPS_BND_UI,
  MPS_BND_SC,
  MPS_BND_SI,
  MPS_NUMBOUNDS
};
extern const char *const BNDNAME[MPS_NUMBOUNDS];
// The code of a two-letter bound type (compared exactly), -1 when unknown.
int mpsboundcode(const char *type);

// Lazy-constraint groups of the ROWS section: the Lazy value and the
// section line of each, in the order the writer emits them.
constexpr int MPS_NUMLAZY = 4;
extern const int lazyval[MPS_NUMLAZY];            // 1, 2, 3, -1
extern const char *const lazyname[MPS_NUMLAZY];   // "LAZYCONS", "LAZYCONS 2", "LAZYCONS 3", "USERCUTS"

// Marker keywords of the COLUMNS section (with their quotes).
extern const char MPS_MARKER[];   // 'MARKER'
extern const char MPS_INTORG[];   // 'INTORG'
extern const char MPS_INTEND[];   // 'INTEND'
extern const char MPS_SOSORG[];   // 'SOSORG'
extern const char MPS_SOSEND[];   // 'SOSEND'

// Name prefix of the column that carries the range of a ranged row.
extern const char MPS_RANGEPREFIX[];  // MPS_Rg

// Bound values of this magnitude or more are infinite bounds.
constexpr double MPS_INFINITEBOUND = 1e20;
// Right-hand sides are cut to this magnitude.
constexpr double MPS_RHSLIMIT = 1e100;
// A scenario bound of this value leaves the bound unchanged.
constexpr double MPS_NOCHANGE = 1e101;
// Full-matrix quadratic sections: the two halves of an off-diagonal pair
// may differ by this much.
constexpr double MPS_SYMMETRYTOL = 1e-10;

}  // namespace tvk
