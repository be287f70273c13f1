NAME          knap15
ROWS
 N  OBJ
 E  cap
COLUMNS
    MARKER                 'MARKER'                 'INTORG'
    x0        OBJ                -32
    x0        cap                  2
    x1        OBJ                -14
    x1        cap                 58
    x2        OBJ                 -6
    x2        cap                 34
    x3        OBJ                -29
    x3        cap                 42
    x4        OBJ                 -4
    x4        cap                 22
    x5        OBJ                -38
    x5        cap                 11
    x6        OBJ                -32
    x6        cap                 30
    x7        OBJ                -21
    x7        cap                 16
    x8        OBJ                 -4
    x8        cap                 42
    x9        OBJ                -18
    x9        cap                 15
    x10       OBJ                -10
    x10       cap                 53
    x11       OBJ                -20
    x11       cap                 22
    x12       OBJ                -29
    x12       cap                 39
    x13       OBJ                 -4
    x13       cap                 17
    x14       OBJ                -37
    x14       cap                 51
    x15       OBJ                -40
    x15       cap                 10
    x16       OBJ                -35
    x16       cap                 60
    x17       OBJ                -25
    x17       cap                 19
    x18       OBJ                -25
    x18       cap                 24
    x19       OBJ                -30
    x19       cap                 25
    x20       OBJ                -37
    x20       cap                 56
    x21       OBJ                -17
    x21       cap                 60
    x22       OBJ                -21
    x22       cap                 58
    x23       OBJ                -24
    x23       cap                 28
    x24       OBJ                 -9
    x24       cap                 15
    x25       OBJ                -24
    x25       cap                 52
    x26       OBJ                 -3
    x26       cap                 14
    x27       OBJ                -16
    x27       cap                 18
    x28       OBJ                -25
    x28       cap                 29
    x29       OBJ                -36
    x29       cap                 47
    x30       OBJ                -13
    x30       cap                  2
    x31       OBJ                -17
    x31       cap                 13
    x32       OBJ                -33
    x32       cap                 43
    x33       OBJ                -14
    x33       cap                  6
    x34       OBJ                 -2
    x34       cap                 41
    x35       OBJ                -31
    x35       cap                 47
    x36       OBJ                -11
    x36       cap                 39
    x37       OBJ                -40
    x37       cap                 34
    x38       OBJ                -14
    x38       cap                 14
    x39       OBJ                 -1
    x39       cap                 41
    x40       OBJ                -14
    x40       cap                 23
    x41       OBJ                -38
    x41       cap                 11
    x42       OBJ                -40
    x42       cap                 40
    x43       OBJ                 -6
    x43       cap                 28
    x44       OBJ                -18
    x44       cap                 52
    x45       OBJ                -28
    x45       cap                  8
    x46       OBJ                 -2
    x46       cap                 44
    x47       OBJ                 -8
    x47       cap                 49
    x48       OBJ                -12
    x48       cap                 28
    x49       OBJ                 -8
    x49       cap                 25
    x50       OBJ                -21
    x50       cap                  3
    x51       OBJ                 -6
    x51       cap                 60
    x52       OBJ                -29
    x52       cap                 36
    x53       OBJ                -10
    x53       cap                 32
    x54       OBJ                 -5
    x54       cap                 51
    x55       OBJ                -17
    x55       cap                 54
    x56       OBJ                -22
    x56       cap                  7
    x57       OBJ                -22
    x57       cap                 16
    x58       OBJ                -28
    x58       cap                 56
    x59       OBJ                -17
    x59       cap                 26
    MARKER                 'MARKER'                 'INTEND'
RHS
    RHS       cap               1491
BOUNDS
 UP BND       x0                   3
 UP BND       x1                   4
 UP BND       x2                   1
 UP BND       x3                   2
 UP BND       x4                   2
 UP BND       x5                   4
 UP BND       x6                   4
 UP BND       x7                   1
 UP BND       x8                   1
 UP BND       x9                   3
 UP BND       x10                  3
 UP BND       x11                  1
 UP BND       x12                  2
 UP BND       x13                  3
 UP BND       x14                  3
 UP BND       x15                  4
 UP BND       x16                  1
 UP BND       x17                  1
 UP BND       x18                  1
 UP BND       x19                  1
 UP BND       x20                  1
 UP BND       x21                  1
 UP BND       x22                  4
 UP BND       x23                  3
 UP BND       x24                  4
 UP BND       x25                  4
 UP BND       x26                  3
 UP BND       x27                  2
 UP BND       x28                  2
 UP BND       x29                  1
 UP BND       x30                  3
 UP BND       x31                  3
 UP BND       x32                  2
 UP BND       x33                  2
 UP BND       x34                  4
 UP BND       x35                  4
 UP BND       x36                  4
 UP BND       x37                  3
 UP BND       x38                  1
 UP BND       x39                  2
 UP BND       x40                  4
 UP BND       x41                  4
 UP BND       x42                  3
 UP BND       x43                  2
 UP BND       x44                  2
 UP BND       x45                  2
 UP BND       x46                  3
 UP BND       x47                  1
 UP BND       x48                  3
 UP BND       x49                  4
 UP BND       x50                  2
 UP BND       x51                  3
 UP BND       x52                  2
 UP BND       x53                  4
 UP BND       x54                  2
 UP BND       x55                  1
 UP BND       x56                  1
 UP BND       x57                  1
 UP BND       x58                  1
 UP BND       x59                  1
ENDATA
