NAME          knap09
ROWS
 N  OBJ
 L  cap
COLUMNS
    MARKER                 'MARKER'                 'INTORG'
    x0        OBJ                -50
    x0        cap                 43
    x1        OBJ                -13
    x1        cap                 13
    x2        OBJ                -63
    x2        cap                 56
    x3        OBJ                -40
    x3        cap                 43
    x4        OBJ                -52
    x4        cap                 54
    x5        OBJ                -12
    x5        cap                  5
    x6        OBJ                -16
    x6        cap                 15
    x7        OBJ                -10
    x7        cap                 13
    x8        cap                 10
    x9        OBJ                -21
    x9        cap                 21
    x10       OBJ                -30
    x10       cap                 27
    x11       OBJ                -32
    x11       cap                 39
    x12       OBJ                -41
    x12       cap                 31
    x13       OBJ                -21
    x13       cap                 18
    x14       OBJ                -21
    x14       cap                 20
    x15       OBJ                -27
    x15       cap                 17
    x16       OBJ                -53
    x16       cap                 60
    x17       OBJ                -61
    x17       cap                 52
    x18       OBJ                 -5
    x18       cap                  6
    x19       OBJ                -26
    x19       cap                 18
    x20       OBJ                -58
    x20       cap                 56
    x21       OBJ                -60
    x21       cap                 52
    x22       OBJ                -46
    x22       cap                 41
    x23       OBJ                -46
    x23       cap                 54
    x24       OBJ                -14
    x24       cap                 21
    x25       OBJ                -23
    x25       cap                 20
    x26       OBJ                -34
    x26       cap                 35
    x27       OBJ                -66
    x27       cap                 58
    x28       OBJ                -40
    x28       cap                 42
    x29       OBJ                -48
    x29       cap                 51
    x30       OBJ                -25
    x30       cap                 23
    x31       OBJ                -22
    x31       cap                 22
    x32       OBJ                -50
    x32       cap                 43
    x33       OBJ                -54
    x33       cap                 54
    x34       OBJ                -47
    x34       cap                 41
    x35       OBJ                -12
    x35       cap                  5
    x36       OBJ                -39
    x36       cap                 40
    x37       OBJ                -18
    x37       cap                 18
    x38       OBJ                -13
    x38       cap                 12
    x39       OBJ                -12
    x39       cap                  7
    x40       OBJ                -19
    x40       cap                 25
    x41       OBJ                -30
    x41       cap                 35
    x42       OBJ                 -3
    x42       cap                 11
    x43       OBJ                 -1
    x43       cap                  8
    x44       OBJ                -66
    x44       cap                 58
    x45       OBJ                -60
    x45       cap                 55
    x46       OBJ                -25
    x46       cap                 23
    x47       OBJ                -25
    x47       cap                 30
    x48       OBJ                -14
    x48       cap                  5
    x49       OBJ                -28
    x49       cap                 30
    x50       OBJ                -34
    x50       cap                 35
    x51       OBJ                -36
    x51       cap                 32
    x52       OBJ                -47
    x52       cap                 49
    x53       OBJ                -19
    x53       cap                 12
    x54       OBJ                -49
    x54       cap                 53
    x55       OBJ                -29
    x55       cap                 23
    x56       OBJ                -50
    x56       cap                 54
    x57       OBJ                 -6
    x57       cap                  5
    x58       OBJ                 -9
    x58       cap                 12
    x59       OBJ                -48
    x59       cap                 47
    x60       OBJ                -20
    x60       cap                 14
    x61       OBJ                -28
    x61       cap                 19
    x62       OBJ                 -6
    x62       cap                  1
    x63       OBJ                -22
    x63       cap                 22
    x64       OBJ                -22
    x64       cap                 32
    x65       OBJ                -53
    x65       cap                 45
    x66       OBJ                -20
    x66       cap                 25
    x67       OBJ                -60
    x67       cap                 57
    x68       OBJ                -39
    x68       cap                 47
    x69       OBJ                -26
    x69       cap                 35
    x70       OBJ                -25
    x70       cap                 23
    x71       OBJ                -20
    x71       cap                 24
    x72       OBJ                -18
    x72       cap                 21
    x73       OBJ                 -4
    x73       cap                  4
    x74       OBJ                -31
    x74       cap                 23
    x75       OBJ                  2
    x75       cap                  7
    x76       OBJ                -57
    x76       cap                 52
    x77       OBJ                -26
    x77       cap                 32
    x78       OBJ                -39
    x78       cap                 38
    x79       OBJ                -13
    x79       cap                 14
    MARKER                 'MARKER'                 'INTEND'
RHS
    RHS       cap               1231
BOUNDS
 UP BND       x0                   4
 UP BND       x1                   3
 UP BND       x2                   3
 UP BND       x3                   2
 UP BND       x4                   2
 UP BND       x5                   2
 UP BND       x6                   3
 UP BND       x7                   1
 UP BND       x8                   2
 UP BND       x9                   3
 UP BND       x10                  1
 UP BND       x11                  1
 UP BND       x12                  3
 UP BND       x13                  2
 UP BND       x14                  4
 UP BND       x15                  4
 UP BND       x16                  2
 UP BND       x17                  2
 UP BND       x18                  3
 UP BND       x19                  1
 UP BND       x20                  3
 UP BND       x21                  3
 UP BND       x22                  3
 UP BND       x23                  3
 UP BND       x24                  4
 UP BND       x25                  3
 UP BND       x26                  4
 UP BND       x27                  2
 UP BND       x28                  1
 UP BND       x29                  4
 UP BND       x30                  2
 UP BND       x31                  1
 UP BND       x32                  4
 UP BND       x33                  3
 UP BND       x34                  3
 UP BND       x35                  3
 UP BND       x36                  4
 UP BND       x37                  3
 UP BND       x38                  4
 UP BND       x39                  4
 UP BND       x40                  4
 UP BND       x41                  1
 UP BND       x42                  1
 UP BND       x43                  1
 UP BND       x44                  1
 UP BND       x45                  2
 UP BND       x46                  3
 UP BND       x47                  2
 UP BND       x48                  2
 UP BND       x49                  4
 UP BND       x50                  2
 UP BND       x51                  3
 UP BND       x52                  4
 UP BND       x53                  2
 UP BND       x54                  3
 UP BND       x55                  1
 UP BND       x56                  4
 UP BND       x57                  1
 UP BND       x58                  2
 UP BND       x59                  1
 UP BND       x60                  2
 UP BND       x61                  1
 UP BND       x62                  4
 UP BND       x63                  3
 UP BND       x64                  1
 UP BND       x65                  1
 UP BND       x66                  1
 UP BND       x67                  3
 UP BND       x68                  1
 UP BND       x69                  4
 UP BND       x70                  3
 UP BND       x71                  1
 UP BND       x72                  3
 UP BND       x73                  4
 UP BND       x74                  3
 UP BND       x75                  2
 UP BND       x76                  4
 UP BND       x77                  3
 UP BND       x78                  4
 UP BND       x79                  1
ENDATA
