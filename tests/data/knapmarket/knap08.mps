NAME          knap08
ROWS
 N  OBJ
 L  cap
COLUMNS
    MARKER                 'MARKER'                 'INTORG'
    x0        OBJ                -13
    x0        cap                 15
    x1        OBJ                -13
    x1        cap                 15
    x2        OBJ                 -5
    x2        cap                  9
    x3        OBJ                 -3
    x3        cap                  6
    x4        OBJ                  1
    x4        cap                  7
    x5        OBJ                -41
    x5        cap                 33
    x6        OBJ                -64
    x6        cap                 55
    x7        OBJ                 -7
    x7        cap                 13
    x8        OBJ                -56
    x8        cap                 53
    x9        OBJ                -34
    x9        cap                 41
    x10       OBJ                -66
    x10       cap                 56
    x11       OBJ                -35
    x11       cap                 32
    x12       OBJ                -49
    x12       cap                 59
    x13       OBJ                -44
    x13       cap                 34
    x14       OBJ                -46
    x14       cap                 56
    x15       OBJ                -22
    x15       cap                 31
    x16       OBJ                 -3
    x16       cap                 12
    x17       OBJ                -17
    x17       cap                 13
    x18       OBJ                  4
    x18       cap                  2
    x19       OBJ                -24
    x19       cap                 18
    x20       OBJ                -52
    x20       cap                 59
    x21       OBJ                -10
    x21       cap                  8
    x22       OBJ                -39
    x22       cap                 41
    x23       OBJ                -36
    x23       cap                 26
    x24       OBJ                -43
    x24       cap                 46
    x25       OBJ                -39
    x25       cap                 40
    x26       OBJ                -48
    x26       cap                 49
    x27       OBJ                -56
    x27       cap                 49
    x28       OBJ                -62
    x28       cap                 53
    x29       OBJ                -30
    x29       cap                 30
    x30       OBJ                -20
    x30       cap                 16
    x31       OBJ                  5
    x31       cap                  1
    x32       OBJ                -50
    x32       cap                 50
    x33       OBJ                 -7
    x33       cap                 14
    x34       OBJ                -41
    x34       cap                 40
    x35       OBJ                -36
    x35       cap                 27
    x36       OBJ                -59
    x36       cap                 57
    x37       OBJ                -52
    x37       cap                 44
    x38       OBJ                 -4
    x38       cap                  8
    x39       OBJ                  3
    x39       cap                  1
    x40       OBJ                -21
    x40       cap                 28
    x41       OBJ                 -4
    x41       cap                 11
    x42       OBJ                -20
    x42       cap                 25
    x43       OBJ                -20
    x43       cap                 10
    x44       OBJ                 -9
    x44       cap                 13
    x45       OBJ                -12
    x45       cap                 15
    x46       OBJ                -48
    x46       cap                 38
    x47       OBJ                  4
    x47       cap                  3
    x48       OBJ                -23
    x48       cap                 21
    x49       OBJ                -38
    x49       cap                 30
    x50       OBJ                 -3
    x50       cap                  8
    x51       OBJ                -55
    x51       cap                 57
    x52       OBJ                -17
    x52       cap                 16
    x53       OBJ                -34
    x53       cap                 25
    x54       OBJ                -24
    x54       cap                 14
    x55       OBJ                -23
    x55       cap                 32
    x56       OBJ                 -4
    x56       cap                  5
    x57       OBJ                -33
    x57       cap                 39
    x58       OBJ                -56
    x58       cap                 60
    x59       OBJ                -13
    x59       cap                  5
    x60       OBJ                -33
    x60       cap                 26
    x61       OBJ                -38
    x61       cap                 29
    x62       OBJ                -34
    x62       cap                 40
    x63       OBJ                -37
    x63       cap                 28
    x64       OBJ                  3
    x64       cap                  3
    x65       OBJ                -25
    x65       cap                 15
    x66       OBJ                 -9
    x66       cap                 18
    x67       OBJ                -42
    x67       cap                 48
    x68       OBJ                -43
    x68       cap                 52
    x69       OBJ                -56
    x69       cap                 48
    x70       OBJ                 -1
    x70       cap                 10
    x71       OBJ                -21
    x71       cap                 17
    x72       OBJ                -30
    x72       cap                 26
    x73       OBJ                -29
    x73       cap                 34
    x74       OBJ                -35
    x74       cap                 42
    x75       OBJ                -65
    x75       cap                 55
    x76       OBJ                -28
    x76       cap                 23
    x77       OBJ                -33
    x77       cap                 33
    x78       OBJ                -18
    x78       cap                 27
    x79       OBJ                 -1
    x79       cap                  3
    x80       OBJ                -15
    x80       cap                 20
    x81       OBJ                -33
    x81       cap                 32
    x82       OBJ                -15
    x82       cap                 14
    x83       OBJ                -20
    x83       cap                 24
    x84       OBJ                -40
    x84       cap                 41
    x85       OBJ                -49
    x85       cap                 49
    x86       OBJ                -21
    x86       cap                 24
    x87       OBJ                -40
    x87       cap                 37
    x88       OBJ                 -8
    x88       cap                  6
    x89       OBJ                -14
    x89       cap                 24
    x90       OBJ                -45
    x90       cap                 52
    x91       OBJ                  4
    x91       cap                  3
    x92       OBJ                 -4
    x92       cap                  3
    x93       OBJ                -12
    x93       cap                  2
    x94       OBJ                -15
    x94       cap                 21
    x95       OBJ                -15
    x95       cap                 13
    x96       OBJ                -41
    x96       cap                 49
    x97       OBJ                 -2
    x97       cap                  2
    x98       OBJ                 -2
    x98       cap                  6
    x99       OBJ                -31
    x99       cap                 26
    x100      OBJ                 -2
    x100      cap                  1
    x101      OBJ                -42
    x101      cap                 33
    x102      OBJ                -24
    x102      cap                 33
    x103      OBJ                -39
    x103      cap                 38
    x104      OBJ                -12
    x104      cap                 19
    x105      OBJ                -13
    x105      cap                  7
    x106      OBJ                -49
    x106      cap                 51
    x107      OBJ                -20
    x107      cap                 26
    x108      OBJ                -14
    x108      cap                 19
    x109      OBJ                  7
    x109      cap                  2
    x110      OBJ                -34
    x110      cap                 36
    x111      OBJ                -58
    x111      cap                 50
    x112      OBJ                -43
    x112      cap                 48
    x113      OBJ                -30
    x113      cap                 38
    x114      OBJ                 -8
    x114      cap                 13
    x115      OBJ                -41
    x115      cap                 36
    x116      OBJ                -10
    x116      cap                 11
    x117      OBJ                 -5
    x117      cap                  8
    x118      OBJ                -43
    x118      cap                 47
    x119      OBJ                -14
    x119      cap                  5
    x120      OBJ                -51
    x120      cap                 41
    x121      OBJ                -30
    x121      cap                 39
    x122      OBJ                -48
    x122      cap                 49
    x123      OBJ                -54
    x123      cap                 48
    x124      OBJ                -14
    x124      cap                  5
    x125      OBJ                -38
    x125      cap                 48
    x126      OBJ                -10
    x126      cap                 17
    x127      OBJ                -18
    x127      cap                 10
    x128      OBJ                -32
    x128      cap                 42
    x129      OBJ                -26
    x129      cap                 35
    x130      OBJ                -30
    x130      cap                 32
    x131      OBJ                -31
    x131      cap                 28
    x132      OBJ                -19
    x132      cap                 11
    x133      OBJ                -60
    x133      cap                 51
    x134      OBJ                -33
    x134      cap                 23
    x135      OBJ                -46
    x135      cap                 37
    x136      OBJ                -22
    x136      cap                 26
    x137      OBJ                 -3
    x137      cap                  6
    x138      OBJ                 -3
    x138      cap                  9
    x139      OBJ                -16
    x139      cap                 11
    x140      OBJ                -11
    x140      cap                  7
    x141      OBJ                -14
    x141      cap                  7
    x142      OBJ                -24
    x142      cap                 25
    x143      OBJ                -13
    x143      cap                  3
    x144      OBJ                -54
    x144      cap                 58
    x145      OBJ                 -8
    x145      cap                 15
    x146      OBJ                -37
    x146      cap                 47
    x147      OBJ                -39
    x147      cap                 38
    x148      OBJ                -19
    x148      cap                 18
    x149      OBJ                -47
    x149      cap                 39
    x150      OBJ                 -9
    x150      cap                 13
    x151      OBJ                -35
    x151      cap                 43
    x152      OBJ                -28
    x152      cap                 33
    x153      OBJ                -30
    x153      cap                 35
    x154      OBJ                -47
    x154      cap                 45
    MARKER                 'MARKER'                 'INTEND'
RHS
    RHS       cap               1053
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
 UP BND       x128                 1
 UP BND       x129                 1
 UP BND       x130                 1
 UP BND       x131                 1
 UP BND       x132                 1
 UP BND       x133                 1
 UP BND       x134                 1
 UP BND       x135                 1
 UP BND       x136                 1
 UP BND       x137                 1
 UP BND       x138                 1
 UP BND       x139                 1
 UP BND       x140                 1
 UP BND       x141                 1
 UP BND       x142                 1
 UP BND       x143                 1
 UP BND       x144                 1
 UP BND       x145                 1
 UP BND       x146                 1
 UP BND       x147                 1
 UP BND       x148                 1
 UP BND       x149                 1
 UP BND       x150                 1
 UP BND       x151                 1
 UP BND       x152                 1
 UP BND       x153                 1
 UP BND       x154                 1
ENDATA
