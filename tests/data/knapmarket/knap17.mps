NAME          knap17
ROWS
 N  OBJ
 L  cap
COLUMNS
    MARKER                 'MARKER'                 'INTORG'
    x0        OBJ                -26
    x0        cap                 21
    x1        OBJ                -36
    x1        cap                 44
    x2        OBJ                -16
    x2        cap                 25
    x3        OBJ                -23
    x3        cap                 13
    x4        OBJ                -33
    x4        cap                 28
    x5        OBJ                -42
    x5        cap                 46
    x6        OBJ                 -6
    x6        cap                 14
    x7        OBJ                -47
    x7        cap                 45
    x8        OBJ                  2
    x8        cap                  3
    x9        OBJ                -39
    x9        cap                 41
    x10       OBJ                -22
    x10       cap                 28
    x11       OBJ                -43
    x11       cap                 50
    x12       OBJ                -38
    x12       cap                 34
    x13       OBJ                -35
    x13       cap                 35
    x14       OBJ                -21
    x14       cap                 15
    x15       OBJ                -21
    x15       cap                 16
    x16       OBJ                -39
    x16       cap                 43
    x17       OBJ                -21
    x17       cap                 24
    x18       OBJ                -39
    x18       cap                 39
    x19       OBJ                -28
    x19       cap                 30
    x20       OBJ                -32
    x20       cap                 35
    x21       OBJ                -57
    x21       cap                 56
    x22       OBJ                -21
    x22       cap                 18
    x23       OBJ                -67
    x23       cap                 60
    x24       OBJ                 -7
    x24       cap                 12
    x25       OBJ                -41
    x25       cap                 42
    x26       OBJ                -21
    x26       cap                 22
    x27       OBJ                -22
    x27       cap                 17
    x28       OBJ                -27
    x28       cap                 22
    x29       OBJ                -47
    x29       cap                 52
    x30       OBJ                -48
    x30       cap                 56
    x31       OBJ                -62
    x31       cap                 57
    x32       OBJ                -41
    x32       cap                 38
    x33       OBJ                -18
    x33       cap                 20
    x34       OBJ                -26
    x34       cap                 23
    x35       OBJ                 -8
    x35       cap                  6
    x36       OBJ                -69
    x36       cap                 59
    x37       OBJ                -29
    x37       cap                 22
    x38       OBJ                -18
    x38       cap                 23
    x39       OBJ                -52
    x39       cap                 42
    x40       OBJ                -59
    x40       cap                 50
    x41       OBJ                -19
    x41       cap                 23
    x42       OBJ                  1
    x42       cap                  4
    x43       OBJ                 -4
    x43       cap                  2
    x44       OBJ                -51
    x44       cap                 54
    x45       OBJ                  2
    x45       cap                  7
    x46       OBJ                -26
    x46       cap                 32
    x47       OBJ                -14
    x47       cap                 20
    x48       OBJ                -52
    x48       cap                 48
    x49       OBJ                 -6
    x49       cap                  1
    x50       OBJ                -18
    x50       cap                 25
    x51       OBJ                 -5
    x51       cap                 10
    x52       OBJ                -49
    x52       cap                 45
    x53       OBJ                -19
    x53       cap                 21
    x54       OBJ                 -5
    x54       cap                 10
    x55       OBJ                -12
    x55       cap                 13
    x56       OBJ                -25
    x56       cap                 19
    x57       OBJ                 -5
    x57       cap                 10
    x58       OBJ                -31
    x58       cap                 21
    x59       OBJ                -16
    x59       cap                  7
    x60       OBJ                -27
    x60       cap                 36
    x61       OBJ                -55
    x61       cap                 60
    x62       OBJ                -37
    x62       cap                 29
    x63       OBJ                -33
    x63       cap                 30
    x64       OBJ                -44
    x64       cap                 42
    x65       OBJ                -43
    x65       cap                 40
    x66       OBJ                -31
    x66       cap                 26
    x67       OBJ                -27
    x67       cap                 19
    x68       cap                  6
    x69       OBJ                -48
    x69       cap                 41
    x70       OBJ                -20
    x70       cap                 23
    x71       OBJ                -44
    x71       cap                 50
    x72       OBJ                -31
    x72       cap                 28
    MARKER                 'MARKER'                 'INTEND'
RHS
    RHS       cap               1786
BOUNDS
 UP BND       x0                   1
 UP BND       x1                   2
 UP BND       x2                   1
 UP BND       x3                   1
 UP BND       x4                   4
 UP BND       x5                   3
 UP BND       x6                   4
 UP BND       x7                   3
 UP BND       x8                   3
 UP BND       x9                   2
 UP BND       x10                  1
 UP BND       x11                  2
 UP BND       x12                  1
 UP BND       x13                  3
 UP BND       x14                  3
 UP BND       x15                  3
 UP BND       x16                  2
 UP BND       x17                  3
 UP BND       x18                  1
 UP BND       x19                  4
 UP BND       x20                  3
 UP BND       x21                  4
 UP BND       x22                  1
 UP BND       x23                  4
 UP BND       x24                  2
 UP BND       x25                  3
 UP BND       x26                  2
 UP BND       x27                  1
 UP BND       x28                  4
 UP BND       x29                  1
 UP BND       x30                  2
 UP BND       x31                  3
 UP BND       x32                  1
 UP BND       x33                  1
 UP BND       x34                  1
 UP BND       x35                  2
 UP BND       x36                  4
 UP BND       x37                  3
 UP BND       x38                  4
 UP BND       x39                  1
 UP BND       x40                  1
 UP BND       x41                  2
 UP BND       x42                  4
 UP BND       x43                  3
 UP BND       x44                  4
 UP BND       x45                  3
 UP BND       x46                  2
 UP BND       x47                  2
 UP BND       x48                  3
 UP BND       x49                  1
 UP BND       x50                  4
 UP BND       x51                  1
 UP BND       x52                  4
 UP BND       x53                  2
 UP BND       x54                  1
 UP BND       x55                  3
 UP BND       x56                  2
 UP BND       x57                  3
 UP BND       x58                  3
 UP BND       x59                  3
 UP BND       x60                  2
 UP BND       x61                  3
 UP BND       x62                  4
 UP BND       x63                  4
 UP BND       x64                  4
 UP BND       x65                  2
 UP BND       x66                  3
 UP BND       x67                  1
 UP BND       x68                  2
 UP BND       x69                  1
 UP BND       x70                  2
 UP BND       x71                  2
 UP BND       x72                  3
ENDATA
