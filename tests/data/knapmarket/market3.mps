NAME          market3
ROWS
 N  OBJ
 E  r0
 E  r1
 E  r2
 E  r3
COLUMNS
    MARKER                 'MARKER'                 'INTORG'
    x0        r0                  96
    x0        r1                   7
    x0        r2                  63
    x0        r3                  57
    x1        r0                  56
    x1        r1                  79
    x1        r2                  81
    x1        r3                  35
    x2        r0                  15
    x2        r1                  25
    x2        r2                  52
    x2        r3                   7
    x3        r0                  60
    x3        r1                   2
    x3        r2                  10
    x3        r3                  13
    x4        r0                  20
    x4        r1                  84
    x4        r2                  29
    x4        r3                  52
    x5        r0                  31
    x5        r1                  64
    x5        r2                  58
    x5        r3                  80
    x6        r0                  72
    x6        r1                  95
    x6        r2                  55
    x6        r3                  50
    x7        r0                   1
    x7        r1                  95
    x7        r2                   2
    x7        r3                   2
    x8        r0                  68
    x8        r1                  15
    x8        r2                  19
    x8        r3                  60
    x9        r0                  72
    x9        r1                   5
    x9        r2                  61
    x9        r3                  12
    x10       r0                  13
    x10       r1                  20
    x10       r2                  16
    x10       r3                  22
    x11       r0                  90
    x11       r1                  14
    x11       r2                  94
    x11       r3                  30
    x12       r0                  10
    x12       r1                  64
    x12       r2                  73
    x12       r3                  44
    x13       r0                  89
    x13       r1                  34
    x13       r2                  77
    x13       r3                  13
    x14       r0                  57
    x14       r1                   2
    x14       r2                  90
    x14       r3                  13
    x15       r0                  16
    x15       r1                  63
    x15       r2                   8
    x15       r3                  18
    x16       r0                  26
    x16       r1                  99
    x16       r2                  24
    x16       r3                  20
    x17       r0                  52
    x17       r1                  14
    x17       r2                  42
    x17       r3                  73
    x18       r0                  83
    x18       r1                  59
    x18       r2                  81
    x18       r3                  62
    x19       r0                  90
    x19       r1                  69
    x19       r2                  98
    x19       r3                  47
    x20       r0                  73
    x20       r1                  91
    x20       r2                  69
    x20       r3                  88
    x21       r0                  11
    x21       r1                  95
    x21       r2                  61
    x21       r3                  10
    x22       r0                   4
    x22       r1                   2
    x22       r2                  30
    x22       r3                  98
    x23       r0                  12
    x23       r1                  90
    x23       r2                  19
    x23       r3                  25
    x24       r0                  96
    x24       r1                  30
    x24       r2                  43
    x24       r3                  60
    x25       r0                  39
    x25       r1                  24
    x25       r2                  78
    x25       r3                  31
    x26       r0                  61
    x26       r1                  94
    x26       r2                  22
    x26       r3                  65
    x27       r0                   8
    x27       r1                  81
    x27       r2                  10
    x27       r3                  39
    x28       r0                  69
    x28       r1                  82
    x28       r2                  29
    x28       r3                  84
    x29       r0                  66
    x29       r1                  45
    x29       r2                  54
    x29       r3                  52
    x30       r0                  88
    x30       r1                  32
    x30       r2                  27
    x30       r3                  69
    MARKER                 'MARKER'                 'INTEND'
RHS
    RHS       r0                 772
    RHS       r1                 787
    RHS       r2                 737
    RHS       r3                 665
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
