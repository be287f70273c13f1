NAME          knap06
ROWS
 N  OBJ
 L  cap
COLUMNS
    MARKER                 'MARKER'                 'INTORG'
    x0        OBJ                  4
    x0        cap                -22
    x1        OBJ                -22
    x1        cap                 26
    x2        OBJ                -11
    x2        cap                 10
    x3        OBJ                 -8
    x3        cap                 14
    x4        OBJ                -43
    x4        cap                 53
    x5        OBJ                -34
    x5        cap                 25
    x6        OBJ                 -7
    x6        cap                  2
    x7        OBJ                  2
    x7        cap                 -9
    x8        OBJ                -43
    x8        cap                 41
    x9        OBJ                -16
    x9        cap                 21
    x10       OBJ                -43
    x10       cap                 35
    x11       OBJ                -65
    x11       cap                 56
    x12       OBJ                -50
    x12       cap                 55
    x13       OBJ                -15
    x13       cap                  9
    x14       OBJ                 -5
    x14       cap                -11
    x15       OBJ                -17
    x15       cap                 19
    x16       OBJ                 -5
    x16       cap                 13
    x17       OBJ                -20
    x17       cap                 24
    x18       OBJ                -36
    x18       cap                 35
    x19       OBJ                -15
    x19       cap                 14
    x20       OBJ                -19
    x20       cap                 29
    x21       OBJ                  3
    x21       cap                -58
    x22       OBJ                -58
    x22       cap                 58
    x23       OBJ                 -9
    x23       cap                  8
    x24       OBJ                -39
    x24       cap                 45
    x25       OBJ                -20
    x25       cap                 27
    x26       OBJ                -19
    x26       cap                 23
    x27       OBJ                -32
    x27       cap                 39
    x28       OBJ                  1
    x28       cap                -25
    x29       OBJ                -39
    x29       cap                 42
    x30       OBJ                -27
    x30       cap                 22
    x31       OBJ                -28
    x31       cap                 19
    x32       OBJ                -10
    x32       cap                 12
    x33       OBJ                -57
    x33       cap                 54
    x34       OBJ                 -5
    x34       cap                  1
    x35       OBJ                  4
    x35       cap                 -8
    x36       OBJ                 -7
    x36       cap                 17
    x37       OBJ                -41
    x37       cap                 41
    x38       OBJ                -44
    x38       cap                 36
    x39       OBJ                 -9
    x39       cap                 13
    x40       OBJ                -29
    x40       cap                 30
    x41       OBJ                -54
    x41       cap                 55
    x42       OBJ                 -5
    x42       cap                -26
    x43       OBJ                 -6
    x43       cap                 14
    x44       OBJ                -18
    x44       cap                 26
    x45       OBJ                -23
    x45       cap                 15
    x46       OBJ                -58
    x46       cap                 48
    x47       OBJ                -42
    x47       cap                 34
    x48       OBJ                -31
    x48       cap                 22
    x49       OBJ                  2
    x49       cap                -44
    x50       OBJ                -29
    x50       cap                 33
    x51       OBJ                -20
    x51       cap                 27
    x52       OBJ                -39
    x52       cap                 36
    x53       OBJ                -57
    x53       cap                 60
    x54       OBJ                -25
    x54       cap                 18
    x55       OBJ                -19
    x55       cap                 21
    x56       OBJ                  2
    x56       cap                -45
    x57       OBJ                -27
    x57       cap                 36
    x58       OBJ                -19
    x58       cap                 18
    x59       OBJ                -32
    x59       cap                 42
    x60       OBJ                -21
    x60       cap                 31
    x61       OBJ                -10
    x61       cap                 16
    x62       OBJ                -16
    x62       cap                 18
    x63       OBJ                  3
    x63       cap                -43
    x64       OBJ                -59
    x64       cap                 57
    x65       OBJ                -70
    x65       cap                 60
    x66       OBJ                -37
    x66       cap                 45
    x67       OBJ                -14
    x67       cap                  8
    x68       OBJ                -21
    x68       cap                 18
    x69       OBJ                -30
    x69       cap                 22
    x70       OBJ                  5
    x70       cap                -21
    x71       OBJ                -13
    x71       cap                  4
    x72       OBJ                -61
    x72       cap                 52
    x73       OBJ                -30
    x73       cap                 40
    x74       OBJ                -45
    x74       cap                 35
    x75       OBJ                -62
    x75       cap                 56
    x76       OBJ                -49
    x76       cap                 58
    x77       OBJ                  2
    x77       cap                -31
    x78       OBJ                 -5
    x78       cap                 12
    x79       OBJ                -28
    x79       cap                 24
    x80       OBJ                -38
    x80       cap                 42
    x81       OBJ                -39
    x81       cap                 45
    x82       OBJ                -61
    x82       cap                 54
    x83       OBJ                -20
    x83       cap                 30
    x84       OBJ                  1
    x84       cap                -27
    x85       OBJ                -42
    x85       cap                 51
    x86       OBJ                -27
    x86       cap                 28
    x87       OBJ                -42
    x87       cap                 43
    x88       OBJ                -55
    x88       cap                 50
    x89       OBJ                -10
    x89       cap                  8
    x90       OBJ                -30
    x90       cap                 23
    x91       OBJ                  4
    x91       cap                -42
    x92       OBJ                -10
    x92       cap                  4
    x93       OBJ                 -1
    x93       cap                  8
    x94       OBJ                -19
    x94       cap                 25
    x95       OBJ                -23
    x95       cap                 17
    x96       OBJ                -47
    x96       cap                 50
    x97       OBJ                -26
    x97       cap                 27
    x98       OBJ                 -5
    x98       cap                -17
    x99       OBJ                -13
    x99       cap                 22
    x100      OBJ                  3
    x100      cap                  1
    x101      OBJ                -47
    x101      cap                 44
    x102      OBJ                -51
    x102      cap                 48
    x103      OBJ                  4
    x103      cap                  6
    x104      OBJ                -51
    x104      cap                 56
    x105      OBJ                  2
    x105      cap                -47
    x106      OBJ                 -4
    x106      cap                  3
    x107      OBJ                -27
    x107      cap                 21
    x108      OBJ                -53
    x108      cap                 48
    x109      OBJ                -21
    x109      cap                 13
    x110      OBJ                -18
    x110      cap                 17
    x111      OBJ                -59
    x111      cap                 57
    x112      OBJ                 -4
    x112      cap                 -2
    x113      OBJ                -14
    x113      cap                 23
    x114      OBJ                -54
    x114      cap                 52
    x115      OBJ                -36
    x115      cap                 39
    x116      OBJ                -23
    x116      cap                 18
    x117      OBJ                -41
    x117      cap                 36
    x118      OBJ                -33
    x118      cap                 35
    x119      OBJ                 -3
    x119      cap                -54
    x120      OBJ                -26
    x120      cap                 28
    x121      OBJ                -20
    x121      cap                 29
    x122      OBJ                -60
    x122      cap                 60
    x123      OBJ                -12
    x123      cap                 18
    x124      OBJ                -10
    x124      cap                  8
    x125      OBJ                -16
    x125      cap                 22
    x126      OBJ                  3
    x126      cap                -45
    x127      OBJ                -38
    x127      cap                 42
    x128      OBJ                -49
    x128      cap                 58
    x129      OBJ                -29
    x129      cap                 24
    x130      OBJ                 -6
    x130      cap                 11
    x131      OBJ                -13
    x131      cap                 21
    x132      OBJ                -11
    x132      cap                  8
    x133      OBJ                  2
    x133      cap                -46
    x134      OBJ                -22
    x134      cap                 19
    x135      OBJ                -42
    x135      cap                 47
    x136      OBJ                -15
    x136      cap                 20
    x137      OBJ                -26
    x137      cap                 21
    x138      OBJ                -24
    x138      cap                 31
    x139      OBJ                 -9
    x139      cap                 19
    x140      OBJ                 -1
    x140      cap                -50
    x141      OBJ                 -6
    x141      cap                  5
    x142      OBJ                -24
    x142      cap                 14
    x143      OBJ                 -9
    x143      cap                  9
    x144      OBJ                  5
    x144      cap                  5
    x145      OBJ                -46
    x145      cap                 37
    x146      OBJ                -43
    x146      cap                 41
    x147      OBJ                 -5
    x147      cap                -32
    x148      OBJ                -11
    x148      cap                 20
    x149      OBJ                 -9
    x149      cap                  8
    x150      OBJ                -29
    x150      cap                 38
    x151      OBJ                -37
    x151      cap                 32
    x152      OBJ                -20
    x152      cap                 21
    x153      OBJ                -53
    x153      cap                 54
    x154      cap                -19
    x155      OBJ                -12
    x155      cap                 11
    x156      OBJ                -32
    x156      cap                 30
    x157      OBJ                -50
    x157      cap                 49
    x158      OBJ                -23
    x158      cap                 28
    x159      OBJ                -36
    x159      cap                 45
    x160      OBJ                -21
    x160      cap                 31
    x161      OBJ                  5
    x161      cap                -17
    x162      OBJ                -45
    x162      cap                 54
    x163      OBJ                  4
    x163      cap                  6
    x164      OBJ                -52
    x164      cap                 56
    x165      OBJ                -40
    x165      cap                 39
    x166      OBJ                -18
    x166      cap                  9
    x167      OBJ                -44
    x167      cap                 42
    x168      cap                -47
    x169      OBJ                -43
    x169      cap                 33
    x170      OBJ                 -6
    x170      cap                  1
    x171      OBJ                 -2
    x171      cap                  4
    x172      OBJ                 -6
    x172      cap                 14
    x173      OBJ                 -5
    x173      cap                  5
    x174      OBJ                -16
    x174      cap                 14
    x175      cap                 -1
    x176      OBJ                 -6
    x176      cap                  7
    x177      OBJ                -62
    x177      cap                 59
    x178      OBJ                -38
    x178      cap                 33
    MARKER                 'MARKER'                 'INTEND'
