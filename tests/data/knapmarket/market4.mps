NAME          market4
ROWS
 N  OBJ
 E  r0
 E  r1
 E  r2
 E  r3
COLUMNS
    MARKER                 'MARKER'                 'INTORG'
    x0        r0                  12
    x0        r1                   3
    x0        r2                   4
    x1        r0                   6
    x1        r1                  11
    x1        r2                   1
    x1        r3                   3
    x2        r0                  18
    x2        r1                  11
    x2        r2                   5
    x2        r3                  12
    x3        r0                   7
    x3        r1                  13
    x3        r2                   2
    x3        r3                  20
    x4        r0                   7
    x4        r1                  15
    x4        r2                  19
    x4        r3                  17
    x5        r0                  14
    x5        r1                   7
    x5        r3                   1
    x6        r0                   7
    x6        r1                   5
    x6        r2                   1
    x6        r3                   4
    x7        r1                   9
    x7        r2                   6
    x7        r3                   3
    x8        r0                  10
    x8        r1                  15
    x8        r2                  15
    x8        r3                  20
    x9        r0                  16
    x9        r1                   2
    x9        r2                   1
    x9        r3                   9
    x10       r0                   5
    x10       r1                  10
    x10       r2                  13
    x10       r3                  20
    x11       r1                   6
    x11       r2                  12
    x11       r3                  15
    x12       r0                  18
    x12       r1                  18
    x12       r2                  19
    x12       r3                  13
    x13       r0                   1
    x13       r1                   9
    x13       r2                  10
    x13       r3                  11
    x14       r0                   7
    x14       r1                  14
    x14       r2                   5
    x14       r3                   1
    x15       r0                   7
    x15       r1                  20
    x15       r2                  19
    x15       r3                  14
    x16       r0                  17
    x16       r1                   2
    x16       r2                  20
    x16       r3                  19
    x17       r0                  11
    x17       r1                   2
    x17       r2                  14
    x17       r3                  12
    x18       r0                  10
    x18       r1                  14
    x18       r2                   1
    x18       r3                   3
    x19       r0                   2
    x19       r1                   8
    x19       r2                  15
    x20       r0                  17
    x20       r1                  11
    x20       r2                  15
    x21       r0                   4
    x21       r1                   9
    x21       r2                   8
    x21       r3                   9
    x22       r0                  18
    x22       r1                  10
    x22       r2                  16
    x22       r3                   7
    x23       r0                   9
    x23       r1                   7
    x23       r2                  16
    x24       r0                  11
    x24       r1                  11
    x24       r3                  13
    x25       r0                   5
    x25       r1                  13
    x25       r2                  11
    x25       r3                   2
    x26       r0                  10
    x26       r1                   1
    x26       r2                   5
    x26       r3                  20
    x27       r0                  14
    x27       r1                  13
    x27       r2                   6
    x27       r3                   6
    x28       r0                  10
    x28       r1                   5
    x28       r2                   4
    x28       r3                   5
    x29       r0                  11
    x29       r1                  19
    x29       r3                  17
    x30       r0                  17
    x30       r1                  20
    x30       r2                  18
    x30       r3                  12
    MARKER                 'MARKER'                 'INTEND'
RHS
    RHS       r0                 207
    RHS       r1                 191
    RHS       r2                 164
    RHS       r3                 197
BOUNDS
 UP BND       x0                   1
 UP BND       x1                   1
 UP BND       x2                   1
 UP BND       x3                   1
 UP BND       x4                   1
 UP BND       x5                   1
 UP BND       x6                   1
 UP BND       x7                   1
 UP BND       x8                   1
 UP BND       x9                   1
 UP BND       x10                  1
 UP BND       x11                  1
 UP BND       x12                  1
 UP BND       x13                  1
 UP BND       x14                  1
 UP BND       x15                  1
 UP BND       x16                  1
 UP BND       x17                  1
 UP BND       x18                  1
 UP BND       x19                  1
 UP BND       x20                  1
 UP BND       x21                  1
 UP BND       x22                  1
 UP BND       x23                  1
 UP BND       x24                  1
 UP BND       x25                  1
 UP BND       x26                  1
 UP BND       x27                  1
 UP BND       x28                  1
 UP BND       x29                  1
 UP BND       x30                  1
ENDATA
