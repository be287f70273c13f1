// Flat byte records of search nodes: a node made self-contained against
// the global bounds, written as one record, and rebuilt as a node without
// parent. Node files and the transfer of open nodes between searches hold
// nodes in this form.
//
// Layout, little-endian (the platform's order), packed without gaps:
//   0 uint64 record length L     8 int32 record index (-1: top record)
//  12 int32 nfix0  16 int32 nfix1  20 int32 nchg  24 double sequence
//  32 int16 worker  34 int16 refs  36 int32 branchcol  40 double branchval
//  48 char branchdir  49 double selection key  57 int32 depth
//  61 int32 status  65 double lpobj  73 double bound  81 double estimate
//  89 int32 r (rows of the stored basis)
//  93 P bytes of packed basis words, P = 4 ceil((2 ncols + r) / 32) when
//     r > 0, else 0; then nchg changes of 13 bytes (char sense, int32
//     column, double value), nfix0 and nfix1 int32 columns, and zero bytes
//     up to L = (93 + P + 13 nchg + 4 (nfix0 + nfix1) + 3) rounded down to
//     a multiple of 4.
#pragma once

#include <cstdint>

namespace tvk {

struct MipWork;
struct NodeHandle;
struct WorkCounter;

constexpr uint64_t FLAT_NODE_HEAD = 93;

// Replaces the handle of an open node by one whose own changes are the net
// changes of its whole path against the global bounds; *node (and the
// record's root link) follow. The node keeps its parent and data. 0 or
// 10001 (the node unchanged).
int flattennode(NodeHandle **node, WorkCounter *counter);
// L of the node's record.
uint64_t flatnodesize(const NodeHandle *node);
// Writes the record of a node whose basis is packed (or absent) at dst,
// which holds flatnodesize bytes, zero-filled.
void serialisenode(const NodeHandle *node, unsigned char *dst);
// Packs the node's basis, then serialisenode. 0 or the packing's error.
int writeflatnode(NodeHandle *node, unsigned char *dst);
// Builds a new node without parent from the record at src, of which at
// most `left` bytes may be read. anyowner 1: the node joins the active
// record of mip's search whatever index the record carries; 0: the record
// of that index (the top record for -1). *end: the position after the
// record's last list entry. 0, 10001, or 10003 when the bytes are not a
// record of this search (a count, length, index, sense or status out of
// range, or nonzero padding); *node is null unless 0 is returned.
int rebuildnode(MipWork *mip, const unsigned char *src, uint64_t left, int anyowner, NodeHandle **node,
                const unsigned char **end);

}  // namespace tvk
