NAME          knap16
ROWS
 N  OBJ
 L  cap
COLUMNS
    MARKER                 'MARKER'                 'INTORG'
    x0        OBJ                -34
    x0        cap                 41
    x1        OBJ                -14
    x1        cap                  4
    x2        OBJ                -42
    x2        cap                 34
    x3        OBJ                -28
    x3        cap                 36
    x4        OBJ                -15
    x4        cap                 18
    x5        OBJ                -18
    x5        cap                 16
    x6        OBJ                -30
    x6        cap                 33
    x7        OBJ                -33
    x7        cap                 27
    x8        OBJ                -20
    x8        cap                 30
    x9        OBJ                -30
    x9        cap                 23
    x10       OBJ                 -8
    x10       cap                 18
    x11       OBJ                -20
    x11       cap                 27
    x12       OBJ                -17
    x12       cap                 24
    x13       OBJ                -26
    x13       cap                 21
    x14       OBJ                -13
    x14       cap                  6
    x15       OBJ                -45
    x15       cap                 46
    x16       OBJ                -62
    x16       cap                 58
    x17       OBJ                -13
    x17       cap                 14
    x18       OBJ                 -8
    x18       cap                 11
    x19       OBJ                 -4
    x19       cap                  2
    x20       OBJ                -23
    x20       cap                 32
    x21       OBJ                -42
    x21       cap                 46
    x22       OBJ                -37
    x22       cap                 37
    x23       OBJ                -21
    x23       cap                 16
    x24       OBJ                -55
    x24       cap                 55
    x25       OBJ                  6
    x25       cap                  1
    x26       OBJ                -35
    x26       cap                 45
    x27       OBJ                -25
    x27       cap                 27
    x28       OBJ                -60
    x28       cap                 59
    x29       OBJ                -51
    x29       cap                 41
    x30       OBJ                -59
    x30       cap                 59
    x31       OBJ                -17
    x31       cap                 15
    x32       OBJ                -54
    x32       cap                 58
    x33       OBJ                -28
    x33       cap                 24
    x34       OBJ                -28
    x34       cap                 35
    x35       OBJ                -49
    x35       cap                 59
    x36       OBJ                -47
    x36       cap                 50
    x37       OBJ                -21
    x37       cap                 30
    x38       OBJ                -27
    x38       cap                 17
    x39       OBJ                -38
    x39       cap                 38
    x40       OBJ                -59
    x40       cap                 58
    x41       OBJ                -27
    x41       cap                 26
    x42       OBJ                -47
    x42       cap                 57
    x43       OBJ                -32
    x43       cap                 37
    x44       OBJ                -61
    x44       cap                 51
    x45       OBJ                -59
    x45       cap                 56
    x46       OBJ                -57
    x46       cap                 59
    x47       OBJ                -34
    x47       cap                 27
    x48       OBJ                -33
    x48       cap                 39
    x49       OBJ                -43
    x49       cap                 37
    x50       OBJ                -21
    x50       cap                 31
    x51       OBJ                -51
    x51       cap                 56
    x52       OBJ                -57
    x52       cap                 49
    x53       OBJ                -64
    x53       cap                 54
    x54       OBJ                 -2
    x54       cap                 11
    x55       OBJ                -67
    x55       cap                 57
    x56       OBJ                -38
    x56       cap                 36
    x57       OBJ                -12
    x57       cap                  2
    x58       OBJ                -63
    x58       cap                 60
    x59       OBJ                -48
    x59       cap                 44
    x60       OBJ                -38
    x60       cap                 32
    x61       OBJ                -32
    x61       cap                 42
    x62       OBJ                 -5
    x62       cap                  2
    x63       OBJ                -25
    x63       cap                 34
    x64       OBJ                -23
    x64       cap                 15
    x65       OBJ                -29
    x65       cap                 27
    x66       OBJ                -32
    x66       cap                 38
    x67       OBJ                  4
    x67       cap                  2
    x68       OBJ                -48
    x68       cap                 38
    x69       OBJ                -38
    x69       cap                 30
    x70       OBJ                 -1
    x70       cap                  5
    x71       OBJ                 -5
    x71       cap                  8
    x72       OBJ                -39
    x72       cap                 38
    x73       OBJ                -40
    x73       cap                 49
    x74       OBJ                -60
    x74       cap                 53
    x75       OBJ                -31
    x75       cap                 23
    x76       OBJ                -56
    x76       cap                 58
    x77       OBJ                -64
    x77       cap                 57
    x78       OBJ                -24
    x78       cap                 30
    x79       OBJ                -47
    x79       cap                 39
    x80       OBJ                -45
    x80       cap                 37
    x81       OBJ                 -8
    x81       cap                 18
    x82       OBJ                -17
    x82       cap                 16
    x83       OBJ                -61
    x83       cap                 52
    x84       OBJ                 -9
    x84       cap                 14
    x85       OBJ                  4
    x85       cap                  3
    x86       OBJ                  2
    x86       cap                  7
    x87       OBJ                 -6
    x87       cap                 10
    x88       OBJ                -21
    x88       cap                 13
    x89       OBJ                -12
    x89       cap                  7
    x90       OBJ                -32
    x90       cap                 30
    x91       OBJ                -27
    x91       cap                 28
    x92       OBJ                -58
    x92       cap                 58
    x93       OBJ                 -8
    x93       cap                  1
    x94       OBJ                -54
    x94       cap                 53
    x95       OBJ                -26
    x95       cap                 23
    x96       OBJ                -41
    x96       cap                 35
    x97       OBJ                -33
    x97       cap                 34
    x98       OBJ                -35
    x98       cap                 42
    x99       OBJ                -15
    x99       cap                 21
    x100      OBJ                -32
    x100      cap                 36
    x101      OBJ                -33
    x101      cap                 29
    x102      OBJ                -50
    x102      cap                 43
    x103      OBJ                 -6
    x103      cap                 16
    x104      OBJ                -11
    x104      cap                 16
    x105      OBJ                -35
    x105      cap                 30
    x106      OBJ                -67
    x106      cap                 60
    x107      OBJ                 -2
    x107      cap                  8
    x108      OBJ                  4
    x108      cap                  4
    x109      OBJ                 -7
    x109      cap                 10
    x110      OBJ                -41
    x110      cap                 50
    x111      OBJ                -67
    x111      cap                 58
    x112      OBJ                -38
    x112      cap                 34
    x113      OBJ                -32
    x113      cap                 32
    x114      OBJ                -47
    x114      cap                 48
    x115      OBJ                 -8
    x115      cap                 17
    x116      OBJ                -17
    x116      cap                 12
    x117      OBJ                -29
    x117      cap                 28
    x118      OBJ                -40
    x118      cap                 33
    x119      OBJ                -32
    x119      cap                 39
    x120      OBJ                -39
    x120      cap                 37
    x121      OBJ                -32
    x121      cap                 26
    x122      OBJ                 -5
    x122      cap                 14
    x123      OBJ                -18
    x123      cap                 11
    x124      OBJ                -41
    x124      cap                 44
    x125      OBJ                -57
    x125      cap                 52
    x126      OBJ                -60
    x126      cap                 50
    x127      OBJ                -14
    x127      cap                 10
    MARKER                 'MARKER'                 'INTEND'
