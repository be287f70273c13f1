NAME          knap01
ROWS
 N  OBJ
 L  cap
COLUMNS
    MARKER                 'MARKER'                 'INTORG'
    x0        OBJ                -20
    x0        cap                 14
    x1        OBJ                -19
    x1        cap                 17
    x2        OBJ                -49
    x2        cap                 53
    x3        OBJ                -45
    x3        cap                 53
    x4        OBJ                -39
    x4        cap                 45
    x5        OBJ                -19
    x5        cap                 19
    x6        OBJ                -26
    x6        cap                 35
    x7        OBJ                -24
    x7        cap                 30
    x8        OBJ                -13
    x8        cap                  5
    x9        OBJ                -49
    x9        cap                 47
    x10       OBJ                -36
    x10       cap                 33
    x11       OBJ                -40
    x11       cap                 50
    x12       OBJ                -49
    x12       cap                 53
    x13       OBJ                -11
    x13       cap                  4
    x14       OBJ                -48
    x14       cap                 40
    x15       OBJ                -40
    x15       cap                 33
    x16       OBJ                -30
    x16       cap                 32
    x17       OBJ                -48
    x17       cap                 40
    x18       OBJ                -19
    x18       cap                  9
    x19       OBJ                -39
    x19       cap                 37
    x20       OBJ                -24
    x20       cap                 20
    x21       OBJ                 -9
    x21       cap                 19
    x22       OBJ                -33
    x22       cap                 27
    x23       OBJ                -37
    x23       cap                 34
    x24       OBJ                -43
    x24       cap                 44
    x25       OBJ                -40
    x25       cap                 34
    x26       OBJ                -23
    x26       cap                 15
    x27       OBJ                -40
    x27       cap                 42
    x28       OBJ                -36
    x28       cap                 43
    x29       OBJ                -17
    x29       cap                 15
    x30       OBJ                -38
    x30       cap                 44
    x31       OBJ                -34
    x31       cap                 34
    x32       OBJ                -32
    x32       cap                 34
    x33       OBJ                -20
    x33       cap                 15
    x34       OBJ                -19
    x34       cap                  9
    x35       OBJ                -24
    x35       cap                 21
    x36       OBJ                -49
    x36       cap                 50
    x37       OBJ                -14
    x37       cap                 13
    x38       OBJ                  5
    x38       cap                  1
    x39       OBJ                 -3
    x39       cap                 10
    x40       OBJ                -46
    x40       cap                 51
    x41       OBJ                -52
    x41       cap                 58
    x42       OBJ                -43
    x42       cap                 52
    x43       OBJ                -19
    x43       cap                 11
    x44       OBJ                -21
    x44       cap                 23
    x45       OBJ                -61
    x45       cap                 52
    x46       OBJ                -60
    x46       cap                 52
    x47       OBJ                -32
    x47       cap                 23
    x48       OBJ                -66
    x48       cap                 56
    x49       OBJ                -12
    x49       cap                 19
    x50       OBJ                -23
    x50       cap                 30
    x51       OBJ                -55
    x51       cap                 57
    x52       OBJ                -51
    x52       cap                 46
    x53       OBJ                -46
    x53       cap                 37
    x54       OBJ                  1
    x54       cap                  2
    x55       OBJ                -51
    x55       cap                 55
    x56       OBJ                  5
    x56       cap                  1
    x57       OBJ                -22
    x57       cap                 22
    x58       OBJ                 -6
    x58       cap                  2
    x59       OBJ                -15
    x59       cap                 13
    x60       OBJ                -12
    x60       cap                 22
    x61       OBJ                -49
    x61       cap                 55
    x62       OBJ                -57
    x62       cap                 55
    x63       OBJ                -32
    x63       cap                 42
    x64       OBJ                -25
    x64       cap                 20
    x65       OBJ                -26
    x65       cap                 25
    x66       OBJ                -53
    x66       cap                 56
    x67       OBJ                 -5
    x67       cap                  2
    x68       OBJ                -60
    x68       cap                 58
    x69       OBJ                -59
    x69       cap                 58
    x70       OBJ                 -3
    x70       cap                  6
    x71       OBJ                -44
    x71       cap                 42
    x72       OBJ                -45
    x72       cap                 48
    x73       OBJ                -61
    x73       cap                 52
    x74       OBJ                -18
    x74       cap                  8
    x75       OBJ                -22
    x75       cap                 28
    x76       OBJ                -27
    x76       cap                 29
    x77       OBJ                -56
    x77       cap                 59
    x78       cap                 10
    x79       OBJ                -11
    x79       cap                  5
    x80       OBJ                 -7
    x80       cap                  7
    x81       OBJ                -53
    x81       cap                 58
    x82       OBJ                -25
    x82       cap                 20
    x83       OBJ                -54
    x83       cap                 56
    x84       OBJ                -25
    x84       cap                 34
    x85       OBJ                -26
    x85       cap                 20
    x86       OBJ                -12
    x86       cap                  5
    x87       OBJ                -21
    x87       cap                 17
    x88       OBJ                -64
    x88       cap                 58
    x89       OBJ                -28
    x89       cap                 33
    x90       OBJ                -25
    x90       cap                 31
    x91       OBJ                -27
    x91       cap                 22
    x92       OBJ                -11
    x92       cap                  2
    x93       OBJ                -16
    x93       cap                 10
    x94       OBJ                -48
    x94       cap                 56
    x95       OBJ                -55
    x95       cap                 47
    x96       OBJ                -40
    x96       cap                 41
    x97       OBJ                -27
    x97       cap                 37
    x98       OBJ                -48
    x98       cap                 38
    x99       OBJ                  4
    x99       cap                  4
    x100      OBJ                -27
    x100      cap                 26
    x101      OBJ                -55
    x101      cap                 59
    x102      OBJ                 -7
    x102      cap                 17
    x103      OBJ                 -6
    x103      cap                  3
    x104      OBJ                -45
    x104      cap                 46
    x105      OBJ                  2
    x105      cap                  6
    x106      OBJ                -58
    x106      cap                 52
    x107      OBJ                -32
    x107      cap                 29
    x108      OBJ                -32
    x108      cap                 41
    x109      OBJ                -27
    x109      cap                 22
    x110      OBJ                -45
    x110      cap                 38
    x111      OBJ                -12
    x111      cap                 22
    x112      OBJ                -52
    x112      cap                 47
    x113      OBJ                 -5
    x113      cap                  5
    x114      OBJ                -41
    x114      cap                 42
    x115      OBJ                -26
    x115      cap                 35
    x116      OBJ                -47
    x116      cap                 49
    x117      OBJ                -23
    x117      cap                 16
    x118      OBJ                -11
    x118      cap                 15
    x119      OBJ                -28
    x119      cap                 18
    x120      OBJ                -41
    x120      cap                 51
    x121      OBJ                -51
    x121      cap                 59
    x122      OBJ                -48
    x122      cap                 49
    x123      OBJ                -26
    x123      cap                 20
    x124      OBJ                -10
    x124      cap                  8
    x125      OBJ                 -8
    x125      cap                 15
    x126      OBJ                -35
    x126      cap                 26
    x127      OBJ                -23
    x127      cap                 19
    x128      OBJ                -29
    x128      cap                 25
    x129      OBJ                -40
    x129      cap                 40
    x130      OBJ                 -3
    x130      cap                  5
    x131      OBJ                -42
    x131      cap                 32
    x132      OBJ                -34
    x132      cap                 42
    x133      OBJ                -49
    x133      cap                 54
    x134      OBJ                 -5
    x134      cap                 12
    x135      OBJ                -31
    x135      cap                 29
    x136      OBJ                -17
    x136      cap                 20
    x137      cap                  1
    x138      OBJ                 -1
    x138      cap                  1
    x139      OBJ                -16
    x139      cap                 16
    x140      OBJ                  4
    x140      cap                  6
    x141      OBJ                -25
    x141      cap                 26
    x142      OBJ                -49
    x142      cap                 44
    x143      OBJ                 -5
    x143      cap                 12
    x144      OBJ                -48
    x144      cap                 51
    x145      OBJ                 -7
    x145      cap                 14
    x146      OBJ                -51
    x146      cap                 52
    x147      OBJ                -17
    x147      cap                 13
    x148      OBJ                -12
    x148      cap                  3
    x149      OBJ                -46
    x149      cap                 45
    x150      OBJ                -45
    x150      cap                 36
    x151      OBJ                -58
    x151      cap                 58
    x152      OBJ                -13
    x152      cap                 16
    x153      OBJ                -39
    x153      cap                 48
    x154      OBJ                -37
    x154      cap                 45
    x155      OBJ                -58
    x155      cap                 60
    x156      OBJ                -56
    x156      cap                 60
    x157      OBJ                -65
    x157      cap                 59
    MARKER                 'MARKER'                 'INTEND'
