NAME          knap05
ROWS
 N  OBJ
 L  cap
COLUMNS
    MARKER                 'MARKER'                 'INTORG'
    x0        OBJ                -27
    x0        cap                 20
    x1        OBJ                -44
    x1        cap                 37
    x2        OBJ                -34
    x2        cap                 24
    x3        OBJ                 -9
    x3        cap                 12
    x4        OBJ                -37
    x4        cap                 38
    x5        OBJ                -35
    x5        cap                 33
    x6        OBJ                -19
    x6        cap                 19
    x7        OBJ                -48
    x7        cap                 52
    x8        OBJ                -57
    x8        cap                 57
    x9        OBJ                -53
    x9        cap                 55
    x10       OBJ                -30
    x10       cap                 36
    x11       OBJ                -18
    x11       cap                 10
    x12       OBJ                -34
    x12       cap                 37
    x13       OBJ                -26
    x13       cap                 18
    x14       OBJ                -16
    x14       cap                 23
    x15       OBJ                -45
    x15       cap                 52
    x16       OBJ                 -6
    x16       cap                 16
    x17       OBJ                -26
    x17       cap                 21
    x18       OBJ                -51
    x18       cap                 47
    x19       OBJ                -22
    x19       cap                 31
    x20       OBJ                -39
    x20       cap                 43
    x21       OBJ                -29
    x21       cap                 20
    x22       OBJ                -47
    x22       cap                 40
    x23       OBJ                -35
    x23       cap                 29
    x24       OBJ                -26
    x24       cap                 30
    x25       OBJ                  4
    x25       cap                  4
    x26       OBJ                -55
    x26       cap                 52
    x27       OBJ                -42
    x27       cap                 48
    x28       OBJ                -47
    x28       cap                 51
    x29       OBJ                -37
    x29       cap                 46
    x30       OBJ                 -6
    x30       cap                 11
    x31       OBJ                -40
    x31       cap                 40
    x32       OBJ                -48
    x32       cap                 42
    x33       OBJ                -28
    x33       cap                 38
    x34       OBJ                -34
    x34       cap                 40
    x35       OBJ                -17
    x35       cap                 25
    x36       OBJ                 -8
    x36       cap                  3
    x37       OBJ                -36
    x37       cap                 42
    x38       OBJ                -39
    x38       cap                 42
    x39       OBJ                -48
    x39       cap                 56
    x40       OBJ                -38
    x40       cap                 46
    x41       OBJ                  4
    x41       cap                  3
    x42       OBJ                -13
    x42       cap                 15
    x43       OBJ                -26
    x43       cap                 34
    x44       OBJ                -40
    x44       cap                 42
    x45       OBJ                -31
    x45       cap                 23
    x46       OBJ                -31
    x46       cap                 21
    x47       OBJ                -57
    x47       cap                 47
    x48       OBJ                -68
    x48       cap                 58
    x49       OBJ                 -8
    x49       cap                  5
    x50       OBJ                -40
    x50       cap                 33
    x51       OBJ                -24
    x51       cap                 32
    x52       OBJ                -45
    x52       cap                 51
    x53       OBJ                 -3
    x53       cap                  3
    x54       OBJ                -49
    x54       cap                 56
    x55       OBJ                -23
    x55       cap                 15
    x56       OBJ                -36
    x56       cap                 34
    x57       OBJ                -46
    x57       cap                 36
    x58       OBJ                  3
    x58       cap                  1
    x59       OBJ                -56
    x59       cap                 57
    x60       OBJ                -25
    x60       cap                 26
    x61       OBJ                -55
    x61       cap                 54
    x62       OBJ                -46
    x62       cap                 54
    x63       OBJ                -26
    x63       cap                 27
    x64       OBJ                -16
    x64       cap                 19
    x65       OBJ                -23
    x65       cap                 15
    x66       OBJ                -25
    x66       cap                 30
    x67       OBJ                -33
    x67       cap                 43
    x68       OBJ                -49
    x68       cap                 54
    x69       OBJ                -47
    x69       cap                 44
    x70       OBJ                -45
    x70       cap                 39
    x71       OBJ                -22
    x71       cap                 30
    x72       OBJ                 -9
    x72       cap                  3
    x73       OBJ                -59
    x73       cap                 49
    x74       OBJ                -43
    x74       cap                 44
    x75       OBJ                -23
    x75       cap                 33
    x76       OBJ                -13
    x76       cap                 13
    x77       OBJ                -19
    x77       cap                 22
    x78       OBJ                -27
    x78       cap                 34
    x79       OBJ                -29
    x79       cap                 37
    x80       OBJ                -51
    x80       cap                 58
    x81       OBJ                -40
    x81       cap                 35
    x82       OBJ                -21
    x82       cap                 19
    x83       OBJ                -27
    x83       cap                 34
    x84       OBJ                -60
    x84       cap                 52
    x85       OBJ                  1
    x85       cap                  7
    x86       OBJ                -59
    x86       cap                 57
    x87       OBJ                -18
    x87       cap                 13
    x88       OBJ                -13
    x88       cap                 12
    x89       OBJ                -45
    x89       cap                 47
    x90       OBJ                -40
    x90       cap                 46
    x91       OBJ                -15
    x91       cap                 24
    x92       OBJ                 -2
    x92       cap                  7
    x93       OBJ                -15
    x93       cap                 19
    x94       OBJ                -12
    x94       cap                  4
    x95       OBJ                -57
    x95       cap                 57
    x96       OBJ                -62
    x96       cap                 58
    x97       OBJ                -55
    x97       cap                 60
    x98       OBJ                -53
    x98       cap                 43
    x99       OBJ                -34
    x99       cap                 42
    x100      OBJ                  2
    x100      cap                  1
    x101      OBJ                -58
    x101      cap                 58
    x102      OBJ                -40
    x102      cap                 49
    x103      OBJ                 -7
    x103      cap                 16
    x104      OBJ                -47
    x104      cap                 55
    x105      OBJ                -50
    x105      cap                 56
    x106      OBJ                -23
    x106      cap                 23
    x107      OBJ                -37
    x107      cap                 31
    x108      OBJ                -28
    x108      cap                 36
    x109      OBJ                -22
    x109      cap                 21
    x110      OBJ                -64
    x110      cap                 60
    x111      OBJ                -30
    x111      cap                 24
    x112      OBJ                -53
    x112      cap                 44
    x113      OBJ                 -9
    x113      cap                 19
    x114      OBJ                -45
    x114      cap                 35
    x115      OBJ                -10
    x115      cap                 10
    x116      OBJ                -44
    x116      cap                 54
    x117      OBJ                -26
    x117      cap                 27
    x118      OBJ                -61
    x118      cap                 60
    x119      OBJ                -33
    x119      cap                 37
    x120      OBJ                -42
    x120      cap                 50
    x121      OBJ                -20
    x121      cap                 30
    x122      OBJ                 -9
    x122      cap                  1
    x123      cap                  5
    x124      OBJ                -29
    x124      cap                 36
    x125      OBJ                -23
    x125      cap                 14
    x126      OBJ                -39
    x126      cap                 31
    x127      OBJ                -63
    x127      cap                 59
    x128      OBJ                -69
    x128      cap                 60
    x129      OBJ                -36
    x129      cap                 44
    x130      OBJ                  7
    x130      cap                  2
    x131      OBJ                -48
    x131      cap                 55
    x132      OBJ                -45
    x132      cap                 40
    x133      OBJ                -27
    x133      cap                 23
    x134      OBJ                -18
    x134      cap                 24
    x135      OBJ                -46
    x135      cap                 48
    x136      OBJ                -20
    x136      cap                 14
    x137      OBJ                -41
    x137      cap                 51
    x138      OBJ                -52
    x138      cap                 57
    x139      OBJ                -18
    x139      cap                 11
    x140      OBJ                -26
    x140      cap                 25
    x141      OBJ                -41
    x141      cap                 45
    x142      OBJ                -12
    x142      cap                 15
    x143      OBJ                -22
    x143      cap                 27
    x144      OBJ                -14
    x144      cap                 15
    x145      OBJ                -19
    x145      cap                 25
    x146      OBJ                -31
    x146      cap                 21
    x147      OBJ                -52
    x147      cap                 49
    x148      OBJ                -58
    x148      cap                 55
    x149      OBJ                -46
    x149      cap                 39
    x150      OBJ                 -7
    x150      cap                 14
    x151      OBJ                -55
    x151      cap                 52
    x152      OBJ                -37
    x152      cap                 40
    x153      OBJ                -51
    x153      cap                 51
    x154      OBJ                -11
    x154      cap                  3
    x155      OBJ                -34
    x155      cap                 25
    x156      OBJ                -48
    x156      cap                 49
    x157      OBJ                -14
    x157      cap                  8
    x158      OBJ                 -2
    x158      cap                 12
    x159      OBJ                -12
    x159      cap                  4
    x160      OBJ                -37
    x160      cap                 33
    x161      OBJ                -24
    x161      cap                 25
    x162      OBJ                -32
    x162      cap                 25
    x163      OBJ                -54
    x163      cap                 48
    x164      OBJ                -30
    x164      cap                 20
    x165      OBJ                -45
    x165      cap                 52
    x166      OBJ                -26
    x166      cap                 35
    x167      OBJ                -40
    x167      cap                 35
    MARKER                 'MARKER'                 'INTEND'
