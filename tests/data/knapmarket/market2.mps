NAME          market2
ROWS
 N  OBJ
 E  r0
 E  r1
 E  r2
 E  r3
COLUMNS
    MARKER                 'MARKER'                 'INTORG'
    x0        r0                  20
    x0        r1                   9
    x0        r2                  15
    x0        r3                  15
    x1        r0                  11
    x1        r1                  17
    x1        r2                   2
    x1        r3                  15
    x2        r0                   4
    x2        r1                   7
    x2        r2                   1
    x2        r3                   1
    x3        r0                   7
    x3        r1                   2
    x3        r3                   1
    x4        r0                   2
    x4        r1                  13
    x4        r2                   8
    x4        r3                  12
    x5        r0                  15
    x5        r1                   6
    x5        r2                  16
    x5        r3                  15
    x6        r0                   2
    x6        r1                   4
    x6        r2                  19
    x6        r3                  18
    x7        r0                  16
    x7        r1                  17
    x7        r2                  10
    x7        r3                   4
    x8        r0                   4
    x8        r1                  11
    x8        r2                   1
    x8        r3                  12
    x9        r0                  13
    x9        r1                  10
    x9        r2                  11
    x9        r3                  20
    x10       r0                   3
    x10       r1                   2
    x10       r2                   8
    x11       r0                  13
    x11       r1                   2
    x11       r2                  15
    x11       r3                   4
    x12       r0                  16
    x12       r1                  16
    x12       r2                   2
    x12       r3                  15
    x13       r0                   4
    x13       r1                   4
    x13       r2                   1
    x13       r3                   2
    x14       r0                   2
    x14       r1                  11
    x14       r2                   3
    x14       r3                  16
    x15       r0                   1
    x15       r1                   1
    x15       r2                  12
    x15       r3                  20
    x16       r0                  13
    x16       r1                   5
    x16       r2                   6
    x16       r3                  20
    x17       r0                  20
    x17       r1                  16
    x17       r2                   2
    x17       r3                   9
    x18       r1                   5
    x18       r2                  19
    x18       r3                  18
    x19       r0                  12
    x19       r1                   5
    x19       r2                   7
    x19       r3                   6
    x20       r0                   3
    x20       r1                  11
    x20       r2                   2
    x20       r3                  18
    x21       r0                   1
    x21       r2                  19
    x21       r3                   6
    x22       r0                   1
    x22       r1                   7
    x22       r2                   6
    x22       r3                   9
    x23       r0                  11
    x23       r1                  11
    x23       r3                  12
    x24       r0                   6
    x24       r1                  15
    x24       r2                   6
    x24       r3                   4
    x25       r0                   7
    x25       r1                   4
    x25       r2                  14
    x25       r3                  13
    x26       r0                  13
    x26       r1                  15
    x26       r2                  18
    x26       r3                  19
    x27       r0                  12
    x27       r1                   1
    x27       r2                   8
    x27       r3                  16
    x28       r0                   8
    x28       r1                  19
    x28       r2                  16
    x28       r3                   9
    x29       r0                  11
    x29       r1                   1
    x29       r2                  11
    x29       r3                   4
    x30       r0                  18
    x30       r1                  10
    x30       r2                  11
    x30       r3                   9
    MARKER                 'MARKER'                 'INTEND'
RHS
    RHS       r0                 129
    RHS       r1                 103
    RHS       r2                 147
    RHS       r3                 186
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
