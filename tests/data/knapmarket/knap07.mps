NAME          knap07
ROWS
 N  OBJ
 E  cap
COLUMNS
    MARKER                 'MARKER'                 'INTORG'
    x0        OBJ                -40
    x0        cap                 18
    x1        OBJ                -10
    x1        cap                 59
    x2        OBJ                -23
    x2        cap                 44
    x3        OBJ                -30
    x3        cap                 22
    x4        OBJ                -23
    x4        cap                  2
    x5        OBJ                 -6
    x5        cap                  4
    x6        OBJ                -14
    x6        cap                 25
    x7        OBJ                 -4
    x7        cap                 14
    x8        OBJ                -29
    x8        cap                 13
    x9        OBJ                -25
    x9        cap                 46
    x10       OBJ                -26
    x10       cap                 26
    x11       OBJ                -16
    x11       cap                  6
    x12       OBJ                -37
    x12       cap                 51
    x13       OBJ                -32
    x13       cap                  8
    x14       OBJ                -29
    x14       cap                 33
    x15       OBJ                -14
    x15       cap                 33
    x16       OBJ                -12
    x16       cap                 42
    x17       OBJ                -19
    x17       cap                 19
    x18       OBJ                -31
    x18       cap                 35
    x19       OBJ                -31
    x19       cap                 33
    x20       OBJ                -37
    x20       cap                  3
    x21       OBJ                -17
    x21       cap                 38
    x22       OBJ                -13
    x22       cap                 23
    x23       OBJ                -32
    x23       cap                 21
    x24       OBJ                 -8
    x24       cap                 24
    x25       OBJ                -19
    x25       cap                 12
    x26       OBJ                 -5
    x26       cap                 12
    x27       OBJ                -11
    x27       cap                 59
    x28       OBJ                -34
    x28       cap                 15
    x29       OBJ                -32
    x29       cap                 45
    x30       OBJ                -23
    x30       cap                 20
    x31       OBJ                -24
    x31       cap                 28
    x32       OBJ                -32
    x32       cap                 56
    x33       OBJ                -39
    x33       cap                 47
    x34       OBJ                -26
    x34       cap                 35
    x35       OBJ                -25
    x35       cap                 30
    x36       OBJ                 -9
    x36       cap                 54
    x37       OBJ                -23
    x37       cap                  5
    x38       OBJ                -26
    x38       cap                 43
    x39       OBJ                -35
    x39       cap                 40
    x40       OBJ                -37
    x40       cap                 26
    x41       OBJ                -30
    x41       cap                 50
    x42       OBJ                 -8
    x42       cap                 16
    x43       OBJ                -15
    x43       cap                 54
    x44       OBJ                -20
    x44       cap                 48
    x45       OBJ                -10
    x45       cap                  1
    x46       OBJ                -31
    x46       cap                 21
    x47       OBJ                -23
    x47       cap                 44
    x48       OBJ                -30
    x48       cap                 41
    x49       OBJ                 -9
    x49       cap                 28
    x50       OBJ                 -9
    x50       cap                 26
    x51       OBJ                -31
    x51       cap                 50
    x52       OBJ                -30
    x52       cap                 16
    x53       OBJ                -15
    x53       cap                 56
    x54       OBJ                -14
    x54       cap                 10
    x55       OBJ                -38
    x55       cap                  7
    x56       OBJ                 -9
    x56       cap                 60
    x57       OBJ                 -7
    x57       cap                 45
    x58       OBJ                 -5
    x58       cap                 54
    x59       OBJ                -37
    x59       cap                 20
    x60       OBJ                 -4
    x60       cap                 16
    x61       OBJ                -11
    x61       cap                 24
    x62       OBJ                -24
    x62       cap                 49
    x63       OBJ                -39
    x63       cap                 32
    x64       OBJ                -31
    x64       cap                 44
    x65       OBJ                 -1
    x65       cap                 44
    x66       OBJ                 -9
    x66       cap                 10
    x67       OBJ                 -4
    x67       cap                 58
    x68       OBJ                -27
    x68       cap                 56
    x69       OBJ                -36
    x69       cap                 31
    x70       OBJ                -16
    x70       cap                 46
    x71       OBJ                -29
    x71       cap                 29
    x72       OBJ                -13
    x72       cap                 52
    x73       OBJ                -14
    x73       cap                 45
    x74       OBJ                -18
    x74       cap                  1
    x75       OBJ                 -9
    x75       cap                 23
    x76       OBJ                -18
    x76       cap                  5
    x77       OBJ                -20
    x77       cap                 14
    x78       OBJ                 -6
    x78       cap                 40
    x79       OBJ                -33
    x79       cap                  9
    x80       OBJ                -21
    x80       cap                 56
    x81       OBJ                -17
    x81       cap                 36
    x82       OBJ                -20
    x82       cap                 53
    x83       OBJ                -29
    x83       cap                 41
    x84       OBJ                -13
    x84       cap                 56
    x85       OBJ                -29
    x85       cap                 29
    x86       OBJ                -21
    x86       cap                 58
    x87       OBJ                -40
    x87       cap                 51
    x88       OBJ                 -9
    x88       cap                 21
    x89       OBJ                -27
    x89       cap                 11
    x90       OBJ                -38
    x90       cap                 15
    x91       OBJ                -31
    x91       cap                 23
    x92       OBJ                -14
    x92       cap                 55
    x93       OBJ                -10
    x93       cap                 25
    x94       OBJ                 -5
    x94       cap                 10
    x95       OBJ                 -4
    x95       cap                 32
    x96       OBJ                -31
    x96       cap                 42
    x97       OBJ                -13
    x97       cap                 54
    x98       OBJ                -28
    x98       cap                 22
    x99       OBJ                -28
    x99       cap                 47
    x100      OBJ                 -6
    x100      cap                 18
    x101      OBJ                 -1
    x101      cap                 21
    x102      OBJ                 -8
    x102      cap                 51
    x103      OBJ                -38
    x103      cap                 47
    x104      OBJ                -18
    x104      cap                 17
    x105      OBJ                -28
    x105      cap                 12
    x106      OBJ                -18
    x106      cap                 32
    x107      OBJ                -33
    x107      cap                 37
    x108      OBJ                -15
    x108      cap                 38
    x109      OBJ                -39
    x109      cap                 52
    x110      OBJ                -25
    x110      cap                  2
    x111      OBJ                -23
    x111      cap                 46
    x112      OBJ                -24
    x112      cap                 23
    x113      OBJ                -34
    x113      cap                 39
    x114      OBJ                -18
    x114      cap                  5
    x115      OBJ                -24
    x115      cap                 15
    x116      OBJ                 -5
    x116      cap                 23
    x117      OBJ                -27
    x117      cap                 49
    x118      OBJ                -18
    x118      cap                 14
    x119      OBJ                -18
    x119      cap                 41
    x120      OBJ                 -1
    x120      cap                 49
    x121      OBJ                -23
    x121      cap                 19
    x122      OBJ                -37
    x122      cap                 14
    x123      OBJ                -39
    x123      cap                 51
    x124      OBJ                -25
    x124      cap                 17
    x125      OBJ                -23
    x125      cap                 47
    x126      OBJ                 -2
    x126      cap                 52
    x127      OBJ                -32
    x127      cap                  2
    x128      OBJ                -20
    x128      cap                 29
    x129      OBJ                -32
    x129      cap                 31
    x130      OBJ                -37
    x130      cap                 42
    x131      OBJ                -24
    x131      cap                  6
    x132      OBJ                -36
    x132      cap                 54
    x133      OBJ                 -3
    x133      cap                 32
    x134      OBJ                -28
    x134      cap                  9
    x135      OBJ                -38
    x135      cap                 39
    x136      OBJ                -39
    x136      cap                 39
    x137      OBJ                -37
    x137      cap                 20
    x138      OBJ                 -5
    x138      cap                 51
    x139      OBJ                 -5
    x139      cap                 40
    x140      OBJ                -30
    x140      cap                 31
    x141      OBJ                -12
    x141      cap                 12
    x142      OBJ                 -2
    x142      cap                 57
    x143      OBJ                 -6
    x143      cap                  2
    MARKER                 'MARKER'                 'INTEND'
