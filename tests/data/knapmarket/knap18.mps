NAME          knap18
ROWS
 N  OBJ
 L  cap
COLUMNS
    MARKER                 'MARKER'                 'INTORG'
    x0        OBJ                  4
    x0        cap                -39
    x1        OBJ                -61
    x1        cap                 55
    x2        OBJ                 -2
    x2        cap                  3
    x3        OBJ                  2
    x3        cap                  3
    x4        OBJ                  3
    x4        cap                  5
    x5        OBJ                -17
    x5        cap                 23
    x6        OBJ                 -9
    x6        cap                 15
    x7        cap                -54
    x8        OBJ                -30
    x8        cap                 40
    x9        OBJ                -52
    x9        cap                 44
    x10       OBJ                -18
    x10       cap                 16
    x11       OBJ                -41
    x11       cap                 48
    x12       OBJ                -10
    x12       cap                 15
    x13       OBJ                -28
    x13       cap                 26
    x14       OBJ                 -5
    x14       cap                -22
    x15       OBJ                -24
    x15       cap                 29
    x16       OBJ                -45
    x16       cap                 51
    x17       OBJ                -32
    x17       cap                 38
    x18       OBJ                 -4
    x18       cap                 13
    x19       OBJ                -15
    x19       cap                  5
    x20       OBJ                -43
    x20       cap                 37
    x21       OBJ                 -2
    x21       cap                 -2
    x22       OBJ                -24
    x22       cap                 15
    x23       OBJ                -38
    x23       cap                 38
    x24       OBJ                -63
    x24       cap                 56
    x25       OBJ                -56
    x25       cap                 53
    x26       OBJ                -45
    x26       cap                 52
    x27       OBJ                -57
    x27       cap                 59
    x28       OBJ                  4
    x28       cap                -34
    x29       OBJ                -28
    x29       cap                 32
    x30       cap                  2
    x31       OBJ                 -5
    x31       cap                  1
    x32       OBJ                -43
    x32       cap                 41
    x33       OBJ                 -5
    x33       cap                  4
    x34       OBJ                -53
    x34       cap                 46
    x35       cap                -35
    x36       OBJ                -18
    x36       cap                 12
    x37       OBJ                -48
    x37       cap                 57
    x38       OBJ                -31
    x38       cap                 23
    x39       OBJ                -34
    x39       cap                 43
    x40       OBJ                 -8
    x40       cap                  1
    x41       OBJ                -43
    x41       cap                 40
    x42       OBJ                  1
    x42       cap                -36
    x43       OBJ                -12
    x43       cap                 13
    x44       OBJ                -62
    x44       cap                 55
    x45       OBJ                -18
    x45       cap                 19
    x46       OBJ                -43
    x46       cap                 37
    x47       OBJ                -54
    x47       cap                 47
    x48       OBJ                -56
    x48       cap                 56
    x49       OBJ                 -3
    x49       cap                -29
    x50       OBJ                  6
    x50       cap                  2
    x51       OBJ                 -9
    x51       cap                 10
    x52       OBJ                  3
    x52       cap                  5
    x53       OBJ                -46
    x53       cap                 39
    x54       OBJ                -51
    x54       cap                 50
    x55       OBJ                -43
    x55       cap                 50
    x56       OBJ                  4
    x56       cap                 -9
    x57       OBJ                -36
    x57       cap                 43
    x58       OBJ                -49
    x58       cap                 42
    x59       OBJ                -54
    x59       cap                 58
    x60       OBJ                 -6
    x60       cap                  8
    x61       OBJ                -35
    x61       cap                 33
    x62       OBJ                -20
    x62       cap                 12
    x63       OBJ                  3
    x63       cap                -15
    x64       OBJ                 -5
    x64       cap                  3
    x65       OBJ                -63
    x65       cap                 54
    x66       OBJ                -60
    x66       cap                 54
    x67       OBJ                -20
    x67       cap                 19
    x68       OBJ                -49
    x68       cap                 57
    x69       OBJ                -59
    x69       cap                 53
    x70       OBJ                  3
    x70       cap                -41
    x71       OBJ                -50
    x71       cap                 53
    x72       OBJ                -44
    x72       cap                 44
    x73       OBJ                -30
    x73       cap                 25
    x74       OBJ                -43
    x74       cap                 37
    x75       OBJ                -58
    x75       cap                 51
    x76       OBJ                -37
    x76       cap                 43
    x77       OBJ                  3
    x77       cap                -53
    x78       OBJ                -29
    x78       cap                 26
    x79       OBJ                -11
    x79       cap                 15
    x80       OBJ                -21
    x80       cap                 20
    x81       OBJ                -46
    x81       cap                 46
    x82       OBJ                -49
    x82       cap                 56
    x83       OBJ                -32
    x83       cap                 28
    x84       OBJ                 -4
    x84       cap                -57
    x85       OBJ                -16
    x85       cap                 11
    x86       OBJ                -21
    x86       cap                 13
    x87       OBJ                 -1
    x87       cap                 11
    x88       OBJ                -62
    x88       cap                 54
    x89       OBJ                -10
    x89       cap                 17
    x90       OBJ                -61
    x90       cap                 53
    x91       OBJ                 -4
    x91       cap                -38
    x92       OBJ                -19
    x92       cap                 15
    x93       OBJ                -11
    x93       cap                 15
    x94       OBJ                -49
    x94       cap                 44
    x95       OBJ                -44
    x95       cap                 50
    x96       OBJ                -43
    x96       cap                 33
    x97       OBJ                -13
    x97       cap                 12
    x98       OBJ                  5
    x98       cap                 -5
    x99       OBJ                -65
    x99       cap                 56
    x100      OBJ                -23
    x100      cap                 27
    x101      OBJ                -59
    x101      cap                 56
    x102      OBJ                -18
    x102      cap                  8
    x103      OBJ                -18
    x103      cap                 28
    x104      OBJ                -23
    x104      cap                 22
    x105      OBJ                  5
    x105      cap                -52
    x106      OBJ                -42
    x106      cap                 51
    x107      OBJ                 -8
    x107      cap                 13
    x108      OBJ                -16
    x108      cap                 24
    x109      OBJ                -51
    x109      cap                 50
    x110      OBJ                -39
    x110      cap                 43
    x111      OBJ                -56
    x111      cap                 53
    x112      OBJ                  5
    x112      cap                 -2
    x113      OBJ                -23
    x113      cap                 23
    x114      OBJ                -29
    x114      cap                 20
    x115      OBJ                -37
    x115      cap                 37
    x116      OBJ                -35
    x116      cap                 27
    x117      OBJ                -42
    x117      cap                 38
    x118      OBJ                -23
    x118      cap                 25
    x119      OBJ                  4
    x119      cap                -33
    x120      OBJ                -54
    x120      cap                 49
    x121      OBJ                -55
    x121      cap                 56
    x122      OBJ                -60
    x122      cap                 50
    x123      OBJ                 -1
    x123      cap                 10
    x124      OBJ                 -4
    x124      cap                  9
    x125      OBJ                -32
    x125      cap                 40
    x126      OBJ                 -5
    x126      cap                -40
    x127      OBJ                -45
    x127      cap                 47
    x128      OBJ                -27
    x128      cap                 31
    x129      OBJ                -37
    x129      cap                 42
    x130      OBJ                -41
    x130      cap                 33
    x131      OBJ                  6
    x131      cap                  3
    x132      OBJ                -41
    x132      cap                 35
    x133      OBJ                  2
    x133      cap                -50
    x134      OBJ                -40
    x134      cap                 46
    x135      OBJ                -56
    x135      cap                 52
    x136      OBJ                -61
    x136      cap                 53
    x137      OBJ                -10
    x137      cap                 14
    x138      OBJ                -51
    x138      cap                 56
    x139      OBJ                -11
    x139      cap                 13
    x140      OBJ                  2
    x140      cap                -59
    x141      OBJ                 -7
    x141      cap                  6
    x142      OBJ                -49
    x142      cap                 52
    x143      OBJ                -28
    x143      cap                 19
    x144      OBJ                -23
    x144      cap                 33
    x145      OBJ                -28
    x145      cap                 19
    x146      OBJ                -35
    x146      cap                 42
    x147      OBJ                 -2
    x147      cap                -27
    x148      OBJ                -16
    x148      cap                 11
    x149      OBJ                -55
    x149      cap                 47
    x150      OBJ                -33
    x150      cap                 24
    x151      OBJ                -40
    x151      cap                 36
    x152      OBJ                -10
    x152      cap                 18
    x153      OBJ                -28
    x153      cap                 37
    x154      OBJ                 -4
    x154      cap                -31
    x155      OBJ                 -5
    x155      cap                  5
    x156      OBJ                -20
    x156      cap                 13
    x157      OBJ                -47
    x157      cap                 38
    x158      OBJ                -13
    x158      cap                 13
    x159      OBJ                -33
    x159      cap                 30
    x160      OBJ                -48
    x160      cap                 45
    x161      OBJ                 -3
    x161      cap                -42
    x162      OBJ                -34
    x162      cap                 27
    x163      OBJ                -23
    x163      cap                 15
    x164      OBJ                -12
    x164      cap                 15
    x165      OBJ                -58
    x165      cap                 52
    x166      OBJ                -48
    x166      cap                 40
    x167      OBJ                -21
    x167      cap                 26
    x168      OBJ                  2
    x168      cap                -51
    MARKER                 'MARKER'                 'INTEND'
