NAME          knap11
ROWS
 N  OBJ
 E  cap
COLUMNS
    MARKER                 'MARKER'                 'INTORG'
    x0        OBJ                -30
    x0        cap                 21
    x1        OBJ                -36
    x1        cap                 38
    x2        OBJ                -22
    x2        cap                 34
    x3        OBJ                -30
    x3        cap                 38
    x4        OBJ                -15
    x4        cap                 20
    x5        OBJ                -37
    x5        cap                 48
    x6        OBJ                 -9
    x6        cap                 19
    x7        OBJ                -36
    x7        cap                 24
    x8        OBJ                -22
    x8        cap                 54
    x9        OBJ                -17
    x9        cap                  9
    x10       OBJ                -17
    x10       cap                 36
    x11       OBJ                -29
    x11       cap                 32
    x12       OBJ                -16
    x12       cap                 59
    x13       OBJ                 -7
    x13       cap                 17
    x14       OBJ                -20
    x14       cap                 56
    x15       OBJ                 -7
    x15       cap                 41
    x16       OBJ                -40
    x16       cap                 29
    x17       OBJ                -22
    x17       cap                 26
    x18       OBJ                -11
    x18       cap                 14
    x19       OBJ                -32
    x19       cap                  4
    x20       OBJ                -11
    x20       cap                  3
    x21       OBJ                -10
    x21       cap                  4
    x22       OBJ                -35
    x22       cap                 14
    x23       OBJ                -23
    x23       cap                 29
    x24       OBJ                -38
    x24       cap                 19
    x25       OBJ                -31
    x25       cap                 35
    x26       OBJ                -28
    x26       cap                  3
    x27       OBJ                 -9
    x27       cap                  1
    x28       OBJ                -20
    x28       cap                 41
    x29       OBJ                -16
    x29       cap                 48
    x30       OBJ                -14
    x30       cap                  1
    x31       OBJ                -38
    x31       cap                 49
    x32       OBJ                -26
    x32       cap                 55
    x33       OBJ                -32
    x33       cap                 54
    x34       OBJ                 -3
    x34       cap                 40
    x35       OBJ                -27
    x35       cap                 21
    x36       OBJ                -36
    x36       cap                 53
    x37       OBJ                -18
    x37       cap                 58
    x38       OBJ                -40
    x38       cap                 40
    x39       OBJ                -26
    x39       cap                 34
    x40       OBJ                -25
    x40       cap                 34
    x41       OBJ                -34
    x41       cap                 60
    x42       OBJ                -17
    x42       cap                  3
    x43       OBJ                -30
    x43       cap                 46
    x44       OBJ                -34
    x44       cap                 28
    x45       OBJ                -39
    x45       cap                 57
    x46       OBJ                -21
    x46       cap                 51
    x47       OBJ                -29
    x47       cap                 48
    x48       OBJ                -26
    x48       cap                 22
    x49       OBJ                -18
    x49       cap                 38
    x50       OBJ                -13
    x50       cap                 56
    x51       OBJ                -14
    x51       cap                 57
    x52       OBJ                -35
    x52       cap                 43
    x53       OBJ                 -8
    x53       cap                 19
    x54       OBJ                 -3
    x54       cap                 38
    x55       OBJ                -34
    x55       cap                 47
    x56       OBJ                -16
    x56       cap                 32
    x57       OBJ                -35
    x57       cap                 17
    x58       OBJ                -26
    x58       cap                 38
    x59       OBJ                -13
    x59       cap                 16
    x60       OBJ                -24
    x60       cap                 51
    x61       OBJ                -26
    x61       cap                  6
    x62       OBJ                -39
    x62       cap                 15
    x63       OBJ                -34
    x63       cap                 39
    x64       OBJ                 -9
    x64       cap                 29
    x65       OBJ                -24
    x65       cap                 24
    x66       OBJ                -40
    x66       cap                 10
    x67       OBJ                -12
    x67       cap                 57
    x68       OBJ                -10
    x68       cap                 44
    x69       OBJ                -29
    x69       cap                 12
    x70       OBJ                -29
    x70       cap                  6
    x71       OBJ                -32
    x71       cap                 31
    x72       OBJ                -36
    x72       cap                 36
    x73       OBJ                -17
    x73       cap                 32
    x74       OBJ                -26
    x74       cap                 58
    x75       OBJ                -15
    x75       cap                 10
    x76       OBJ                -27
    x76       cap                 46
    x77       OBJ                 -7
    x77       cap                 35
    x78       OBJ                -28
    x78       cap                  8
    x79       OBJ                 -5
    x79       cap                  6
    x80       OBJ                -17
    x80       cap                 59
    x81       OBJ                 -3
    x81       cap                 54
    x82       OBJ                -26
    x82       cap                 49
    x83       OBJ                -26
    x83       cap                  1
    x84       OBJ                -14
    x84       cap                 21
    x85       OBJ                -24
    x85       cap                 26
    x86       OBJ                -40
    x86       cap                  8
    x87       OBJ                -19
    x87       cap                  6
    x88       OBJ                 -3
    x88       cap                 11
    x89       OBJ                -37
    x89       cap                 33
    x90       OBJ                -39
    x90       cap                 52
    x91       OBJ                -40
    x91       cap                 17
    x92       OBJ                -38
    x92       cap                 51
    x93       OBJ                -31
    x93       cap                 51
    x94       OBJ                -20
    x94       cap                 47
    x95       OBJ                -40
    x95       cap                  3
    x96       OBJ                -25
    x96       cap                  9
    x97       OBJ                -32
    x97       cap                 24
    x98       OBJ                -39
    x98       cap                 48
    x99       OBJ                 -9
    x99       cap                 14
    x100      OBJ                 -9
    x100      cap                 11
    x101      OBJ                -15
    x101      cap                  8
    x102      OBJ                -13
    x102      cap                 39
    x103      OBJ                 -9
    x103      cap                  7
    x104      OBJ                -32
    x104      cap                 48
    x105      OBJ                -24
    x105      cap                 35
    x106      OBJ                -39
    x106      cap                 13
    x107      OBJ                 -5
    x107      cap                  3
    x108      OBJ                -26
    x108      cap                 57
    x109      OBJ                -27
    x109      cap                 10
    x110      OBJ                 -5
    x110      cap                 17
    x111      OBJ                -26
    x111      cap                 34
    x112      OBJ                -19
    x112      cap                 52
    x113      OBJ                -28
    x113      cap                 50
    x114      OBJ                -26
    x114      cap                 24
    x115      OBJ                -30
    x115      cap                  4
    x116      OBJ                -20
    x116      cap                 30
    x117      OBJ                -37
    x117      cap                 40
    x118      OBJ                -10
    x118      cap                 12
    x119      OBJ                -23
    x119      cap                 12
    x120      OBJ                -18
    x120      cap                 18
    x121      OBJ                -27
    x121      cap                  8
    x122      OBJ                 -9
    x122      cap                 43
    x123      OBJ                -38
    x123      cap                 20
    x124      OBJ                -32
    x124      cap                 35
    x125      OBJ                -14
    x125      cap                 12
    x126      OBJ                 -1
    x126      cap                 38
    x127      OBJ                -11
    x127      cap                 25
    x128      OBJ                -29
    x128      cap                 22
    x129      OBJ                -24
    x129      cap                 39
    x130      OBJ                -13
    x130      cap                 36
    x131      OBJ                -40
    x131      cap                 41
    x132      OBJ                -26
    x132      cap                 49
    x133      OBJ                -16
    x133      cap                 45
    x134      OBJ                -13
    x134      cap                 50
    x135      OBJ                -36
    x135      cap                 31
    x136      OBJ                -19
    x136      cap                 22
    x137      OBJ                -14
    x137      cap                 10
    x138      OBJ                -26
    x138      cap                 48
    x139      OBJ                 -1
    x139      cap                 36
    x140      OBJ                 -7
    x140      cap                  8
    x141      OBJ                -16
    x141      cap                 12
    x142      OBJ                -19
    x142      cap                 22
    x143      OBJ                 -5
    x143      cap                 18
    x144      OBJ                -18
    x144      cap                 20
    x145      OBJ                -34
    x145      cap                 26
    x146      OBJ                 -7
    x146      cap                 25
    x147      OBJ                -15
    x147      cap                 27
    MARKER                 'MARKER'                 'INTEND'