RHS
    RHS       cap               2155
BOUNDS
 UP BND       x0                   4
 UP BND       x1                   3
 UP BND       x2                   3
 UP BND       x3                   4
 UP BND       x4                   4
 UP BND       x5                   2
 UP BND       x6                   4
 UP BND       x7                   1
 UP BND       x8                   1
 UP BND       x9                   4
 UP BND       x10                  1
 UP BND       x11                  2
 UP BND       x12                  3
 UP BND       x13                  4
 UP BND       x14                  3
 UP BND       x15                  3
 UP BND       x16                  1
 UP BND       x17                  3
 UP BND       x18                  3
 UP BND       x19                  2
 UP BND       x20                  4
 UP BND       x21                  2
 UP BND       x22                  3
 UP BND       x23                  3
 UP BND       x24                  2
 UP BND       x25                  1
 UP BND       x26                  1
 UP BND       x27                  4
 UP BND       x28                  3
 UP BND       x29                  1
 UP BND       x30                  3
 UP BND       x31                  2
 UP BND       x32                  2
 UP BND       x33                  4
 UP BND       x34                  2
 UP BND       x35                  3
 UP BND       x36                  3
 UP BND       x37                  2
 UP BND       x38                  2
 UP BND       x39                  4
 UP BND       x40                  4
 UP BND       x41                  3
 UP BND       x42                  3
 UP BND       x43                  2
 UP BND       x44                  1
 UP BND       x45                  4
 UP BND       x46                  2
 UP BND       x47                  2
 UP BND       x48                  3
 UP BND       x49                  1
 UP BND       x50                  1
 UP BND       x51                  3
 UP BND       x52                  2
 UP BND       x53                  4
 UP BND       x54                  2
 UP BND       x55                  3
 UP BND       x56                  1
 UP BND       x57                  3
 UP BND       x58                  1
 UP BND       x59                  2
 UP BND       x60                  2
 UP BND       x61                  4
 UP BND       x62                  2
 UP BND       x63                  2
 UP BND       x64                  1
 UP BND       x65                  1
 UP BND       x66                  4
 UP BND       x67                  1
 UP BND       x68                  3
 UP BND       x69                  1
 UP BND       x70                  2
 UP BND       x71                  3
 UP BND       x72                  2
 UP BND       x73                  2
 UP BND       x74                  1
 UP BND       x75                  1
 UP BND       x76                  3
 UP BND       x77                  3
 UP BND       x78                  1
 UP BND       x79                  1
 UP BND       x80                  4
 UP BND       x81                  4
 UP BND       x82                  3
 UP BND       x83                  2
 UP BND       x84                  3
 UP BND       x85                  3
 UP BND       x86                  3
 UP BND       x87                  4
 UP BND       x88                  3
 UP BND       x89                  3
 UP BND       x90                  1
 UP BND       x91                  4
 UP BND       x92                  1
 UP BND       x93                  2
 UP BND       x94                  3
 UP BND       x95                  2
 UP BND       x96                  1
 UP BND       x97                  2
 UP BND       x98                  2
 UP BND       x99                  2
 UP BND       x100                 2
 UP BND       x101                 4
 UP BND       x102                 4
 UP BND       x103                 3
 UP BND       x104                 2
 UP BND       x105                 2
 UP BND       x106                 4
 UP BND       x107                 1
 UP BND       x108                 1
 UP BND       x109                 3
 UP BND       x110                 4
 UP BND       x111                 1
 UP BND       x112                 2
 UP BND       x113                 4
 UP BND       x114                 2
 UP BND       x115                 2
 UP BND       x116                 3
 UP BND       x117                 2
 UP BND       x118                 2
 UP BND       x119                 2
 UP BND       x120                 2
 UP BND       x121                 4
 UP BND       x122                 1
 UP BND       x123                 1
 UP BND       x124                 3
 UP BND       x125                 3
 UP BND       x126                 1
 UP BND       x127                 1
 UP BND       x128                 4
 UP BND       x129                 1
 UP BND       x130                 2
 UP BND       x131                 2
 UP BND       x132                 4
 UP BND       x133                 1
 UP BND       x134                 1
 UP BND       x135                 3
 UP BND       x136                 1
 UP BND       x137                 4
 UP BND       x138                 1
 UP BND       x139                 3
 UP BND       x140                 1
 UP BND       x141                 1
 UP BND       x142                 3
 UP BND       x143                 1
ENDATA
