NAME          knap10
ROWS
 N  OBJ
 L  cap
COLUMNS
    MARKER                 'MARKER'                 'INTORG'
    x0        OBJ                  2
    x0        cap                -43
    x1        OBJ                -38
    x1        cap                 34
    x2        OBJ                -62
    x2        cap                 52
    x3        OBJ                -10
    x3        cap                  4
    x4        OBJ                -22
    x4        cap                 21
    x5        OBJ                -14
    x5        cap                  7
    x6        OBJ                -66
    x6        cap                 56
    x7        OBJ                  5
    x7        cap                -37
    x8        OBJ                -35
    x8        cap                 25
    x9        OBJ                -48
    x9        cap                 43
    x10       OBJ                -36
    x10       cap                 35
    x11       OBJ                -53
    x11       cap                 43
    x12       OBJ                -51
    x12       cap                 59
    x13       OBJ                -40
    x13       cap                 36
    x14       OBJ                  5
    x14       cap                 -2
    x15       OBJ                -28
    x15       cap                 25
    x16       OBJ                -19
    x16       cap                 12
    x17       OBJ                -20
    x17       cap                 22
    x18       OBJ                -16
    x18       cap                  6
    x19       OBJ                -49
    x19       cap                 41
    x20       OBJ                -58
    x20       cap                 48
    x21       OBJ                 -4
    x21       cap                -17
    x22       OBJ                -55
    x22       cap                 55
    x23       OBJ                -12
    x23       cap                  8
    x24       OBJ                -50
    x24       cap                 51
    x25       OBJ                -38
    x25       cap                 45
    x26       OBJ                 -9
    x26       cap                  9
    x27       OBJ                -44
    x27       cap                 53
    x28       OBJ                  2
    x28       cap                -11
    x29       OBJ                 -9
    x29       cap                 13
    x30       OBJ                -32
    x30       cap                 29
    x31       OBJ                -10
    x31       cap                  6
    x32       OBJ                -41
    x32       cap                 49
    x33       OBJ                -40
    x33       cap                 32
    x34       OBJ                 -7
    x34       cap                  2
    x35       cap                -51
    x36       OBJ                -62
    x36       cap                 54
    x37       OBJ                -48
    x37       cap                 41
    x38       OBJ                -16
    x38       cap                 11
    x39       OBJ                  4
    x39       cap                  3
    x40       OBJ                -57
    x40       cap                 54
    x41       OBJ                -35
    x41       cap                 37
    x42       OBJ                  2
    x42       cap                -55
    x43       OBJ                -11
    x43       cap                  2
    x44       OBJ                -40
    x44       cap                 32
    x45       OBJ                -40
    x45       cap                 42
    x46       OBJ                  7
    x46       cap                  3
    x47       OBJ                 -4
    x47       cap                 13
    x48       OBJ                -38
    x48       cap                 32
    x49       OBJ                  4
    x49       cap                -22
    x50       OBJ                 -4
    x50       cap                 11
    x51       OBJ                -25
    x51       cap                 28
    x52       OBJ                 -3
    x52       cap                  4
    x53       OBJ                -54
    x53       cap                 56
    x54       OBJ                -53
    x54       cap                 49
    x55       OBJ                -47
    x55       cap                 39
    x56       OBJ                 -4
    x56       cap                -13
    x57       OBJ                 -5
    x57       cap                 15
    x58       OBJ                -11
    x58       cap                 21
    x59       OBJ                -43
    x59       cap                 44
    x60       OBJ                -58
    x60       cap                 56
    x61       OBJ                -59
    x61       cap                 51
    x62       OBJ                  2
    x62       cap                  4
    x63       OBJ                 -4
    x63       cap                -58
    x64       OBJ                -24
    x64       cap                 28
    x65       OBJ                -53
    x65       cap                 51
    x66       OBJ                -44
    x66       cap                 45
    x67       OBJ                -36
    x67       cap                 39
    x68       OBJ                -40
    x68       cap                 45
    x69       OBJ                -33
    x69       cap                 38
    x70       OBJ                  2
    x70       cap                -26
    x71       OBJ                 -9
    x71       cap                 15
    x72       OBJ                 -3
    x72       cap                  4
    x73       OBJ                -25
    x73       cap                 32
    x74       OBJ                -35
    x74       cap                 32
    x75       OBJ                -38
    x75       cap                 40
    x76       OBJ                -44
    x76       cap                 45
    x77       OBJ                 -4
    x77       cap                -50
    x78       OBJ                -17
    x78       cap                 25
    x79       OBJ                 -4
    x79       cap                  1
    x80       OBJ                -24
    x80       cap                 31
    x81       OBJ                -16
    x81       cap                 13
    x82       OBJ                -54
    x82       cap                 45
    x83       OBJ                -36
    x83       cap                 37
    x84       OBJ                  3
    x84       cap                -10
    x85       OBJ                -50
    x85       cap                 42
    x86       OBJ                -17
    x86       cap                  9
    x87       OBJ                -33
    x87       cap                 29
    x88       OBJ                -66
    x88       cap                 59
    x89       OBJ                -10
    x89       cap                 20
    x90       OBJ                -38
    x90       cap                 35
    x91       OBJ                  4
    x91       cap                -46
    x92       OBJ                -40
    x92       cap                 47
    x93       OBJ                -40
    x93       cap                 33
    x94       OBJ                -55
    x94       cap                 56
    x95       OBJ                -23
    x95       cap                 29
    x96       OBJ                -25
    x96       cap                 18
    x97       OBJ                -56
    x97       cap                 60
    x98       OBJ                 -4
    x98       cap                -12
    x99       OBJ                  1
    x99       cap                  4
    x100      cap                  9
    x101      OBJ                -39
    x101      cap                 48
    x102      OBJ                -44
    x102      cap                 42
    x103      OBJ                -18
    x103      cap                 24
    x104      OBJ                -11
    x104      cap                  8
    x105      OBJ                 -2
    x105      cap                -22
    x106      OBJ                -19
    x106      cap                 29
    x107      OBJ                -52
    x107      cap                 54
    x108      OBJ                -14
    x108      cap                 23
    x109      OBJ                -46
    x109      cap                 46
    x110      OBJ                -33
    x110      cap                 24
    x111      OBJ                -13
    x111      cap                  8
    x112      OBJ                  5
    x112      cap                -57
    x113      OBJ                -23
    x113      cap                 31
    x114      OBJ                -37
    x114      cap                 47
    x115      OBJ                -29
    x115      cap                 29
    x116      OBJ                -51
    x116      cap                 42
    x117      OBJ                -44
    x117      cap                 47
    x118      OBJ                -41
    x118      cap                 33
    x119      OBJ                 -1
    x119      cap                -29
    x120      OBJ                 -6
    x120      cap                  2
    MARKER                 'MARKER'                 'INTEND'
