NAME          market1
ROWS
 N  OBJ
 E  r0
 E  r1
 E  r2
 E  r3
COLUMNS
    MARKER                 'MARKER'                 'INTORG'
    x0        r0                  17
    x0        r1                  64
    x0        r2                  72
    x0        r3                  62
    x1        r0                  60
    x1        r1                  10
    x1        r2                  80
    x1        r3                  45
    x2        r0                  26
    x2        r1                  68
    x2        r2                  28
    x2        r3                   2
    x3        r0                  88
    x3        r1                   4
    x3        r2                  58
    x3        r3                  70
    x4        r0                  39
    x4        r1                  96
    x4        r2                  25
    x4        r3                  95
    x5        r0                  51
    x5        r1                   5
    x5        r2                  37
    x5        r3                  28
    x6        r0                  10
    x6        r1                  11
    x6        r2                  11
    x6        r3                  14
    x7        r0                  39
    x7        r1                  65
    x7        r2                  52
    x7        r3                  31
    x8        r0                  53
    x8        r1                  52
    x8        r2                  47
    x8        r3                  79
    x9        r0                  89
    x9        r1                  67
    x9        r2                   7
    x9        r3                  12
    x10       r0                  41
    x10       r1                  18
    x10       r2                  23
    x10       r3                  80
    x11       r0                  58
    x11       r1                  35
    x11       r2                  17
    x11       r3                  38
    x12       r0                  27
    x12       r1                  25
    x12       r2                  63
    x12       r3                  96
    x13       r0                  52
    x13       r1                  46
    x13       r2                  35
    x13       r3                  98
    x14       r0                  50
    x14       r1                   5
    x14       r2                  74
    x14       r3                  66
    x15       r0                  89
    x15       r1                  87
    x15       r2                   4
    x15       r3                  53
    x16       r0                  38
    x16       r1                  77
    x16       r2                  51
    x16       r3                  36
    x17       r0                  55
    x17       r1                  83
    x17       r2                  13
    x17       r3                  26
    x18       r0                  57
    x18       r1                   8
    x18       r2                  97
    x18       r3                  31
    x19       r0                  66
    x19       r1                  12
    x19       r2                   6
    x19       r3                  74
    x20       r0                  95
    x20       r1                   9
    x20       r2                  42
    x20       r3                  91
    x21       r0                  73
    x21       r1                  34
    x21       r2                  55
    x21       r3                  10
    x22       r0                  10
    x22       r1                  63
    x22       r2                   2
    x22       r3                  74
    x23       r0                  67
    x23       r1                  74
    x23       r2                  98
    x23       r3                  43
    x24       r0                  23
    x24       r1                  51
    x24       r2                  28
    x24       r3                  51
    x25       r0                   1
    x25       r1                  76
    x25       r2                  32
    x25       r3                  12
    x26       r0                  73
    x26       r1                  25
    x26       r2                  93
    x26       r3                  70
    x27       r0                   9
    x27       r1                  78
    x27       r2                  18
    x27       r3                  17
    x28       r0                  74
    x28       r1                  97
    x28       r2                  49
    x28       r3                  25
    x29       r0                  54
    x29       r1                  42
    x29       r2                  10
    x29       r3                  72
    x30       r0                  58
    x30       r1                  14
    x30       r2                  30
    x30       r3                  51
    MARKER                 'MARKER'                 'INTEND'
RHS
    RHS       r0                 771
    RHS       r1                 700
    RHS       r2                 628
    RHS       r3                 776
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
