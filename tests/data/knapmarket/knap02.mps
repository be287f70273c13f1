NAME          knap02
ROWS
 N  OBJ
 L  cap
COLUMNS
    MARKER                 'MARKER'                 'INTORG'
    x0        OBJ                  4
    x0        cap                -57
    x1        OBJ                -37
    x1        cap                 36
    x2        OBJ                -39
    x2        cap                 38
    x3        OBJ                -20
    x3        cap                 12
    x4        OBJ                -27
    x4        cap                 23
    x5        OBJ                -28
    x5        cap                 21
    x6        OBJ                -40
    x6        cap                 37
    x7        OBJ                  3
    x7        cap                -28
    x8        OBJ                -29
    x8        cap                 27
    x9        OBJ                -40
    x9        cap                 47
    x10       OBJ                -36
    x10       cap                 34
    x11       OBJ                -53
    x11       cap                 50
    x12       OBJ                -50
    x12       cap                 60
    x13       OBJ                -15
    x13       cap                  6
    x14       OBJ                  5
    x14       cap                -18
    x15       OBJ                -42
    x15       cap                 34
    x16       OBJ                -31
    x16       cap                 25
    x17       OBJ                -34
    x17       cap                 29
    x18       OBJ                -14
    x18       cap                  9
    x19       OBJ                -54
    x19       cap                 59
    x20       OBJ                -58
    x20       cap                 58
    x21       OBJ                  3
    x21       cap                -23
    x22       OBJ                -12
    x22       cap                  4
    x23       OBJ                -55
    x23       cap                 58
    x24       OBJ                -34
    x24       cap                 41
    x25       OBJ                -39
    x25       cap                 40
    x26       OBJ                -21
    x26       cap                 19
    x27       OBJ                -33
    x27       cap                 31
    x28       OBJ                  2
    x28       cap                -30
    x29       OBJ                -25
    x29       cap                 23
    x30       OBJ                -24
    x30       cap                 17
    x31       OBJ                -58
    x31       cap                 57
    x32       OBJ                -66
    x32       cap                 56
    x33       OBJ                -25
    x33       cap                 29
    x34       OBJ                 -4
    x34       cap                  3
    x35       OBJ                  4
    x35       cap                -55
    x36       OBJ                -27
    x36       cap                 34
    x37       OBJ                -17
    x37       cap                 12
    x38       OBJ                -14
    x38       cap                 18
    x39       OBJ                -44
    x39       cap                 36
    x40       OBJ                -17
    x40       cap                 26
    x41       OBJ                -62
    x41       cap                 58
    x42       OBJ                 -2
    x42       cap                -53
    x43       OBJ                -14
    x43       cap                 18
    x44       OBJ                -10
    x44       cap                 12
    x45       OBJ                -17
    x45       cap                  9
    x46       OBJ                -15
    x46       cap                 18
    x47       OBJ                -11
    x47       cap                 14
    x48       OBJ                -46
    x48       cap                 56
    x49       OBJ                 -3
    x49       cap                -21
    x50       OBJ                -47
    x50       cap                 39
    x51       OBJ                -21
    x51       cap                 20
    x52       OBJ                -12
    x52       cap                 14
    x53       OBJ                -19
    x53       cap                 26
    x54       OBJ                -38
    x54       cap                 41
    x55       OBJ                  2
    x55       cap                  6
    x56       OBJ                  1
    x56       cap                -39
    x57       cap                  9
    x58       OBJ                -22
    x58       cap                 31
    x59       OBJ                -16
    x59       cap                 18
    x60       OBJ                -60
    x60       cap                 55
    x61       OBJ                 -1
    x61       cap                 11
    x62       OBJ                -24
    x62       cap                 32
    x63       OBJ                 -5
    x63       cap                -27
    x64       OBJ                -52
    x64       cap                 54
    x65       OBJ                 -7
    x65       cap                 11
    x66       OBJ                -54
    x66       cap                 52
    x67       OBJ                -27
    x67       cap                 23
    x68       OBJ                -29
    x68       cap                 29
    MARKER                 'MARKER'                 'INTEND'
RHS
    RHS       cap                845
BOUNDS
 UP BND       x0                   4
 UP BND       x1                   3
 UP BND       x2                   2
 UP BND       x3                   3
 UP BND       x4                   4
 UP BND       x5                   3
 UP BND       x6                   3
 UP BND       x7                   1
 UP BND       x8                   2
 UP BND       x9                   1
 UP BND       x10                  4
 UP BND       x11                  4
 UP BND       x12                  2
 UP BND       x13                  4
 UP BND       x14                  4
 UP BND       x15                  2
 UP BND       x16                  4
 UP BND       x17                  1
 UP BND       x18                  1
 UP BND       x19                  1
 UP BND       x20                  1
 UP BND       x21                  3
 UP BND       x22                  3
 UP BND       x23                  2
 UP BND       x24                  2
 UP BND       x25                  2
 UP BND       x26                  4
 UP BND       x27                  3
 UP BND       x28                  2
 UP BND       x29                  2
 UP BND       x30                  3
 UP BND       x31                  1
 UP BND       x32                  2
 UP BND       x33                  4
 UP BND       x34                  2
 UP BND       x35                  4
 UP BND       x36                  3
 UP BND       x37                  4
 UP BND       x38                  2
 UP BND       x39                  4
 UP BND       x40                  2
 UP BND       x41                  1
 UP BND       x42                  1
 UP BND       x43                  4
 UP BND       x44                  3
 UP BND       x45                  2
 UP BND       x46                  3
 UP BND       x47                  1
 UP BND       x48                  1
 UP BND       x49                  3
 UP BND       x50                  1
 UP BND       x51                  2
 UP BND       x52                  3
 UP BND       x53                  3
 UP BND       x54                  2
 UP BND       x55                  1
 UP BND       x56                  3
 UP BND       x57                  3
 UP BND       x58                  1
 UP BND       x59                  4
 UP BND       x60                  4
 UP BND       x61                  2
 UP BND       x62                  2
 UP BND       x63                  2
 UP BND       x64                  4
 UP BND       x65                  4
 UP BND       x66                  4
 UP BND       x67                  1
 UP BND       x68                  3
ENDATA