RHS
    RHS       cap               1653
BOUNDS
 UP BND       x0                   3
 UP BND       x1                   2
 UP BND       x2                   3
 UP BND       x3                   1
 UP BND       x4                   1
 UP BND       x5                   4
 UP BND       x6                   3
 UP BND       x7                   2
 UP BND       x8                   4
 UP BND       x9                   1
 UP BND       x10                  3
 UP BND       x11                  4
 UP BND       x12                  3
 UP BND       x13                  4
 UP BND       x14                  2
 UP BND       x15                  4
 UP BND       x16                  3
 UP BND       x17                  4
 UP BND       x18                  4
 UP BND       x19                  1
 UP BND       x20                  1
 UP BND       x21                  1
 UP BND       x22                  1
 UP BND       x23                  1
 UP BND       x24                  1
 UP BND       x25                  4
 UP BND       x26                  3
 UP BND       x27                  3
 UP BND       x28                  1
 UP BND       x29                  4
 UP BND       x30                  3
 UP BND       x31                  1
 UP BND       x32                  2
 UP BND       x33                  3
 UP BND       x34                  3
 UP BND       x35                  3
 UP BND       x36                  1
 UP BND       x37                  3
 UP BND       x38                  3
 UP BND       x39                  4
 UP BND       x40                  3
 UP BND       x41                  4
 UP BND       x42                  4
 UP BND       x43                  1
 UP BND       x44                  3
 UP BND       x45                  3
 UP BND       x46                  2
 UP BND       x47                  4
 UP BND       x48                  1
 UP BND       x49                  2
 UP BND       x50                  3
 UP BND       x51                  2
 UP BND       x52                  4
 UP BND       x53                  3
 UP BND       x54                  4
 UP BND       x55                  3
 UP BND       x56                  2
 UP BND       x57                  4
 UP BND       x58                  4
 UP BND       x59                  1
 UP BND       x60                  4
 UP BND       x61                  4
 UP BND       x62                  2
 UP BND       x63                  1
 UP BND       x64                  1
 UP BND       x65                  4
 UP BND       x66                  3
 UP BND       x67                  1
 UP BND       x68                  2
 UP BND       x69                  2
 UP BND       x70                  1
 UP BND       x71                  4
 UP BND       x72                  4
 UP BND       x73                  2
 UP BND       x74                  3
 UP BND       x75                  3
 UP BND       x76                  1
 UP BND       x77                  3
 UP BND       x78                  3
 UP BND       x79                  4
 UP BND       x80                  3
 UP BND       x81                  2
 UP BND       x82                  3
 UP BND       x83                  2
 UP BND       x84                  3
 UP BND       x85                  4
 UP BND       x86                  1
 UP BND       x87                  3
 UP BND       x88                  4
 UP BND       x89                  4
 UP BND       x90                  4
 UP BND       x91                  2
 UP BND       x92                  1
 UP BND       x93                  1
 UP BND       x94                  3
 UP BND       x95                  4
 UP BND       x96                  4
 UP BND       x97                  1
 UP BND       x98                  2
 UP BND       x99                  3
 UP BND       x100                 3
 UP BND       x101                 1
 UP BND       x102                 2
 UP BND       x103                 2
 UP BND       x104                 2
 UP BND       x105                 3
 UP BND       x106                 1
 UP BND       x107                 1
 UP BND       x108                 1
 UP BND       x109                 1
 UP BND       x110                 3
 UP BND       x111                 3
 UP BND       x112                 4
 UP BND       x113                 3
 UP BND       x114                 4
 UP BND       x115                 3
 UP BND       x116                 4
 UP BND       x117                 3
 UP BND       x118                 3
 UP BND       x119                 1
 UP BND       x120                 4
ENDATA
