NAME          knap19
ROWS
 N  OBJ
 E  cap
COLUMNS
    MARKER                 'MARKER'                 'INTORG'
    x0        OBJ                -29
    x0        cap                 22
    x1        OBJ                 -2
    x1        cap                  7
    x2        OBJ                -37
    x2        cap                  6
    x3        OBJ                 -3
    x3        cap                 14
    x4        OBJ                -25
    x4        cap                 19
    x5        OBJ                 -5
    x5        cap                 40
    x6        OBJ                 -2
    x6        cap                 30
    x7        OBJ                -15
    x7        cap                 50
    x8        OBJ                -19
    x8        cap                  6
    x9        OBJ                 -3
    x9        cap                 31
    x10       OBJ                -14
    x10       cap                 20
    x11       OBJ                 -7
    x11       cap                 58
    x12       OBJ                -22
    x12       cap                  1
    x13       OBJ                -28
    x13       cap                 60
    x14       OBJ                -15
    x14       cap                 51
    x15       OBJ                -12
    x15       cap                  7
    x16       OBJ                 -6
    x16       cap                 16
    x17       OBJ                -25
    x17       cap                 51
    x18       OBJ                 -8
    x18       cap                  8
    x19       OBJ                -25
    x19       cap                  5
    x20       OBJ                -13
    x20       cap                 32
    x21       OBJ                -11
    x21       cap                 16
    x22       OBJ                 -4
    x22       cap                 39
    x23       OBJ                -26
    x23       cap                 31
    x24       OBJ                -20
    x24       cap                 20
    x25       OBJ                -14
    x25       cap                 56
    x26       OBJ                -24
    x26       cap                 45
    x27       OBJ                -28
    x27       cap                 60
    x28       OBJ                -25
    x28       cap                 37
    x29       OBJ                -21
    x29       cap                 26
    x30       OBJ                -10
    x30       cap                  2
    x31       OBJ                -18
    x31       cap                 18
    x32       OBJ                -36
    x32       cap                 46
    x33       OBJ                -11
    x33       cap                 51
    x34       OBJ                 -6
    x34       cap                 37
    x35       OBJ                -27
    x35       cap                 45
    x36       OBJ                -22
    x36       cap                 55
    x37       OBJ                 -8
    x37       cap                 23
    x38       OBJ                -21
    x38       cap                 47
    x39       OBJ                -24
    x39       cap                 42
    x40       OBJ                -21
    x40       cap                 23
    x41       OBJ                -17
    x41       cap                 56
    x42       OBJ                -15
    x42       cap                 23
    x43       OBJ                -37
    x43       cap                 27
    x44       OBJ                 -3
    x44       cap                 22
    x45       OBJ                -10
    x45       cap                 51
    x46       OBJ                -38
    x46       cap                 39
    x47       OBJ                -38
    x47       cap                 35
    x48       OBJ                -14
    x48       cap                  3
    x49       OBJ                -13
    x49       cap                  6
    x50       OBJ                -23
    x50       cap                 11
    x51       OBJ                 -5
    x51       cap                 53
    x52       OBJ                -12
    x52       cap                 25
    x53       OBJ                 -9
    x53       cap                  5
    x54       OBJ                -23
    x54       cap                 50
    x55       OBJ                -38
    x55       cap                 39
    x56       OBJ                -28
    x56       cap                 40
    x57       OBJ                -14
    x57       cap                 20
    x58       OBJ                -35
    x58       cap                 28
    x59       OBJ                 -3
    x59       cap                 43
    x60       OBJ                -39
    x60       cap                 14
    x61       OBJ                 -1
    x61       cap                 59
    x62       OBJ                -30
    x62       cap                  9
    x63       OBJ                 -6
    x63       cap                  4
    x64       OBJ                -18
    x64       cap                  8
    x65       OBJ                 -9
    x65       cap                 53
    x66       OBJ                -25
    x66       cap                 20
    x67       OBJ                -27
    x67       cap                 24
    x68       OBJ                -40
    x68       cap                 50
    x69       OBJ                -25
    x69       cap                 57
    x70       OBJ                -33
    x70       cap                 21
    x71       OBJ                -14
    x71       cap                  9
    x72       OBJ                -32
    x72       cap                 18
    x73       OBJ                -11
    x73       cap                 21
    x74       OBJ                -24
    x74       cap                  3
    x75       OBJ                -19
    x75       cap                 31
    x76       OBJ                 -7
    x76       cap                 35
    x77       OBJ                 -5
    x77       cap                 33
    x78       OBJ                 -7
    x78       cap                 47
    x79       OBJ                -19
    x79       cap                  3
    x80       OBJ                -39
    x80       cap                 19
    x81       OBJ                -25
    x81       cap                  2
    x82       OBJ                 -6
    x82       cap                 18
    x83       OBJ                -30
    x83       cap                 44
    x84       OBJ                 -1
    x84       cap                 36
    x85       OBJ                -25
    x85       cap                 36
    x86       OBJ                 -9
    x86       cap                 33
    x87       OBJ                -36
    x87       cap                  6
    x88       OBJ                -38
    x88       cap                 18
    x89       OBJ                -21
    x89       cap                 24
    x90       OBJ                -36
    x90       cap                 33
    x91       OBJ                -32
    x91       cap                 45
    x92       OBJ                -20
    x92       cap                  7
    x93       OBJ                -27
    x93       cap                 46
    x94       OBJ                -26
    x94       cap                 11
    x95       OBJ                -28
    x95       cap                  3
    x96       OBJ                -16
    x96       cap                 48
    x97       OBJ                -37
    x97       cap                 26
    x98       OBJ                 -7
    x98       cap                  5
    x99       OBJ                 -1
    x99       cap                 39
    x100      OBJ                -30
    x100      cap                 57
    x101      OBJ                -33
    x101      cap                 52
    x102      OBJ                -39
    x102      cap                 15
    x103      OBJ                -26
    x103      cap                 14
    x104      OBJ                -26
    x104      cap                 42
    x105      OBJ                -27
    x105      cap                  4
    x106      OBJ                -23
    x106      cap                 55
    x107      OBJ                -37
    x107      cap                 40
    x108      OBJ                 -1
    x108      cap                  8
    x109      OBJ                 -5
    x109      cap                 21
    x110      OBJ                -19
    x110      cap                 38
    x111      OBJ                -27
    x111      cap                  4
    x112      OBJ                 -3
    x112      cap                 44
    x113      OBJ                -27
    x113      cap                 57
    x114      OBJ                -20
    x114      cap                 58
    x115      OBJ                -21
    x115      cap                 14
    x116      OBJ                -25
    x116      cap                 30
    x117      OBJ                -39
    x117      cap                 24
    x118      OBJ                 -2
    x118      cap                 37
    x119      OBJ                -20
    x119      cap                 13
    x120      OBJ                -37
    x120      cap                 59
    x121      OBJ                -26
    x121      cap                 18
    x122      OBJ                -29
    x122      cap                 23
    MARKER                 'MARKER'                 'INTEND'
