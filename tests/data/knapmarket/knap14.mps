NAME          knap14
ROWS
 N  OBJ
 L  cap
COLUMNS
    MARKER                 'MARKER'                 'INTORG'
    x0        OBJ                 -4
    x0        cap                -21
    x1        OBJ                -34
    x1        cap                 40
    x2        OBJ                -57
    x2        cap                 49
    x3        OBJ                -38
    x3        cap                 37
    x4        OBJ                -40
    x4        cap                 41
    x5        OBJ                -59
    x5        cap                 57
    x6        OBJ                -42
    x6        cap                 34
    x7        OBJ                  3
    x7        cap                -35
    x8        OBJ                -22
    x8        cap                 15
    x9        OBJ                -36
    x9        cap                 35
    x10       OBJ                -49
    x10       cap                 46
    x11       OBJ                -13
    x11       cap                  4
    x12       OBJ                -42
    x12       cap                 32
    x13       OBJ                -38
    x13       cap                 47
    x14       OBJ                  4
    x14       cap                -17
    x15       OBJ                -35
    x15       cap                 34
    x16       OBJ                -43
    x16       cap                 33
    x17       OBJ                -40
    x17       cap                 50
    x18       OBJ                -51
    x18       cap                 59
    x19       OBJ                -26
    x19       cap                 24
    x20       OBJ                -44
    x20       cap                 53
    x21       OBJ                  1
    x21       cap                 -3
    x22       OBJ                -61
    x22       cap                 57
    x23       cap                  1
    x24       OBJ                -17
    x24       cap                 24
    x25       OBJ                -21
    x25       cap                 25
    x26       OBJ                -36
    x26       cap                 36
    x27       OBJ                -32
    x27       cap                 25
    x28       OBJ                  1
    x28       cap                -46
    x29       OBJ                -54
    x29       cap                 44
    x30       OBJ                -40
    x30       cap                 30
    x31       OBJ                -10
    x31       cap                  3
    x32       OBJ                -10
    x32       cap                 15
    x33       OBJ                -30
    x33       cap                 28
    x34       OBJ                -41
    x34       cap                 36
    x35       OBJ                 -5
    x35       cap                -41
    x36       OBJ                -34
    x36       cap                 34
    x37       OBJ                -63
    x37       cap                 58
    x38       OBJ                -35
    x38       cap                 40
    x39       OBJ                -19
    x39       cap                 14
    x40       OBJ                -12
    x40       cap                  4
    x41       OBJ                 -6
    x41       cap                 10
    x42       OBJ                 -4
    x42       cap                -43
    x43       OBJ                -37
    x43       cap                 37
    x44       OBJ                -28
    x44       cap                 30
    x45       OBJ                 -8
    x45       cap                 15
    x46       OBJ                -48
    x46       cap                 55
    x47       OBJ                -46
    x47       cap                 56
    x48       OBJ                -31
    x48       cap                 32
    x49       OBJ                 -1
    x49       cap                -51
    x50       OBJ                 -8
    x50       cap                 14
    x51       OBJ                -57
    x51       cap                 58
    x52       OBJ                -45
    x52       cap                 51
    MARKER                 'MARKER'                 'INTEND'
RHS
    RHS       cap               1360
BOUNDS
 UP BND       x0                   1
 UP BND       x1                   2
 UP BND       x2                   4
 UP BND       x3                   1
 UP BND       x4                   4
 UP BND       x5                   3
 UP BND       x6                   3
 UP BND       x7                   4
 UP BND       x8                   3
 UP BND       x9                   3
 UP BND       x10                  4
 UP BND       x11                  3
 UP BND       x12                  4
 UP BND       x13                  4
 UP BND       x14                  4
 UP BND       x15                  2
 UP BND       x16                  1
 UP BND       x17                  4
 UP BND       x18                  2
 UP BND       x19                  3
 UP BND       x20                  1
 UP BND       x21                  2
 UP BND       x22                  4
 UP BND       x23                  4
 UP BND       x24                  1
 UP BND       x25                  2
 UP BND       x26                  1
 UP BND       x27                  2
 UP BND       x28                  3
 UP BND       x29                  2
 UP BND       x30                  1
 UP BND       x31                  1
 UP BND       x32                  3
 UP BND       x33                  2
 UP BND       x34                  4
 UP BND       x35                  2
 UP BND       x36                  3
 UP BND       x37                  2
 UP BND       x38                  3
 UP BND       x39                  3
 UP BND       x40                  2
 UP BND       x41                  2
 UP BND       x42                  3
 UP BND       x43                  3
 UP BND       x44                  4
 UP BND       x45                  2
 UP BND       x46                  4
 UP BND       x47                  1
 UP BND       x48                  1
 UP BND       x49                  2
 UP BND       x50                  4
 UP BND       x51                  4
 UP BND       x52                  2
ENDATA
