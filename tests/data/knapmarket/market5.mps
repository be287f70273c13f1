NAME          market5
ROWS
 N  OBJ
 E  r0
 E  r1
 E  r2
 E  r3
COLUMNS
    MARKER                 'MARKER'                 'INTORG'
    x0        r0                  73
    x0        r1                  80
    x0        r2                  28
    x0        r3                  96
    x1        r0                  64
    x1        r1                  52
    x1        r2                  49
    x1        r3                  95
    x2        r0                  56
    x2        r1                  82
    x2        r3                  32
    x3        r0                  20
    x3        r1                  92
    x3        r2                  49
    x3        r3                  37
    x4        r0                  86
    x4        r1                  55
    x4        r2                  21
    x4        r3                  19
    x5        r0                  59
    x5        r1                   5
    x5        r2                  81
    x5        r3                   4
    x6        r0                  21
    x6        r1                  53
    x6        r2                  38
    x6        r3                  33
    x7        r0                  60
    x7        r1                  51
    x7        r2                   1
    x7        r3                  23
    x8        r0                  43
    x8        r1                  35
    x8        r2                  66
    x8        r3                   5
    x9        r0                   4
    x9        r1                  40
    x9        r2                  95
    x9        r3                  47
    x10       r0                  12
    x10       r1                  77
    x10       r2                  65
    x10       r3                  96
    x11       r0                  94
    x11       r1                  92
    x11       r2                  48
    x11       r3                  36
    x12       r0                  46
    x12       r1                  88
    x12       r2                  15
    x12       r3                  65
    x13       r0                  46
    x13       r1                   2
    x13       r2                  92
    x13       r3                   3
    x14       r1                  48
    x14       r2                  51
    x14       r3                  34
    x15       r0                  94
    x15       r1                  71
    x15       r2                  41
    x15       r3                  24
    x16       r0                  37
    x16       r1                  60
    x16       r2                  11
    x16       r3                  12
    x17       r0                  86
    x17       r1                  75
    x17       r2                  60
    x17       r3                  10
    x18       r0                  73
    x18       r1                  79
    x18       r2                  20
    x18       r3                  85
    x19       r0                  10
    x19       r1                  38
    x19       r2                   7
    x19       r3                  98
    x20       r0                  27
    x20       r1                  26
    x20       r2                  66
    x20       r3                  57
    x21       r0                   8
    x21       r1                  85
    x21       r2                  11
    x21       r3                  56
    x22       r0                  87
    x22       r1                  34
    x22       r2                  59
    x22       r3                  19
    x23       r0                  32
    x23       r1                  73
    x23       r2                  32
    x23       r3                  85
    x24       r0                  21
    x24       r1                  90
    x24       r2                  50
    x24       r3                  22
    x25       r0                  54
    x25       r1                  49
    x25       r2                  25
    x25       r3                  53
    x26       r0                   5
    x26       r1                  87
    x26       r2                  11
    x26       r3                  32
    x27       r0                  76
    x27       r1                  65
    x27       r2                  43
    x27       r3                  71
    x28       r0                  60
    x28       r1                  43
    x28       r2                  80
    x28       r3                  65
    x29       r0                  87
    x29       r1                   6
    x29       r2                  67
    x29       r3                  27
    x30       r0                  32
    x30       r1                  72
    x30       r2                  10
    x30       r3                  63
    MARKER                 'MARKER'                 'INTEND'
RHS
    RHS       r0                 736
    RHS       r1                 902
    RHS       r2                 646
    RHS       r3                 702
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