RHS
    RHS       cap               1834
BOUNDS
 UP BND       x0                   2
 UP BND       x1                   1
 UP BND       x2                   2
 UP BND       x3                   4
 UP BND       x4                   3
 UP BND       x5                   1
 UP BND       x6                   1
 UP BND       x7                   2
 UP BND       x8                   1
 UP BND       x9                   1
 UP BND       x10                  2
 UP BND       x11                  3
 UP BND       x12                  4
 UP BND       x13                  4
 UP BND       x14                  1
 UP BND       x15                  1
 UP BND       x16                  2
 UP BND       x17                  2
 UP BND       x18                  1
 UP BND       x19                  4
 UP BND       x20                  2
 UP BND       x21                  4
 UP BND       x22                  2
 UP BND       x23                  1
 UP BND       x24                  2
 UP BND       x25                  1
 UP BND       x26                  3
 UP BND       x27                  3
 UP BND       x28                  1
 UP BND       x29                  1
 UP BND       x30                  1
 UP BND       x31                  4
 UP BND       x32                  3
 UP BND       x33                  1
 UP BND       x34                  4
 UP BND       x35                  4
 UP BND       x36                  3
 UP BND       x37                  3
 UP BND       x38                  1
 UP BND       x39                  2
 UP BND       x40                  2
 UP BND       x41                  2
 UP BND       x42                  3
 UP BND       x43                  3
 UP BND       x44                  3
 UP BND       x45                  3
 UP BND       x46                  4
 UP BND       x47                  3
 UP BND       x48                  2
 UP BND       x49                  1
 UP BND       x50                  4
 UP BND       x51                  3
 UP BND       x52                  4
 UP BND       x53                  1
 UP BND       x54                  2
 UP BND       x55                  4
 UP BND       x56                  3
 UP BND       x57                  3
 UP BND       x58                  2
 UP BND       x59                  2
 UP BND       x60                  4
 UP BND       x61                  1
 UP BND       x62                  1
 UP BND       x63                  4
 UP BND       x64                  2
 UP BND       x65                  3
 UP BND       x66                  2
 UP BND       x67                  3
 UP BND       x68                  1
 UP BND       x69                  4
 UP BND       x70                  2
 UP BND       x71                  4
 UP BND       x72                  4
 UP BND       x73                  3
 UP BND       x74                  3
 UP BND       x75                  2
 UP BND       x76                  4
 UP BND       x77                  3
 UP BND       x78                  4
 UP BND       x79                  4
 UP BND       x80                  2
 UP BND       x81                  1
 UP BND       x82                  2
 UP BND       x83                  4
 UP BND       x84                  4
 UP BND       x85                  4
 UP BND       x86                  3
 UP BND       x87                  1
 UP BND       x88                  2
 UP BND       x89                  4
 UP BND       x90                  3
 UP BND       x91                  4
 UP BND       x92                  2
 UP BND       x93                  4
 UP BND       x94                  4
 UP BND       x95                  4
 UP BND       x96                  2
 UP BND       x97                  1
 UP BND       x98                  3
 UP BND       x99                  4
 UP BND       x100                 1
 UP BND       x101                 1
 UP BND       x102                 4
 UP BND       x103                 3
 UP BND       x104                 3
 UP BND       x105                 4
 UP BND       x106                 3
 UP BND       x107                 1
 UP BND       x108                 2
 UP BND       x109                 2
 UP BND       x110                 3
 UP BND       x111                 4
 UP BND       x112                 4
 UP BND       x113                 2
 UP BND       x114                 2
 UP BND       x115                 2
 UP BND       x116                 3
 UP BND       x117                 3
 UP BND       x118                 4
 UP BND       x119                 3
 UP BND       x120                 1
 UP BND       x121                 4
 UP BND       x122                 3
ENDATA
