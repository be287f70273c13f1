NAME          knap04
ROWS
 N  OBJ
 L  cap
COLUMNS
    MARKER                 'MARKER'                 'INTORG'
    x0        OBJ                 -2
    x0        cap                  4
    x1        OBJ                -49
    x1        cap                 47
    x2        OBJ                -29
    x2        cap                 21
    x3        OBJ                -14
    x3        cap                  9
    x4        cap                  1
    x5        OBJ                -28
    x5        cap                 20
    x6        OBJ                -42
    x6        cap                 42
    x7        OBJ                -33
    x7        cap                 29
    x8        OBJ                -17
    x8        cap                 18
    x9        OBJ                -48
    x9        cap                 47
    x10       OBJ                -61
    x10       cap                 56
    x11       OBJ                -41
    x11       cap                 34
    x12       OBJ                -30
    x12       cap                 34
    x13       OBJ                -11
    x13       cap                 11
    x14       OBJ                -50
    x14       cap                 42
    x15       OBJ                 -5
    x15       cap                 15
    x16       OBJ                -53
    x16       cap                 57
    x17       OBJ                -57
    x17       cap                 51
    x18       OBJ                -30
    x18       cap                 37
    x19       OBJ                -48
    x19       cap                 38
    x20       OBJ                -16
    x20       cap                 15
    x21       OBJ                -19
    x21       cap                 14
    x22       OBJ                -49
    x22       cap                 43
    x23       OBJ                -33
    x23       cap                 36
    x24       OBJ                -44
    x24       cap                 48
    x25       OBJ                -39
    x25       cap                 33
    x26       OBJ                -48
    x26       cap                 51
    x27       OBJ                 -2
    x27       cap                 12
    x28       OBJ                -36
    x28       cap                 42
    x29       OBJ                 -9
    x29       cap                 10
    x30       OBJ                 -3
    x30       cap                  5
    x31       OBJ                -23
    x31       cap                 19
    x32       OBJ                -36
    x32       cap                 27
    x33       OBJ                -57
    x33       cap                 50
    x34       OBJ                -40
    x34       cap                 40
    x35       OBJ                -18
    x35       cap                  9
    x36       OBJ                  1
    x36       cap                  7
    x37       OBJ                -31
    x37       cap                 39
    x38       OBJ                -37
    x38       cap                 34
    x39       OBJ                -15
    x39       cap                  6
    x40       OBJ                -62
    x40       cap                 54
    x41       OBJ                -33
    x41       cap                 43
    x42       OBJ                -56
    x42       cap                 52
    x43       OBJ                -46
    x43       cap                 40
    x44       OBJ                -28
    x44       cap                 38
    x45       OBJ                -56
    x45       cap                 52
    x46       OBJ                -18
    x46       cap                 27
    x47       OBJ                -69
    x47       cap                 59
    x48       OBJ                -17
    x48       cap                 21
    x49       OBJ                -27
    x49       cap                 23
    x50       OBJ                -20
    x50       cap                 24
    x51       OBJ                -25
    x51       cap                 24
    x52       OBJ                -23
    x52       cap                 27
    x53       OBJ                -52
    x53       cap                 53
    x54       OBJ                -35
    x54       cap                 44
    x55       OBJ                 -9
    x55       cap                  6
    x56       OBJ                -28
    x56       cap                 35
    x57       OBJ                -54
    x57       cap                 56
    x58       OBJ                -17
    x58       cap                 19
    x59       OBJ                -47
    x59       cap                 49
    x60       OBJ                -33
    x60       cap                 27
    x61       OBJ                -62
    x61       cap                 55
    x62       OBJ                 -7
    x62       cap                 15
    x63       OBJ                -36
    x63       cap                 45
    x64       OBJ                -39
    x64       cap                 49
    x65       OBJ                -34
    x65       cap                 25
    x66       OBJ                -12
    x66       cap                  8
    x67       OBJ                 -6
    x67       cap                 10
    x68       OBJ                -19
    x68       cap                 16
    x69       OBJ                  4
    x69       cap                  1
    x70       OBJ                -40
    x70       cap                 30
    x71       OBJ                -51
    x71       cap                 41
    x72       OBJ                 -2
    x72       cap                  5
    x73       OBJ                -42
    x73       cap                 48
    x74       OBJ                -47
    x74       cap                 40
    x75       OBJ                -69
    x75       cap                 60
    x76       OBJ                -39
    x76       cap                 46
    x77       OBJ                 -8
    x77       cap                  2
    x78       OBJ                -39
    x78       cap                 35
    x79       OBJ                -26
    x79       cap                 29
    x80       OBJ                -28
    x80       cap                 27
    x81       OBJ                -18
    x81       cap                 19
    x82       OBJ                -37
    x82       cap                 28
    x83       cap                 10
    x84       OBJ                -28
    x84       cap                 29
    x85       OBJ                -51
    x85       cap                 42
    x86       OBJ                -37
    x86       cap                 30
    x87       OBJ                -12
    x87       cap                  9
    x88       OBJ                -11
    x88       cap                 20
    x89       OBJ                -57
    x89       cap                 59
    x90       OBJ                -41
    x90       cap                 38
    x91       OBJ                -25
    x91       cap                 18
    x92       OBJ                -34
    x92       cap                 24
    x93       OBJ                -14
    x93       cap                 21
    x94       OBJ                -20
    x94       cap                 12
    x95       OBJ                -10
    x95       cap                 20
    x96       OBJ                -50
    x96       cap                 48
    x97       OBJ                  4
    x97       cap                  2
    x98       OBJ                -69
    x98       cap                 60
    x99       OBJ                -24
    x99       cap                 23
    x100      OBJ                -19
    x100      cap                 19
    x101      OBJ                -15
    x101      cap                 24
    x102      OBJ                -16
    x102      cap                 10
    x103      OBJ                 -3
    x103      cap                 13
    x104      OBJ                -32
    x104      cap                 42
    x105      OBJ                -62
    x105      cap                 60
    x106      OBJ                -33
    x106      cap                 33
    x107      OBJ                -24
    x107      cap                 20
    x108      OBJ                -62
    x108      cap                 57
    x109      OBJ                -13
    x109      cap                  7
    x110      OBJ                 -4
    x110      cap                 14
    x111      OBJ                -13
    x111      cap                 13
    x112      OBJ                -33
    x112      cap                 24
    x113      OBJ                -46
    x113      cap                 49
    x114      OBJ                -43
    x114      cap                 35
    x115      OBJ                 -7
    x115      cap                  4
    x116      OBJ                -43
    x116      cap                 47
    x117      OBJ                -38
    x117      cap                 40
    x118      OBJ                -45
    x118      cap                 36
    x119      OBJ                -15
    x119      cap                  8
    x120      OBJ                 -3
    x120      cap                 10
    x121      OBJ                -10
    x121      cap                 16
    x122      OBJ                -41
    x122      cap                 31
    x123      OBJ                -44
    x123      cap                 53
    x124      OBJ                -29
    x124      cap                 31
    x125      OBJ                -41
    x125      cap                 31
    x126      OBJ                 -6
    x126      cap                 11
    x127      OBJ                -49
    x127      cap                 40
    x128      OBJ                -59
    x128      cap                 51
    x129      OBJ                -18
    x129      cap                 23
    x130      OBJ                -53
    x130      cap                 48
    x131      OBJ                -26
    x131      cap                 17
    x132      OBJ                -32
    x132      cap                 38
    x133      OBJ                -17
    x133      cap                 12
    x134      OBJ                -15
    x134      cap                 24
    x135      OBJ                -11
    x135      cap                 11
    MARKER                 'MARKER'                 'INTEND'
RHS
    RHS       cap                805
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
ENDATA