RHS
    RHS       cap               2301
BOUNDS
 UP BND       x0                   1
 UP BND       x1                   1
 UP BND       x2                   2
 UP BND       x3                   1
 UP BND       x4                   3
 UP BND       x5                   1
 UP BND       x6                   1
 UP BND       x7                   4
 UP BND       x8                   3
 UP BND       x9                   4
 UP BND       x10                  3
 UP BND       x11                  3
 UP BND       x12                  1
 UP BND       x13                  3
 UP BND       x14                  3
 UP BND       x15                  2
 UP BND       x16                  1
 UP BND       x17                  4
 UP BND       x18                  1
 UP BND       x19                  4
 UP BND       x20                  4
 UP BND       x21                  3
 UP BND       x22                  3
 UP BND       x23                  2
 UP BND       x24                  2
 UP BND       x25                  3
 UP BND       x26                  4
 UP BND       x27                  4
 UP BND       x28                  4
 UP BND       x29                  1
 UP BND       x30                  2
 UP BND       x31                  4
 UP BND       x32                  1
 UP BND       x33                  3
 UP BND       x34                  3
 UP BND       x35                  1
 UP BND       x36                  2
 UP BND       x37                  3
 UP BND       x38                  3
 UP BND       x39                  2
 UP BND       x40                  2
 UP BND       x41                  1
 UP BND       x42                  2
 UP BND       x43                  3
 UP BND       x44                  1
 UP BND       x45                  2
 UP BND       x46                  1
 UP BND       x47                  3
 UP BND       x48                  1
 UP BND       x49                  2
 UP BND       x50                  1
 UP BND       x51                  3
 UP BND       x52                  4
 UP BND       x53                  4
 UP BND       x54                  2
 UP BND       x55                  4
 UP BND       x56                  4
 UP BND       x57                  2
 UP BND       x58                  4
 UP BND       x59                  4
 UP BND       x60                  2
 UP BND       x61                  3
 UP BND       x62                  3
 UP BND       x63                  1
 UP BND       x64                  3
 UP BND       x65                  2
 UP BND       x66                  1
 UP BND       x67                  3
 UP BND       x68                  3
 UP BND       x69                  2
 UP BND       x70                  1
 UP BND       x71                  1
 UP BND       x72                  4
 UP BND       x73                  4
 UP BND       x74                  4
 UP BND       x75                  4
 UP BND       x76                  3
 UP BND       x77                  4
 UP BND       x78                  4
 UP BND       x79                  1
 UP BND       x80                  2
 UP BND       x81                  1
 UP BND       x82                  2
 UP BND       x83                  4
 UP BND       x84                  4
 UP BND       x85                  3
 UP BND       x86                  1
 UP BND       x87                  2
 UP BND       x88                  1
 UP BND       x89                  4
 UP BND       x90                  4
 UP BND       x91                  2
 UP BND       x92                  1
 UP BND       x93                  4
 UP BND       x94                  4
 UP BND       x95                  1
 UP BND       x96                  4
 UP BND       x97                  4
 UP BND       x98                  1
 UP BND       x99                  2
 UP BND       x100                 4
 UP BND       x101                 3
 UP BND       x102                 1
 UP BND       x103                 3
 UP BND       x104                 3
 UP BND       x105                 2
 UP BND       x106                 2
 UP BND       x107                 1
 UP BND       x108                 2
 UP BND       x109                 4
 UP BND       x110                 4
 UP BND       x111                 2
 UP BND       x112                 1
 UP BND       x113                 3
 UP BND       x114                 4
 UP BND       x115                 3
 UP BND       x116                 3
 UP BND       x117                 2
 UP BND       x118                 4
 UP BND       x119                 1
 UP BND       x120                 4
 UP BND       x121                 2
 UP BND       x122                 4
 UP BND       x123                 1
 UP BND       x124                 3
 UP BND       x125                 3
 UP BND       x126                 2
 UP BND       x127                 3
 UP BND       x128                 2
 UP BND       x129                 1
 UP BND       x130                 3
 UP BND       x131                 4
 UP BND       x132                 4
 UP BND       x133                 4
 UP BND       x134                 4
 UP BND       x135                 2
 UP BND       x136                 1
 UP BND       x137                 1
 UP BND       x138                 1
 UP BND       x139                 1
 UP BND       x140                 1
 UP BND       x141                 3
 UP BND       x142                 2
 UP BND       x143                 2
 UP BND       x144                 1
 UP BND       x145                 4
 UP BND       x146                 2
 UP BND       x147                 2
 UP BND       x148                 2
 UP BND       x149                 4
 UP BND       x150                 4
 UP BND       x151                 3
 UP BND       x152                 2
 UP BND       x153                 2
 UP BND       x154                 4
 UP BND       x155                 1
 UP BND       x156                 1
 UP BND       x157                 1
 UP BND       x158                 4
 UP BND       x159                 4
 UP BND       x160                 1
 UP BND       x161                 2
 UP BND       x162                 3
 UP BND       x163                 3
 UP BND       x164                 3
 UP BND       x165                 1
 UP BND       x166                 2
 UP BND       x167                 1
 UP BND       x168                 2
ENDATA