RHS
    RHS       cap               1012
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
 UP BND       x31                  1
 UP BND       x32                  1
 UP BND       x33                  1
 UP BND       x34                  1
 UP BND       x35                  1
 UP BND       x36                  1
 UP BND       x37                  1
 UP BND       x38                  1
 UP BND       x39                  1
 UP BND       x40                  1
 UP BND       x41                  1
 UP BND       x42                  1
 UP BND       x43                  1
 UP BND       x44                  1
 UP BND       x45                  1
 UP BND       x46                  1
 UP BND       x47                  1
 UP BND       x48                  1
 UP BND       x49                  1
 UP BND       x50                  1
 UP BND       x51                  1
 UP BND       x52                  1
 UP BND       x53                  1
 UP BND       x54                  1
 UP BND       x55                  1
 UP BND       x56                  1
 UP BND       x57                  1
 UP BND       x58                  1
 UP BND       x59                  1
 UP BND       x60                  1
 UP BND       x61                  1
 UP BND       x62                  1
 UP BND       x63                  1
 UP BND       x64                  1
 UP BND       x65                  1
 UP BND       x66                  1
 UP BND       x67                  1
 UP BND       x68                  1
 UP BND       x69                  1
 UP BND       x70                  1
 UP BND       x71                  1
 UP BND       x72                  1
 UP BND       x73                  1
 UP BND       x74                  1
 UP BND       x75                  1
 UP BND       x76                  1
 UP BND       x77                  1
 UP BND       x78                  1
 UP BND       x79                  1
 UP BND       x80                  1
 UP BND       x81                  1
 UP BND       x82                  1
 UP BND       x83                  1
 UP BND       x84                  1
 UP BND       x85                  1
 UP BND       x86                  1
 UP BND       x87                  1
 UP BND       x88                  1
 UP BND       x89                  1
 UP BND       x90                  1
 UP BND       x91                  1
 UP BND       x92                  1
 UP BND       x93                  1
 UP BND       x94                  1
 UP BND       x95                  1
 UP BND       x96                  1
 UP BND       x97                  1
 UP BND       x98                  1
 UP BND       x99                  1
 UP BND       x100                 1
 UP BND       x101                 1
 UP BND       x102                 1
 UP BND       x103                 1
 UP BND       x104                 1
 UP BND       x105                 1
 UP BND       x106                 1
 UP BND       x107                 1
 UP BND       x108                 1
 UP BND       x109                 1
 UP BND       x110                 1
 UP BND       x111                 1
 UP BND       x112                 1
 UP BND       x113                 1
 UP BND       x114                 1
 UP BND       x115                 1
 UP BND       x116                 1
 UP BND       x117                 1
 UP BND       x118                 1
 UP BND       x119                 1
 UP BND       x120                 1
 UP BND       x121                 1
 UP BND       x122                 1
 UP BND       x123                 1
 UP BND       x124                 1
 UP BND       x125                 1
 UP BND       x126                 1
 UP BND       x127                 1
ENDATA
