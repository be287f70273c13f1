NAME          knap13
ROWS
 N  OBJ
 L  cap
COLUMNS
    MARKER                 'MARKER'                 'INTORG'
    x0        OBJ                -57
    x0        cap                 49
    x1        OBJ                -60
    x1        cap                 51
    x2        OBJ                -48
    x2        cap                 42
    x3        OBJ                -33
    x3        cap                 28
    x4        OBJ                -28
    x4        cap                 28
    x5        OBJ                -43
    x5        cap                 42
    x6        OBJ                -34
    x6        cap                 28
    x7        OBJ                -10
    x7        cap                  5
    x8        OBJ                  6
    x8        cap                  2
    x9        OBJ                -12
    x9        cap                  4
    x10       OBJ                -12
    x10       cap                 10
    x11       OBJ                -51
    x11       cap                 47
    x12       OBJ                -49
    x12       cap                 57
    x13       OBJ                -52
    x13       cap                 43
    x14       OBJ                -52
    x14       cap                 45
    x15       OBJ                -44
    x15       cap                 36
    x16       OBJ                  7
    x16       cap                  2
    x17       OBJ                -15
    x17       cap                 21
    x18       OBJ                -37
    x18       cap                 43
    x19       OBJ                -47
    x19       cap                 41
    x20       OBJ                -54
    x20       cap                 60
    x21       OBJ                -31
    x21       cap                 29
    x22       OBJ                -47
    x22       cap                 38
    x23       OBJ                -56
    x23       cap                 57
    x24       OBJ                -49
    x24       cap                 54
    x25       OBJ                -32
    x25       cap                 36
    x26       OBJ                -33
    x26       cap                 28
    x27       OBJ                -58
    x27       cap                 48
    x28       OBJ                -18
    x28       cap                 22
    x29       OBJ                -59
    x29       cap                 54
    x30       OBJ                -46
    x30       cap                 43
    x31       OBJ                -34
    x31       cap                 35
    x32       OBJ                -42
    x32       cap                 51
    x33       OBJ                -32
    x33       cap                 30
    x34       OBJ                -36
    x34       cap                 40
    x35       OBJ                -15
    x35       cap                 18
    x36       OBJ                -44
    x36       cap                 40
    x37       OBJ                -51
    x37       cap                 51
    x38       OBJ                 -1
    x38       cap                  1
    x39       OBJ                -40
    x39       cap                 47
    x40       OBJ                -22
    x40       cap                 30
    x41       OBJ                -51
    x41       cap                 56
    x42       OBJ                -19
    x42       cap                 26
    x43       OBJ                -55
    x43       cap                 56
    x44       OBJ                -41
    x44       cap                 33
    x45       OBJ                -31
    x45       cap                 29
    x46       OBJ                -15
    x46       cap                  5
    x47       OBJ                -14
    x47       cap                  8
    x48       OBJ                -37
    x48       cap                 39
    x49       OBJ                -66
    x49       cap                 59
    x50       OBJ                -53
    x50       cap                 45
    x51       OBJ                -29
    x51       cap                 21
    x52       OBJ                 -3
    x52       cap                 12
    x53       OBJ                -30
    x53       cap                 22
    x54       OBJ                -37
    x54       cap                 43
    x55       OBJ                -29
    x55       cap                 33
    x56       OBJ                -50
    x56       cap                 41
    x57       OBJ                -48
    x57       cap                 44
    x58       OBJ                -41
    x58       cap                 48
    x59       OBJ                 -2
    x59       cap                 10
    x60       OBJ                -22
    x60       cap                 16
    x61       OBJ                 -7
    x61       cap                  5
    x62       OBJ                -55
    x62       cap                 57
    x63       OBJ                -26
    x63       cap                 28
    x64       OBJ                -18
    x64       cap                  9
    x65       OBJ                -50
    x65       cap                 45
    x66       OBJ                -18
    x66       cap                 12
    x67       OBJ                -39
    x67       cap                 46
    x68       OBJ                -56
    x68       cap                 52
    x69       OBJ                  1
    x69       cap                  5
    x70       OBJ                -17
    x70       cap                 20
    x71       OBJ                -29
    x71       cap                 23
    x72       OBJ                -30
    x72       cap                 40
    x73       OBJ                -25
    x73       cap                 16
    x74       OBJ                -36
    x74       cap                 39
    x75       OBJ                  6
    x75       cap                  4
    x76       cap                  2
    x77       OBJ                -68
    x77       cap                 60
    x78       OBJ                -33
    x78       cap                 27
    x79       OBJ                -20
    x79       cap                 24
    x80       OBJ                -20
    x80       cap                 19
    x81       OBJ                -61
    x81       cap                 53
    x82       OBJ                -16
    x82       cap                 22
    x83       OBJ                -36
    x83       cap                 46
    x84       OBJ                -21
    x84       cap                 28
    x85       cap                 10
    x86       OBJ                -38
    x86       cap                 48
    x87       OBJ                -49
    x87       cap                 50
    x88       OBJ                 -1
    x88       cap                  5
    x89       OBJ                -32
    x89       cap                 24
    x90       OBJ                -43
    x90       cap                 50
    x91       OBJ                -57
    x91       cap                 60
    x92       OBJ                -52
    x92       cap                 60
    x93       OBJ                -39
    x93       cap                 31
    x94       OBJ                -55
    x94       cap                 50
    x95       OBJ                -57
    x95       cap                 54
    x96       OBJ                -31
    x96       cap                 21
    x97       OBJ                -17
    x97       cap                 11
    x98       OBJ                -13
    x98       cap                 11
    x99       OBJ                -35
    x99       cap                 30
    x100      OBJ                -61
    x100      cap                 53
    x101      OBJ                -26
    x101      cap                 36
    x102      OBJ                 -6
    x102      cap                 13
    x103      OBJ                -61
    x103      cap                 58
    x104      OBJ                -40
    x104      cap                 32
    x105      OBJ                -57
    x105      cap                 57
    x106      OBJ                -15
    x106      cap                 10
    x107      OBJ                -50
    x107      cap                 56
    x108      OBJ                 -5
    x108      cap                  5
    x109      OBJ                 -5
    x109      cap                 10
    x110      OBJ                 -2
    x110      cap                  9
    x111      OBJ                -35
    x111      cap                 25
    x112      OBJ                -54
    x112      cap                 53
    x113      OBJ                -49
    x113      cap                 46
    x114      OBJ                -35
    x114      cap                 43
    x115      OBJ                -46
    x115      cap                 49
    x116      OBJ                -59
    x116      cap                 59
    x117      OBJ                 -6
    x117      cap                 14
    x118      OBJ                -52
    x118      cap                 45
    x119      OBJ                -56
    x119      cap                 59
    x120      OBJ                -29
    x120      cap                 31
    x121      OBJ                -36
    x121      cap                 27
    x122      OBJ                -23
    x122      cap                 26
    x123      OBJ                 -6
    x123      cap                 13
    x124      OBJ                -23
    x124      cap                 21
    x125      OBJ                -20
    x125      cap                 23
    x126      OBJ                -23
    x126      cap                 18
    x127      OBJ                 -4
    x127      cap                  9
    x128      OBJ                 -2
    x128      cap                  4
    x129      OBJ                -56
    x129      cap                 57
    x130      OBJ                -29
    x130      cap                 28
    x131      OBJ                -18
    x131      cap                 17
    x132      OBJ                -30
    x132      cap                 23
    x133      OBJ                -13
    x133      cap                 11
    x134      OBJ                -29
    x134      cap                 39
    x135      OBJ                 -6
    x135      cap                  3
    x136      OBJ                 -7
    x136      cap                 13
    x137      OBJ                -51
    x137      cap                 53
    x138      OBJ                -19
    x138      cap                 29
    x139      OBJ                -17
    x139      cap                 22
    x140      OBJ                -20
    x140      cap                 19
    x141      OBJ                -57
    x141      cap                 48
    x142      OBJ                -11
    x142      cap                  7
    x143      OBJ                -11
    x143      cap                  4
    x144      OBJ                  3
    x144      cap                  7
    x145      OBJ                -45
    x145      cap                 42
    x146      OBJ                 -9
    x146      cap                 17
    x147      OBJ                -41
    x147      cap                 32
    x148      OBJ                -39
    x148      cap                 38
    x149      OBJ                -47
    x149      cap                 40
    x150      OBJ                -30
    x150      cap                 22
    x151      OBJ                -53
    x151      cap                 58
    x152      OBJ                -29
    x152      cap                 21
    x153      OBJ                -19
    x153      cap                 20
    x154      OBJ                 -4
    x154      cap                  8
    MARKER                 'MARKER'                 'INTEND'