RHS
    RHS       cap               4853
BOUNDS
 UP BND       x0                   3
 UP BND       x1                   4
 UP BND       x2                   1
 UP BND       x3                   4
 UP BND       x4                   1
 UP BND       x5                   4
 UP BND       x6                   3
 UP BND       x7                   1
 UP BND       x8                   2
 UP BND       x9                   2
 UP BND       x10                  3
 UP BND       x11                  2
 UP BND       x12                  2
 UP BND       x13                  4
 UP BND       x14                  2
 UP BND       x15                  3
 UP BND       x16                  1
 UP BND       x17                  1
 UP BND       x18                  1
 UP BND       x19                  3
 UP BND       x20                  2
 UP BND       x21                  2
 UP BND       x22                  2
 UP BND       x23                  3
 UP BND       x24                  3
 UP BND       x25                  2
 UP BND       x26                  2
 UP BND       x27                  1
 UP BND       x28                  2
 UP BND       x29                  1
 UP BND       x30                  3
 UP BND       x31                  2
 UP BND       x32                  2
 UP BND       x33                  4
 UP BND       x34                  4
 UP BND       x35                  4
 UP BND       x36                  1
 UP BND       x37                  2
 UP BND       x38                  1
 UP BND       x39                  4
 UP BND       x40                  1
 UP BND       x41                  4
 UP BND       x42                  4
 UP BND       x43                  4
 UP BND       x44                  4
 UP BND       x45                  4
 UP BND       x46                  4
 UP BND       x47                  4
 UP BND       x48                  3
 UP BND       x49                  1
 UP BND       x50                  1
 UP BND       x51                  3
 UP BND       x52                  3
 UP BND       x53                  2
 UP BND       x54                  4
 UP BND       x55                  2
 UP BND       x56                  4
 UP BND       x57                  2
 UP BND       x58                  1
 UP BND       x59                  3
 UP BND       x60                  1
 UP BND       x61                  1
 UP BND       x62                  3
 UP BND       x63                  2
 UP BND       x64                  4
 UP BND       x65                  4
 UP BND       x66                  3
 UP BND       x67                  3
 UP BND       x68                  4
 UP BND       x69                  1
 UP BND       x70                  1
 UP BND       x71                  1
 UP BND       x72                  4
 UP BND       x73                  2
 UP BND       x74                  1
 UP BND       x75                  4
 UP BND       x76                  2
 UP BND       x77                  3
 UP BND       x78                  4
 UP BND       x79                  2
 UP BND       x80                  1
 UP BND       x81                  2
 UP BND       x82                  1
 UP BND       x83                  2
 UP BND       x84                  2
 UP BND       x85                  4
 UP BND       x86                  3
 UP BND       x87                  3
 UP BND       x88                  4
 UP BND       x89                  4
 UP BND       x90                  4
 UP BND       x91                  2
 UP BND       x92                  3
 UP BND       x93                  1
 UP BND       x94                  3
 UP BND       x95                  4
 UP BND       x96                  3
 UP BND       x97                  4
 UP BND       x98                  2
 UP BND       x99                  1
 UP BND       x100                 2
 UP BND       x101                 3
 UP BND       x102                 2
 UP BND       x103                 3
 UP BND       x104                 1
 UP BND       x105                 4
 UP BND       x106                 3
 UP BND       x107                 1
 UP BND       x108                 4
 UP BND       x109                 1
 UP BND       x110                 4
 UP BND       x111                 2
 UP BND       x112                 1
 UP BND       x113                 1
 UP BND       x114                 2
 UP BND       x115                 2
 UP BND       x116                 1
 UP BND       x117                 2
 UP BND       x118                 4
 UP BND       x119                 2
 UP BND       x120                 4
 UP BND       x121                 3
 UP BND       x122                 4
 UP BND       x123                 4
 UP BND       x124                 2
 UP BND       x125                 4
 UP BND       x126                 2
 UP BND       x127                 4
 UP BND       x128                 4
 UP BND       x129                 3
 UP BND       x130                 3
 UP BND       x131                 4
 UP BND       x132                 1
 UP BND       x133                 2
 UP BND       x134                 3
 UP BND       x135                 3
 UP BND       x136                 3
 UP BND       x137                 1
 UP BND       x138                 2
 UP BND       x139                 4
 UP BND       x140                 2
 UP BND       x141                 1
 UP BND       x142                 4
 UP BND       x143                 4
 UP BND       x144                 4
 UP BND       x145                 4
 UP BND       x146                 1
 UP BND       x147                 4
 UP BND       x148                 4
 UP BND       x149                 2
 UP BND       x150                 2
 UP BND       x151                 3
 UP BND       x152                 4
 UP BND       x153                 3
 UP BND       x154                 1
 UP BND       x155                 4
 UP BND       x156                 2
 UP BND       x157                 4
 UP BND       x158                 4
 UP BND       x159                 4
 UP BND       x160                 2
 UP BND       x161                 4
 UP BND       x162                 2
 UP BND       x163                 4
 UP BND       x164                 3
 UP BND       x165                 4
 UP BND       x166                 3
 UP BND       x167                 1
ENDATA
