NAME          knap03
ROWS
 N  OBJ
 E  cap
COLUMNS
    MARKER                 'MARKER'                 'INTORG'
    x0        OBJ                 -9
    x0        cap                  8
    x1        OBJ                -38
    x1        cap                 23
    x2        OBJ                -32
    x2        cap                 30
    x3        OBJ                -14
    x3        cap                  4
    x4        OBJ                -17
    x4        cap                 46
    x5        OBJ                -23
    x5        cap                 40
    x6        OBJ                -36
    x6        cap                 15
    x7        OBJ                -15
    x7        cap                 40
    x8        OBJ                 -5
    x8        cap                  3
    x9        OBJ                -27
    x9        cap                 12
    x10       OBJ                 -1
    x10       cap                  9
    x11       OBJ                -13
    x11       cap                 19
    x12       OBJ                -14
    x12       cap                 43
    x13       OBJ                -30
    x13       cap                 39
    x14       OBJ                 -7
    x14       cap                  2
    x15       OBJ                 -5
    x15       cap                 57
    x16       OBJ                -24
    x16       cap                  2
    x17       OBJ                -11
    x17       cap                 16
    x18       OBJ                 -2
    x18       cap                 37
    x19       OBJ                -38
    x19       cap                 56
    x20       OBJ                -23
    x20       cap                 42
    x21       OBJ                -40
    x21       cap                 46
    x22       OBJ                -30
    x22       cap                 54
    x23       OBJ                -12
    x23       cap                 54
    x24       OBJ                -24
    x24       cap                 42
    x25       OBJ                -24
    x25       cap                 19
    x26       OBJ                -34
    x26       cap                  3
    x27       OBJ                 -1
    x27       cap                 54
    x28       OBJ                 -1
    x28       cap                 16
    x29       OBJ                -36
    x29       cap                 49
    x30       OBJ                 -8
    x30       cap                  5
    x31       OBJ                -16
    x31       cap                  4
    x32       OBJ                 -7
    x32       cap                 59
    x33       OBJ                -40
    x33       cap                 24
    x34       OBJ                -35
    x34       cap                 21
    x35       OBJ                -24
    x35       cap                 12
    x36       OBJ                -17
    x36       cap                 58
    x37       OBJ                -12
    x37       cap                 49
    x38       OBJ                -29
    x38       cap                 38
    x39       OBJ                -12
    x39       cap                 16
    x40       OBJ                -12
    x40       cap                 46
    x41       OBJ                -18
    x41       cap                 47
    x42       OBJ                 -8
    x42       cap                  1
    x43       OBJ                -39
    x43       cap                 48
    x44       OBJ                -40
    x44       cap                 34
    x45       OBJ                -31
    x45       cap                 51
    x46       OBJ                 -5
    x46       cap                 32
    x47       OBJ                -29
    x47       cap                 30
    x48       OBJ                -12
    x48       cap                 45
    x49       OBJ                -31
    x49       cap                 11
    x50       OBJ                 -8
    x50       cap                  1
    x51       OBJ                -13
    x51       cap                  8
    x52       OBJ                -21
    x52       cap                 27
    x53       OBJ                -14
    x53       cap                 49
    x54       OBJ                -22
    x54       cap                 44
    x55       OBJ                -37
    x55       cap                 25
    x56       OBJ                -28
    x56       cap                 57
    x57       OBJ                -32
    x57       cap                 58
    x58       OBJ                -30
    x58       cap                 27
    x59       OBJ                -36
    x59       cap                 12
    x60       OBJ                -15
    x60       cap                 60
    x61       OBJ                -39
    x61       cap                 31
    x62       OBJ                 -6
    x62       cap                 52
    x63       OBJ                 -5
    x63       cap                 22
    x64       OBJ                 -9
    x64       cap                 57
    x65       OBJ                -35
    x65       cap                 44
    x66       OBJ                -14
    x66       cap                 15
    x67       OBJ                -39
    x67       cap                  1
    x68       OBJ                -40
    x68       cap                 16
    x69       OBJ                -17
    x69       cap                 56
    x70       OBJ                -17
    x70       cap                 51
    x71       OBJ                 -9
    x71       cap                  2
    x72       OBJ                -12
    x72       cap                  1
    x73       OBJ                -14
    x73       cap                 48
    x74       OBJ                 -6
    x74       cap                 17
    x75       OBJ                -38
    x75       cap                 42
    x76       OBJ                -37
    x76       cap                 19
    x77       OBJ                -20
    x77       cap                 16
    x78       OBJ                -23
    x78       cap                 55
    x79       OBJ                -33
    x79       cap                 42
    x80       OBJ                -15
    x80       cap                 43
    x81       OBJ                 -1
    x81       cap                 33
    x82       OBJ                -34
    x82       cap                 33
    x83       OBJ                -30
    x83       cap                 52
    x84       OBJ                 -9
    x84       cap                 50
    x85       OBJ                -29
    x85       cap                 31
    x86       OBJ                -34
    x86       cap                 23
    x87       OBJ                -25
    x87       cap                 27
    x88       OBJ                -28
    x88       cap                  5
    x89       OBJ                 -9
    x89       cap                 28
    x90       OBJ                -35
    x90       cap                 21
    x91       OBJ                 -3
    x91       cap                 42
    x92       OBJ                -23
    x92       cap                 24
    MARKER                 'MARKER'                 'INTEND'