RHS
    RHS       cap               2236
BOUNDS
 UP BND       x0                   2
 UP BND       x1                   1
 UP BND       x2                   3
 UP BND       x3                   3
 UP BND       x4                   4
 UP BND       x5                   1
 UP BND       x6                   3
 UP BND       x7                   4
 UP BND       x8                   3
 UP BND       x9                   2
 UP BND       x10                  3
 UP BND       x11                  3
 UP BND       x12                  2
 UP BND       x13                  4
 UP BND       x14                  4
 UP BND       x15                  1
 UP BND       x16                  4
 UP BND       x17                  2
 UP BND       x18                  1
 UP BND       x19                  1
 UP BND       x20                  4
 UP BND       x21                  4
 UP BND       x22                  1
 UP BND       x23                  4
 UP BND       x24                  4
 UP BND       x25                  3
 UP BND       x26                  4
 UP BND       x27                  4
 UP BND       x28                  2
 UP BND       x29                  1
 UP BND       x30                  1
 UP BND       x31                  2
 UP BND       x32                  3
 UP BND       x33                  1
 UP BND       x34                  3
 UP BND       x35                  4
 UP BND       x36                  4
 UP BND       x37                  1
 UP BND       x38                  2
 UP BND       x39                  1
 UP BND       x40                  3
 UP BND       x41                  1
 UP BND       x42                  2
 UP BND       x43                  1
 UP BND       x44                  2
 UP BND       x45                  1
 UP BND       x46                  4
 UP BND       x47                  2
 UP BND       x48                  2
 UP BND       x49                  4
 UP BND       x50                  3
 UP BND       x51                  3
 UP BND       x52                  3
 UP BND       x53                  4
 UP BND       x54                  4
 UP BND       x55                  1
 UP BND       x56                  3
 UP BND       x57                  2
 UP BND       x58                  1
 UP BND       x59                  4
 UP BND       x60                  2
 UP BND       x61                  3
 UP BND       x62                  4
 UP BND       x63                  4
 UP BND       x64                  3
 UP BND       x65                  1
 UP BND       x66                  3
 UP BND       x67                  2
 UP BND       x68                  2
 UP BND       x69                  4
 UP BND       x70                  1
 UP BND       x71                  1
 UP BND       x72                  2
 UP BND       x73                  3
 UP BND       x74                  3
 UP BND       x75                  1
 UP BND       x76                  4
 UP BND       x77                  1
 UP BND       x78                  1
 UP BND       x79                  1
 UP BND       x80                  3
 UP BND       x81                  1
 UP BND       x82                  2
 UP BND       x83                  1
 UP BND       x84                  4
 UP BND       x85                  4
 UP BND       x86                  2
 UP BND       x87                  1
 UP BND       x88                  1
 UP BND       x89                  2
 UP BND       x90                  4
 UP BND       x91                  3
 UP BND       x92                  2
 UP BND       x93                  4
 UP BND       x94                  3
 UP BND       x95                  3
 UP BND       x96                  2
 UP BND       x97                  3
 UP BND       x98                  3
 UP BND       x99                  2
 UP BND       x100                 3
 UP BND       x101                 4
 UP BND       x102                 4
 UP BND       x103                 3
 UP BND       x104                 3
 UP BND       x105                 1
 UP BND       x106                 3
 UP BND       x107                 3
 UP BND       x108                 2
 UP BND       x109                 4
 UP BND       x110                 2
 UP BND       x111                 4
 UP BND       x112                 4
 UP BND       x113                 3
 UP BND       x114                 4
 UP BND       x115                 2
 UP BND       x116                 3
 UP BND       x117                 4
 UP BND       x118                 4
 UP BND       x119                 1
 UP BND       x120                 1
 UP BND       x121                 1
 UP BND       x122                 2
 UP BND       x123                 1
 UP BND       x124                 3
 UP BND       x125                 4
 UP BND       x126                 3
 UP BND       x127                 2
 UP BND       x128                 2
 UP BND       x129                 3
 UP BND       x130                 3
 UP BND       x131                 2
 UP BND       x132                 3
 UP BND       x133                 4
 UP BND       x134                 2
 UP BND       x135                 1
 UP BND       x136                 3
 UP BND       x137                 4
 UP BND       x138                 4
 UP BND       x139                 4
 UP BND       x140                 1
 UP BND       x141                 3
 UP BND       x142                 2
 UP BND       x143                 2
 UP BND       x144                 1
 UP BND       x145                 2
 UP BND       x146                 3
 UP BND       x147                 3
 UP BND       x148                 3
 UP BND       x149                 3
 UP BND       x150                 3
 UP BND       x151                 3
 UP BND       x152                 2
 UP BND       x153                 1
 UP BND       x154                 3
 UP BND       x155                 4
 UP BND       x156                 4
 UP BND       x157                 3
 UP BND       x158                 2
 UP BND       x159                 1
 UP BND       x160                 2
 UP BND       x161                 2
 UP BND       x162                 4
 UP BND       x163                 4
 UP BND       x164                 3
 UP BND       x165                 2
 UP BND       x166                 1
 UP BND       x167                 1
 UP BND       x168                 2
 UP BND       x169                 4
 UP BND       x170                 2
 UP BND       x171                 2
 UP BND       x172                 4
 UP BND       x173                 1
 UP BND       x174                 3
 UP BND       x175                 1
 UP BND       x176                 2
 UP BND       x177                 3
 UP BND       x178                 4
ENDATA
