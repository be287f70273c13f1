NAME          market0
ROWS
 N  OBJ
 E  r0
 E  r1
 E  r2
 E  r3
COLUMNS
    MARKER                 'MARKER'                 'INTORG'
    x0        r0                  18
    x0        r1                  18
    x0        r2                   6
    x0        r3                  16
    x1        r0                   5
    x1        r1                   8
    x1        r2                  17
    x1        r3                  19
    x2        r0                   5
    x2        r1                   5
    x2        r2                   9
    x2        r3                   1
    x3        r0                  14
    x3        r1                  18
    x3        r2                   4
    x3        r3                   5
    x4        r0                   4
    x4        r1                   4
    x4        r2                  15
    x4        r3                  20
    x5        r0                  12
    x5        r1                   5
    x5        r2                  13
    x5        r3                  17
    x6        r0                  12
    x6        r1                   6
    x6        r2                   5
    x6        r3                  12
    x7        r0                  19
    x7        r1                  14
    x7        r2                   8
    x7        r3                  15
    x8        r1                   3
    x8        r2                   1
    x8        r3                  15
    x9        r0                  16
    x9        r1                   4
    x9        r2                   4
    x9        r3                   4
    x10       r0                  17
    x10       r1                   1
    x10       r2                   6
    x10       r3                  12
    x11       r0                  10
    x11       r1                  10
    x11       r2                  14
    x11       r3                  19
    x12       r0                   3
    x12       r1                  10
    x12       r2                  14
    x12       r3                  16
    x13       r0                  19
    x13       r1                   8
    x13       r2                   1
    x13       r3                  14
    x14       r1                   9
    x14       r2                  15
    x14       r3                   3
    x15       r0                  17
    x15       r2                  16
    x15       r3                  13
    x16       r0                   2
    x16       r1                  16
    x16       r2                  11
    x16       r3                  19
    x17       r0                  10
    x17       r1                  11
    x17       r2                   4
    x17       r3                   5
    x18       r0                  14
    x18       r1                  10
    x18       r2                   5
    x18       r3                  17
    x19       r0                   5
    x19       r1                  14
    x19       r2                  13
    x19       r3                   2
    x20       r0                  11
    x20       r2                   4
    x20       r3                  14
    x21       r0                  11
    x21       r1                  14
    x21       r2                   3
    x21       r3                   3
    x22       r0                  13
    x22       r1                   4
    x22       r2                  10
    x22       r3                  14
    x23       r0                  13
    x23       r1                  16
    x23       r2                   8
    x23       r3                  14
    x24       r0                  16
    x24       r1                   5
    x24       r2                   2
    x24       r3                   2
    x25       r1                  20
    x25       r2                  20
    x25       r3                  11
    x26       r0                  16
    x26       r1                  14
    x26       r2                  17
    x26       r3                   1
    x27       r0                  18
    x27       r1                   7
    x27       r2                  18
    x27       r3                   5
    x28       r0                  19
    x28       r1                  12
    x28       r2                  19
    x28       r3                  17
    x29       r0                  17
    x29       r1                  20
    x29       r2                   7
    x29       r3                   3
    x30       r0                   7
    x30       r1                  14
    x30       r2                  20
    x30       r3                  11
    MARKER                 'MARKER'                 'INTEND'
RHS
    RHS       r0                 131
    RHS       r1                 173
    RHS       r2                 159
    RHS       r3                 152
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