RHS
    RHS       cap               1825
BOUNDS
 UP BND       x0                   3
 UP BND       x1                   3
 UP BND       x2                   1
 UP BND       x3                   1
 UP BND       x4                   1
 UP BND       x5                   3
 UP BND       x6                   1
 UP BND       x7                   4
 UP BND       x8                   3
 UP BND       x9                   1
 UP BND       x10                  1
 UP BND       x11                  1
 UP BND       x12                  2
 UP BND       x13                  3
 UP BND       x14                  3
 UP BND       x15                  4
 UP BND       x16                  1
 UP BND       x17                  1
 UP BND       x18                  2
 UP BND       x19                  1
 UP BND       x20                  1
 UP BND       x21                  4
 UP BND       x22                  4
 UP BND       x23                  4
 UP BND       x24                  3
 UP BND       x25                  1
 UP BND       x26                  2
 UP BND       x27                  4
 UP BND       x28                  3
 UP BND       x29                  1
 UP BND       x30                  1
 UP BND       x31                  2
 UP BND       x32                  4
 UP BND       x33                  3
 UP BND       x34                  3
 UP BND       x35                  1
 UP BND       x36                  4
 UP BND       x37                  3
 UP BND       x38                  2
 UP BND       x39                  4
 UP BND       x40                  3
 UP BND       x41                  3
 UP BND       x42                  1
 UP BND       x43                  3
 UP BND       x44                  3
 UP BND       x45                  1
 UP BND       x46                  3
 UP BND       x47                  4
 UP BND       x48                  1
 UP BND       x49                  3
 UP BND       x50                  4
 UP BND       x51                  3
 UP BND       x52                  4
 UP BND       x53                  3
 UP BND       x54                  1
 UP BND       x55                  1
 UP BND       x56                  3
 UP BND       x57                  2
 UP BND       x58                  4
 UP BND       x59                  1
 UP BND       x60                  3
 UP BND       x61                  1
 UP BND       x62                  3
 UP BND       x63                  3
 UP BND       x64                  3
 UP BND       x65                  2
 UP BND       x66                  3
 UP BND       x67                  1
 UP BND       x68                  1
 UP BND       x69                  1
 UP BND       x70                  1
 UP BND       x71                  4
 UP BND       x72                  1
 UP BND       x73                  2
 UP BND       x74                  2
 UP BND       x75                  1
 UP BND       x76                  2
 UP BND       x77                  3
 UP BND       x78                  2
 UP BND       x79                  2
 UP BND       x80                  4
 UP BND       x81                  4
 UP BND       x82                  2
 UP BND       x83                  3
 UP BND       x84                  1
 UP BND       x85                  1
 UP BND       x86                  2
 UP BND       x87                  4
 UP BND       x88                  2
 UP BND       x89                  4
 UP BND       x90                  3
 UP BND       x91                  4
 UP BND       x92                  4
ENDATA