RHS
    RHS       cap               2585
BOUNDS
 UP BND       x0                   1
 UP BND       x1                   4
 UP BND       x2                   2
 UP BND       x3                   3
 UP BND       x4                   4
 UP BND       x5                   3
 UP BND       x6                   3
 UP BND       x7                   2
 UP BND       x8                   1
 UP BND       x9                   4
 UP BND       x10                  3
 UP BND       x11                  2
 UP BND       x12                  4
 UP BND       x13                  1
 UP BND       x14                  2
 UP BND       x15                  3
 UP BND       x16                  2
 UP BND       x17                  3
 UP BND       x18                  1
 UP BND       x19                  3
 UP BND       x20                  3
 UP BND       x21                  3
 UP BND       x22                  4
 UP BND       x23                  4
 UP BND       x24                  1
 UP BND       x25                  4
 UP BND       x26                  4
 UP BND       x27                  4
 UP BND       x28                  1
 UP BND       x29                  2
 UP BND       x30                  3
 UP BND       x31                  1
 UP BND       x32                  1
 UP BND       x33                  3
 UP BND       x34                  2
 UP BND       x35                  1
 UP BND       x36                  3
 UP BND       x37                  1
 UP BND       x38                  2
 UP BND       x39                  4
 UP BND       x40                  3
 UP BND       x41                  2
 UP BND       x42                  4
 UP BND       x43                  2
 UP BND       x44                  3
 UP BND       x45                  3
 UP BND       x46                  3
 UP BND       x47                  1
 UP BND       x48                  3
 UP BND       x49                  1
 UP BND       x50                  2
 UP BND       x51                  3
 UP BND       x52                  3
 UP BND       x53                  2
 UP BND       x54                  2
 UP BND       x55                  3
 UP BND       x56                  4
 UP BND       x57                  4
 UP BND       x58                  1
 UP BND       x59                  2
 UP BND       x60                  3
 UP BND       x61                  4
 UP BND       x62                  4
 UP BND       x63                  1
 UP BND       x64                  2
 UP BND       x65                  2
 UP BND       x66                  4
 UP BND       x67                  1
 UP BND       x68                  3
 UP BND       x69                  3
 UP BND       x70                  2
 UP BND       x71                  3
 UP BND       x72                  4
 UP BND       x73                  2
 UP BND       x74                  2
 UP BND       x75                  4
 UP BND       x76                  3
 UP BND       x77                  2
 UP BND       x78                  2
 UP BND       x79                  4
 UP BND       x80                  4
 UP BND       x81                  2
 UP BND       x82                  4
 UP BND       x83                  1
 UP BND       x84                  1
 UP BND       x85                  2
 UP BND       x86                  3
 UP BND       x87                  4
 UP BND       x88                  4
 UP BND       x89                  1
 UP BND       x90                  3
 UP BND       x91                  4
 UP BND       x92                  3
 UP BND       x93                  2
 UP BND       x94                  1
 UP BND       x95                  3
 UP BND       x96                  2
 UP BND       x97                  2
 UP BND       x98                  2
 UP BND       x99                  2
 UP BND       x100                 3
 UP BND       x101                 2
 UP BND       x102                 2
 UP BND       x103                 3
 UP BND       x104                 4
 UP BND       x105                 2
 UP BND       x106                 4
 UP BND       x107                 2
 UP BND       x108                 4
 UP BND       x109                 4
 UP BND       x110                 1
 UP BND       x111                 3
 UP BND       x112                 3
 UP BND       x113                 3
 UP BND       x114                 3
 UP BND       x115                 2
 UP BND       x116                 2
 UP BND       x117                 3
 UP BND       x118                 4
 UP BND       x119                 4
 UP BND       x120                 3
 UP BND       x121                 2
 UP BND       x122                 4
 UP BND       x123                 1
 UP BND       x124                 4
 UP BND       x125                 1
 UP BND       x126                 4
 UP BND       x127                 3
 UP BND       x128                 3
 UP BND       x129                 2
 UP BND       x130                 4
 UP BND       x131                 1
 UP BND       x132                 3
 UP BND       x133                 4
 UP BND       x134                 2
 UP BND       x135                 3
 UP BND       x136                 4
 UP BND       x137                 4
 UP BND       x138                 4
 UP BND       x139                 3
 UP BND       x140                 4
 UP BND       x141                 1
 UP BND       x142                 1
 UP BND       x143                 2
 UP BND       x144                 4
 UP BND       x145                 4
 UP BND       x146                 3
 UP BND       x147                 2
 UP BND       x148                 4
 UP BND       x149                 4
 UP BND       x150                 1
 UP BND       x151                 3
 UP BND       x152                 4
 UP BND       x153                 3
 UP BND       x154                 1
ENDATA