RHS
    RHS       cap               3417
BOUNDS
 UP BND       x0                   2
 UP BND       x1                   1
 UP BND       x2                   4
 UP BND       x3                   3
 UP BND       x4                   4
 UP BND       x5                   2
 UP BND       x6                   2
 UP BND       x7                   1
 UP BND       x8                   4
 UP BND       x9                   4
 UP BND       x10                  4
 UP BND       x11                  3
 UP BND       x12                  1
 UP BND       x13                  4
 UP BND       x14                  4
 UP BND       x15                  1
 UP BND       x16                  3
 UP BND       x17                  3
 UP BND       x18                  1
 UP BND       x19                  2
 UP BND       x20                  4
 UP BND       x21                  1
 UP BND       x22                  2
 UP BND       x23                  3
 UP BND       x24                  1
 UP BND       x25                  1
 UP BND       x26                  3
 UP BND       x27                  3
 UP BND       x28                  1
 UP BND       x29                  1
 UP BND       x30                  3
 UP BND       x31                  2
 UP BND       x32                  4
 UP BND       x33                  1
 UP BND       x34                  1
 UP BND       x35                  4
 UP BND       x36                  3
 UP BND       x37                  2
 UP BND       x38                  1
 UP BND       x39                  1
 UP BND       x40                  4
 UP BND       x41                  3
 UP BND       x42                  4
 UP BND       x43                  2
 UP BND       x44                  2
 UP BND       x45                  2
 UP BND       x46                  1
 UP BND       x47                  2
 UP BND       x48                  1
 UP BND       x49                  1
 UP BND       x50                  4
 UP BND       x51                  1
 UP BND       x52                  4
 UP BND       x53                  2
 UP BND       x54                  2
 UP BND       x55                  1
 UP BND       x56                  1
 UP BND       x57                  3
 UP BND       x58                  1
 UP BND       x59                  4
 UP BND       x60                  2
 UP BND       x61                  4
 UP BND       x62                  2
 UP BND       x63                  2
 UP BND       x64                  1
 UP BND       x65                  3
 UP BND       x66                  2
 UP BND       x67                  1
 UP BND       x68                  2
 UP BND       x69                  1
 UP BND       x70                  4
 UP BND       x71                  4
 UP BND       x72                  4
 UP BND       x73                  4
 UP BND       x74                  3
 UP BND       x75                  4
 UP BND       x76                  3
 UP BND       x77                  4
 UP BND       x78                  1
 UP BND       x79                  3
 UP BND       x80                  1
 UP BND       x81                  2
 UP BND       x82                  1
 UP BND       x83                  1
 UP BND       x84                  3
 UP BND       x85                  3
 UP BND       x86                  4
 UP BND       x87                  4
 UP BND       x88                  2
 UP BND       x89                  4
 UP BND       x90                  4
 UP BND       x91                  2
 UP BND       x92                  3
 UP BND       x93                  3
 UP BND       x94                  1
 UP BND       x95                  4
 UP BND       x96                  3
 UP BND       x97                  4
 UP BND       x98                  3
 UP BND       x99                  3
 UP BND       x100                 4
 UP BND       x101                 3
 UP BND       x102                 3
 UP BND       x103                 4
 UP BND       x104                 2
 UP BND       x105                 1
 UP BND       x106                 3
 UP BND       x107                 2
 UP BND       x108                 1
 UP BND       x109                 4
 UP BND       x110                 3
 UP BND       x111                 1
 UP BND       x112                 2
 UP BND       x113                 1
 UP BND       x114                 4
 UP BND       x115                 1
 UP BND       x116                 3
 UP BND       x117                 1
 UP BND       x118                 3
 UP BND       x119                 1
 UP BND       x120                 4
 UP BND       x121                 4
 UP BND       x122                 2
 UP BND       x123                 2
 UP BND       x124                 4
 UP BND       x125                 2
 UP BND       x126                 3
 UP BND       x127                 4
 UP BND       x128                 3
 UP BND       x129                 1
 UP BND       x130                 4
 UP BND       x131                 1
 UP BND       x132                 3
 UP BND       x133                 1
 UP BND       x134                 1
 UP BND       x135                 3
 UP BND       x136                 3
 UP BND       x137                 4
 UP BND       x138                 4
 UP BND       x139                 1
 UP BND       x140                 1
 UP BND       x141                 1
 UP BND       x142                 4
 UP BND       x143                 1
 UP BND       x144                 1
 UP BND       x145                 3
 UP BND       x146                 3
 UP BND       x147                 3
ENDATA