RHS
    RHS       cap               3168
BOUNDS
 UP BND       x0                   4
 UP BND       x1                   3
 UP BND       x2                   4
 UP BND       x3                   3
 UP BND       x4                   4
 UP BND       x5                   1
 UP BND       x6                   1
 UP BND       x7                   1
 UP BND       x8                   3
 UP BND       x9                   1
 UP BND       x10                  4
 UP BND       x11                  3
 UP BND       x12                  2
 UP BND       x13                  1
 UP BND       x14                  1
 UP BND       x15                  4
 UP BND       x16                  2
 UP BND       x17                  3
 UP BND       x18                  3
 UP BND       x19                  1
 UP BND       x20                  4
 UP BND       x21                  2
 UP BND       x22                  1
 UP BND       x23                  3
 UP BND       x24                  4
 UP BND       x25                  4
 UP BND       x26                  2
 UP BND       x27                  4
 UP BND       x28                  4
 UP BND       x29                  1
 UP BND       x30                  4
 UP BND       x31                  4
 UP BND       x32                  3
 UP BND       x33                  1
 UP BND       x34                  2
 UP BND       x35                  1
 UP BND       x36                  3
 UP BND       x37                  3
 UP BND       x38                  4
 UP BND       x39                  2
 UP BND       x40                  2
 UP BND       x41                  2
 UP BND       x42                  3
 UP BND       x43                  3
 UP BND       x44                  3
 UP BND       x45                  4
 UP BND       x46                  3
 UP BND       x47                  4
 UP BND       x48                  3
 UP BND       x49                  3
 UP BND       x50                  4
 UP BND       x51                  4
 UP BND       x52                  1
 UP BND       x53                  4
 UP BND       x54                  1
 UP BND       x55                  1
 UP BND       x56                  4
 UP BND       x57                  4
 UP BND       x58                  2
 UP BND       x59                  1
 UP BND       x60                  1
 UP BND       x61                  2
 UP BND       x62                  2
 UP BND       x63                  3
 UP BND       x64                  3
 UP BND       x65                  2
 UP BND       x66                  4
 UP BND       x67                  2
 UP BND       x68                  3
 UP BND       x69                  3
 UP BND       x70                  4
 UP BND       x71                  1
 UP BND       x72                  1
 UP BND       x73                  3
 UP BND       x74                  2
 UP BND       x75                  4
 UP BND       x76                  1
 UP BND       x77                  4
 UP BND       x78                  3
 UP BND       x79                  2
 UP BND       x80                  1
 UP BND       x81                  2
 UP BND       x82                  1
 UP BND       x83                  2
 UP BND       x84                  4
 UP BND       x85                  2
 UP BND       x86                  2
 UP BND       x87                  2
 UP BND       x88                  3
 UP BND       x89                  2
 UP BND       x90                  3
 UP BND       x91                  1
 UP BND       x92                  3
 UP BND       x93                  3
 UP BND       x94                  1
 UP BND       x95                  3
 UP BND       x96                  3
 UP BND       x97                  3
 UP BND       x98                  1
 UP BND       x99                  1
 UP BND       x100                 4
 UP BND       x101                 4
 UP BND       x102                 3
 UP BND       x103                 1
 UP BND       x104                 2
 UP BND       x105                 4
 UP BND       x106                 1
 UP BND       x107                 1
 UP BND       x108                 1
 UP BND       x109                 3
 UP BND       x110                 3
 UP BND       x111                 1
 UP BND       x112                 4
 UP BND       x113                 3
 UP BND       x114                 3
 UP BND       x115                 2
 UP BND       x116                 2
 UP BND       x117                 1
 UP BND       x118                 3
 UP BND       x119                 4
 UP BND       x120                 1
 UP BND       x121                 2
 UP BND       x122                 3
 UP BND       x123                 4
 UP BND       x124                 3
 UP BND       x125                 2
 UP BND       x126                 4
 UP BND       x127                 2
 UP BND       x128                 2
 UP BND       x129                 3
 UP BND       x130                 2
 UP BND       x131                 4
 UP BND       x132                 3
 UP BND       x133                 3
 UP BND       x134                 2
 UP BND       x135                 1
 UP BND       x136                 1
 UP BND       x137                 3
 UP BND       x138                 2
 UP BND       x139                 3
 UP BND       x140                 1
 UP BND       x141                 3
 UP BND       x142                 3
 UP BND       x143                 1
 UP BND       x144                 1
 UP BND       x145                 4
 UP BND       x146                 2
 UP BND       x147                 4
 UP BND       x148                 4
 UP BND       x149                 3
 UP BND       x150                 3
 UP BND       x151                 1
 UP BND       x152                 4
 UP BND       x153                 1
 UP BND       x154                 4
 UP BND       x155                 3
 UP BND       x156                 4
 UP BND       x157                 3
ENDATA
